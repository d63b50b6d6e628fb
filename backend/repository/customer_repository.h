// CustomerRepository: all SQL of customers.
#pragma once

#include "repository/database.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// Customers are identified to users by an integer code and referred to by
// other tables through their row id, so a code can change freely.
// Every operation throws DatabaseError when SQLite fails. Thread-safe: each
// call holds the shared lock; writes run as their own unit and commit.
class CustomerRepository {
public:
    explicit CustomerRepository(DatabaseManager& db) : db_(db) {}

    // Used by order entry. Rows (id, customer_code, customer_name) by code ascending.
    std::vector<Record> get_all();
    // The id of the customer with that code, or nullopt.
    std::optional<long long> get_id_by_code(long long customer_code);

    // Rows (customer_code, customer_name, address, phone, postal_code) by code.
    std::vector<Record> get_all_with_details();
    // The same columns for customers whose code (as text) or name contains
    // either search form of `keyword`.
    std::vector<Record> search(const std::string& keyword);

    void create(long long code, const std::string& name, const std::string& address = "",
                const std::string& phone = "", const std::string& postal_code = "");
    // Returns the number of rows changed (0 when `original_code` is unknown).
    int update(long long original_code, long long code, const std::string& name, const std::string& address,
               const std::string& phone, const std::string& postal_code);
    // Throws DatabaseError (foreign key) while orders, quotations, invoices or
    // customer prices still refer to the customer.
    int remove(long long code);
    bool exists(long long code);

    // Steps of a caller's unit: a create checks and inserts under one lock.
    bool exists(Tx& tx, long long code);
    void create(Tx& tx, long long code, const std::string& name, const std::string& address,
                const std::string& phone, const std::string& postal_code);

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
