// Queries and writes of the simple masters, over allow-listed identifiers.
#include "repository/master_repository.h"

#include "repository/search_patterns.h"
#include "utils/exceptions.h"

#include <algorithm>

namespace quorvel {

// Names must match exactly, including case. The two lists are checked independently, so a column
// of another table passes here, for example supplier_code with customers, and fails only when
// SQLite prepares the statement.
void MasterRepository::_validate_identifiers(std::string_view table,
                                             std::initializer_list<std::string_view> columns) {
    if (std::find(ALLOWED_TABLES.begin(), ALLOWED_TABLES.end(), table) == ALLOWED_TABLES.end())
        throw ValidationError("許可されていないテーブル名です: " + std::string(table));
    for (auto column : columns)
        if (std::find(ALLOWED_COLUMNS.begin(), ALLOWED_COLUMNS.end(), column) == ALLOWED_COLUMNS.end())
            throw ValidationError("許可されていないカラム名です: " + std::string(column));
}

std::vector<Record> MasterRepository::get_all(const std::string& table, const std::string& code_column,
                                              const std::string& name_column) {
    _validate_identifiers(table, {code_column, name_column});
    return db_.fetchall_dict("SELECT " + code_column + ", " + name_column + " FROM " + table + " ORDER BY " +
                             code_column);
}

std::vector<Record> MasterRepository::search(const std::string& table, const std::string& code_column,
                                             const std::string& name_column, const std::string& keyword) {
    // The check has to come before keyword_condition, which already receives SQL text built from
    // the column name. The cast lets part of a code match, so that 12 can find 3120, while the
    // sort uses the bare column and keeps integer codes in numeric order, 9 before 10.
    _validate_identifiers(table, {code_column, name_column});
    auto match = keyword_condition({"CAST(" + code_column + " AS TEXT)", name_column}, keyword);
    return db_.fetchall_dict("SELECT " + code_column + ", " + name_column + " FROM " + table + " WHERE " +
                                 match.sql + " ORDER BY " + code_column,
                             match.params);
}

bool MasterRepository::exists(const std::string& table, const std::string& code_column, long long code) {
    _validate_identifiers(table, {code_column});
    return db_.fetchone("SELECT 1 FROM " + table + " WHERE " + code_column + " = ?", {code}).has_value();
}

// Sets only code and name; the other columns take their defaults. A code already in use is not
// looked for here: where the column is UNIQUE, the insert throws DatabaseError.
void MasterRepository::create(Tx& tx, const std::string& table, const std::string& code_column,
                              const std::string& name_column, long long code, const std::string& name) {
    _validate_identifiers(table, {code_column, name_column});
    tx.execute("INSERT INTO " + table + " (" + code_column + ", " + name_column + ") VALUES (?, ?)",
               {code, name});
}

int MasterRepository::update(Tx& tx, const std::string& table, const std::string& code_column,
                             const std::string& name_column, long long original_code, long long code,
                             const std::string& name) {
    // `original_code` finds the row and `code` replaces it, so renumbering 12 to 15 binds 15, the
    // name, then 12. Passing the same code twice changes just the name. Rows that refer to a
    // master by id are unaffected by a new code.
    _validate_identifiers(table, {code_column, name_column});
    return tx
        .execute("UPDATE " + table + " SET " + code_column + " = ?, " + name_column + " = ? WHERE " + code_column +
                     " = ?",
                 {code, name, original_code})
        .changes;
}

// Returns 0 when no row has the code, which is not an error; the caller has to look at the count
// to tell.
int MasterRepository::remove(Tx& tx, const std::string& table, const std::string& code_column, long long code) {
    _validate_identifiers(table, {code_column});
    return tx.execute("DELETE FROM " + table + " WHERE " + code_column + " = ?", {code}).changes;
}

// This query and the two below are fixed text without caller-supplied names, so they skip the
// identifier check. Unlike get_all they also return the id, which is what other tables store as
// their reference.
std::vector<Record> MasterRepository::get_all_manufacturers() {
    return db_.fetchall_dict(
        "SELECT id, manufacturer_code, manufacturer_name FROM manufacturers ORDER BY manufacturer_code");
}

std::vector<Record> MasterRepository::get_all_delivery_destinations() {
    return db_.fetchall_dict(
        "SELECT id, delivery_code, delivery_name FROM delivery_destinations ORDER BY delivery_code");
}

std::vector<Record> MasterRepository::get_all_sales_destinations() {
    return db_.fetchall_dict("SELECT id, sales_code, sales_name FROM sales_destinations ORDER BY sales_code");
}

}  // namespace quorvel
