// Large read-only answers built once for all the requests that want them at
// the same time, instead of once per request.
#pragma once

#include "service/app_context.h"

#include <functional>
#include <memory>
#include <string>

namespace quorvel::service {

// The answer `name` of the data as it is now: the text another request is
// still sending when it was built from the same data, else `build()`, kept
// for requests that come while this one sends it. `build` reads one state
// of the data, of that version or a later commit, while other requests go
// on; requests for the same answer wait for a build in progress rather than
// make another. `build` may only read. Throws what `build` throws.
// Thread-safe.
std::shared_ptr<const std::string> shared_answer(AppContext& app, const std::string& name,
                                                 const std::function<std::string()>& build);

// The same with the writes held throughout, then `record(text)`, for an answer whose
// every sending writes something down (an operation-log entry): the text
// stays shared across those writes. REQUIRES: what `record` writes leaves
// the answer as it is.
std::shared_ptr<const std::string> shared_answer(AppContext& app, const std::string& name,
                                                 const std::function<std::string()>& build,
                                                 const std::function<void(const std::string&)>& record);

// The answer `name` kept from one request to the next while `changes`, the
// count of the changes of everything it reads as read just before, stays
// the same in the same opening of the file; else `build()` (one build for
// the requests that want it at once), kept in its place. The count must be
// kept by the file's own triggers, so that any program's write moves it.
// Throws what `build` throws. Thread-safe.
std::shared_ptr<const std::string> counted_answer(AppContext& app, const std::string& name, std::int64_t changes,
                                                  const std::function<std::string()>& build);

// An empty text with the memory of a large answer sent earlier and let go
// since, if there is one: a build that writes into it is spared the fresh
// pages of megabytes. Thread-safe.
std::string reusable_text(AppContext& app);

// The size of the text last built for `name`, 0 before the first: a build
// reserves about that much, as a text of megabytes grown piece by piece is
// copied over and over. Thread-safe.
std::size_t last_size(AppContext& app, const std::string& name);

}  // namespace quorvel::service
