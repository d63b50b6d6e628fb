// The number of orders of each status, kept beside the orders.
//
// The opening screen shows the count of every status on each visit; a GROUP
// BY over the status index reads every order of the history for it. Triggers
// on orders keep one row per status that some order has, so the counts stay
// right whoever writes the file, including a program that does not know of
// the table.
#pragma once

#include "repository/database.h"

namespace quorvel::status_counts {

// Creates the table and its triggers, and counts the orders as they are.
// Runs again on a file that has them, partly or wholly: the triggers are
// made anew and the rows recounted. Does not commit.
void install(Tx& db);

// Drops the triggers and the table. Does not commit.
void remove(Tx& db);

}  // namespace quorvel::status_counts
