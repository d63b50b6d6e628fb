// Access control's rules: who may log in, the per-user-id lock-out after
// repeated failures, logging out, and a user changing their own PIN.
#pragma once

#include "domain/record.h"
#include "domain/session.h"
#include "service/app_context.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel::service::auth {

// Failures are counted per user id and client address. The tenth failure
// within the window locks that pair; every further failure before the
// record is dropped locks it again.
inline constexpr int LOGIN_MAX_ATTEMPTS = 10;
// The lock of the first run of failures since the last successful login.
// Each later run that reaches a lock locks twice as long, up to an hour, so
// a guesser who waits out the locks gets about ten guesses an hour instead
// of ten every half minute.
inline constexpr double LOGIN_LOCKOUT_SECONDS = 30;
inline constexpr double LOGIN_LOCKOUT_MAX_SECONDS = 3600;
// The window starts at the first failure and does not slide.
inline constexpr double LOGIN_ATTEMPT_WINDOW = 600;
// The doubling is forgotten after a day without failures, so that the table
// does not keep every pair that ever failed.
inline constexpr double LOCK_HISTORY_SECONDS = 86400;

// Login requests one client address may make per minute, whatever their
// user ids. Refused requests check no PIN and write no entry each: a flood
// of guesses for many user ids would otherwise fill the operation log. A
// person, or a lock-out running its course, needs far fewer than this.
inline constexpr int LOGIN_RATE_LIMIT = 30;
inline constexpr double LOGIN_RATE_WINDOW = 60;

// Wrong PINs one user may get from all addresses together. The first
// USER_FREE_FAILURES within a day go through as they come; after that each
// wrong PIN makes the next attempt for the user, from any address, wait
// USER_DELAY_FIRST seconds, twice as long with each further wrong PIN, up to
// USER_DELAY_MAX. Counted over a sliding day, at most 87 wrong PINs per user
// get checked in any 24 hours however many addresses send them (about 75 a
// day when sustained from ever new addresses, about 36 from addresses that
// have failed before), so trying all 10,000 four-digit PINs takes more than
// 114 days. An attempt inside its delay is answered at once with 429 and
// the time to wait: no thread sleeps and no PIN is hashed for it. An
// address that has already failed for the user waits twice the delay, so
// the user's own correct PIN from a machine that has not failed gets in
// once the delay has run, however fast the guessing machines keep asking.
inline constexpr int USER_FREE_FAILURES = 10;
inline constexpr double USER_DELAY_FIRST = 15;
inline constexpr double USER_DELAY_MAX = 1200;
inline constexpr double USER_BUDGET_WINDOW = 86400;

// Wrong current PINs a session may give to the PIN change before it ends.
inline constexpr int PIN_CHANGE_MAX_WRONG = 5;

// Failed-login entries the operation log takes per minute across all
// addresses; the rest of the minute is counted into one entry written when
// the next minute's first one is. Enough for every failure of an address at
// the rate limit, far too few for a flood from many addresses to bury the
// log. The rate-limit refusals write one entry per minute in all.
inline constexpr int LOGIN_LOG_PER_MINUTE = LOGIN_RATE_LIMIT;

// Active users by id for the login screen: id, username, display_name, role
// (never the hash). Throws OperationFailed("ユーザー一覧の取得に失敗しました").
std::vector<Record> list_users(AppContext& app);

struct LoginOutcome {
    std::string token;     // of the new session
    SessionRecord user;    // who logged in (created_at is not filled in)
    bool must_change_pin = false;
};
// Checks `pin` against the active user `user_id` and opens a session.
// Logins of one user id run one after another, so parallel guesses get no
// more tries than serial ones. A failure is counted against the id (existing
// or not) and logged in the operation log; a success clears the count, moves
// a legacy hash to the current form (best effort: a failure there is logged
// and the login goes on) and is logged too. Log entries are written outside
// every unit of work.
// Throws TooManyAttempts while the pair is locked or the user's budget has
// the user wait (checked before any PIN is hashed), NotFound for an unknown or
// inactive id, NotAuthenticated for a wrong PIN, and
// OperationFailed("ログインに失敗しました") when the store fails. Thread-safe.
// `client_address` is where the request came from: the rate limit and the
// lock-out are kept per address. Beyond the rate limit the request is refused
// with TooManyAttempts before anything else, and only the first refusal of
// the address's minute writes an entry.
LoginOutcome login(AppContext& app, long long user_id, const std::string& pin, const std::string& client_address);

// Ends the session of `token`; an empty or unknown token changes nothing.
void logout(AppContext& app, const std::string& token);

// Replaces the PIN of the logged-in user `me` and clears must_change_pin.
// The session of `token` stays alive and is free of the obligation to
// change the PIN; every other session of the user ends, since whoever opened
// it may have done so with the old PIN. The PIN is written only over the
// hash it was verified against, so a change committed meanwhile is never
// undone.
// A wrong current PIN counts against the user's budget like a wrong PIN at
// login; the PIN_CHANGE_MAX_WRONG-th of the session ends the session.
// Throws NotFound when the user's row is gone, TooManyAttempts while the
// user's budget has them wait, Refused for a wrong current PIN or a new PIN
// equal to it, NotAuthenticated for the wrong current PIN that ended the
// session, and
// OperationFailed("PIN変更に失敗しました: <kind>") when the store fails.
// Thread-safe.
void change_pin(AppContext& app, const SessionRecord& me, const std::string& token,
                const std::string& current_pin, const std::string& new_pin,
                const std::string& client_address);

// A user whose budget is spent: USER_FREE_FAILURES or more wrong PINs
// within the last day, so that further attempts wait.
struct PinWarning {
    long long user_id = 0;
    std::string username;
    std::string display_name;
    int failures = 0;                     // within the last day
    std::vector<std::string> addresses;   // where they came from, most failures first
    std::string last_failed_at;           // UTC, "2024-05-01 09:30:15"
    long long wait_seconds = 0;           // until the next attempt is checked; 0 when now
};
// Every such user, by id. Throws OperationFailed("ユーザー一覧の取得に失敗しました")
// when the store fails. Thread-safe.
std::vector<PinWarning> pin_warnings(AppContext& app);

// The lock-out table. Thread-safe.
//
// The remaining lock time of `key`, or nothing. Drops a record whose
// window has passed and that holds no running lock.
std::optional<double> _is_locked(AppContext& app, const LoginKey& key);
// What a failed login left in the record, read under the same hold.
struct FailureSnapshot {
    int count = 0;
    bool locked = false;  // lockout_until is set
};
// Counts one failure for `key` (whether or not such a user exists);
// concurrent failures are never lost.
FailureSnapshot _record_failed_attempt(AppContext& app, const LoginKey& key);
// A successful login: the record and the lock history of `key` go.
void _clear_attempts(AppContext& app, const LoginKey& key);

// The seconds an attempt for the user from `address` must still wait before
// a PIN is checked, or nothing. An address that has failed for the user
// within the window waits twice as long as one that has not. Forgets wrong
// PINs older than USER_BUDGET_WINDOW.
std::optional<double> _budget_wait(AppContext& app, long long user_id, const std::string& address);
// Counts one wrong PIN for the existing user `user_id` from `address` and
// returns the wrong PINs within the window, this one included.
int _record_wrong_pin(AppContext& app, long long user_id, const std::string& address);

}  // namespace quorvel::service::auth
