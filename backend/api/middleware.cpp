// The request guard and the two access checks.
#include "api/middleware.h"

#include "http/errors.h"

namespace quorvel::api::middleware {

http::GuardDecision auth_middleware(AppContext&, const httplib::Request&, http::Response&) { return {}; }

const http::SessionRecord& require_login(const http::Request& req) {
    if (!req.user) throw http::HttpError(401, "認証が必要です");
    return *req.user;
}

const http::SessionRecord& require_admin(const http::Request& req) {
    const auto& user = require_login(req);
    if (user.role != "admin") throw http::HttpError(403, "この操作には管理者権限が必要です");
    return user;
}

}  // namespace quorvel::api::middleware
