// Pages the server rendered, kept for a short while under an unguessable
// ticket, so that a browser tab can open one by address. A tab that
// navigates cannot send the session header, and a page shown from a blob
// would take the policy of the screen that made it instead of its own.
#pragma once

#include "service/app_context.h"

#include <cstddef>
#include <string>

namespace quorvel::service::print_views {

// How long a kept page answers (from when it was kept; reloads do not
// extend it), and how many are kept at most, by count and by their bytes
// together (the oldest goes first). The byte bound holds sixteen of the
// largest pages a print may make, and many more of the usual ones; a page
// larger than the bound by itself is kept alone.
inline constexpr double VIEW_TTL = 600;
inline constexpr std::size_t MAX_VIEWS = 64;
inline constexpr std::size_t MAX_VIEW_BYTES = 16 * 1024 * 1024;

inline constexpr const char* VIEW_PATH_PREFIX = "/api/print-views/";

// Keeps `html` stamped with app.now() and returns the address that answers
// it: VIEW_PATH_PREFIX followed by a ticket of 16 bytes from the secure
// random source as 32 lower-case hex characters. Throws std::runtime_error
// when the random source fails. Thread-safe.
std::string keep(AppContext& app, std::string html);

// The page kept under `ticket`; NotFound when there is none or it is older
// than VIEW_TTL. Thread-safe.
std::string page(AppContext& app, const std::string& ticket);

}  // namespace quorvel::service::print_views
