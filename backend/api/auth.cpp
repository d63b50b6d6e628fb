// Handlers of the login, logout and PIN change endpoints.
#include "api/auth.h"

namespace quorvel::api::auth {

void register_routes(http::Router&, AppContext&) {}

}  // namespace quorvel::api::auth
