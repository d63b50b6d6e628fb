// CustomerRepository: all SQL of customers.
#pragma once

#include "repository/database.h"

namespace quorvel {

class CustomerRepository {
public:
    explicit CustomerRepository(DatabaseManager& db) : db_(db) {}

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
