// CustomerRepository: all SQL of customers.
#pragma once

#include "repository/database.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class CustomerRepository {
public:
    explicit CustomerRepository(DatabaseManager& db) : db_(db) {}

    // Used by order entry. Rows (id, customer_code, customer_name) by code ascending.
    std::vector<Record> get_all();
    // The id of the customer with that code, or nullopt.
    std::optional<long long> get_id_by_code(long long customer_code);

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
