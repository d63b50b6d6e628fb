// What the balances read instead of every invoice and payment of the file:
// each customer's invoiced and received totals, and the invoices that are
// not fully paid. Triggers on invoices, payments and allocations recompute
// the rows each write touches, so both stay right whoever writes the file,
// a program that knows nothing of payments included.
#pragma once

#include "repository/database.h"

namespace quorvel::receivable_summary {

// Creates the tables and their triggers and fills the tables from the file
// as it is. Runs again on a file that has them, partly or wholly: the
// triggers are made anew and the rows recomputed. Does not commit.
void install(Tx& db);

}  // namespace quorvel::receivable_summary
