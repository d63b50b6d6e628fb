// OrderRepository: all SQL of orders and their lines.
#pragma once

#include "repository/database.h"

namespace quorvel {

class OrderRepository {
public:
    explicit OrderRepository(DatabaseManager& db) : db_(db) {}

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
