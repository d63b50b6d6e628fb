// The process-wide application context and its two accessors.
#include "db.h"

#include "utils/paths.h"

namespace quorvel {

AppContext& process_context() {
    // The database path is taken once, on first use, for the life of the process.
    static AppContext context = [] {
        try {
            return AppContext(paths::get_db_path());
        } catch (const std::exception& e) {
            return AppContext::without_path(e.what());
        }
    }();
    return context;
}

ThreadSafeDatabaseManager& get_db() { return process_context().db(); }
Repositories& get_repositories() { return process_context().repos(); }

}  // namespace quorvel
