// CustomerPriceRepository: all SQL of customer-specific prices.
#pragma once

#include "repository/database.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class CustomerPriceRepository {
public:
    explicit CustomerPriceRepository(DatabaseManager& db) : db_(db) {}

    // Used by order entry: the pair's unit price (0 included), or nullopt.
    std::optional<double> get_customer_price(long long customer_id, long long product_id);

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
