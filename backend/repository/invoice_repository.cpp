// The invoice store and the coverage of order lines by invoice lines.
#include "repository/invoice_repository.h"

#include "repository/document_list_query.h"
#include "repository/sequence_numbers.h"

#include <unordered_map>
#include <unordered_set>

namespace quorvel {

namespace {

// A line's delivery date counts once it is text other than "".
constexpr const char* DELIVERED = "typeof(d.delivery_date) = 'text' AND d.delivery_date <> ''";

// The invoice lines of live invoices that cover order line `d`: by its id, or
// by its order without a line. Both arms are served by an index of their own,
// so each costs a lookup per line, never a scan. ?5 is the cancelled invoice
// status, whose lines cover nothing.
constexpr const char* COVERING =
    "SELECT i.id AS iid, i.invoice_number AS inum FROM invoice_details x JOIN invoices i ON i.id = x.invoice_id"
    " WHERE x.order_detail_id = d.id AND i.status IS NOT ?5 {0}"
    " UNION ALL SELECT i.id AS iid, i.invoice_number AS inum"
    " FROM invoice_details x JOIN invoices i ON i.id = x.invoice_id"
    " WHERE x.order_id = d.order_id AND x.order_detail_id IS NULL AND i.status IS NOT ?5 {0}";

// Puts one extra condition into both arms of COVERING, so a line billed by its id and a line
// billed by its order alone are filtered alike. The text becomes part of the SQL, so it is a fixed
// condition whose values go in as numbered parameters.
std::string covering(const char* extra) {
    std::string s = COVERING;
    // Each search starts again from the front, so the loop ends only because `extra` does not
    // itself contain the marker {0}.
    for (auto at = s.find("{0}"); at != std::string::npos; at = s.find("{0}")) s.replace(at, 3, extra);
    return s;
}

}  // namespace

std::optional<Record> InvoiceRepository::get_invoice_by_id(long long invoice_id) {
    return db_.fetchone_dict(
        "SELECT v.*, c.customer_name AS customer_name FROM invoices v"
        " LEFT JOIN customers c ON c.id = v.customer_id WHERE v.id = ?",
        {invoice_id});
}

std::optional<long long> InvoiceRepository::get_invoice_by_number(const std::string& invoice_number) {
    return id_of_number(db_, "invoices", "invoice_number", invoice_number);
}

std::optional<std::string> InvoiceRepository::get_max_invoice_sequence(const std::string& prefix) {
    return max_sequence(db_, "invoices", "invoice_number", prefix);
}

RecordPage InvoiceRepository::load_invoice_list(const InvoiceFilters& f, long long limit, long long offset) {
    DocumentListQuery q;
    q.contains("v.invoice_number", f.invoice_number);
    q.equals("v.customer_id", f.customer_id);
    q.equals("v.status", f.status);
    q.not_before("v.invoice_date", f.date_from);
    q.not_after("v.invoice_date", f.date_to);
    // Only the start of the billing period is looked at: an invoice whose period starts in April
    // and ends in May is not found under May.
    q.begins_with("v.billing_period_start", f.period_month);
    // The id as second sort key gives invoices of the same date a fixed order; without it, a row
    // could show up on two pages or on none.
    return q.page(db_,
                  "v.id, v.invoice_number, v.invoice_date, v.billing_period_start, v.billing_period_end,"
                  " v.payment_due_date, c.customer_name AS customer_name, v.customer_id, v.subtotal,"
                  " v.tax_amount, v.total_amount, v.status, v.created_at, v.updated_at",
                  "invoices v LEFT JOIN customers c ON c.id = v.customer_id", "v.invoice_date DESC, v.id DESC",
                  limit, offset);
}

std::vector<Record> InvoiceRepository::get_details_by_invoice_id(long long invoice_id) {
    return db_.fetchall_dict("SELECT * FROM invoice_details WHERE invoice_id = ? ORDER BY display_order, id",
                             {invoice_id});
}

// The test on the order number belongs to the join and not to WHERE. A line whose order is gone or
// has been renumbered therefore stays in the result with a null branch, where a WHERE test would
// drop it from the print. get_invoices_for_print repeats this join, and the two must stay alike.
std::vector<Record> InvoiceRepository::get_details_for_print(long long invoice_id) {
    return db_.fetchall_dict(
        "SELECT x.*, o.branch_number AS order_branch_number FROM invoice_details x"
        " LEFT JOIN orders o ON o.id = x.order_id AND o.order_number = x.order_number"
        " WHERE x.invoice_id = ? ORDER BY x.display_order, x.id",
        {invoice_id});
}

// Reads the headers, then all their lines, and joins them in memory through `at`, which maps an
// invoice id to its index in `out`. The ids travel as one JSON array in a single parameter, so the
// SQL text is the same for one invoice or a thousand.
std::vector<PrintedInvoice> InvoiceRepository::get_invoices_for_print(const std::vector<long long>& invoice_ids) {
    // Made an array explicitly, so that an empty request dumps as [] and not as null.
    nlohmann::json ids = nlohmann::json::array();
    for (long long id : invoice_ids) ids.push_back(id);
    const std::string list = ids.dump();
    std::vector<PrintedInvoice> out;
    std::unordered_map<long long, std::size_t> at;
    for (auto& h : db_.fetchall_dict("SELECT v.*, c.customer_name AS customer_name FROM invoices v"
                                     " LEFT JOIN customers c ON c.id = v.customer_id"
                                     " WHERE v.id IN (SELECT value FROM json_each(?))",
                                     {list})) {
        // Both the id and the size are read before the push below: the size is the index this
        // header is about to take, and the header is moved from afterwards.
        at.emplace(h["id"].get<long long>(), out.size());
        out.push_back({std::move(h), {}});
    }
    // The sort by display order within each invoice means that appending the rows as they arrive
    // leaves each invoice's lines in print order.
    for (auto& l : db_.fetchall_dict(
             "SELECT x.*, o.branch_number AS order_branch_number FROM invoice_details x"
             " LEFT JOIN orders o ON o.id = x.order_id AND o.order_number = x.order_number"
             " WHERE x.invoice_id IN (SELECT value FROM json_each(?)) ORDER BY x.invoice_id, x.display_order, x.id",
             {list}))
        out[at.at(l["invoice_id"].get<long long>())].lines.push_back(std::move(l));
    // In the order asked for, each once.
    std::vector<PrintedInvoice> ordered;
    std::unordered_set<long long> taken;
    // An entry is moved out of `out`, so a second visit would yield an emptied record; `taken`
    // prevents that. For the ids 9, 4, 9 with no invoice 4, the first 9 is moved, 4 is not found,
    // and the second 9 is refused by the insert, which leaves one invoice.
    for (long long id : invoice_ids) {
        const auto it = at.find(id);
        if (it != at.end() && taken.insert(id).second) ordered.push_back(std::move(out[it->second]));
    }
    return ordered;
}

// Returns one row per order line, covered lines included; the caller tells them apart by the
// billed columns. Those come from two subqueries run for each line, and MAX over no covering row
// gives null.
std::vector<Record> InvoiceRepository::get_billable_orders(long long customer_id, const std::string& period_start,
                                                           const std::string& period_end,
                                                           std::optional<long long> exclude_invoice_id) {
    // ?4 is the excluded invoice or null, which excludes nothing.
    const std::string cover = covering("AND i.id IS NOT ?4");
    // Parameters are numbered because ?4 and ?5 occur in both copies of `cover`; the order of the
    // value list at the end must follow the numbers. The two maxima are taken independently: with
    // covering invoices 12 (A-9) and 15 (A-10), the row carries id 15 but number A-9, the greater
    // text. IS NOT lets an order with a null status through, where <> would drop it. Dates are
    // compared as text, so the period bounds need the form of the stored dates.
    return db_.fetchall_dict(
        "SELECT o.id AS order_id, o.order_number AS order_number, o.branch_number AS branch_number,"
        " o.order_date AS order_date, d.delivery_date AS delivery_date,"
        " COALESCE(o.instruction_number, '') AS instruction_number, d.id AS detail_id,"
        " COALESCE(p.product_code, '') AS product_code,"
        " COALESCE(p.product_name, d.product_name_snapshot) AS product_name,"
        " COALESCE(NULLIF(d.unit, ''), '個') AS unit,"
        " d.quantity AS quantity, d.unit_price AS unit_price, d.amount AS amount,"
        " (SELECT MAX(iid) FROM (" + cover + ")) AS billed_invoice_id,"
        " (SELECT MAX(inum) FROM (" + cover + ")) AS billed_invoice_number"
        " FROM orders o JOIN order_details d ON d.order_id = o.id LEFT JOIN products p ON p.id = d.product_id"
        " WHERE o.customer_id = ?1 AND o.status IS NOT ?6 AND " + DELIVERED +
        " AND d.delivery_date >= ?2 AND d.delivery_date <= ?3"
        " ORDER BY d.delivery_date, o.id, d.id",
        {customer_id, period_start, period_end, nullable(exclude_invoice_id), text_value(InvoiceStatus::cancelled),
         text_value(OrderStatus::cancelled)});
}

// Looks only at the order's own shipping and delivery dates, while get_billable_orders goes by the
// dates of the lines.
std::vector<Record> InvoiceRepository::get_shipped_pending_orders(long long customer_id,
                                                                  const std::string& period_start,
                                                                  const std::string& period_end) {
    return db_.fetchall_dict(
        "SELECT id AS order_id, order_number, branch_number, order_date, shipping_date,"
        " COALESCE(instruction_number, '') AS instruction_number FROM orders"
        " WHERE customer_id = ? AND status IS NOT ? AND typeof(shipping_date) = 'text'"
        " AND shipping_date <> '' AND shipping_date >= ? AND shipping_date <= ?"
        " AND (delivery_date IS NULL OR delivery_date = '') ORDER BY shipping_date, id",
        {customer_id, text_value(OrderStatus::cancelled), period_start, period_end});
}

std::optional<std::int64_t> InvoiceRepository::unbilled_changes() {
    const auto row = db_.fetchone("SELECT changes FROM change_counts WHERE table_name = 'unbilled_orders'");
    // The type is tested before the conversion, since get would throw on a null and cut off a
    // fraction.
    if (!row || !(*row)[0].is_number_integer()) return std::nullopt;
    return (*row)[0].get<std::int64_t>();
}

// The rules for delivered, covered and cancelled are not applied here but by the triggers that
// fill the summary. A change to COVERING or DELIVERED needs the same change there, or this list
// and get_billable_orders would disagree.
std::size_t InvoiceRepository::append_unbilled_orders(std::string& out) {
    // The summary holds the earliest date and the amount of each order's
    // unbilled lines with the columns the list shows of the order, kept by
    // triggers; read from its index of the list's order alone.
    return db_.append_json_rows(out,
        "SELECT order_id, order_number, branch_number, customer_name, delivery_date, instruction_number,"
        " total_amount FROM unbilled_orders ORDER BY delivery_date, order_id");
}

namespace {

// Gives the twelve values shared by the insert and the update, in the order in which both
// statements name their columns; a column added or moved must change in all three places. The tax
// rate comes from the input but the amounts from `t`, so the totals must have been priced from
// that same input.
Params header_values(const InvoiceInput& in, const PricedTotals& t) {
    return {in.customer_id,       in.invoice_date,          nullable(in.contact_person),
            nullable(in.billing_period_start), nullable(in.billing_period_end), nullable(in.payment_due_date),
            t.subtotal,           in.tax_rate,              t.tax_amount,
            t.total_amount,       text_value(in.status),    nullable(in.remarks)};
}

}  // namespace

long long InvoiceRepository::insert_invoice(Tx& tx, const std::string& invoice_number, const InvoiceInput& in,
                                            const PricedTotals& totals) {
    Params p = header_values(in, totals);
    // The number goes in front because the insert names invoice_number first, which makes thirteen
    // values for its thirteen placeholders.
    p.insert(p.begin(), invoice_number);
    return tx.execute(
                 "INSERT INTO invoices (invoice_number, customer_id, invoice_date, contact_person,"
                 " billing_period_start, billing_period_end, payment_due_date, subtotal, tax_rate, tax_amount,"
                 " total_amount, status, remarks, created_at, updated_at)"
                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)",
                 p)
        .last_insert_id;
}

void InvoiceRepository::update_invoice(Tx& tx, long long invoice_id, const InvoiceInput& in,
                                       const PricedTotals& totals) {
    Params p = header_values(in, totals);
    // The id comes last, for the placeholder in WHERE. An id without an invoice changes no row and
    // is not reported to the caller.
    p.push_back(invoice_id);
    tx.execute(
        "UPDATE invoices SET customer_id = ?, invoice_date = ?, contact_person = ?, billing_period_start = ?,"
        " billing_period_end = ?, payment_due_date = ?, subtotal = ?, tax_rate = ?, tax_amount = ?,"
        " total_amount = ?, status = ?, remarks = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
        p);
}

// The status also decides coverage: once an invoice is cancelled, its order lines read as unbilled
// in get_billable_orders, although its own lines stay stored.
void InvoiceRepository::update_invoice_status(Tx& tx, long long invoice_id, InvoiceStatus status) {
    tx.execute("UPDATE invoices SET status = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
               {text_value(status), invoice_id});
}

void InvoiceRepository::delete_invoice(Tx& tx, long long invoice_id) {
    // The lines go first, so that none is left at any step naming an invoice that no longer
    // exists.
    delete_details_by_invoice_id(tx, invoice_id);
    tx.execute("DELETE FROM invoices WHERE id = ?", {invoice_id});
}

// Which ids are set decides what the line covers. With order_detail_id it covers that one order
// line, with order_id alone every line of the order, and with neither it covers nothing. The
// amount is stored as given, not worked out from quantity and price.
void InvoiceRepository::insert_detail(Tx& tx, long long invoice_id, const InvoiceLineInput& l,
                                      long long display_order) {
    tx.execute(
        "INSERT INTO invoice_details (invoice_id, display_order, order_id, order_detail_id, order_number,"
        " order_date, delivery_date, instruction_number, product_code, product_name, quantity, unit, unit_price,"
        " amount, remarks) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {invoice_id, display_order, nullable(l.order_id), nullable(l.order_detail_id), nullable(l.order_number),
         nullable(l.order_date), nullable(l.delivery_date), nullable(l.instruction_number), nullable(l.product_code),
         l.product_name, l.quantity, nullable(l.unit), l.unit_price, l.amount, nullable(l.remarks)});
}

// Leaves the header and its totals untouched. As update_invoice does not touch lines, replacing
// them takes this call and then insert_detail for each new one.
void InvoiceRepository::delete_details_by_invoice_id(Tx& tx, long long invoice_id) {
    tx.execute("DELETE FROM invoice_details WHERE invoice_id = ?", {invoice_id});
}

std::optional<std::size_t> InvoiceRepository::first_line_outside_its_order(const std::vector<InvoiceLineInput>& lines) {
    // [position, order id or null, order line id] of each line naming an order line.
    nlohmann::json named = nlohmann::json::array();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        if (!l.order_detail_id) continue;
        // A missing order id is sent as null. No comparison with null is true in SQL, so no order
        // line matches and the line is reported.
        named.push_back({i, l.order_id ? nlohmann::json(*l.order_id) : nlohmann::json(), *l.order_detail_id});
    }
    if (named.empty()) return std::nullopt;
    // The key is the array index, and entries were added in line order, so the lowest key that
    // finds no match is the first offending line.
    auto row = db_.fetchone(
        "SELECT json_extract(j.value, '$[0]') FROM json_each(?) j WHERE NOT EXISTS (SELECT 1 FROM order_details d"
        " WHERE d.id = json_extract(j.value, '$[2]') AND d.order_id = json_extract(j.value, '$[1]'))"
        " ORDER BY j.key LIMIT 1",
        {named.dump()});
    if (!row) return std::nullopt;
    return (*row)[0].get<std::size_t>();
}

}  // namespace quorvel
