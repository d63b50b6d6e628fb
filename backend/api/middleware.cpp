// The session table's operations, the request guard and the two access checks.
#include "api/middleware.h"

#include "domain/errors.h"
#include "repository/repositories.h"
#include "http/errors.h"
#include "http/responses.h"
#include "http/validation.h"
#include "utils/crypto.h"
#include "utils/log.h"

#include <algorithm>

namespace quorvel::api::middleware {

std::string create_session(AppContext& app, const Record& user) {
    http::SessionRecord record;
    record.user_id = user.at("id").get<long long>();
    record.username = user.at("username").get<std::string>();
    record.display_name = user.at("display_name").get<std::string>();
    record.role = user.at("role").get<std::string>();
    record.created_at = app.now();
    std::string token = crypto::to_hex(crypto::random_bytes(32));
    SessionTable& table = app.sessions();
    std::lock_guard lock(table.mutex);
    table.by_token[token] = std::move(record);
    return token;
}

namespace {
// REQUIRES: table.mutex held.
std::optional<http::SessionRecord> lookup_locked(AppContext& app, SessionTable& table, const std::string& token) {
    auto it = table.by_token.find(token);
    if (it == table.by_token.end()) return std::nullopt;
    if (app.now() - it->second.created_at > SESSION_TTL) {
        table.by_token.erase(it);
        return std::nullopt;
    }
    return it->second;
}
}  // namespace

std::optional<http::SessionRecord> get_session(AppContext& app, const std::string& token) {
    SessionTable& table = app.sessions();
    std::lock_guard lock(table.mutex);
    return lookup_locked(app, table, token);
}

void remove_session(AppContext& app, const std::string& token) {
    SessionTable& table = app.sessions();
    std::lock_guard lock(table.mutex);
    table.by_token.erase(token);
}

http::GuardDecision auth_middleware(AppContext& app, const httplib::Request& req, http::Response& res) {
    const std::string& path = req.path;
    if (path.rfind("/api", 0) != 0 ||
        std::find(PUBLIC_PATHS.begin(), PUBLIC_PATHS.end(), path) != PUBLIC_PATHS.end())
        return {};

    const std::string token = req.get_header_value(TOKEN_HEADER);
    std::optional<http::SessionRecord> session;
    std::size_t active = 0;
    {
        SessionTable& table = app.sessions();
        std::lock_guard lock(table.mutex);
        if (!token.empty()) session = lookup_locked(app, table, token);
        active = table.by_token.size();
    }
    if (session) return {false, std::move(session)};

    // The hint tells an operator whether a token came at all, and how long it
    // was; the token itself would let anyone reading the log take the session.
    std::string shown_path = path;
    // A decoded path may hold line breaks; keep the warning on one line.
    for (char& c : shown_path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    const std::string hint = token.empty() ? std::string("なし") : "len=" + std::to_string(http::utf8_length(token));
    log::warning("認証失敗 path={} token={} active_sessions={}", shown_path, hint, active);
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

}  // namespace quorvel::api::middleware
