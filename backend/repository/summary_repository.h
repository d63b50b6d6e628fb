// SummaryRepository: all SQL of the sales summaries and of the expenses that
// the purchase adjustment records per order.
#pragma once

#include "domain/expenses.h"
#include "repository/database.h"

#include <string>
#include <vector>

namespace quorvel {

// A summary counts qualifying lines: lines delivered in the period [start,
// end) (their delivery date compared as text) of orders not cancelled. Sales
// are line amounts; the purchase is the stored purchase_amount in every
// summary, as on the dashboard: it follows the quantity ordered from the
// supplier (rounded up to the lot), which quantity × purchase_price does
// not, and one month must not show two profits. Shown names follow the snapshot rule: the copy taken at save time
// when non-empty, else the master's current value.
//
// Every operation throws DatabaseError when SQLite fails. Thread-safe;
// save_expenses is a step of the caller's unit.
class SummaryRepository {
public:
    explicit SummaryRepository(DatabaseManager& db) : db_(db) {}

    // Per order, by order number and branch: order_number, branch_number,
    // instruction_number, customer_name, delivery_date (the latest of its
    // qualifying lines), total_sales, total_purchase.
    std::vector<Record> get_monthly_summary(const std::string& start, const std::string& end);
    // Per customer id and current master name, by that name (none first):
    // customer_name, order_count (distinct orders), total_sales, total_purchase.
    std::vector<Record> get_customer_monthly_summary(const std::string& start, const std::string& end);
    // Per order of the customers whose current master name is `customer_name`,
    // by sales destination (none first), order number, branch: department
    // ("部門未設定" when null), order_number, branch_number,
    // instruction_number, total_sales, total_purchase.
    std::vector<Record> get_customer_detail(const std::string& customer_name, const std::string& start,
                                            const std::string& end);
    // Per shown supplier name of the line ("未設定" when none), by purchase
    // descending: supplier_name, order_count, total_purchase, total_sales.
    std::vector<Record> get_supplier_monthly_summary(const std::string& start, const std::string& end);
    // Per year-month of the delivery date ("YYYY-MM"; dates the database
    // cannot read drop out): month, order_count, total_sales, total_purchase.
    std::vector<Record> get_yearly_summary(const std::string& start, const std::string& end);

    // At most `limit` products whose code or name contains either search
    // form of `keyword` (all for ""), by code: product_id, product_code,
    // product_name, manufacturer_name ("" when none), unit_price,
    // purchase_price (0 when null).
    std::vector<Record> search_products_for_history(const std::string& keyword, long long limit);
    // Every line of the product, cancelled orders included, by order date
    // then order number descending: order_date, order_number, branch_number,
    // customer_name, quantity, unit_price, purchase_price, sales_amount,
    // purchase_amount, supplier_name.
    std::vector<Record> get_product_transaction_history(long long product_id);
    // Orders of any status whose instruction number contains either form
    // of `instruction_number` (an empty one: every order that has a non-empty
    // instruction number), by order date, number, branch descending:
    // order_id, order_number, branch_number, instruction_number, order_date,
    // status, customer_name, total_sales (stored total), total_purchase
    // (sum over its lines, 0 without lines).
    std::vector<Record> search_orders_by_instruction(const std::string& instruction_number);
    // The order's lines in line order: product_code, product_name,
    // manufacturer_name, supplier_name, quantity, unit_price, purchase_price,
    // sales_amount, purchase_amount.
    std::vector<Record> get_order_details_by_order_id(long long order_id);

    // Sum of purchase_amount over the order's lines; 0 without lines.
    double get_purchase_total(long long order_id);
    // The order's expense rows (expense_type, amount, remarks) in insertion order.
    std::vector<Record> get_expenses(long long order_id);
    // Replaces every expense row of the order by `rows`.
    void save_expenses(Tx& tx, long long order_id, const std::vector<ExpenseRow>& rows);

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
