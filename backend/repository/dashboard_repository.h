// DashboardRepository: the grouped reads of the opening screen's figures.
#pragma once

#include "repository/database.h"

#include <string>
#include <vector>

namespace quorvel {

// Two bases of figures: orders by their order date valued at their stored
// total, and lines by their own delivery date valued at their amount; both
// leave cancelled orders out. Dates are compared as text against the bounds
// [from, to), so that the date indexes serve them.
//
// Every read throws DatabaseError when SQLite fails. Thread-safe.
class DashboardRepository {
public:
    explicit DashboardRepository(DatabaseManager& db) : db_(db) {}

    // (number of orders, sum of total_amount) of the orders dated in [from, to).
    Row order_figures(const std::string& from, const std::string& to);
    // (distinct orders, sum of amount, sum of purchase_amount) of the lines
    // delivered in [from, to).
    Row delivered_figures(const std::string& from, const std::string& to);
    // Sum of amount of the lines that carry a delivery date, of the orders
    // dated in [from, to).
    double delivered_of_orders(const std::string& from, const std::string& to);

    // Per year-month of the order date, orders dated on or after `first_day`:
    // records {month, count, sales, purchase} over the orders not cancelled
    // (a month of cancelled orders only has zeros). Dates the database's
    // date functions cannot read form no month.
    std::vector<Record> order_trend(const std::string& first_day);
    // Per year-month of the line delivery date, lines delivered on or after
    // `first_day`: records {month, sales, purchase}.
    std::vector<Record> delivery_trend(const std::string& first_day);

    // {status, count} of all orders, by count descending.
    std::vector<Record> status_counts();
    // The `limit` orders with the latest order date, ties latest created
    // first: order_number, branch_number, instruction_number ("" when null),
    // customer_name (the master's, "未設定" without a customer row),
    // order_date, total_amount (0 when null), status.
    std::vector<Record> recent_orders(long long limit = 10);

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
