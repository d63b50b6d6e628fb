// InventoryRepository: all SQL of the stock per product and its history.
#pragma once

#include "domain/inventory.h"
#include "repository/database.h"
#include "repository/product_search_index.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// The history holds deltas: the stock at any moment is the current quantity
// minus the changes recorded after it. Every write below changes a quantity
// and adds its history row in the caller's unit, which keeps that true.
//
// Every operation throws DatabaseError when SQLite fails; a write for a
// product that does not exist is refused by the foreign keys. Thread-safe:
// each call holds the shared lock; writes are steps of the caller's unit.
class InventoryRepository {
public:
    // `products` is the products' in-memory copy the keyword list searches
    // and the counts find the listed products in; without one (or when it
    // cannot answer) the tables are read.
    explicit InventoryRepository(DatabaseManager& db, std::shared_ptr<ProductSearchIndex> products = nullptr)
        : db_(db), products_(std::move(products)) {}

    // One page of list rows by product_code, products without a stock row
    // taking part with 0: product_code, product_name (each "" when null),
    // manufacturer_name ("未設定" when none), quantity, updated_at ("未登録"
    // without a row), product_id. The counts cover every matching row.
    InventoryPage get_inventory_list(const InventoryFilter& filter, long long limit, long long offset);

    // The stored quantity; 0 when the product has no row (or does not exist).
    long long get_current_quantity(long long product_id);

    // Adds `quantity_change` to the stock inside the statement (a row is
    // created at the first booking) and records it. Returns the new
    // quantity, or nullopt, with nothing written, when the sum would leave
    // the 64-bit range.
    std::optional<long long> adjust_inventory(Tx& tx, long long product_id, long long quantity_change,
                                              const std::string& change_type, const std::string& note);
    // Replaces the stock and records the difference, the note followed by
    // "（{old}→{new}）". Returns nullopt, with nothing written, when the
    // difference would leave the 64-bit range.
    std::optional<StockSetting> set_inventory(Tx& tx, long long product_id, long long new_quantity,
                                              const std::string& note);

    // Valuation rows of the products with stock above 0, by stock value
    // descending: product_code, product_name, manufacturer_name ("未設定"
    // when none), quantity, purchase_price, stock_value (quantity times the
    // purchase price; null when the price is).
    std::vector<Record> get_inventory_valuation();
    // The same rows for the stock as it stood at `target_date` 23:59:59 on
    // the stored (UTC) timestamps, valued at today's purchase prices.
    // `target_date` is compared as text, unchecked.
    std::vector<Record> get_inventory_valuation_at(const std::string& target_date);

    // Up to `limit` history rows (created_at, change_type, quantity_change,
    // note) of the product, newest first.
    std::vector<Record> get_history(long long product_id, long long limit = 100);

    // Stock rows below 0: how many (also those whose product is gone), and
    // the `limit` most negative whose product exists (product_id,
    // product_code, product_name, manufacturer_name "" when none, quantity).
    long long count_negative();
    std::vector<Record> get_negative_items(long long limit = 5);

private:
    // The list answered from the products' copy; nullopt when it cannot answer.
    std::optional<InventoryPage> list_from_index(const InventoryFilter& filter, long long limit, long long offset);

    DatabaseManager& db_;
    std::shared_ptr<ProductSearchIndex> products_;
};

}  // namespace quorvel
