// MasterRepository: all SQL of the simple code-and-name masters.
#pragma once

#include "repository/database.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// One repository for every table of ALLOWED_TABLES: the caller names the
// table, its code column and its name column. Identifiers are checked against
// the allow-lists before they are placed into a statement (they cannot be
// bound); values always travel as bound parameters.
//
// Every operation throws ValidationError("許可されていないテーブル名です: {t}" /
// "許可されていないカラム名です: {c}") for an identifier outside the lists,
// and DatabaseError when SQLite fails. Thread-safe: each call holds the
// shared lock; writes are steps of the caller's unit of work.
class MasterRepository {
public:
    static constexpr std::array<std::string_view, 5> ALLOWED_TABLES = {
        "customers", "suppliers", "manufacturers", "sales_destinations", "delivery_destinations"};
    static constexpr std::array<std::string_view, 11> ALLOWED_COLUMNS = {
        "id",           "sales_code",    "sales_name",        "customer_code",
        "customer_name", "delivery_code", "delivery_name",    "supplier_code",
        "supplier_name", "manufacturer_code", "manufacturer_name"};

    explicit MasterRepository(DatabaseManager& db) : db_(db) {}

    // Records {code_column, name_column} of all rows / of the rows whose code
    // (as text) or name contains either search form of `keyword`; by code.
    std::vector<Record> get_all(const std::string& table, const std::string& code_column,
                                const std::string& name_column);
    std::vector<Record> search(const std::string& table, const std::string& code_column,
                               const std::string& name_column, const std::string& keyword);

    bool exists(const std::string& table, const std::string& code_column, long long code);

    // Steps of the caller's unit of work.
    void create(Tx& tx, const std::string& table, const std::string& code_column, const std::string& name_column,
                long long code, const std::string& name);
    // Returns the number of rows changed (0 when `original_code` is unknown).
    int update(Tx& tx, const std::string& table, const std::string& code_column, const std::string& name_column,
               long long original_code, long long code, const std::string& name);
    int remove(Tx& tx, const std::string& table, const std::string& code_column, long long code);

    // Rows (id, manufacturer_code, manufacturer_name) by code ascending.
    std::vector<Record> get_all_manufacturers();
    // Used by order entry. Rows (id, delivery_code, delivery_name) / (id, sales_code, sales_name).
    std::vector<Record> get_all_delivery_destinations();
    std::vector<Record> get_all_sales_destinations();

    // Throws ValidationError unless the table and every column are allowed.
    static void _validate_identifiers(std::string_view table, std::initializer_list<std::string_view> columns);

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
