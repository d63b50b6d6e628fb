// Lazy, once-only creation of the manager and the repositories container.
#include "service/app_context.h"

#include "repository/database.h"
#include "repository/repositories.h"
#include "utils/exceptions.h"

#include <chrono>

namespace quorvel {

// Without `keep_token` every session of the user goes. With it the one stored under that token
// stays, and a token not in the table spares none.
std::size_t SessionTable::end_user_sessions(long long user_id, std::optional<std::string> keep_token) {
    std::lock_guard lock(mutex);
    std::size_t ended = 0;
    for (auto it = by_token.begin(); it != by_token.end();) {
        if (it->second.user_id == user_id && (!keep_token || it->first != *keep_token)) {
            // erase returns the next entry, so the loop steps forward itself only when nothing was
            // erased.
            it = by_token.erase(it);
            ++ended;
        } else {
            ++it;
        }
    }
    return ended;
}

AppContext::AppContext(std::string db_path, std::string path_error)
    : db_path_(std::move(db_path)), path_error_(std::move(path_error)) {}

AppContext::~AppContext() = default;

AppContext AppContext::without_path(std::string path_error) { return AppContext("", std::move(path_error)); }

ThreadSafeDatabaseManager& AppContext::db() {
    std::lock_guard lock(create_mutex_);
    if (!path_error_.empty()) throw AppError(path_error_);
    if (!db_) db_ = std::make_unique<ThreadSafeDatabaseManager>(db_path_);
    return *db_;
}

Repositories& AppContext::repos() {
    // db() locks create_mutex_ itself and that mutex is not recursive, so this call has to come
    // before the lock below; the other way round the thread would deadlock.
    ThreadSafeDatabaseManager& manager = db();
    std::lock_guard lock(create_mutex_);
    if (!repos_) repos_ = std::make_unique<Repositories>(manager);
    return *repos_;
}

double AppContext::now() const {
    // Read once, so a clear_fixed_time between the test and the return cannot hand out the -1
    // marker as a time.
    const double fixed = fixed_time_.load();
    if (fixed != NO_FIXED_TIME) return fixed;
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void AppContext::advance_time(double seconds) {
    double current = fixed_time_.load();
    // From the real clock, the time stops at now plus `seconds` and stays there until it is set,
    // advanced or cleared.
    if (current == NO_FIXED_TIME) current = now();
    fixed_time_.store(current + seconds);
}

}  // namespace quorvel
