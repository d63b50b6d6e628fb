// Routes of the login, logout and PIN change endpoints.
#pragma once

#include "app_context.h"
#include "http/router.h"

namespace quorvel::api::auth {

void register_routes(http::Router& router, AppContext& app);

}  // namespace quorvel::api::auth
