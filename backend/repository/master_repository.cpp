// Queries and writes of the simple masters, over allow-listed identifiers.
#include "repository/master_repository.h"

#include "utils/exceptions.h"
#include "utils/text_utils.h"

#include <algorithm>

namespace quorvel {
namespace {

// The four LIKE patterns of a keyword: code and name, each against the
// half-width and the full-width form. `%` and `_` typed by the user stay
// wildcards; the pattern itself is always a bound value.
Params keyword_params(const std::string& keyword) {
    auto [half, full] = text_utils::search_variants(keyword);
    const std::string h = "%" + half + "%";
    const std::string f = "%" + full + "%";
    return {h, f, h, f};
}

}  // namespace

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
    _validate_identifiers(table, {code_column, name_column});
    return db_.fetchall_dict("SELECT " + code_column + ", " + name_column + " FROM " + table +
                                 " WHERE CAST(" + code_column + " AS TEXT) LIKE ? OR CAST(" + code_column +
                                 " AS TEXT) LIKE ? OR " + name_column + " LIKE ? OR " + name_column +
                                 " LIKE ? ORDER BY " + code_column,
                             keyword_params(keyword));
}

bool MasterRepository::exists(Tx& tx, const std::string& table, const std::string& code_column,
                              long long code) {
    _validate_identifiers(table, {code_column});
    return tx.fetchone("SELECT 1 FROM " + table + " WHERE " + code_column + " = ?", {code}).has_value();
}

bool MasterRepository::exists(const std::string& table, const std::string& code_column, long long code) {
    _validate_identifiers(table, {code_column});
    return db_.fetchone("SELECT 1 FROM " + table + " WHERE " + code_column + " = ?", {code}).has_value();
}

void MasterRepository::create(Tx& tx, const std::string& table, const std::string& code_column,
                              const std::string& name_column, long long code, const std::string& name) {
    _validate_identifiers(table, {code_column, name_column});
    tx.execute("INSERT INTO " + table + " (" + code_column + ", " + name_column + ") VALUES (?, ?)",
               {code, name});
}

void MasterRepository::create(const std::string& table, const std::string& code_column,
                              const std::string& name_column, long long code, const std::string& name) {
    _validate_identifiers(table, {code_column, name_column});
    db_.unit_of_work([&](Tx& tx) { create(tx, table, code_column, name_column, code, name); });
}

int MasterRepository::update(const std::string& table, const std::string& code_column,
                             const std::string& name_column, long long original_code, long long code,
                             const std::string& name) {
    _validate_identifiers(table, {code_column, name_column});
    return db_.unit_of_work([&](Tx& tx) {
        return tx
            .execute("UPDATE " + table + " SET " + code_column + " = ?, " + name_column + " = ? WHERE " +
                         code_column + " = ?",
                     {code, name, original_code})
            .changes;
    });
}

int MasterRepository::remove(const std::string& table, const std::string& code_column, long long code) {
    _validate_identifiers(table, {code_column});
    return db_.unit_of_work([&](Tx& tx) {
        return tx.execute("DELETE FROM " + table + " WHERE " + code_column + " = ?", {code}).changes;
    });
}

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
