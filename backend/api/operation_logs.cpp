// Handlers of the operation log endpoints.
#include "api/operation_logs.h"

namespace quorvel::api::operation_logs {

void register_routes(http::Router&, AppContext&) {}

}  // namespace quorvel::api::operation_logs
