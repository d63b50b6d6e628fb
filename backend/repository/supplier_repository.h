// SupplierRepository: all SQL of suppliers.
#pragma once

#include "repository/database.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// Suppliers are identified to users by an integer code and referred to by
// products, product suppliers and order lines through their row id.
// Every operation throws DatabaseError when SQLite fails. Thread-safe: each
// call holds the shared lock; writes run as their own unit and commit.
class SupplierRepository {
public:
    explicit SupplierRepository(DatabaseManager& db) : db_(db) {}

    // Used by order entry. Rows (id, supplier_code, supplier_name) by code ascending.
    std::vector<Record> get_all();
    // The id of a supplier whose name equals `supplier_name` exactly, or nullopt.
    // Names are not unique; of several matches the first the database returns wins.
    std::optional<long long> get_id_by_name(const std::string& supplier_name);

    // Rows (supplier_code, supplier_name, address, phone, postal_code) by code.
    std::vector<Record> get_all_with_details();
    // The same columns for suppliers whose code (as text) or name contains
    // either search form of `keyword`.
    std::vector<Record> search(const std::string& keyword);
    // The whole row with that code, or nullopt.
    std::optional<Record> get_by_code(long long supplier_code);

    void create(long long code, const std::string& name, const std::string& address = "",
                const std::string& phone = "", const std::string& postal_code = "");
    // Returns the number of rows changed (0 when `original_code` is unknown).
    int update(long long original_code, long long code, const std::string& name, const std::string& address,
               const std::string& phone, const std::string& postal_code);
    // Throws DatabaseError (foreign key) while products, product suppliers or
    // order lines still refer to the supplier.
    int remove(long long code);

    // Steps of a caller's unit: a create checks and inserts under one lock.
    std::optional<Record> get_by_code(Tx& tx, long long supplier_code);
    void create(Tx& tx, long long code, const std::string& name, const std::string& address,
                const std::string& phone, const std::string& postal_code);

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
