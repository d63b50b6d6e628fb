// The database schema: every table and index, created when missing.
#pragma once

#include "repository/database.h"

namespace quorvel::schema {

// CREATE TABLE IF NOT EXISTS for every table. Does not commit.
void create_all_tables(DatabaseManager& db);
// CREATE INDEX IF NOT EXISTS for every index. Does not commit.
void create_all_indexes(DatabaseManager& db);

}  // namespace quorvel::schema
