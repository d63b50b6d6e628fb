// ProductRepository: all SQL of products and their suppliers.
#pragma once

#include "repository/database.h"

namespace quorvel {

class ProductRepository {
public:
    explicit ProductRepository(DatabaseManager& db) : db_(db) {}

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
