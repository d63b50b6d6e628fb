// The process-wide accessors: the one database manager and the one
// repositories container of the running server.
#pragma once

#include "app_context.h"

namespace quorvel {

// The process's application context, over the database path fixed the first
// time this is called. Thread-safe.
AppContext& process_context();

// The one manager (created on first call) and the one container.
ThreadSafeDatabaseManager& get_db();
Repositories& get_repositories();

}  // namespace quorvel
