// SummaryRepository: one grouped query per summary over the qualifying
// lines, the product and instruction look-ups, and the expense rows.
#include "repository/summary_repository.h"

#include "repository/search_patterns.h"

#include "domain/vocabulary.h"

namespace quorvel {
namespace {

// Turns order lines into sales and purchase summaries, and reads and replaces the expense rows of
// an order. The period summaries join fixed SQL fragments with their own grouping; all but the
// yearly one start from the order lines and bind start, end and the cancelled status first, since
// the shared filter refers to them by number. The yearly summary reads per-month sums kept beside
// the lines instead. The look-ups by product, instruction number or order take no period and leave
// cancelled orders in. Reads go through the database manager, while the one write runs on the
// caller's transaction.
constexpr const char* LINES = " FROM order_details d JOIN orders o ON o.id = d.order_id";
// The period as a range on the delivery date, so that its index serves it;
// ?1 and ?2 are the bounds, ?3 the cancelled status, whose orders count nowhere.
constexpr const char* QUALIFYING =
    " d.delivery_date >= ?1 AND d.delivery_date < ?2 AND o.status IS NOT ?3";

// Must be the third bound value wherever QUALIFYING is used. The filter compares with IS NOT, so
// an order whose status is NULL still counts; with <> it would drop out.
Value cancelled() { return text_value(OrderStatus::cancelled); }
// NULLIF turns an empty copy into NULL, so COALESCE moves on to the master name, then to ''. The
// query must join customers as c, with a LEFT JOIN if orders without a customer are to stay.
constexpr const char* SHOWN_CUSTOMER = "COALESCE(NULLIF(o.customer_name_snapshot, ''), c.customer_name, '')";
// Left open on purpose: the caller appends the last fallback and the closing parenthesis, such as
// ", '')", because the summary labels lines without a supplier and the lists show them blank.
constexpr const char* SHOWN_SUPPLIER = "COALESCE(NULLIF(d.supplier_name_snapshot, ''), s.supplier_name";

// Puts nothing between the parts, so each brings its own spaces: "WHERE" can be followed directly
// by QUALIFYING because that text begins with a blank.
std::string sql(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto p : parts) out += p;
    return out;
}

}  // namespace

// The inner join to the lines leaves out an order with no line in the period. An order with one
// line delivered inside the period and one outside shows the sums of the first only.
std::vector<Record> SummaryRepository::get_monthly_summary(const std::string& start, const std::string& end) {
    return db_.fetchall_dict(
        sql({"SELECT o.order_number, o.branch_number, o.instruction_number, ", SHOWN_CUSTOMER,
             " AS customer_name, MAX(d.delivery_date) AS delivery_date, COALESCE(SUM(d.amount), 0) AS total_sales,"
             " COALESCE(SUM(d.purchase_amount), 0) AS total_purchase",
             LINES, " LEFT JOIN customers c ON c.id = o.customer_id WHERE", QUALIFYING,
             " GROUP BY o.id ORDER BY o.order_number, o.branch_number"}),
        {start, end, cancelled()});
}

// The join yields one row per line, hence COUNT(DISTINCT o.id): an order with three qualifying
// lines counts once. Grouping by id as well as name keeps two customers of the same name apart,
// and orders without a customer form one group.
std::vector<Record> SummaryRepository::get_customer_monthly_summary(const std::string& start,
                                                                    const std::string& end) {
    return db_.fetchall_dict(
        sql({"SELECT c.customer_name AS customer_name, COUNT(DISTINCT o.id) AS order_count,"
             " COALESCE(SUM(d.amount), 0) AS total_sales, COALESCE(SUM(d.purchase_amount), 0) AS total_purchase",
             LINES, " LEFT JOIN customers c ON c.id = o.customer_id WHERE", QUALIFYING,
             " GROUP BY o.customer_id, c.customer_name ORDER BY c.customer_name, o.customer_id"}),
        {start, end, cancelled()});
}

// The name is ?4 although it comes first in the text, so the three shared values keep their
// numbers. Customers sharing the name are listed together. Sorting uses the raw sales_destination,
// not the department label, which is what puts NULL first.
std::vector<Record> SummaryRepository::get_customer_detail(const std::string& customer_name,
                                                           const std::string& start, const std::string& end) {
    return db_.fetchall_dict(
        sql({"SELECT COALESCE(o.sales_destination, '部門未設定') AS department, o.order_number, o.branch_number,"
             " o.instruction_number, COALESCE(SUM(d.amount), 0) AS total_sales,"
             " COALESCE(SUM(d.purchase_amount), 0) AS total_purchase",
             LINES, " JOIN customers c ON c.id = o.customer_id WHERE c.customer_name = ?4 AND", QUALIFYING,
             " GROUP BY o.id ORDER BY o.sales_destination, o.order_number, o.branch_number"}),
        {start, end, cancelled(), customer_name});
}

// GROUP BY 1 means the shown name; a plain supplier_name there would mean the master's column.
// Suppliers shown under one name therefore merge, and an order with lines from two suppliers
// counts once under each, so the order counts can add up to more than the number of orders.
std::vector<Record> SummaryRepository::get_supplier_monthly_summary(const std::string& start,
                                                                    const std::string& end) {
    return db_.fetchall_dict(
        sql({"SELECT ", SHOWN_SUPPLIER, ", '未設定') AS supplier_name, COUNT(DISTINCT o.id) AS order_count,"
             " COALESCE(SUM(d.purchase_amount), 0) AS total_purchase, COALESCE(SUM(d.amount), 0) AS total_sales",
             LINES, " LEFT JOIN suppliers s ON s.id = d.supplier_id WHERE", QUALIFYING,
             " GROUP BY 1 ORDER BY total_purchase DESC, supplier_name"}),
        {start, end, cancelled()});
}

// The bounds are cut to their month: "2024-04-01" to "2025-04-01" becomes months from "2024-04" up
// to but excluding "2025-04". A day within the month has no effect. An order delivered in two
// months counts in both.
std::vector<Record> SummaryRepository::get_yearly_summary(const std::string& start, const std::string& end) {
    // Each order's sums per delivery month are kept beside the lines; `start`
    // and `end` are first days of months.
    return db_.fetchall_dict(
        "SELECT g.month AS month, COUNT(*) AS order_count,"
        " COALESCE(SUM(g.sales), 0) AS total_sales, COALESCE(SUM(g.purchase), 0) AS total_purchase"
        " FROM delivery_month_orders g JOIN orders o ON o.id = g.order_id"
        " WHERE g.month >= substr(?1, 1, 7) AND g.month < substr(?2, 1, 7) AND o.status IS NOT ?3"
        " GROUP BY g.month ORDER BY g.month",
        {start, end, cancelled()});
}

std::vector<Record> SummaryRepository::search_products_for_history(const std::string& keyword, long long limit) {
    auto match = indexed_keyword_condition(db_, folded_index::Table::products, "p.id",
                                  {{"p.product_code", "product_code"}, {"p.product_name", "product_name"}}, keyword);
    // Only the params are moved out; match.sql is still needed for the statement below.
    Params params = std::move(match.params);
    // The LIMIT placeholder is the last in the text, so its value must follow those of the keyword
    // condition.
    params.push_back(limit);
    return db_.fetchall_dict(
        "SELECT p.id AS product_id, p.product_code, p.product_name,"
        " COALESCE(m.manufacturer_name, '') AS manufacturer_name, p.unit_price,"
        " COALESCE(p.purchase_price, 0) AS purchase_price"
        " FROM products p LEFT JOIN manufacturers m ON m.id = p.manufacturer_id"
        " WHERE " + match.sql + " ORDER BY p.product_code, p.id LIMIT ?",
        params);
}

// The left joins keep lines whose order has no customer or which have no supplier. Lines of orders
// with the same date and number follow their line id, whatever the branch.
std::vector<Record> SummaryRepository::get_product_transaction_history(long long product_id) {
    return db_.fetchall_dict(
        sql({"SELECT o.order_date, o.order_number, o.branch_number, ", SHOWN_CUSTOMER,
             " AS customer_name, d.quantity, d.unit_price, d.purchase_price, d.amount AS sales_amount,"
             " d.purchase_amount, ", SHOWN_SUPPLIER, ", '') AS supplier_name",
             LINES, " LEFT JOIN customers c ON c.id = o.customer_id LEFT JOIN suppliers s ON s.id = d.supplier_id",
             " WHERE d.product_id = ? ORDER BY o.order_date DESC, o.order_number DESC, d.id"}),
        {product_id});
}

// For the blank search, <> '' drops NULL as well as empty numbers, since a comparison with NULL is
// not true.
std::vector<Record> SummaryRepository::search_orders_by_instruction(const std::string& instruction_number) {
    // Every text contains the empty keyword, the empty instruction number
    // too; an order without an instruction number is no hit of a blank search.
    auto match = instruction_number.empty() ? KeywordCondition{"o.instruction_number <> ''", {}}
                                            : indexed_keyword_condition(db_, folded_index::Table::orders, "o.id",
                                                                        {{"o.instruction_number", "instruction_number"}},
                                                                        instruction_number);
    // The purchase sum is a subquery per order, so the lines are not joined and each order stays
    // one row without grouping. There is no LIMIT: every match is returned.
    return db_.fetchall_dict(
        sql({"SELECT o.id AS order_id, o.order_number, o.branch_number, o.instruction_number, o.order_date,"
             " o.status, ", SHOWN_CUSTOMER, " AS customer_name, COALESCE(o.total_amount, 0) AS total_sales,"
             " COALESCE((SELECT SUM(d.purchase_amount) FROM order_details d WHERE d.order_id = o.id), 0)"
             " AS total_purchase FROM orders o LEFT JOIN customers c ON c.id = o.customer_id"
             " WHERE ", match.sql,
             // A contains search reads every order anyway; walking the date
             // index for the order would add a row look-up per order, so
             // the few matches are sorted instead (+ keeps the index out).
             " ORDER BY +o.order_date DESC, o.order_number DESC, o.branch_number DESC"}),
        match.params);
}

// Left joins keep a line even when its product, manufacturer or supplier is not found. Code and
// name have no final '' and can then be null, unlike the other two names.
std::vector<Record> SummaryRepository::get_order_details_by_order_id(long long order_id) {
    return db_.fetchall_dict(
        sql({"SELECT COALESCE(NULLIF(d.product_code_snapshot, ''), p.product_code) AS product_code,"
             " COALESCE(NULLIF(d.product_name_snapshot, ''), p.product_name) AS product_name,"
             " COALESCE(NULLIF(d.manufacturer_name_snapshot, ''), m.manufacturer_name, '') AS manufacturer_name, ",
             SHOWN_SUPPLIER, ", '') AS supplier_name, d.quantity, d.unit_price, d.purchase_price,"
             " d.amount AS sales_amount, d.purchase_amount FROM order_details d"
             " LEFT JOIN products p ON p.id = d.product_id LEFT JOIN manufacturers m ON m.id = p.manufacturer_id"
             " LEFT JOIN suppliers s ON s.id = d.supplier_id WHERE d.order_id = ? ORDER BY d.id"}),
        {order_id});
}

double SummaryRepository::get_purchase_total(long long order_id) {
    auto row = db_.fetchone("SELECT COALESCE(SUM(purchase_amount), 0) FROM order_details WHERE order_id = ?",
                            {order_id});
    // An aggregate without GROUP BY gives one row even for an unknown order, and COALESCE makes
    // its sum 0; the check covers a missing row or a value that is not a number.
    return row && (*row)[0].is_number() ? (*row)[0].get<double>() : 0.0;
}

// Sorting by id gives back the order in which save_expenses inserted the rows. The stored
// expense_name is not among the columns read.
std::vector<Record> SummaryRepository::get_expenses(long long order_id) {
    return db_.fetchall_dict(
        "SELECT expense_type, amount, remarks FROM general_expenses WHERE order_id = ? ORDER BY id", {order_id});
}

// The delete and the inserts share the caller's transaction, so a rollback there brings the former
// rows back. Nothing is committed here.
void SummaryRepository::save_expenses(Tx& tx, long long order_id, const std::vector<ExpenseRow>& rows) {
    // Has to come before the inserts, or it would remove the new rows too. With empty `rows` the
    // order is left without expenses.
    tx.execute("DELETE FROM general_expenses WHERE order_id = ?", {order_id});
    for (const auto& r : rows)
        tx.execute(
            "INSERT INTO general_expenses (order_id, expense_type, expense_name, amount, remarks)"
            " VALUES (?, ?, ?, ?, ?)",
            {order_id, r.expense_type, r.expense_name, r.amount, r.remarks});
}

}  // namespace quorvel
