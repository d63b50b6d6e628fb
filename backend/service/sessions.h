// The session table's rules: how a session is made, how long it lives, and
// how a token finds it.
#pragma once

#include "domain/session.h"
#include "service/app_context.h"

#include <cstddef>
#include <optional>
#include <string>

namespace quorvel::service::sessions {

// A session lives 8 hours from its creation; use does not extend it.
inline constexpr double SESSION_TTL = 28800;

// Stores `user` stamped with app.now() under a new token and returns the
// token: 32 bytes from OpenSSL's secure random source as 64 lower-case hex
// characters. Throws std::runtime_error when the random source fails.
// Thread-safe.
std::string create_session(AppContext& app, SessionRecord user);
// Removes the session of `token` if there is one. Thread-safe.
void remove_session(AppContext& app, const std::string& token);
// The session of `token`, if there is one, may go beyond changing the PIN
// from now on. Thread-safe.
void release_pin_obligation(AppContext& app, const std::string& token);
// Ends every session of `user_id` but the one of `keep_token`, so that the
// next request of each is refused; returns how many ended. Thread-safe.
std::size_t end_user_sessions(AppContext& app, long long user_id,
                              std::optional<std::string> keep_token = std::nullopt);

// Ends every session, for when the data they were opened against is gone
// (a restored backup). Thread-safe.
void end_all_sessions(AppContext& app);

// Counts one wrong current PIN against the session of `token` and returns
// the count so far; 0 when there is no such session. Thread-safe.
int count_wrong_pin(AppContext& app, const std::string& token);

// The live session of `token` (an empty token finds none); an expired one
// is removed and reported as absent. Thread-safe.
std::optional<SessionRecord> find_session(AppContext& app, const std::string& token);

// What the request guard needs from one look at the table: the session of
// the token (an empty token finds none) and how many sessions are live after
// the lookup, read under the same hold so the two agree. An entry older than
// SESSION_TTL is removed by the lookup and reported as absent. Thread-safe.
struct GuardLookup {
    std::optional<SessionRecord> session;
    std::size_t active = 0;
};
GuardLookup lookup_for_guard(AppContext& app, const std::string& token);

}  // namespace quorvel::service::sessions
