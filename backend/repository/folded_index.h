// The folded search forms of the searched texts, in full-text indexes of
// three-character pieces, so that a keyword search reads the rows holding
// the keyword's pieces instead of folding every row.
//
// The folding is this program's own function, which another program writing
// the file (an older version, a tool) does not have, so no trigger can fold.
// Instead the file's triggers, in plain SQL, note every row whose searched
// text changed in `fold_queue`, whoever changed it; this program folds the
// noted rows into the indexes before each of its commits and at start-up.
// A search takes the index's rows and the noted ones as its candidates and
// tests each with the whole keyword condition, so a noted row is found by its
// current text even before it is folded again.
#pragma once

#include "repository/database.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::folded_index {

// One indexed table: `index` is the full-text table, its row id the row's id.
enum class Table { orders, customers, suppliers, products, quotations, invoices, operation_logs };

// Creates the queue, the indexes and the triggers, and folds every row.
// Safe to run again: what exists is kept, and the indexes are filled anew.
void install(Tx& tx);

// Folds the rows noted in the queue into their indexes and empties it.
// Cheap when nothing is noted.
void refold_queued(Tx& tx);

// How often `table`'s index has been folded into, counted in the units
// that fold; nothing on a file without the count.
std::optional<long long> refolds(DatabaseManager& db, Table table);

// Each folded row of `table`'s index, in id order, as a statement whose
// column 0 is the id and column 1 + i the folded text of indexed column i
// (null where the text is). Returns the row count.
std::size_t each_folded(DatabaseManager& db, Table table, const std::function<void(sqlite3_stmt*)>& on_row);

// Rows noted and not yet folded, of all tables.
long long queued_rows(DatabaseManager& db);

// "`id_column` is a candidate": a row whose indexed `columns` (names of the
// index's columns) hold every piece of the folded keyword between its
// wildcards, or a row noted in the queue. Nothing when the index cannot
// narrow the search: a keyword with `_` (one character of a typed form may
// fold to two), without a piece of three characters, or whose rarest piece
// of three characters is in so many rows that reading the table straight
// costs less than reaching each of them through the index.
struct Candidates {
    std::string sql;
    std::vector<std::string> params;
};
std::optional<Candidates> candidates(DatabaseManager& db, Table table, std::string_view id_column,
                                     const std::vector<std::string_view>& columns, const std::string& keyword);

// The same in two parts, for statements prepared once: the condition with
// the placeholders ?first and ?first+1, and their two values for a keyword
// (nothing when the index cannot narrow the search, or when more than
// `most` rows hold the keyword's rarest piece; by default an eighth of the
// table).
std::string candidates_sql(Table table, std::string_view id_column, int first);
// `weigh` false skips the test of the rarest piece (and `most`).
std::optional<std::vector<std::string>> candidates_params(DatabaseManager& db, Table table,
                                                          const std::vector<std::string_view>& columns,
                                                          const std::string& keyword,
                                                          std::optional<long long> most = std::nullopt,
                                                          bool weigh = true);

// The candidates as above when the index names at most `most` rows for the
// keyword, found by reading no more of them than that: telling a rare
// keyword from a common one by the pieces' row counts reads every row of
// the pieces' lists, which costs as much as the search for a common one.
std::optional<Candidates> few_candidates(DatabaseManager& db, Table table, std::string_view id_column,
                                         const std::vector<std::string_view>& columns, const std::string& keyword,
                                         long long most);

}  // namespace quorvel::folded_index
