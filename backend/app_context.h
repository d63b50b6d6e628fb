// The state one running application shares between its handlers: the
// database manager, the repositories container, and the in-memory tables of
// access control. The process has one (see db.h); tests build their own.
#pragma once

#include "repository/database.h"
#include "repository/repositories.h"

#include <memory>
#include <mutex>
#include <string>

namespace quorvel {

class AppContext {
public:
    // Nothing is opened yet: the manager is created on the first db() call.
    explicit AppContext(std::string db_path, std::string path_error = {})
        : db_path_(std::move(db_path)), path_error_(std::move(path_error)) {}
    // A context whose database path could not be decided: db() always throws
    // AppError(`path_error`), so start-up logs it and the server still runs.
    static AppContext without_path(std::string path_error);

    // The shared manager, created on first call (serialised; every caller
    // gets the same instance). Throws DatabaseError when the file cannot be
    // opened; a later call tries again.
    ThreadSafeDatabaseManager& db();
    // The repositories container, created once on first use over db().
    Repositories& repos();

    const std::string& db_path() const { return db_path_; }

private:
    std::string db_path_;
    std::string path_error_;
    std::mutex create_mutex_;
    std::unique_ptr<ThreadSafeDatabaseManager> db_;
    std::unique_ptr<Repositories> repos_;
};

}  // namespace quorvel
