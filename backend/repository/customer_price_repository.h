// CustomerPriceRepository: all SQL of customer-specific prices.
#pragma once

#include "repository/database.h"

namespace quorvel {

class CustomerPriceRepository {
public:
    explicit CustomerPriceRepository(DatabaseManager& db) : db_(db) {}

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
