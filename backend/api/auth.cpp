// Handlers of the user list, login, logout and PIN change endpoints.
#include "api/auth.h"

#include "api/middleware.h"
#include "domain/errors.h"
#include "repository/repositories.h"
#include "http/errors.h"
#include "http/responses.h"
#include "http/validation.h"
#include "repository/database.h"
#include "repository/user_repository.h"
#include "utils/log.h"
#include "utils/pin_hash.h"

#include <fmt/format.h>

#include <cmath>

namespace quorvel::api::auth {

namespace {
void list_users(AppContext& app, http::Request& req, http::Response& res);
void login(AppContext& app, http::Request& req, http::Response& res);
void logout(AppContext& app, http::Request& req, http::Response& res);
void change_pin(AppContext& app, http::Request& req, http::Response& res);
}  // namespace

void register_routes(http::Router& router, AppContext& app) {
    router.get("/api/auth/users", [&app](http::Request& q, http::Response& r) { list_users(app, q, r); });
    router.post("/api/auth/login", [&app](http::Request& q, http::Response& r) { login(app, q, r); });
    router.post("/api/auth/logout", [&app](http::Request& q, http::Response& r) { logout(app, q, r); });
    router.post("/api/auth/change-pin", [&app](http::Request& q, http::Response& r) { change_pin(app, q, r); });
}

// ---- lock-out ----

std::optional<double> _is_locked(AppContext& app, long long user_id) {
    LoginAttemptTable& table = app.login_attempts();
    std::lock_guard lock(table.mutex);
    auto it = table.by_user_id.find(user_id);
    if (it == table.by_user_id.end()) return std::nullopt;
    const double now = app.now();
    if (it->second.lockout_until && now < *it->second.lockout_until) return *it->second.lockout_until - now;
    if (now - it->second.first_failed_at > LOGIN_ATTEMPT_WINDOW) table.by_user_id.erase(it);
    return std::nullopt;
}

FailureSnapshot _record_failed_attempt(AppContext& app, long long user_id) {
    LoginAttemptTable& table = app.login_attempts();
    std::lock_guard lock(table.mutex);
    const double now = app.now();
    auto [it, created] = table.by_user_id.try_emplace(user_id);
    LoginAttempt& a = it->second;
    if (created) a.first_failed_at = now;
    a.count += 1;
    if (a.count >= LOGIN_MAX_ATTEMPTS) a.lockout_until = now + LOGIN_LOCKOUT_SECONDS;
    return {a.count, a.lockout_until.has_value()};
}

void _clear_attempts(AppContext& app, long long user_id) {
    LoginAttemptTable& table = app.login_attempts();
    std::lock_guard lock(table.mutex);
    table.by_user_id.erase(user_id);
}

namespace {

// Holds the gate of one user id for the life of a login.
class LoginGate {
public:
    LoginGate(AppContext& app, long long user_id) : table_(app.login_attempts()), user_id_(user_id) {
        {
            std::lock_guard lock(table_.mutex);
            auto& slot = table_.gates[user_id];
            if (!slot) slot = std::make_shared<std::mutex>();
            gate_ = slot;
        }
        gate_->lock();
    }
    ~LoginGate() {
        gate_->unlock();
        std::lock_guard lock(table_.mutex);
        auto it = table_.gates.find(user_id_);
        gate_.reset();
        // Only the table's own reference left: nobody holds or awaits it.
        if (it != table_.gates.end() && it->second.use_count() == 1) table_.gates.erase(it);
    }
    LoginGate(const LoginGate&) = delete;
    LoginGate& operator=(const LoginGate&) = delete;

private:
    LoginAttemptTable& table_;
    long long user_id_;
    std::shared_ptr<std::mutex> gate_;
};

std::string text_of(const Record& r, const char* key) {
    auto it = r.find(key);
    return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Failed-login entry. The lock text names the limit, not the count, so that
// later failures of a locked record all read the same.
void log_failed_login(AppContext& app, long long user_id, const std::string& name, FailureSnapshot s) {
    std::string suffix;
    if (s.locked)
        suffix = fmt::format("（ロック発動：{}回連続失敗）", LOGIN_MAX_ATTEMPTS);
    else if (s.count > 1)
        suffix = fmt::format("（{}回連続失敗）", s.count);
    app.repos().operation_log.add_log("login", "system", fmt::format("ログイン失敗: {}{}", name, suffix),
                                      std::to_string(user_id), std::nullopt, name);
}

void list_users(AppContext& app, http::Request&, http::Response& res) {
    std::vector<Record> users;
    try {
        users = UserRepository(app.db()).list_active();
    } catch (const std::exception& e) {
        log::error("ユーザー一覧取得エラー: {}", e.what());
        throw OperationFailed("ユーザー一覧の取得に失敗しました");
    }
    http::send_json(res, {{"users", users}});
}

void login(AppContext& app, http::Request& req, http::Response& res) {
    http::Validator v;
    auto body = v.body(req);
    const long long user_id = body.require_int("user_id");
    const std::string pin = body.require_str("pin");
    v.check();

    const LoginGate gate(app, user_id);
    if (auto remaining = _is_locked(app, user_id)) {
        const long long seconds = static_cast<long long>(std::floor(*remaining)) + 1;
        throw TooManyAttempts(fmt::format("ログイン試行回数が上限を超えました。約{}秒後に再試行してください", seconds));
    }

    Record user;
    try {
        UserRepository users(app.db());
        auto found = users.find_active(user_id);
        if (!found) {
            const FailureSnapshot s = _record_failed_attempt(app, user_id);
            log_failed_login(app, user_id, "不明なユーザー", s);
            throw NotFound("ユーザーが見つかりません");
        }
        user = std::move(*found);
        const std::string stored = text_of(user, "pin_hash");
        const std::string display_name = text_of(user, "display_name");
        if (!pin_hash::_verify_pin(pin, stored)) {
            const FailureSnapshot s = _record_failed_attempt(app, user_id);
            log_failed_login(app, user_id, display_name, s);
            throw NotAuthenticated("PINが正しくありません");
        }

        if (pin_hash::_is_legacy_hash(stored)) {
            try {
                // Hashing takes a while; a PIN change committed meanwhile wins.
                if (app.db().unit_of_work([&](Tx& tx) { return users.update_pin_hash(tx, user_id, stored, pin_hash::_hash_pin(pin)); }))
                    log::info("PINハッシュを PBKDF2 に移行: user_id={}", user_id);
            } catch (const std::exception& e) {
                log::error("PINハッシュ移行エラー: {}", e.what());
            }
        }
        _clear_attempts(app, user_id);
        try {
            app.repos().operation_log.add_log("login", "system", fmt::format("{}がログイン", display_name),
                                              std::to_string(user_id), std::nullopt, display_name);
        } catch (const std::exception& e) {
            log::error("ログインログ記録エラー: {}", e.what());
        }

        const std::string token = middleware::create_session(app, user);
        const Value& flag = user["must_change_pin"];
        const bool must_change = flag.is_number() ? flag.get<double>() != 0 : false;
        http::send_json(res, {{"success", true},
                              {"token", token},
                              {"user",
                               {{"id", user["id"]},
                                {"username", user["username"]},
                                {"display_name", user["display_name"]},
                                {"role", user["role"]},
                                {"must_change_pin", must_change}}}});
    } catch (const DomainError&) {
        throw;
    } catch (const std::exception& e) {
        log::error("ログインエラー: {}", e.what());
        throw OperationFailed("ログインに失敗しました");
    }
}

void logout(AppContext& app, http::Request& req, http::Response& res) {
    const std::string token = req.header(middleware::TOKEN_HEADER);
    if (!token.empty()) middleware::remove_session(app, token);
    http::send_json(res, {{"success", true}});
}

// A short name of a failure's kind for the 500 detail: it tells support
// where to look without echoing the failure's text to the browser.
const char* failure_kind(const std::exception& e) {
    if (dynamic_cast<const DatabaseError*>(&e)) return "DatabaseError";
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "MemoryError";
    if (dynamic_cast<const std::runtime_error*>(&e)) return "RuntimeError";
    return "Exception";
}

void change_pin(AppContext& app, http::Request& req, http::Response& res) {
    http::Validator v;
    auto body = v.body(req);
    const std::string current_pin = body.require_str("current_pin", {.min_length = 1, .max_length = 64});
    const std::string new_pin = body.require_str("new_pin", {.min_length = 4, .max_length = 64});
    v.check();

    log::info("[change_my_pin] 開始");
    const http::SessionRecord& me = middleware::require_login(req);
    log::info("[change_my_pin] user_id={}, username={}", me.user_id, me.username);
    try {
        UserRepository users(app.db());
        auto stored = users.find_pin_hash(me.user_id);
        if (!stored) {
            log::warning("[change_my_pin] ユーザー不在: user_id={}", me.user_id);
            throw NotFound("ユーザーが見つかりません");
        }
        if (!pin_hash::_verify_pin(current_pin, *stored)) {
            log::info("[change_my_pin] 現在PIN不一致: user_id={}", me.user_id);
            throw Refused("現在のPINが違います");
        }
        if (new_pin == current_pin) {
            log::info("[change_my_pin] 同一PIN: user_id={}", me.user_id);
            throw Refused("現在と異なるPINを入力してください");
        }
        app.db().unit_of_work([&](Tx& tx) { users.change_pin(tx, me.user_id, pin_hash::_hash_pin(new_pin)); });
        log::info("[change_my_pin] 成功: user_id={}", me.user_id);
    } catch (const DomainError&) {
        throw;
    } catch (const std::exception& e) {
        const char* kind = failure_kind(e);
        log::error("[change_my_pin] エラー: {}: {}", kind, e.what());
        throw OperationFailed(fmt::format("PIN変更に失敗しました: {}", kind));
    }
    app.repos().operation_log.add_log("update", "system", fmt::format("PINを変更: {}", me.display_name),
                                      me.username);
    http::send_json(res, {{"success", true}});
}

}  // namespace
}  // namespace quorvel::api::auth
