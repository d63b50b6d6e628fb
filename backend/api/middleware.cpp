// The request guard and the two access checks.
#include "api/middleware.h"

#include "domain/errors.h"
#include "http/responses.h"
#include "http/validation.h"
#include "service/operation_log.h"
#include "service/sessions.h"
#include "utils/log.h"

#include <algorithm>
#include <string>

namespace quorvel::api::middleware {

http::GuardDecision auth_middleware(AppContext& app, const httplib::Request& req, http::Response& res) {
    const std::string& path = req.path;
    if (path.rfind("/api", 0) != 0 ||
        std::find(PUBLIC_PATHS.begin(), PUBLIC_PATHS.end(), path) != PUBLIC_PATHS.end() ||
        std::any_of(PUBLIC_PREFIXES.begin(), PUBLIC_PREFIXES.end(),
                    [&path](std::string_view prefix) { return path.rfind(prefix, 0) == 0; }))
        return {};

    const std::string token = req.get_header_value(TOKEN_HEADER);
    service::sessions::GuardLookup found = service::sessions::lookup_for_guard(app, token);
    if (found.session) {
        // Held here, not only by the screen: the initial PIN is known to
        // whoever set the system up, so its session must not reach the data.
        if (found.session->must_change_pin &&
            std::find(PIN_CHANGE_PATHS.begin(), PIN_CHANGE_PATHS.end(), path) == PIN_CHANGE_PATHS.end()) {
            http::send_detail(res, 403, "PINの変更が必要です。PINを変更してから操作してください");
            res.set_header("Connection", "close");
            return {true, std::nullopt};
        }
        if (found.session->role != "admin" &&
            std::any_of(ADMIN_UPLOAD_PREFIXES.begin(), ADMIN_UPLOAD_PREFIXES.end(),
                        [&path](std::string_view prefix) { return path.rfind(prefix, 0) == 0; })) {
            http::send_detail(res, 403, "この操作には管理者権限が必要です");
            res.set_header("Connection", "close");
            return {true, std::nullopt};
        }
        return {false, std::move(found.session)};
    }

    // The hint tells an operator whether a token came at all, and how long it
    // was; the token itself would let anyone reading the log take the session.
    std::string shown_path = path;
    // A decoded path may hold line breaks; keep the warning on one line.
    for (char& c : shown_path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    const std::string hint = token.empty() ? std::string("なし") : "len=" + std::to_string(http::utf8_length(token));
    log::warning("認証失敗 path={} token={} active_sessions={}", shown_path, hint, found.active);
    http::send_detail(res, 401, "認証が必要です");
    // The refusal comes before the body is read, so on a kept-alive
    // connection the unread body would be parsed as the next request.
    // Closing the connection discards it.
    res.set_header("Connection", "close");
    return {true, std::nullopt};
}

const http::SessionRecord& require_login(const http::Request& req) {
    if (!req.user) throw NotAuthenticated("認証が必要です");
    return *req.user;
}

const http::SessionRecord& require_admin(const http::Request& req) {
    const auto& user = require_login(req);
    if (user.role != "admin") throw NotPermitted("この操作には管理者権限が必要です");
    return user;
}

std::string session_cookie(const http::Request& req) {
    const std::string cookies = req.header("Cookie");
    std::string_view rest = cookies;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(';'), rest.size());
        std::string_view pair = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        const std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == TOKEN_COOKIE) return std::string(pair.substr(eq + 1));
    }
    return {};
}

void acting_as_caller(http::Request& req, http::Response& res, const http::Handler& next) {
    const service::operation_log::ActingAs acting(
        {req.user ? req.user->display_name : std::string(), req.raw.remote_addr});
    next(req, res);
}

}  // namespace quorvel::api::middleware
