// The export reads of products and orders.
#include "repository/export_repository.h"

namespace quorvel {

std::vector<Row> ExportRepository::products() {
    // Both joins are LEFT joins so that a product whose manufacturer_id or default_supplier_id is
    // null or matches no row still gets its line; an inner join would drop it from the export.
    return db_.fetchall(
        "SELECT p.product_code, p.product_name, m.manufacturer_name, p.purchase_price, p.unit_price, "
        "s.supplier_name, p.order_lot, p.lead_time FROM products p "
        "LEFT JOIN manufacturers m ON m.id = p.manufacturer_id "
        "LEFT JOIN suppliers s ON s.id = p.default_supplier_id ORDER BY p.product_code");
}

// The subquery yields at most one row per order_id, so joining it cannot repeat an order: two
// lines with amounts 100 and 250 give one row with sales 350. Orders sharing an order_date come in
// no fixed order.
std::vector<Row> ExportRepository::orders() {
    // The line sums are grouped once for all orders rather than once per order.
    return db_.fetchall(
        "SELECT o.order_number, o.branch_number, o.instruction_number, "
        "COALESCE(NULLIF(o.customer_name_snapshot, ''), c.customer_name, '') AS customer_name, "
        "o.order_date, o.order_delivery_date, o.purchase_delivery_date, COALESCE(d.sales, 0) AS sales, "
        "COALESCE(d.purchase, 0) AS purchase, o.status, o.remarks, q.quotation_number FROM orders o "
        "LEFT JOIN customers c ON c.id = o.customer_id LEFT JOIN quotations q ON q.id = o.quotation_id "
        "LEFT JOIN (SELECT order_id, SUM(amount) AS sales, SUM(purchase_amount) AS purchase "
        "FROM order_details GROUP BY order_id) d ON d.order_id = o.id ORDER BY o.order_date DESC");
}

}  // namespace quorvel
