// ExportRepository: the reads of the CSV exports that span several tables.
#pragma once

#include "repository/database.h"

#include <vector>

namespace quorvel {

// Each read is one query. Throws DatabaseError when SQLite fails.
// Thread-safe: each call holds the shared lock.
class ExportRepository {
public:
    explicit ExportRepository(DatabaseManager& db) : db_(db) {}

    // Rows (product_code, product_name, manufacturer_name, purchase_price,
    // unit_price, supplier_name, order_lot, lead_time) by product code; the
    // names are null when the product has no manufacturer or default supplier.
    std::vector<Row> products();
    // Rows (order_number, branch_number, instruction_number, customer_name,
    // order_date, order_delivery_date, purchase_delivery_date, sales, purchase,
    // status), newest order date first. The customer name is the order's
    // snapshot, else the customer's current name, else ""; the sums are the
    // integer 0 for an order without lines.
    std::vector<Row> orders();

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
