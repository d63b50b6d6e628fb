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

// Every table and index of the schema, committed.
inline void create_schema(DatabaseManager& db) {
    db.unit_of_work([](Tx& tx) {
        schema::create_all_tables(tx);
        schema::create_all_indexes(tx);
    });
}

// The same with what the version runner adds beside the data (each order's
// line sums and the product change counter, with their triggers, the folded search indexes; the
// archive and the operation log's chain, the count of orders per status), as a file the program has started
// on holds them.
inline void create_current_schema(DatabaseManager& db) {
    create_schema(db);
    db.unit_of_work([](Tx& tx) {
        migration::migrate_v20(tx);
        migration::migrate_v23(tx);
        migration::migrate_v24(tx);
        migration::migrate_v27(tx);
    });
}

}  // namespace quorvel::testing
