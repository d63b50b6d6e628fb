// SupplierRepository: all SQL of suppliers.
#pragma once

#include "repository/database.h"

namespace quorvel {

class SupplierRepository {
public:
    explicit SupplierRepository(DatabaseManager& db) : db_(db) {}

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
