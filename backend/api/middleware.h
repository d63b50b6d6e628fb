// Sessions and the request guard: who is calling, and whether they may.
#pragma once

#include "domain/record.h"
#include "service/app_context.h"
#include "http/router.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::api::middleware {

// A session lives 8 hours from its creation; use does not extend it.
inline constexpr double SESSION_TTL = 28800;
// Paths that need no token, compared exactly (any method).
inline constexpr std::array<std::string_view, 3> PUBLIC_PATHS = {"/api/health", "/api/auth/login",
                                                                 "/api/auth/users"};
inline constexpr const char* TOKEN_HEADER = "X-Session-Token";

// Creates a session for `user` (a users record with id, username,
// display_name, role) stamped with app.now(), and returns its token: 32 bytes
// from OpenSSL's secure random source as 64 lower-case hex characters.
// Throws std::runtime_error when the random source fails. Thread-safe.
std::string create_session(AppContext& app, const Record& user);
// The session of `token`, or nothing. An entry older than SESSION_TTL is
// removed by this lookup and reported as absent. Thread-safe.
std::optional<http::SessionRecord> get_session(AppContext& app, const std::string& token);
// Removes the session of `token` if there is one. Thread-safe.
void remove_session(AppContext& app, const std::string& token);

// The guard for every request of `app` (the outermost layer). Paths outside
// "/api" (a plain prefix test) and PUBLIC_PATHS pass without a user; every
// other request needs a live session in X-Session-Token, else 401
// {"detail": "認証が必要です"} and one warning line that names the token's
// length, never the token.
http::GuardDecision auth_middleware(AppContext& app, const httplib::Request& req, http::Response& res);

// The user the guard attached; 401 {"detail": "認証が必要です"} when none.
const http::SessionRecord& require_login(const http::Request& req);
// As require_login, then 403 unless the role is "admin".
const http::SessionRecord& require_admin(const http::Request& req);

}  // namespace quorvel::api::middleware
