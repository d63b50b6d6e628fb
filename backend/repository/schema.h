// The database schema: every table and index, created when missing.
#pragma once

#include "repository/database.h"

#include <string_view>

namespace quorvel::schema {

// Creates every table that does not exist yet, referenced tables first. An
// existing table is left as it is, even when its columns differ. Throws DatabaseError on failure.
void create_all_tables(Tx& db);

// Creates every index that does not exist yet. An index that cannot be made
// (an older file lacking its column) is logged at debug level and skipped;
// never throws.
void create_all_indexes(Tx& db);

// One table or index of the schema by name, created when missing, for the
// upgrade steps that bring one back. Throws std::invalid_argument for a name
// outside the schema and DatabaseError on failure.
void create_table(Tx& db, std::string_view table_name);
void create_index(Tx& db, std::string_view index_name);

}  // namespace quorvel::schema
