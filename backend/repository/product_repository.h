// ProductRepository: all SQL of products and their suppliers.
#pragma once

#include "repository/database.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class ProductRepository {
public:
    explicit ProductRepository(DatabaseManager& db) : db_(db) {}

    // Used by order entry.
    std::optional<long long> get_id_by_code(const std::string& product_code);
    // The order-entry product search (at most `limit` products, best code matches first).
    std::vector<Record> search_products(const std::string& search_term, int limit = 20);
    // Rows (supplier_id, supplier_name, purchase_price, unit_price, lead_time) of the
    // product's other suppliers; nothing excluded when `exclude_supplier_id` is empty or 0.
    std::vector<Record> get_additional_suppliers(long long product_id, std::optional<long long> exclude_supplier_id);

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
