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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

namespace quorvel::service::auth {

// ---- lock-out ----

namespace {

// Tables this large are swept of entries that no longer hold anything, so
// that guesses for ever new user ids or from ever new addresses cannot grow
// them without bound.
constexpr std::size_t SWEEP_SIZE = 1024;

bool window_passed(const LoginAttempt& a, double now) {
    return (!a.lockout_until || now >= *a.lockout_until) && now - a.first_failed_at > LOGIN_ATTEMPT_WINDOW;
}

bool history_forgotten(const LockHistory& h, double now) { return now - h.last_failed_at > LOCK_HISTORY_SECONDS; }

void sweep_attempts(LoginAttemptTable& table, double now) {
    std::erase_if(table.by_key, [now](const auto& e) { return window_passed(e.second, now); });
    std::erase_if(table.history, [now](const auto& e) { return history_forgotten(e.second, now); });
}

// The lock of the next run of failures of `h`: 30 s, 60 s, 120 s, ... 1 h.
double next_lock_seconds(LockHistory& h) {
    h.runs += 1;
    double seconds = LOGIN_LOCKOUT_SECONDS;
    for (int i = 1; i < h.runs && seconds < LOGIN_LOCKOUT_MAX_SECONDS; ++i) seconds *= 2;
    return std::min(seconds, LOGIN_LOCKOUT_MAX_SECONDS);
}

}  // namespace

std::optional<double> _is_locked(AppContext& app, const LoginKey& key) {
    LoginAttemptTable& table = app.login_attempts();
    std::lock_guard lock(table.mutex);
    auto it = table.by_key.find(key);
    if (it == table.by_key.end()) return std::nullopt;
    const double now = app.now();
    if (it->second.lockout_until && now < *it->second.lockout_until) return *it->second.lockout_until - now;
    if (now - it->second.first_failed_at > LOGIN_ATTEMPT_WINDOW) table.by_key.erase(it);
    return std::nullopt;
}

FailureSnapshot _record_failed_attempt(AppContext& app, const LoginKey& key) {
    LoginAttemptTable& table = app.login_attempts();
    std::lock_guard lock(table.mutex);
    const double now = app.now();
    auto [it, created] = table.by_key.try_emplace(key);
    LoginAttempt& a = it->second;
    if (created) {
        a.first_failed_at = now;
        if (table.by_key.size() > SWEEP_SIZE) sweep_attempts(table, now);
    }
    a.count += 1;
    LockHistory& h = table.history[key];
    if (history_forgotten(h, now)) h.runs = 0;
    h.last_failed_at = now;
    if (a.count >= LOGIN_MAX_ATTEMPTS) {
        // The first lock of a window starts a new run; later failures of the
        // same window lock again for as long.
        if (a.lock_seconds == 0) a.lock_seconds = next_lock_seconds(h);
        a.lockout_until = now + a.lock_seconds;
    }
    // Only a run that locked is worth remembering.
    if (h.runs == 0) table.history.erase(key);
    return {a.count, a.lockout_until.has_value()};
}

void _clear_attempts(AppContext& app, const LoginKey& key) {
    LoginAttemptTable& table = app.login_attempts();
    std::lock_guard lock(table.mutex);
    table.by_key.erase(key);
    table.history.erase(key);
}

// ---- the user's budget ----

namespace {

// The wait after the last wrong PIN when `n` fall within the window.
double budget_delay(std::size_t n) {
    if (n < static_cast<std::size_t>(USER_FREE_FAILURES)) return 0;
    double seconds = USER_DELAY_FIRST;
    for (std::size_t i = USER_FREE_FAILURES; i < n && seconds < USER_DELAY_MAX; ++i) seconds *= 2;
    return std::min(seconds, USER_DELAY_MAX);
}

void forget_old(UserBudget& b, double now) {
    while (!b.failures.empty() && now - b.failures.front().at > USER_BUDGET_WINDOW) b.failures.pop_front();
}

// Whether `address` has given the user a wrong PIN within the window; an
// unknown (empty) address counts as one that has.
bool has_failed(const UserBudget& b, const std::string& address) {
    return address.empty() ||
           std::any_of(b.failures.begin(), b.failures.end(), [&](const PinFailure& f) { return f.address == address; });
}

// The wait for an attempt from an address that has failed for the user or
// not. One that has waits twice the delay: when the delay has run, the next
// check goes to a machine that has not failed (the user's own, most
// likely), however fast the failed ones keep asking. REQUIRES: the table's
// mutex is held, and forget_old has run.
std::optional<double> wait_of(const UserBudget& b, double now, bool failed_before) {
    double delay = budget_delay(b.failures.size());
    if (delay == 0) return std::nullopt;
    if (failed_before) delay *= 2;
    const double wait = b.failures.back().at + delay - now;
    if (wait <= 0) return std::nullopt;
    return wait;
}

// "2024-05-01 09:30:15" in UTC, the form of the operation log's times.
std::string utc_text(double seconds) {
    using namespace std::chrono;
    const sys_seconds t{std::chrono::seconds{static_cast<long long>(std::floor(seconds))}};
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss hms{t - day};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                       hms.minutes().count(), hms.seconds().count());
}

}  // namespace

std::optional<double> _budget_wait(AppContext& app, long long user_id, const std::string& address) {
    LoginAttemptTable& table = app.login_attempts();
    std::lock_guard lock(table.mutex);
    auto it = table.budget_by_user.find(user_id);
    if (it == table.budget_by_user.end()) return std::nullopt;
    forget_old(it->second, app.now());
    const std::optional<double> wait = wait_of(it->second, app.now(), has_failed(it->second, address));
    if (it->second.failures.empty()) table.budget_by_user.erase(it);
    return wait;
}

int _record_wrong_pin(AppContext& app, long long user_id, const std::string& address) {
    LoginAttemptTable& table = app.login_attempts();
    std::lock_guard lock(table.mutex);
    const double now = app.now();
    UserBudget& b = table.budget_by_user[user_id];
    forget_old(b, now);
    b.failures.push_back({now, address});
    return static_cast<int>(b.failures.size());
}

// ---- the log's share of a flood ----

namespace {

// Addresses named in one summary entry; more are only counted.
constexpr std::size_t LISTED_ADDRESSES = 5;
// Addresses kept per minute to count; a flood from more reads "以上".
constexpr std::size_t COUNTED_ADDRESSES = 256;

// Whether an entry may be written now, and the entry that stands for the
// previous minute's held-back ones when that minute has just closed.
struct LogShare {
    bool write = false;
    std::optional<std::string> summary;
};

// REQUIRES: the table's mutex is held.
std::optional<std::string> close_minute(LoginLogMinute& m, double now) {
    if (now - m.start < LOGIN_RATE_WINDOW && now >= m.start) return std::nullopt;
    std::optional<std::string> summary;
    if (m.held_back > 0) {
        std::string listed;
        std::size_t n = 0;
        for (const auto& a : m.addresses) {
            if (n++ == LISTED_ADDRESSES) {
                listed += "ほか";
                break;
            }
            listed += (listed.empty() ? "" : "、") + a;
        }
        summary = fmt::format("ログイン失敗の記録を集約: {}からの1分間の{}件を省略（アドレス{}か所{}: {}）",
                              utc_text(m.start), m.held_back, m.addresses.size(),
                              m.addresses.size() >= COUNTED_ADDRESSES ? "以上" : "", listed);
    }
    m = LoginLogMinute{};
    m.start = now;
    return summary;
}

LogShare share_of_log(AppContext& app, const std::string& address, bool refusal) {
    LoginAttemptTable& table = app.login_attempts();
    std::lock_guard lock(table.mutex);
    LoginLogMinute& m = table.log_minute;
    LogShare out;
    out.summary = close_minute(m, app.now());
    const bool room = refusal ? !m.refusal_written : m.written < LOGIN_LOG_PER_MINUTE;
    if (room) {
        if (refusal)
            m.refusal_written = true;
        else
            ++m.written;
        out.write = true;
    } else {
        ++m.held_back;
        if (m.addresses.size() < COUNTED_ADDRESSES) m.addresses.insert(address);
    }
    return out;
}

// The entry that stands for the previous minute, when a minute has closed
// since the last failure: a success writes it too, so that a flood that
// stopped is accounted for without waiting for the next one.
std::optional<std::string> share_of_log_closing(AppContext& app) {
    LoginAttemptTable& table = app.login_attempts();
    std::lock_guard lock(table.mutex);
    return close_minute(table.log_minute, app.now());
}

// Writes the entry that stands for a closed minute, if it is due.
void write_due_summary(AppContext& app, const std::optional<std::string>& summary) {
    if (summary) operation_log::record(app, LogAction::login, LogTarget::system, *summary);
}

}  // namespace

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

bool must_change_pin(const Record& user) {
    auto it = user.find("must_change_pin");
    return it != user.end() && it->is_number() && it->get<double>() != 0;
}

// The session's copy of a users row; throws when a column is not of its type.
SessionRecord session_of(const Record& user) {
    SessionRecord s;
    s.user_id = user.at("id").get<long long>();
    s.username = user.at("username").get<std::string>();
    s.display_name = user.at("display_name").get<std::string>();
    s.role = user.at("role").get<std::string>();
    s.must_change_pin = must_change_pin(user);
    return s;
}

// Failed-login entry. The lock text names the limit, not the count, so that
// later failures of a locked record all read the same.
void log_failed_login(AppContext& app, long long user_id, const std::string& name, FailureSnapshot s,
                      const std::string& address) {
    const LogShare share = share_of_log(app, address, false);
    write_due_summary(app, share.summary);
    if (!share.write) return;
    std::string suffix;
    if (s.locked)
        suffix = fmt::format("（ロック発動：{}回連続失敗）", LOGIN_MAX_ATTEMPTS);
    else if (s.count > 1)
        suffix = fmt::format("（{}回連続失敗）", s.count);
    operation_log::record(app, LogAction::login, LogTarget::system, fmt::format("ログイン失敗: {}{}", name, suffix),
                          std::to_string(user_id), std::nullopt, name);
}

// One login request of `address` against the rate limit: nothing when it
// may go on; else the seconds until its minute ends, and whether this is the
// first refusal of that minute, the one that writes the minute's entry.
struct RateRefusal {
    double remaining = 0;
    bool first = false;
};
std::optional<RateRefusal> refused_by_rate(AppContext& app, const std::string& address) {
    LoginAttemptTable& table = app.login_attempts();
    std::lock_guard lock(table.mutex);
    const double now = app.now();
    auto [it, created] = table.rate_by_address.try_emplace(address);
    if (created && table.rate_by_address.size() > SWEEP_SIZE)
        std::erase_if(table.rate_by_address, [&](const auto& e) {
            return e.first != address && now - e.second.window_start >= LOGIN_RATE_WINDOW;
        });
    LoginRate& r = it->second;
    if (created || now - r.window_start >= LOGIN_RATE_WINDOW) r = LoginRate{now, 0, false};
    if (++r.attempts <= LOGIN_RATE_LIMIT) return std::nullopt;
    RateRefusal refusal{r.window_start + LOGIN_RATE_WINDOW - now, !r.logged};
    r.logged = true;
    return refusal;
}

TooManyAttempts retry_later(double remaining) {
    const long long seconds = static_cast<long long>(std::floor(remaining)) + 1;
    return TooManyAttempts(fmt::format("ログイン試行回数が上限を超えました。約{}秒後に再試行してください", seconds));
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

LoginOutcome login(AppContext& app, long long user_id, const std::string& pin, const std::string& client_address) {
    if (const auto refusal = refused_by_rate(app, client_address)) {
        if (refusal->first) {
            const LogShare share = share_of_log(app, client_address, true);
            write_due_summary(app, share.summary);
            if (share.write)
                operation_log::record(app, LogAction::login, LogTarget::system,
                                      fmt::format("ログイン試行を制限: {}（1分間に{}回を超えた試行を拒否）",
                                                  client_address, LOGIN_RATE_LIMIT),
                                      client_address);
        }
        throw retry_later(refusal->remaining);
    }
    const LoginKey key{user_id, client_address};
    // The longer of the address's lock and the user's wait is the answer.
    const auto refuse_if_waiting = [&] {
        const std::optional<double> locked = _is_locked(app, key);
        const std::optional<double> wait = _budget_wait(app, user_id, client_address);
        if (locked || wait) throw retry_later(std::max(locked.value_or(0), wait.value_or(0)));
    };
    // Looked at before the gate as well as under it, so that a flood for a
    // user who must wait is refused without queueing behind the one attempt
    // that is being checked.
    refuse_if_waiting();
    const LoginGate gate(app, user_id);
    refuse_if_waiting();

    return as_operation("ログイン", "ログインに失敗しました", [&] {
        UserRepository users(app.db());
        const std::optional<Record> user = users.find_active(user_id);
        if (!user) {
            const FailureSnapshot s = _record_failed_attempt(app, key);
            log_failed_login(app, user_id, "不明なユーザー", s, client_address);
            throw NotFound("ユーザーが見つかりません");
        }
        const std::string stored = text_of(*user, "pin_hash");
        const std::string display_name = text_of(*user, "display_name");
        if (!pin_hash::_verify_pin(pin, stored)) {
            const FailureSnapshot s = _record_failed_attempt(app, key);
            _record_wrong_pin(app, user_id, client_address);
            log_failed_login(app, user_id, display_name, s, client_address);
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
        _clear_attempts(app, key);
        best_effort("ログインログ記録", [&] {
            write_due_summary(app, share_of_log_closing(app));
            operation_log::record(app, LogAction::login, LogTarget::system, fmt::format("{}がログイン", display_name),
                                  std::to_string(user_id), std::nullopt, display_name);
        });

        LoginOutcome outcome;
        outcome.user = session_of(*user);
        outcome.token = sessions::create_session(app, outcome.user);
        outcome.must_change_pin = outcome.user.must_change_pin;
        return outcome;
    });
}

void logout(AppContext& app, const std::string& token) {
    if (!token.empty()) sessions::remove_session(app, token);
}

void change_pin(AppContext& app, const SessionRecord& me, const std::string& token,
                const std::string& current_pin, const std::string& new_pin,
                const std::string& client_address) {
    log::info("[change_my_pin] user_id={}, username={}", me.user_id, me.username);
    // Logins of the user wait for the change: one that checked the old PIN
    // must not open its session after the others have been ended.
    const LoginGate gate(app, me.user_id);
    try {
        if (auto wait = _budget_wait(app, me.user_id, client_address)) {
            const long long seconds = static_cast<long long>(std::floor(*wait)) + 1;
            throw TooManyAttempts(fmt::format("PINの試行回数が上限を超えました。約{}秒後に再試行してください", seconds));
        }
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
                // An open session is no licence to guess: the wrong PIN
                // counts as one at login does, and a few end the session.
                _record_wrong_pin(app, me.user_id, client_address);
                if (sessions::count_wrong_pin(app, token) >= PIN_CHANGE_MAX_WRONG) {
                    sessions::remove_session(app, token);
                    log::warning("[change_my_pin] 現在PINの誤りが続いたためセッションを終了: user_id={}", me.user_id);
                    throw NotAuthenticated(fmt::format(
                        "現在のPINを{}回間違えたため、ログアウトしました。もう一度ログインしてください",
                        PIN_CHANGE_MAX_WRONG));
                }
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
        const std::size_t ended = app.sessions().end_user_sessions(me.user_id, token);
        sessions::release_pin_obligation(app, token);
        if (ended > 0) log::info("[change_my_pin] 他のセッションを終了: user_id={}, {}件", me.user_id, ended);
    } catch (const DomainError&) {
        throw;
    } catch (const std::exception& e) {
        const char* kind = failure_kind(e);
        log::error("[change_my_pin] エラー: {}: {}", kind, e.what());
        throw OperationFailed(fmt::format("PIN変更に失敗しました: {}", kind));
    }
    operation_log::record(app, LogAction::update, LogTarget::system, fmt::format("PINを変更: {}", me.display_name),
                          me.username);
}

std::vector<PinWarning> pin_warnings(AppContext& app) {
    struct Spent {
        long long user_id = 0;
        int failures = 0;
        std::vector<std::pair<std::string, int>> addresses;
        double last_at = 0;
        double wait = 0;
    };
    std::vector<Spent> spent;
    {
        LoginAttemptTable& table = app.login_attempts();
        std::lock_guard lock(table.mutex);
        const double now = app.now();
        for (auto it = table.budget_by_user.begin(); it != table.budget_by_user.end();) {
            UserBudget& b = it->second;
            forget_old(b, now);
            // The wait of a machine that has not failed: when anyone can be checked again.
            const double wait = wait_of(b, now, false).value_or(0);
            if (b.failures.empty()) {
                it = table.budget_by_user.erase(it);
                continue;
            }
            if (b.failures.size() >= static_cast<std::size_t>(USER_FREE_FAILURES)) {
                Spent one{it->first, static_cast<int>(b.failures.size()), {}, b.failures.back().at, wait};
                std::map<std::string, int> by_address;
                for (const auto& f : b.failures) ++by_address[f.address];
                one.addresses.assign(by_address.begin(), by_address.end());
                std::stable_sort(one.addresses.begin(), one.addresses.end(),
                                 [](const auto& x, const auto& y) { return x.second > y.second; });
                spent.push_back(std::move(one));
            }
            ++it;
        }
    }
    std::vector<PinWarning> out;
    if (spent.empty()) return out;
    const std::vector<Record> users = as_operation("ユーザー一覧取得", "ユーザー一覧の取得に失敗しました",
                                                   [&] { return UserRepository(app.db()).list_all(); });
    std::map<long long, const Record*> by_id;
    for (const auto& u : users) by_id[u.at("id").get<long long>()] = &u;
    std::sort(spent.begin(), spent.end(), [](const Spent& a, const Spent& b) { return a.user_id < b.user_id; });
    for (const auto& s : spent) {
        auto it = by_id.find(s.user_id);
        if (it == by_id.end()) continue;
        PinWarning w;
        w.user_id = s.user_id;
        w.username = text_of(*it->second, "username");
        w.display_name = text_of(*it->second, "display_name");
        w.failures = s.failures;
        for (const auto& [address, count] : s.addresses) w.addresses.push_back(address);
        w.last_failed_at = utc_text(s.last_at);
        w.wait_seconds = static_cast<long long>(std::ceil(s.wait));
        out.push_back(std::move(w));
    }
    return out;
}

}  // namespace quorvel::service::auth
