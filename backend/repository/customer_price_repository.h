// CustomerPriceRepository: all SQL of customer-specific prices.
#pragma once

#include "repository/database.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvel {

// At most one price per (customer, product) pair; 0 is a price like any other.
// Every operation throws DatabaseError when SQLite fails (unknown customer or
// product ids are refused by the foreign keys). Thread-safe: each call holds
// the shared lock.
class CustomerPriceRepository {
public:
    explicit CustomerPriceRepository(DatabaseManager& db) : db_(db) {}

    // Used by order entry: the pair's unit price (0 included), or nullopt.
    std::optional<double> get_customer_price(long long customer_id, long long product_id);
    // The customer's prices of those products in one query, by product id;
    // a product without a price has no entry.
    std::unordered_map<long long, double> get_customer_prices(long long customer_id,
                                                              const std::vector<long long>& product_ids);

    // id, customer_id, product_id, unit_price, created_at, updated_at; or nullopt.
    std::optional<Record> get_by_customer_and_product(long long customer_id, long long product_id);
    std::optional<Record> get_by_customer_and_product(Tx& tx, long long customer_id, long long product_id);
    // id, customer_id, customer_name, customer_code, unit_price, updated_at; by customer code.
    std::vector<Record> get_prices_by_product(long long product_id);
    // id, product_id, product_code, product_name, standard_price, customer_price,
    // updated_at; by product code.
    std::vector<Record> get_prices_by_customer(long long customer_id);

    // Sets the pair's price: updates it (renewing updated_at, keeping
    // created_at) or inserts it. The read and the write are one unit under
    // the lock, so two upserts of one pair never both insert.
    void upsert(long long customer_id, long long product_id, double unit_price);
    // Deletes the price with that id (nothing when unknown). Returns rows changed.
    int remove(long long customer_price_id);

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
