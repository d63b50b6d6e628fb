// The sales summaries of the analysis screens and the purchase adjustment of
// one order (its expenses and the net profit after them).
//
// Summaries count the lines delivered in the period, of orders not
// cancelled, each in the month of its own delivery date. Thread-safe; all
// but save_expenses only read. None writes an operation-log entry.
#pragma once

#include "domain/record.h"
#include "service/app_context.h"

#include <string>
#include <vector>

namespace quorvel::service::summaries {

// A calendar month as the screens ask for it. A month outside 1 to 12 names
// no period: its summaries are empty.
// REQUIRES (all summaries): 0 <= year <= 9999.
struct Month {
    long long year = 0;
    long long month = 0;
};

// Every summary throws DatabaseError when the store fails.

// {"items": per order, "summary": {count, total_sales, total_purchase, total_profit}}.
Record monthly(AppContext& app, const Month& month);
// Per customer with profit and profit_rate; summary {customer_count,
// total_count, total_sales, total_purchase, total_profit}.
Record customer_monthly(AppContext& app, const Month& month);
// Per order of the customers named exactly `customer_name` in the master.
Record customer_detail(AppContext& app, const std::string& customer_name, const Month& month);
// Per supplier shown on the lines; summary {supplier_count, total_count, ...}.
Record supplier_monthly(AppContext& app, const Month& month);
// Twelve months of the year, zeros where nothing was delivered.
Record yearly(AppContext& app, long long year);

// Products for the history screen, at most `limit`, by code.
std::vector<Record> product_search(AppContext& app, const std::string& keyword, long long limit);
// Every line of the product, cancelled orders included, newest order first.
std::vector<Record> product_history(AppContext& app, long long product_id);
// Orders whose instruction number contains the trimmed text (either width).
std::vector<Record> instruction_search(AppContext& app, const std::string& instruction_number);
// The lines of one order with their profit.
std::vector<Record> instruction_detail(AppContext& app, long long order_id);

// The four fees the adjustment screen keeps per order.
struct Expenses {
    double delivery_fee = 0;
    double packing_fee = 0;
    double commission = 0;
    double other_fee = 0;
    std::string remarks;  // kept with a non-zero other_fee only
};

// The order's sales, purchase, product profit, expenses, expense total and
// net profit. Throws NotFound("受注が見つかりません"), DatabaseError.
Record adjustment(AppContext& app, const std::string& order_number, long long branch_number);
// Replaces the order's expense rows by one row per non-zero fee, in one unit
// from the look-up of the order to the commit.
// Throws NotFound("受注が見つかりません") (nothing written), DatabaseError.
void save_expenses(AppContext& app, const std::string& order_number, long long branch_number,
                   const Expenses& expenses);

}  // namespace quorvel::service::summaries
