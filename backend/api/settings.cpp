// Handlers of the company settings endpoints.
#include "api/settings.h"

namespace quorvel::api::settings {

void register_routes(http::Router&, AppContext&) {}

}  // namespace quorvel::api::settings
