// The quotation store: headers with their customer's name, lines with their
// manufacturer's name, numbering by sequence, the list, and the transfer view.
#include "repository/quotation_repository.h"

#include "repository/document_list_query.h"
#include "repository/sequence_numbers.h"
#include "repository/sql_text.h"

namespace quorvel {

// The customer's name is read from the customer row at the time of the call. The LEFT JOIN still
// returns the quotation, with a null name, when no customer row matches.
std::optional<Record> QuotationRepository::get_quotation_by_id(long long quotation_id) {
    return db_.fetchone_dict(
        "SELECT q.*, c.customer_name AS customer_name FROM quotations q"
        " LEFT JOIN customers c ON c.id = q.customer_id WHERE q.id = ?",
        {quotation_id});
}

std::optional<long long> QuotationRepository::get_quotation_by_number(const std::string& quotation_number) {
    return id_of_number(db_, "quotations", "quotation_number", quotation_number);
}

std::optional<std::string> QuotationRepository::get_max_quotation_sequence(const std::string& prefix) {
    return max_sequence(db_, "quotations", "quotation_number", prefix);
}

// The filters refer to the alias `q` of the FROM text handed to `page`, so the two must change
// together. Ordering by id after the date gives quotations of the same day a fixed order;
// otherwise a row could show up on two pages or on none as the offset moves.
RecordPage QuotationRepository::load_quotation_list(const QuotationFilters& f, long long limit, long long offset) {
    DocumentListQuery q;
    q.contains("q.quotation_number", f.quotation_number);
    q.equals("q.customer_id", f.customer_id);
    q.equals("q.status", f.status);
    q.not_before("q.quotation_date", f.date_from);
    q.not_after("q.quotation_date", f.date_to);
    q.contains("q.subject", f.subject);
    return q.page(db_,
                  "q.id, q.quotation_number, q.quotation_date, q.valid_until, q.subject,"
                  " c.customer_name AS customer_name, q.customer_id, q.subtotal, q.tax_amount, q.total_amount,"
                  " q.status, q.created_at, q.updated_at",
                  "quotations q LEFT JOIN customers c ON c.id = q.customer_id",
                  "q.quotation_date DESC, q.id DESC", limit, offset);
}

// Lines sharing a display_order fall back to their id, that is, to a stable order. A line without
// a manufacturer stays in the result with a null manufacturer_name.
std::vector<Record> QuotationRepository::get_details_by_quotation_id(long long quotation_id) {
    return db_.fetchall_dict(
        "SELECT d.*, m.manufacturer_name AS manufacturer_name FROM quotation_details d"
        " LEFT JOIN manufacturers m ON m.id = d.manufacturer_id WHERE d.quotation_id = ?"
        " ORDER BY d.display_order, d.id",
        {quotation_id});
}

// Lines are matched to products by code, not by their stored product_id, and a blank or unknown
// code leaves the product columns null while the line itself stays. The subselect yields one id at
// most, so several flagged rows cannot multiply a line: of ids 7 and 12 it takes 7. The CASE tests
// ps.id rather than the price, so a flagged row with a null price gives null and does not fall
// back to the product's price. manufacturer_name is the line's own manufacturer, product_maker the
// product's.
std::vector<Record> QuotationRepository::get_transfer_lines(long long quotation_id) {
    // One statement for every line: the product is found through the product
    // code index and its flagged supplier row picked per line inside it. A
    // product without a flagged row still names its standard supplier and its
    // own purchase price, so that the order does not arrive without a supplier.
    return db_.fetchall_dict(
        "SELECT d.product_code AS product_code, d.product_name AS product_name, d.quantity AS quantity,"
        " d.unit_price AS unit_price, d.unit AS unit, lm.manufacturer_name AS manufacturer_name,"
        " CASE WHEN ps.id IS NOT NULL THEN ps.purchase_price ELSE p.purchase_price END AS purchase_price,"
        " CASE WHEN ps.id IS NOT NULL THEN s.supplier_name ELSE ds.supplier_name END AS supplier_name,"
        " pm.manufacturer_name AS product_maker"
        " FROM quotation_details d"
        " LEFT JOIN manufacturers lm ON lm.id = d.manufacturer_id"
        " LEFT JOIN products p ON p.product_code = d.product_code AND d.product_code <> ''"
        " LEFT JOIN product_suppliers ps ON ps.id = (SELECT x.id FROM product_suppliers x"
        "   JOIN suppliers xs ON xs.id = x.supplier_id"
        "   WHERE x.product_id = p.id AND x.is_default = 1 ORDER BY x.id LIMIT 1)"
        " LEFT JOIN suppliers s ON s.id = ps.supplier_id"
        " LEFT JOIN suppliers ds ON ds.id = p.default_supplier_id"
        " LEFT JOIN manufacturers pm ON pm.id = p.manufacturer_id"
        " WHERE d.quotation_id = ? ORDER BY d.display_order, d.id",
        {quotation_id});
}

// Two kinds of absence stay apart: nullopt means there is no such customer, while a null Value
// means the customer exists without a code.
std::optional<Value> QuotationRepository::get_customer_code(long long customer_id) {
    auto row = db_.fetchone("SELECT customer_code FROM customers WHERE id = ?", {customer_id});
    if (!row) return std::nullopt;
    return (*row)[0];
}

namespace {

// The eleven values stand in the order of the columns in both the INSERT and the UPDATE below, and
// are bound by position. A new column has to be added here and at the same place in both
// statements. The amounts come from the priced totals, the tax rate from the input.
Params header_values(const QuotationInput& q, const PricedTotals& t) {
    return {q.customer_id,      q.quotation_date,        nullable(q.valid_until), nullable(q.subject),
            nullable(q.contact_person), t.subtotal,      q.tax_rate,              t.tax_amount,
            t.total_amount,     q.status,                nullable(q.remarks)};
}

}  // namespace

// Stores the header only; the lines follow through `insert_detail` with the id returned here, in
// the same unit if both are to stand or fall together.
long long QuotationRepository::insert_quotation(Tx& tx, const std::string& quotation_number, const QuotationInput& q,
                                                const PricedTotals& totals) {
    Params p = header_values(q, totals);
    // quotation_number is the first column of the INSERT, which makes twelve values for its twelve
    // placeholders; the two timestamps are set by SQL.
    p.insert(p.begin(), quotation_number);
    return tx.execute(
                 "INSERT INTO quotations (quotation_number, customer_id, quotation_date, valid_until, subject,"
                 " contact_person, subtotal, tax_rate, tax_amount, total_amount, status, remarks, created_at,"
                 " updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)",
                 p)
        .last_insert_id;
}

// Overwrites every header value but leaves the quotation number, created_at and the lines as they
// are. An unknown id changes nothing and is not reported to the caller.
void QuotationRepository::update_quotation(Tx& tx, long long quotation_id, const QuotationInput& q,
                                           const PricedTotals& totals) {
    Params p = header_values(q, totals);
    // The id goes last because the WHERE clause holds the twelfth placeholder.
    p.push_back(quotation_id);
    tx.execute(
        "UPDATE quotations SET customer_id = ?, quotation_date = ?, valid_until = ?, subject = ?,"
        " contact_person = ?, subtotal = ?, tax_rate = ?, tax_amount = ?, total_amount = ?, status = ?,"
        " remarks = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
        p);
}

// False means that no quotation has this id. The former status is not looked at, and SQLite counts
// a row as changed even when it gets the same value, so marking an ordered quotation again also
// returns true.
bool QuotationRepository::mark_ordered(Tx& tx, long long quotation_id) {
    return tx.execute("UPDATE quotations SET status = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                      {text_value(QuotationStatus::ordered), quotation_id})
               .changes > 0;
}

// Follows the link kept in the orders, which `delete_quotation` sets to null. The result is empty
// when no order came from the quotation.
std::vector<Record> QuotationRepository::get_orders_of_quotation(long long quotation_id) {
    return db_.fetchall_dict(
        "SELECT order_number, branch_number FROM orders WHERE quotation_id = ? ORDER BY order_number, branch_number",
        {quotation_id});
}

// References are removed before what they refer to: first the orders' links, then the lines, and
// the header last. No order or line points to a missing quotation at any step, and rolling back
// the caller's unit restores all three.
void QuotationRepository::delete_quotation(Tx& tx, long long quotation_id) {
    // Its orders stay; they only lose the link.
    tx.execute("UPDATE orders SET quotation_id = NULL WHERE quotation_id = ?", {quotation_id});
    delete_details_by_quotation_id(tx, quotation_id);
    tx.execute("DELETE FROM quotations WHERE id = ?", {quotation_id});
}

// The amount is stored as given, not computed from quantity and unit price, and display_order is
// the caller's to number. Values passed through `nullable` are the ones a line may lack; a line
// stored with a null product_code finds no product in `get_transfer_lines`.
void QuotationRepository::insert_detail(Tx& tx, long long quotation_id, const QuotationLineInput& l,
                                        long long display_order) {
    tx.execute(
        "INSERT INTO quotation_details (quotation_id, display_order, product_id, manufacturer_id, product_code,"
        " product_name, quantity, unit, unit_price, amount, remarks) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {quotation_id, display_order, nullable(l.product_id), nullable(l.manufacturer_id), nullable(l.product_code),
         l.product_name, l.quantity, nullable(l.unit), l.unit_price, l.amount, nullable(l.remarks)});
}

// Removes all lines at once and leaves the header, so a caller can replace them with
// `insert_detail` afterwards. Lines written again get new rows, so their former ids should not be
// kept.
void QuotationRepository::delete_details_by_quotation_id(Tx& tx, long long quotation_id) {
    tx.execute("DELETE FROM quotation_details WHERE quotation_id = ?", {quotation_id});
}

}  // namespace quorvel
