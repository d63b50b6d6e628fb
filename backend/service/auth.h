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
// Throws TooManyAttempts while the pair is locked, NotFound for an unknown or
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
// Throws NotFound when the user's row is gone, Refused for a wrong current
// PIN or a new PIN equal to it, and
// OperationFailed("PIN変更に失敗しました: <kind>") when the store fails.
// Thread-safe.
void change_pin(AppContext& app, const SessionRecord& me, const std::string& token,
                const std::string& current_pin, const std::string& new_pin);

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

}  // namespace quorvel::service::auth
