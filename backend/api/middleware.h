// The request guard and the two access checks: who is calling, and whether
// they may. The session table's rules live in service/sessions.
#pragma once

#include "service/app_context.h"
#include "service/print_views.h"
#include "http/router.h"

#include <array>
#include <string_view>

namespace quorvel::api::middleware {

// Paths that need no token, compared exactly (any method).
// The API's document and its reference page are public too: they describe
// the routes, and hold no data.
inline constexpr std::array<std::string_view, 5> PUBLIC_PATHS = {"/api/health", "/api/auth/login", "/api/auth/users",
                                                                 "/api/openapi.json", "/api/docs"};
// Path prefixes that need no token: the kept document pages, which a tab
// opens by address; their unguessable ticket together with the session
// cookie of the browser that printed them is what lets them in.
inline constexpr std::array<std::string_view, 1> PUBLIC_PREFIXES = {service::print_views::VIEW_PATH_PREFIX};
inline constexpr const char* TOKEN_HEADER = "X-Session-Token";
// The cookie in which the front end keeps the same token for its tabs. It is
// read only where a tab navigates (a kept page), never as a request's
// consent: a guarded request needs the header, which another site's page
// cannot set.
inline constexpr std::string_view TOKEN_COOKIE = "quorvel.token";
// Path prefixes of administrator-only routes that take large bodies (the CSV
// imports): the guard refuses other users before the body is read, so that
// their uploads cost nothing.
inline constexpr std::array<std::string_view, 1> ADMIN_UPLOAD_PREFIXES = {"/api/import/"};
// What a session that must change its PIN may do besides the public paths.
inline constexpr std::array<std::string_view, 2> PIN_CHANGE_PATHS = {"/api/auth/change-pin", "/api/auth/logout"};

// The guard for every request of `app` (the outermost layer). Paths outside
// "/api" (a plain prefix test), PUBLIC_PATHS and paths under PUBLIC_PREFIXES
// pass without a user; every other request needs a live session in
// X-Session-Token, else 401
// {"detail": "認証が必要です"} and one warning line that names the token's
// length, never the token. A session that must change its PIN gets 403 on
// every path but PIN_CHANGE_PATHS; a session that is not an administrator's
// gets 403 {"detail": "この操作には管理者権限が必要です"} on paths under
// ADMIN_UPLOAD_PREFIXES. Each refusal closes the connection (the body stays
// unread).
http::GuardDecision auth_middleware(AppContext& app, const httplib::Request& req, http::Response& res);

// The user the guard attached; throws NotAuthenticated("認証が必要です")
// when none.
const http::SessionRecord& require_login(const http::Request& req);
// As require_login, then throws NotPermitted("この操作には管理者権限が必要です")
// unless the role is exactly "admin".
const http::SessionRecord& require_admin(const http::Request& req);

// The value of the TOKEN_COOKIE cookie of the request, or empty.
std::string session_cookie(const http::Request& req);

// Runs `next` with the operation log acting for the caller: the session's
// display name (none on public paths) and the client's address go into
// every entry the request records.
void acting_as_caller(http::Request& req, http::Response& res, const http::Handler& next);

}  // namespace quorvel::api::middleware
