// The schema version record and the version runner that brings a file up to
// the target version step by step.
#pragma once

#include "repository/database.h"

namespace quorvel::migration {

// The version of row 1 of schema_version; 0 when absent or unreadable.
int get_current_version(DatabaseManager& db);
// Inserts or updates row 1. Does not commit.
void set_version(DatabaseManager& db, int version);
// Runs every step above the current version up to `target_version`, then
// records the target and commits. Returns at once, writing nothing, when the
// file is already at or above the target. A failing step throws; the version
// is then not advanced.
void run_migrations(DatabaseManager& db, int target_version);

}  // namespace quorvel::migration
