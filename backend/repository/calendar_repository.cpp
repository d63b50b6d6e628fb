// Queries of the arrival calendar over orders and their lines.
#include "repository/calendar_repository.h"

namespace quorvel {

// Feeds a calendar in two independent reads: orders counted per purchase delivery date, then the
// lines behind one date. Both compare dates as text, so stored values and arguments must share one
// sortable format. An order with three supplied lines adds 1 to its day's count but gives three
// records in the day's list.
std::vector<Record> CalendarRepository::get_arrival_counts(const std::string& from, const std::string& until) {
    return db_.fetchall_dict(
        "SELECT purchase_delivery_date AS date, COUNT(DISTINCT id) AS count FROM orders"
        " WHERE purchase_delivery_date >= ? AND purchase_delivery_date < ? AND purchase_delivery_date <> ''"
        " GROUP BY purchase_delivery_date ORDER BY purchase_delivery_date",
        {from, until});
}

std::vector<Record> CalendarRepository::get_arrivals_for_date(const std::string& date) {
    // The line filter sits in the join, not in WHERE, so an order whose lines are all filtered out
    // still gives one record with null line columns, matching its place in the count.
    return db_.fetchall_dict(
        "SELECT o.order_number, o.branch_number, o.instruction_number, c.customer_name, o.order_delivery_date,"
        " p.product_code, COALESCE(p.product_name, od.product_name_snapshot) AS product_name,"
        " m.manufacturer_name, od.quantity, od.order_quantity, s.supplier_name, o.id AS order_id"
        " FROM orders o"
        // A free line that no supplier provides never arrives.
        " LEFT JOIN order_details od ON od.order_id = o.id"
        " AND (od.product_id IS NOT NULL OR od.supplier_id IS NOT NULL)"
        " LEFT JOIN customers c ON c.id = o.customer_id"
        " LEFT JOIN products p ON p.id = od.product_id"
        " LEFT JOIN manufacturers m ON m.id = p.manufacturer_id"
        " LEFT JOIN suppliers s ON s.id = od.supplier_id"
        " WHERE o.purchase_delivery_date = ?"
        " ORDER BY o.order_number, o.branch_number, p.product_code",
        {date});
}

}  // namespace quorvel
