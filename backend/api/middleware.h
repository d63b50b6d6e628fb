// Sessions and the request guard: who is calling, and whether they may.
#pragma once

#include "app_context.h"
#include "http/router.h"

namespace quorvel::api::middleware {

// The guard for every request of `app` (the outermost layer).
http::GuardDecision auth_middleware(AppContext& app, const httplib::Request& req, http::Response& res);

// The user the guard attached; 401 {"detail": "認証が必要です"} when none.
const http::SessionRecord& require_login(const http::Request& req);
// As require_login, then 403 unless the role is "admin".
const http::SessionRecord& require_admin(const http::Request& req);

}  // namespace quorvel::api::middleware
