// Routes of the staff accounts, for administrators only.
#pragma once

#include "http/router.h"
#include "service/app_context.h"

namespace quorvel::api::users {

// GET/POST /api/users, PATCH /api/users/{user_id}, POST /api/users/{user_id}/reset-pin.
void register_routes(http::Router& router, AppContext& app);

}  // namespace quorvel::api::users
