// Lazy, once-only creation of the manager and the repositories container.
#include "app_context.h"

#include "utils/exceptions.h"

namespace quorvel {

// Returned as a temporary and built in place: the mutex member makes the class neither copyable
// nor movable.
AppContext AppContext::without_path(std::string path_error) { return AppContext("", std::move(path_error)); }

ThreadSafeDatabaseManager& AppContext::db() {
    std::lock_guard lock(create_mutex_);
    if (!path_error_.empty()) throw AppError(path_error_);
    if (!db_) db_ = std::make_unique<ThreadSafeDatabaseManager>(db_path_);
    return *db_;
}

Repositories& AppContext::repos() {
    // db() locks create_mutex_ itself and std::mutex is not recursive, so this call must finish
    // before the lock below is taken.
    ThreadSafeDatabaseManager& manager = db();
    std::lock_guard lock(create_mutex_);
    if (!repos_) repos_ = std::make_unique<Repositories>(manager);
    return *repos_;
}

}  // namespace quorvel
