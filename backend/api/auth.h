// Routes of the user list, login, logout and PIN change endpoints, and the
// per-user-id lock-out after repeated failed logins.
#pragma once

#include "service/app_context.h"
#include "http/router.h"

#include <optional>

namespace quorvel::api::auth {

// The tenth failure within the window locks the user id; every further
// failure before the record is dropped locks it again.
inline constexpr int LOGIN_MAX_ATTEMPTS = 10;
inline constexpr double LOGIN_LOCKOUT_SECONDS = 30;
// The window starts at the first failure and does not slide.
inline constexpr double LOGIN_ATTEMPT_WINDOW = 600;

// GET /api/auth/users, POST /api/auth/login, /api/auth/logout, /api/auth/change-pin.
void register_routes(http::Router& router, AppContext& app);

// The remaining lock time of `user_id`, or nothing. Drops a record whose
// window has passed and that holds no running lock. Thread-safe.
std::optional<double> _is_locked(AppContext& app, long long user_id);

// What a failed login left in the record, read under the same hold.
struct FailureSnapshot {
    int count = 0;
    bool locked = false;  // lockout_until is set
};
// Counts one failure for `user_id` (whether or not such a user exists).
// Thread-safe: concurrent failures are never lost.
FailureSnapshot _record_failed_attempt(AppContext& app, long long user_id);
void _clear_attempts(AppContext& app, long long user_id);

}  // namespace quorvel::api::auth
