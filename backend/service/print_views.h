// Pages the server rendered, kept for a short while under an unguessable
// ticket, so that a browser tab can open one by address. A tab that
// navigates cannot send the session header, and a page shown from a blob
// would take the policy of the screen that made it instead of its own.
//
// A ticket alone opens nothing: the page belongs to the session that made
// it, and answers only a request that carries that session's token in its
// cookie (the browser sends the front end's session cookie with the tab's
// navigation), while the session is live. So a ticket that leaks (a copied
// address, a history entry, a shared screen) is worthless to anyone else,
// and it ends with its session: logout, a PIN change elsewhere, a
// deactivation, a restore.
#pragma once

#include "service/app_context.h"

#include <cstddef>
#include <string>

namespace quorvel::service::print_views {

// How long a kept page answers (from when it was kept; reloads do not
// extend it), and how many pages and bytes one user keeps at most (that
// user's oldest goes first). The bounds are per user, not per session, so
// that logging in again does not multiply them, and so that one user's
// prints never push out another's page before its time. The byte bound
// holds sixteen of the largest pages a print may make, and many more of the
// usual ones; a page larger than it by itself is kept alone. All users'
// pages together are held to MAX_VIEW_BYTES as well: past it, the pages go
// of whoever holds the most, oldest first.
inline constexpr double VIEW_TTL = 600;
inline constexpr std::size_t MAX_VIEWS_PER_USER = 64;
inline constexpr std::size_t MAX_VIEW_BYTES_PER_USER = 16 * 1024 * 1024;
inline constexpr std::size_t MAX_VIEW_BYTES = 64 * 1024 * 1024;

inline constexpr const char* VIEW_PATH_PREFIX = "/api/print-views/";

// Who made a page: the session's token and its user.
struct Owner {
    std::string token;
    long long user_id = 0;
};

// Keeps `html` for `owner`, stamped with app.now(), and returns the address
// that answers it: VIEW_PATH_PREFIX followed by a ticket of 16 bytes from
// the secure random source as 32 lower-case hex characters. Throws
// std::runtime_error when the random source fails. Thread-safe.
std::string keep(AppContext& app, std::string html, Owner owner);

// The page kept under `ticket` for the live session of `session_token`;
// NotFound when there is none, it is older than VIEW_TTL, it belongs to
// another session, or its session has ended. The answer does not tell these
// apart. Thread-safe.
std::string page(AppContext& app, const std::string& ticket, const std::string& session_token);

// Drops every kept page. Thread-safe.
void drop_all(AppContext& app);

}  // namespace quorvel::service::print_views
