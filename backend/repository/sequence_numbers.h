// Document numbers in the quotation and invoice stores: the id behind a
// number, and the greatest sequence behind a prefix.
#pragma once

#include "repository/database.h"

#include <optional>
#include <string>

namespace quorvel {

// The id of the row of `table` whose `column` is exactly `number`. `table`
// and `column` are fixed identifiers of the caller.
inline std::optional<long long> id_of_number(DatabaseManager& db, const char* table, const char* column,
                                             const std::string& number) {
    auto row = db.fetchone(std::string("SELECT id FROM ") + table + " WHERE " + column + " = ?", {number});
    if (!row) return std::nullopt;
    return (*row)[0].get<long long>();
}

// The digits of the greatest sequence among the `column` values of `table`
// that are `prefix` followed by one or more digits, compared as numbers (by
// length once leading zeros are dropped, then as text), so the thousandth
// number follows the 999th. `table` and `column` are fixed identifiers of the
// caller; `prefix` holds no GLOB wildcard (letters, digits and "-").
// The prefix part of the pattern is served by the number's index.
inline std::optional<std::string> max_sequence(DatabaseManager& db, const char* table, const char* column,
                                               const std::string& prefix) {
    const std::string tail = std::string("substr(") + column + ", " + std::to_string(prefix.size() + 1) + ")";
    auto row = db.fetchone(std::string("SELECT ") + tail + " FROM " + table + " WHERE " + column +
                               " GLOB ? AND " + tail + " NOT GLOB '*[^0-9]*' ORDER BY length(ltrim(" + tail +
                               ", '0')) DESC, ltrim(" + tail + ", '0') DESC LIMIT 1",
                           {prefix + "[0-9]*"});
    if (!row || !(*row)[0].is_string()) return std::nullopt;
    return (*row)[0].get<std::string>();
}

}  // namespace quorvel
