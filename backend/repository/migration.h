// The schema version record and the version runner that brings a file up to
// the target version step by step.
#pragma once

#include "repository/database.h"

#include <string_view>

namespace quorvel::migration {

// The version of row 1 of schema_version; 0 when the table or the row is
// absent. Throws DatabaseError when the file cannot be read.
int get_current_version(Tx& db);

// Inserts row 1 when the table is empty, else sets its version and
// updated_at. Does not commit.
void set_version(Tx& db, int version);

// Runs, in ascending order, every step above the current version up to
// `target_version` (there is no step 5), then records the target and commits.
// Returns at once, logging and writing nothing, when the file is already at
// or above the target. A failing step ends the run: the uncommitted work is
// rolled back, the version is not advanced and the failure is rethrown.
// The run is one unit of work except where step 1 converts a code table and
// in step 14: both switch foreign-key enforcement, which SQLite allows only
// outside a transaction, and each switch commits the run's work so far. A
// later failure thus leaves that work in the file under the old version,
// which is safe because every step can run again where it has taken effect.
void run_migrations(DatabaseManager& db, int target_version);

// Adds a column unless it cannot be added because it exists already or its
// table is missing; both are passed over silently, so every step can run
// again. Logs "  列追加: {table}.{column}" when a column was added.
// Throws ValidationError for a name that is not a plain identifier and
// DatabaseError for any other database failure (disk, lock). Does not commit.
void _add_column_if_not_exists(Tx& db, std::string_view table_name, std::string_view column_name,
                               std::string_view column_type);

// The steps. Step k brings a file from version k-1 to k; on a file that has
// the current schema already each one changes nothing, except step 1, which
// inserts the default company row when company_settings is empty. Every step
// can run again on a file where it has taken effect, wholly or partly.
// Step 1 rebuilds each code table still declared as text, as step 14 does,
// with foreign-key enforcement off: it commits the run's work so far.
// REQUIRES (1 and 14): the outermost unit.
void migrate_v1(Tx& db);
void migrate_v2(Tx& db);
void migrate_v3(Tx& db);
void migrate_v4(Tx& db);
void migrate_v6(Tx& db);
void migrate_v7(Tx& db);
void migrate_v8(Tx& db);
void migrate_v9(Tx& db);
void migrate_v10(Tx& db);
void migrate_v11(Tx& db);
void migrate_v12(Tx& db);
void migrate_v13(Tx& db);
// Commits the run's work so far, then rebuilds with foreign-key enforcement
// off (it can only be switched outside a transaction).
// REQUIRES: the outermost unit.
void migrate_v14(Tx& db);
void migrate_v15(Tx& db);
void migrate_v16(Tx& db);
void migrate_v17(Tx& db);
void migrate_v18(Tx& db);
// Builds the unbilled summary and the triggers that keep it.
void migrate_v19(Tx& db);
// Step 20 adds what the searches and the order list keep beside the data:
// the change counter of the products, each order's line sums, and the index
// of a customer's orders by date, each kept up by triggers of the file.
void migrate_v20(Tx& db);
// Adds an order's remarks and the quotation it was taken from.
void migrate_v21(Tx& db);
// Adds the folded forms of the searched texts, in full-text indexes, and
// the triggers that note every row whose text changes, the index of the
// order list's default order, and each order's line sums per delivery month
// with the triggers that keep them.
void migrate_v23(Tx& db);
// Adds the unit a line is counted in, which a free line brings from its quotation.
void migrate_v22(Tx& db);
// Adds the archive of issued documents (records, their stored pages, the
// revisions of printed quotations and invoices, the outcomes of checks), the
// links of the operation log's chain, and the triggers that keep all of it,
// and the operation log, from being changed or removed.
void migrate_v24(Tx& db);
// Adds the customers' billing terms, the invoices' carried-forward figures,
// the payments with their allocations to invoices, and the summaries of
// balances and open invoices with the triggers that keep them.
void migrate_v25(Tx& db);
// Gives the unbilled summary the columns the list shows of each order, with
// the triggers on orders and customers that keep them.
void migrate_v26(Tx& db);
// Adds the index of orders by status and delivery day, and the count of
// orders per status with the triggers that keep it.
void migrate_v27(Tx& db);

}  // namespace quorvel::migration
