// DashboardRepository: one grouped query per figure, trend and list.
#include "repository/dashboard_repository.h"

#include "domain/vocabulary.h"

namespace quorvel {
namespace {

// Cancelled orders count nowhere; the status is the statement's first parameter.
constexpr const char* NOT_CANCELLED = "o.status IS NOT ?1";

Value cancelled() { return text_value(OrderStatus::cancelled); }

}  // namespace

Row DashboardRepository::order_figures(const std::string& from, const std::string& to) {
    auto row = db_.fetchone(std::string("SELECT COUNT(*), COALESCE(SUM(o.total_amount), 0) FROM orders o"
                                        " WHERE o.order_date >= ?2 AND o.order_date < ?3 AND ") +
                                NOT_CANCELLED,
                            {cancelled(), from, to});
    return row.value_or(Row{0, 0});
}

Row DashboardRepository::delivered_figures(const std::string& from, const std::string& to) {
    auto row = db_.fetchone(
        std::string("SELECT COUNT(DISTINCT d.order_id), COALESCE(SUM(d.amount), 0),"
                    " COALESCE(SUM(d.purchase_amount), 0) FROM order_details d JOIN orders o ON o.id = d.order_id"
                    " WHERE d.delivery_date >= ?2 AND d.delivery_date < ?3 AND ") +
            NOT_CANCELLED,
        {cancelled(), from, to});
    return row.value_or(Row{0, 0, 0});
}

double DashboardRepository::delivered_of_orders(const std::string& from, const std::string& to) {
    auto row = db_.fetchone(
        std::string("SELECT COALESCE(SUM(d.amount), 0) FROM orders o JOIN order_details d ON d.order_id = o.id"
                    " WHERE o.order_date >= ?2 AND o.order_date < ?3 AND d.delivery_date IS NOT NULL"
                    " AND d.delivery_date <> '' AND ") +
            NOT_CANCELLED,
        {cancelled(), from, to});
    return row && (*row)[0].is_number() ? (*row)[0].get<double>() : 0.0;
}

std::vector<Record> DashboardRepository::order_trend(const std::string& first_day) {
    // Summed per order day first, so that the month of a date is worked out
    // once a day rather than once an order: a date's month is all its
    // orders share. The line sums are kept beside each order: no line is read.
    return db_.fetchall_dict(
        std::string("SELECT strftime('%Y-%m', d.day) AS month, SUM(d.count) AS count,"
                    " COALESCE(SUM(d.sales), 0) AS sales, COALESCE(SUM(d.purchase), 0) AS purchase"
                    " FROM (SELECT o.order_date AS day, SUM(CASE WHEN ") + NOT_CANCELLED + " THEN 1 ELSE 0 END) AS count,"
        " SUM(CASE WHEN " + NOT_CANCELLED + " THEN o.total_amount END) AS sales,"
        " SUM(CASE WHEN " + NOT_CANCELLED + " THEN t.total_purchase END) AS purchase"
            " FROM orders o JOIN order_totals t ON t.order_id = o.id"
            " WHERE o.order_date >= ?2 GROUP BY o.order_date) d"
            " WHERE strftime('%Y-%m', d.day) IS NOT NULL GROUP BY month ORDER BY month",
        {cancelled(), first_day});
}

std::vector<Record> DashboardRepository::delivery_trend(const std::string& first_day) {
    // Each order's sums per delivery month are kept beside the lines;
    // `first_day` is the first day of a month.
    return db_.fetchall_dict(
        std::string("SELECT g.month AS month, COALESCE(SUM(g.sales), 0) AS sales,"
                    " COALESCE(SUM(g.purchase), 0) AS purchase"
                    " FROM delivery_month_orders g JOIN orders o ON o.id = g.order_id"
                    " WHERE g.month >= substr(?2, 1, 7) AND ") +
            NOT_CANCELLED + " GROUP BY g.month ORDER BY g.month",
        {cancelled(), first_day});
}

std::vector<Record> DashboardRepository::status_counts() {
    // Kept per status by the file's triggers: no order is read.
    return db_.fetchall_dict(
        "SELECT status, count FROM order_status_counts WHERE count > 0 ORDER BY count DESC, status");
}

std::vector<Record> DashboardRepository::recent_orders(long long limit) {
    // The LEFT JOIN keeps orders without a customer row, and the id settles remaining ties so the
    // list has a fixed order.
    return db_.fetchall_dict(
        "SELECT o.order_number, o.branch_number, COALESCE(o.instruction_number, '') AS instruction_number,"
        " COALESCE(c.customer_name, '未設定') AS customer_name, o.order_date,"
        " COALESCE(o.total_amount, 0) AS total_amount, o.status"
        " FROM orders o LEFT JOIN customers c ON c.id = o.customer_id"
        " ORDER BY o.order_date DESC, o.created_at DESC, o.id DESC LIMIT ?",
        {limit});
}

}  // namespace quorvel
