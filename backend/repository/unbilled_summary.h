// The unbilled summary: one row per order that has delivered lines no live
// invoice covers, with the earliest such delivery date and their amount.
//
// The unbilled-orders list reads it instead of testing every delivered line
// of the file for coverage. Triggers on orders, order lines, invoices and
// invoice lines recompute the rows of the orders each write touches, so the
// summary stays right whoever writes the file, including a program that does
// not know of it.
#pragma once

#include "repository/database.h"

namespace quorvel::unbilled_summary {

// Creates the table, its index and its triggers, and fills the table from
// the file as it is. Where the file counts changes (change_counts), the
// summary's own changes are counted there under 'unbilled_orders' by
// triggers on the table. Runs again on a file that has them, partly or wholly:
// the triggers are made anew and the rows recomputed. Does not commit.
void install(Tx& db);

// Drops the triggers and the table, for bulk loads that install afterwards.
// Does not commit.
void remove(Tx& db);


}  // namespace quorvel::unbilled_summary
