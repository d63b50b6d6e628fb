// One-line writes for arranging a test's database: each statement is a unit
// of work of its own, as the database layer admits writes only inside one.
#pragma once

#include "repository/database.h"
#include "repository/migration.h"
#include "repository/schema.h"

#include <string_view>

namespace quorvel::testing {

inline StatementResult exec(DatabaseManager& db, std::string_view sql, const Params& params = {}) {
    return db.unit_of_work([&](Tx& tx) { return tx.execute(sql, params); });
}

// Every table and index of the schema, with the derived tables and their
// triggers that the version runner adds, committed.
inline void create_schema(DatabaseManager& db) {
    db.unit_of_work([](Tx& tx) {
        schema::create_all_tables(tx);
        schema::create_all_indexes(tx);
        migration::migrate_v20(tx);
    });
}

}  // namespace quorvel::testing
