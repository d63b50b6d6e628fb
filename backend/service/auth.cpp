// Login with its lock-out, logout, and the PIN change.
#include "service/auth.h"

#include "domain/errors.h"
#include "repository/database.h"
#include "repository/user_repository.h"
#include "service/failures.h"
#include "service/operation_log.h"
#include "service/sessions.h"
#include "utils/log.h"
#include "utils/pin_hash.h"

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

namespace quorvel::service::auth {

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

// Runs a step the operation does not depend on: its failure is logged as
// "{context}エラー: {cause}" and the operation goes on.
template <typename F>
void best_effort(std::string_view context, F&& step) {
    try {
        std::forward<F>(step)();
    } catch (const std::exception& e) {
        log::error("{}エラー: {}", context, e.what());
    }
}

std::string text_of(const Record& r, const char* key) {
    auto it = r.find(key);
    return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The session's copy of a users row; throws when a column is not of its type.
SessionRecord session_of(const Record& user) {
    SessionRecord s;
    s.user_id = user.at("id").get<long long>();
    s.username = user.at("username").get<std::string>();
    s.display_name = user.at("display_name").get<std::string>();
    s.role = user.at("role").get<std::string>();
    return s;
}

bool must_change_pin(const Record& user) {
    auto it = user.find("must_change_pin");
    return it != user.end() && it->is_number() && it->get<double>() != 0;
}

// Failed-login entry. The lock text names the limit, not the count, so that
// later failures of a locked record all read the same.
void log_failed_login(AppContext& app, long long user_id, const std::string& name, FailureSnapshot s) {
    std::string suffix;
    if (s.locked)
        suffix = fmt::format("（ロック発動：{}回連続失敗）", LOGIN_MAX_ATTEMPTS);
    else if (s.count > 1)
        suffix = fmt::format("（{}回連続失敗）", s.count);
    operation_log::record(app, "login", "system", fmt::format("ログイン失敗: {}{}", name, suffix),
                          std::to_string(user_id), std::nullopt, name);
}

// How often a PIN change checks again after losing its write to another one.
constexpr int PIN_CHANGE_ROUNDS = 3;

// A short name of a failure's kind for the 500 detail: it tells support
// where to look without echoing the failure's text to the browser.
const char* failure_kind(const std::exception& e) {
    if (dynamic_cast<const DatabaseError*>(&e)) return "DatabaseError";
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "MemoryError";
    if (dynamic_cast<const std::runtime_error*>(&e)) return "RuntimeError";
    return "Exception";
}

}  // namespace

std::vector<Record> list_users(AppContext& app) {
    return as_operation("ユーザー一覧取得", "ユーザー一覧の取得に失敗しました",
                        [&] { return UserRepository(app.db()).list_active(); });
}

LoginOutcome login(AppContext& app, long long user_id, const std::string& pin) {
    const LoginGate gate(app, user_id);
    if (auto remaining = _is_locked(app, user_id)) {
        const long long seconds = static_cast<long long>(std::floor(*remaining)) + 1;
        throw TooManyAttempts(fmt::format("ログイン試行回数が上限を超えました。約{}秒後に再試行してください", seconds));
    }

    return as_operation("ログイン", "ログインに失敗しました", [&] {
        UserRepository users(app.db());
        const std::optional<Record> user = users.find_active(user_id);
        if (!user) {
            const FailureSnapshot s = _record_failed_attempt(app, user_id);
            log_failed_login(app, user_id, "不明なユーザー", s);
            throw NotFound("ユーザーが見つかりません");
        }
        const std::string stored = text_of(*user, "pin_hash");
        const std::string display_name = text_of(*user, "display_name");
        if (!pin_hash::_verify_pin(pin, stored)) {
            const FailureSnapshot s = _record_failed_attempt(app, user_id);
            log_failed_login(app, user_id, display_name, s);
            throw NotAuthenticated("PINが正しくありません");
        }

        if (pin_hash::_is_legacy_hash(stored)) {
            best_effort("PINハッシュ移行", [&] {
                // Derived before the unit, so the lock is not held while it
                // hashes; the write keeps a PIN change committed meanwhile.
                const std::string upgraded = pin_hash::_hash_pin(pin);
                if (app.db().unit_of_work([&](Tx& tx) { return users.update_pin_hash(tx, user_id, stored, upgraded); }))
                    log::info("PINハッシュを PBKDF2 に移行: user_id={}", user_id);
            });
        }
        _clear_attempts(app, user_id);
        best_effort("ログインログ記録", [&] {
            operation_log::record(app, "login", "system", fmt::format("{}がログイン", display_name),
                                  std::to_string(user_id), std::nullopt, display_name);
        });

        LoginOutcome outcome;
        outcome.user = session_of(*user);
        outcome.token = sessions::create_session(app, outcome.user);
        outcome.must_change_pin = must_change_pin(*user);
        return outcome;
    });
}

void logout(AppContext& app, const std::string& token) {
    if (!token.empty()) sessions::remove_session(app, token);
}

void change_pin(AppContext& app, const SessionRecord& me, const std::string& current_pin,
                const std::string& new_pin) {
    log::info("[change_my_pin] user_id={}, username={}", me.user_id, me.username);
    try {
        UserRepository users(app.db());
        std::string new_hash;
        // Hashing takes tens of milliseconds, too long to hold the database
        // lock for: the PIN is verified outside the unit, and the write only
        // replaces the hash it was verified against. When another change got
        // there first, the check starts over against what is stored now, as
        // if this request had come after it. Each further round needs yet
        // another commit to this user's row; a row that never matches what
        // was read of it (a hash stored as a blob) must not loop for ever.
        for (int round = 1;; ++round) {
            if (round > PIN_CHANGE_ROUNDS) throw std::runtime_error("stored PIN hash changed in every round");
            const std::optional<std::string> stored = users.find_pin_hash(me.user_id);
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
            if (new_hash.empty()) new_hash = pin_hash::_hash_pin(new_pin);
            if (app.db().unit_of_work([&](Tx& tx) { return users.change_pin(tx, me.user_id, *stored, new_hash); }))
                break;
        }
        log::info("[change_my_pin] 成功: user_id={}", me.user_id);
    } catch (const DomainError&) {
        throw;
    } catch (const std::exception& e) {
        const char* kind = failure_kind(e);
        log::error("[change_my_pin] エラー: {}: {}", kind, e.what());
        throw OperationFailed(fmt::format("PIN変更に失敗しました: {}", kind));
    }
    operation_log::record(app, "update", "system", fmt::format("PINを変更: {}", me.display_name), me.username);
}

}  // namespace quorvel::service::auth
