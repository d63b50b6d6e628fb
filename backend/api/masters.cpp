// Handlers of the master data endpoints.
#include "api/masters.h"

namespace quorvel::api::masters {

void register_routes(http::Router&, AppContext&) {}

}  // namespace quorvel::api::masters
