// Routes of the user list, login, logout and PIN change endpoints.
#pragma once

#include "service/app_context.h"
#include "http/router.h"

namespace quorvel::api::auth {

// GET /api/auth/users, POST /api/auth/login, /api/auth/logout, /api/auth/change-pin.
void register_routes(http::Router& router, AppContext& app);

}  // namespace quorvel::api::auth
