// Queries and writes of billing terms, payments, allocations and balances.
#include "repository/receivable_repository.h"

#include "domain/priced_documents.h"
#include "utils/json_text.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace quorvel {
namespace {

// Queries compare this text with IS NOT rather than <>, so an invoice whose status is null still
// counts as live: in SQL, null <> 'x' is null and would drop the row.
std::string cancelled() { return text_value(InvoiceStatus::cancelled); }

// Reads the first column of a one-row answer. No row and a null both give 0, which the sums rely
// on: SUM over no rows still answers one row, holding null.
double number_of(const std::optional<Row>& row) {
    if (!row || (*row)[0].is_null()) return 0;
    return (*row)[0].get<double>();
}

std::optional<int> day_of(const Value& v) {
    // SQLite can store other types in a column, so a null, a text or a real such as 20.0 counts as
    // unset instead of being converted. The range of the day is not checked here.
    if (!v.is_number_integer()) return std::nullopt;
    return v.get<int>();
}

// The ids travel as one JSON array text bound to a single parameter and unpacked by json_each, so
// the statement stays the same for any number of ids. An empty list becomes [] and matches
// nothing; since IN tests membership, an id given twice still yields one row.
nlohmann::json id_list(const std::vector<long long>& ids) {
    nlohmann::json out = nlohmann::json::array();
    for (long long id : ids) out.push_back(id);
    return out;
}

// What a payment row answers: its columns, the customer's name and what of
// it is set against invoices that are not cancelled.
constexpr const char* PAYMENT_SELECT =
    "SELECT p.id, p.customer_id, c.customer_code AS customer_code, c.customer_name AS customer_name,"
    " p.payment_date, p.amount, p.bank_fee, p.method, p.memo, p.created_at, p.updated_at,"
    " COALESCE((SELECT SUM(a.amount) FROM payment_allocations a JOIN invoices i ON i.id = a.invoice_id"
    " WHERE a.payment_id = p.id AND i.status IS NOT ?1), 0) AS allocated_amount"
    " FROM payments p LEFT JOIN customers c ON c.id = p.customer_id";

// Allocated to invoice `i`, leaving out payment ?2 (none leaves out nothing).
constexpr const char* ALLOCATED_EXCEPT =
    "COALESCE((SELECT SUM(a.amount) FROM payment_allocations a WHERE a.invoice_id = i.id"
    " AND a.payment_id IS NOT ?2), 0)";

}  // namespace

// Two kinds of nothing are kept apart: nullopt means no such customer, while a customer with no
// terms set gives a BillingTerms whose parts are all empty.
std::optional<BillingTerms> ReceivableRepository::terms_of(long long customer_id) {
    auto row = db_.fetchone(
        "SELECT closing_day, payment_month_offset, payment_day, invoice_form FROM customers WHERE id = ?",
        {customer_id});
    if (!row) return std::nullopt;
    BillingTerms t;
    // The columns are read by position, so these indexes must follow the order of the SELECT list
    // above.
    t.closing_day = day_of((*row)[0]);
    t.payment_month_offset = day_of((*row)[1]);
    t.payment_day = day_of((*row)[2]);
    // A null or any other value that is not text leaves the form unset; only text goes through
    // word_of.
    if ((*row)[3].is_string()) t.invoice_form = word_of<InvoiceForm>((*row)[3].get<std::string>());
    return t;
}

// Unlike terms_of, this hands out the column values as stored: nothing passes through day_of or
// word_of, so a day may be null or of another type.
std::vector<Record> ReceivableRepository::all_terms() {
    return db_.fetchall_dict(
        "SELECT customer_code, closing_day, payment_month_offset, payment_day, invoice_form FROM customers"
        " ORDER BY customer_code");
}

// The key is the customer code, whereas terms_of takes the id. All four columns are written each
// time, so a part left unset in the terms clears the stored value to null; to change one part,
// pass the others along. A code that matches no customer changes nothing, and the method does not
// report it.
void ReceivableRepository::set_terms(Tx& tx, long long customer_code, const BillingTerms& t) {
    tx.execute(
        "UPDATE customers SET closing_day = ?, payment_month_offset = ?, payment_day = ?, invoice_form = ?"
        " WHERE customer_code = ?",
        {nullable(t.closing_day), nullable(t.payment_month_offset), nullable(t.payment_day),
         t.invoice_form ? Value(text_value(*t.invoice_form)) : Value(), customer_code});
}

std::optional<Record> ReceivableRepository::payment(long long payment_id) {
    // PAYMENT_SELECT already uses ?1 for the cancelled status, so a condition appended to it
    // starts at ?2, and the status is bound first.
    return db_.fetchone_dict(std::string(PAYMENT_SELECT) + " WHERE p.id = ?2", {cancelled(), payment_id});
}

// The inner join also drops an allocation whose invoice row no longer exists. The placeholders
// here are plain question marks, so the payment id is bound before the status.
std::vector<Record> ReceivableRepository::allocations_of(long long payment_id) {
    return db_.fetchall_dict(
        "SELECT a.id, a.invoice_id, i.invoice_number, i.invoice_date, i.total_amount, a.amount"
        " FROM payment_allocations a JOIN invoices i ON i.id = a.invoice_id"
        " WHERE a.payment_id = ? AND i.status IS NOT ? ORDER BY i.invoice_date, i.id",
        {payment_id, cancelled()});
}

// The count and the page share one condition and one set of bound values, so the total describes
// the same filter as the rows. Dates are compared as text, which matches calendar order only for
// zero-padded, year-first dates: '2024-03-09' sorts before '2024-03-10'.
RecordPage ReceivableRepository::list_payments(std::optional<long long> customer_id,
                                               const std::optional<std::string>& date_from,
                                               const std::optional<std::string>& date_to, long long limit,
                                               long long offset) {
    // ?2 customer, ?3 and ?4 the dates; null or empty adds no condition.
    const std::string where =
        " WHERE (?2 IS NULL OR p.customer_id = ?2) AND (COALESCE(?3, '') = '' OR p.payment_date >= ?3)"
        " AND (COALESCE(?4, '') = '' OR p.payment_date <= ?4)";
    const Params p{cancelled(), nullable(customer_id), nullable(date_from), nullable(date_to)};
    RecordPage out;
    // The count binds ?1 too (its highest number is 4), though it does not use it.
    out.total = static_cast<long long>(number_of(db_.fetchone("SELECT COUNT(*) FROM payments p" + where, p)));
    // An offset past the end still reports the total, with no rows, and saves the second query.
    // With 25 payments, offset 24 reads the last one and offset 25 stops here.
    if (out.total == 0 || offset >= out.total) return out;
    Params page = p;
    // The order of these two matters: after the four filter values they become ?5, the limit, and
    // ?6, the offset.
    page.push_back(limit);
    page.push_back(offset);
    out.rows = db_.fetchall_dict(std::string(PAYMENT_SELECT) + where +
                                     " ORDER BY p.payment_date DESC, p.id DESC LIMIT ?5 OFFSET ?6",
                                 page);
    return out;
}

// Only the payment itself is written. The id returned is what insert_allocation needs to set its
// shares against invoices, within the same unit of work.
long long ReceivableRepository::insert_payment(Tx& tx, const PaymentInput& in) {
    return tx.execute(
                 "INSERT INTO payments (customer_id, payment_date, amount, bank_fee, method, memo, created_at,"
                 " updated_at) VALUES (?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)",
                 {in.customer_id, in.payment_date, in.amount, in.bank_fee, text_value(in.method), in.memo})
        .last_insert_id;
}

// Every input field is overwritten and created_at is kept. The allocations stay as they were, even
// when the amount or the customer changes, so a caller that changes those replaces them with
// delete_allocations and insert_allocation.
void ReceivableRepository::update_payment(Tx& tx, long long payment_id, const PaymentInput& in) {
    tx.execute(
        "UPDATE payments SET customer_id = ?, payment_date = ?, amount = ?, bank_fee = ?, method = ?, memo = ?,"
        " updated_at = CURRENT_TIMESTAMP WHERE id = ?",
        {in.customer_id, in.payment_date, in.amount, in.bank_fee, text_value(in.method), in.memo, payment_id});
}

void ReceivableRepository::delete_payment(Tx& tx, long long payment_id) {
    // The allocations go first so that none is left naming a payment that is gone, which an
    // enforced foreign key would refuse.
    delete_allocations(tx, payment_id);
    tx.execute("DELETE FROM payments WHERE id = ?", {payment_id});
}

// This removes every allocation row of the payment, including any to cancelled invoices, which
// allocations_of does not show. A payment without allocations is left as it is.
void ReceivableRepository::delete_allocations(Tx& tx, long long payment_id) {
    tx.execute("DELETE FROM payment_allocations WHERE payment_id = ?", {payment_id});
}

// The method compares nothing itself: that the invoice is live, belongs to the payer and has
// enough left open is for the caller to establish beforehand, from what invoices_for_allocation
// returns.
void ReceivableRepository::insert_allocation(Tx& tx, long long payment_id, long long invoice_id, double amount) {
    tx.execute("INSERT INTO payment_allocations (payment_id, invoice_id, amount) VALUES (?, ?, ?)",
               {payment_id, invoice_id, amount});
}

// The inner SELECT exists so that the outer WHERE can name the computed sum. Take an invoice of
// 1000 with 400 from payment 7 and 600 from payment 8: without an exception it is fully allocated
// and absent, but with payment 7 excepted it appears with 600 allocated, leaving 400 to take. An
// invoice with a total of zero or less and no allocations is absent too.
std::vector<Record> ReceivableRepository::open_invoices(long long customer_id, std::optional<long long> except) {
    return db_.fetchall_dict(
        std::string("SELECT id, invoice_number, invoice_date, total_amount, allocated FROM (SELECT i.id, i.invoice_number,"
                    " i.invoice_date, i.total_amount, ") +
            ALLOCATED_EXCEPT +
            " AS allocated FROM invoices i WHERE i.customer_id = ?1 AND i.status IS NOT ?3)"
            " WHERE total_amount > allocated ORDER BY invoice_date, id",
        {customer_id, nullable(except), cancelled()});
}

// Cancelled and fully allocated invoices are returned as well, with their status, so the caller
// can tell why one cannot take a share. The rows have no set order: match them by id, not by their
// place in the list.
std::vector<Record> ReceivableRepository::invoices_for_allocation(const std::vector<long long>& ids,
                                                                  std::optional<long long> except) {
    return db_.fetchall_dict(std::string("SELECT i.id, i.customer_id, i.invoice_number, i.status, i.total_amount, ") +
                                 ALLOCATED_EXCEPT +
                                 " AS allocated FROM invoices i WHERE i.id IN (SELECT value FROM json_each(?1))",
                             {id_list(ids).dump(), nullable(except)});
}

// One grouped statement serves the whole list. Payments of any date count, unlike the paid amounts
// of open_at, which stop at its day.
std::vector<Record> ReceivableRepository::paid_amounts(const std::vector<long long>& invoice_ids) {
    return db_.fetchall_dict(
        "SELECT a.invoice_id AS invoice_id, SUM(a.amount) AS paid FROM payment_allocations a"
        " WHERE a.invoice_id IN (SELECT value FROM json_each(?)) GROUP BY a.invoice_id",
        {id_list(invoice_ids).dump()});
}

namespace {

// The invoices open at ?1 (of customer ?3, or all when null; ?2 the
// cancelled status) as the table "open_rows" (id, customer_id,
// invoice_number, invoice_date, due_date, total_amount, paid_amount,
// days_past_due). They are those open now and those that payments made after
// the date paid; what each was paid by then is what it is paid now less the
// allocations of those later payments. The summary gives the first with what
// they are paid, the payment dates' index the later payments, so nothing
// reads the invoices settled long ago.
constexpr const char* OPEN_AT =
    "WITH later(invoice_id, amount) AS (SELECT a.invoice_id, SUM(a.amount)"
    " FROM payments p INDEXED BY idx_payments_date JOIN payment_allocations a ON a.payment_id = p.id"
    " WHERE p.payment_date > ?1 AND (?3 IS NULL OR p.customer_id = ?3) GROUP BY a.invoice_id),"
    " candidate(id, paid) AS (SELECT invoice_id, paid FROM open_invoices WHERE ?3 IS NULL OR customer_id = ?3"
    " UNION ALL SELECT l.invoice_id, (SELECT SUM(amount) FROM payment_allocations WHERE invoice_id = l.invoice_id)"
    " FROM later l WHERE l.invoice_id NOT IN (SELECT invoice_id FROM open_invoices)),"
    " open_rows AS (SELECT id, customer_id, invoice_number, invoice_date, due_date, total_amount, paid_amount,"
    " CAST(julianday(?1) - julianday(due_date) AS INTEGER) AS days_past_due FROM ("
    "SELECT i.id AS id, i.customer_id AS customer_id, i.invoice_number AS invoice_number,"
    " i.invoice_date AS invoice_date, COALESCE(NULLIF(i.payment_due_date, ''), i.invoice_date) AS due_date,"
    " i.total_amount AS total_amount, k.paid - COALESCE(l.amount, 0) AS paid_amount"
    " FROM candidate k JOIN invoices i ON i.id = k.id LEFT JOIN later l ON l.invoice_id = k.id"
    " WHERE i.status IS NOT ?2 AND i.invoice_date <= ?1) WHERE total_amount > paid_amount)";

// Each customer's totals up to ?1: today's totals of the summary less what
// is dated after the day, read through the date indexes (named, or the
// planner reads every row to group them in customer order); that is little
// for a recent day.
constexpr const char* BALANCES_AT =
    "SELECT t.customer_id AS customer_id, t.invoiced - COALESCE(v.total, 0) AS invoiced,"
    " t.received - COALESCE(r.total, 0) AS received FROM customer_receivables t"
    " LEFT JOIN (SELECT customer_id, SUM(total_amount) AS total FROM invoices INDEXED BY idx_invoices_date"
    " WHERE invoice_date > ?1 AND status IS NOT ?2 GROUP BY customer_id) v ON v.customer_id = t.customer_id"
    " LEFT JOIN (SELECT customer_id, SUM(amount + bank_fee) AS total FROM payments INDEXED BY idx_payments_date"
    " WHERE payment_date > ?1 GROUP BY customer_id) r ON r.customer_id = t.customer_id"
    " WHERE (?3 IS NULL OR t.customer_id = ?3) AND (t.invoiced <> 0 OR t.received <> 0)";

}  // namespace

// OPEN_AT works back from today. Take an invoice of 1000 due 2024-03-31, with 400 paid on 03-10
// and 600 on 04-05. For 04-04 the later payments come to 600, so paid is 1000 - 600 = 400, and the
// invoice is listed as 4 days past due. For 04-05 nothing is later and it is absent. An invoice
// not yet due has negative days. INDEXED BY makes the statement fail if idx_payments_date is
// missing.
std::vector<Record> ReceivableRepository::open_at(const std::string& as_of, std::optional<long long> customer_id) {
    return db_.fetchall_dict(
        std::string(OPEN_AT) +
            " SELECT o.id AS id, o.customer_id AS customer_id, c.customer_code AS customer_code,"
            " c.customer_name AS customer_name, o.invoice_number AS invoice_number, o.invoice_date AS invoice_date,"
            " o.due_date AS due_date, o.total_amount AS total_amount, o.paid_amount AS paid_amount,"
            " o.days_past_due AS days_past_due FROM open_rows o JOIN customers c ON c.id = o.customer_id"
            " ORDER BY c.customer_code, o.due_date, o.id",
        {as_of, cancelled(), nullable(customer_id)});
}

namespace {

// A column as SQLite's own JSON functions write it, so the invoice texts
// read the same as when the statement wrote them.
void append_column(std::string& out, sqlite3_stmt* stmt, int i) {
    // The type is that of the value in this row, not of the declared column, so the same amount
    // column may print 1100 in one row and 1100.0 in another. It is asked before any value is
    // read, since a read that converts the value leaves the type undefined.
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER: json_text::append_integer(out, sqlite3_column_int64(stmt, i)); break;
        case SQLITE_FLOAT: {
            const double v = sqlite3_column_double(stmt, i);
            // Whole yen, the usual amount, is written as SQLite would write
            // it ("1100.0") without going through its printf.
            if (v == std::trunc(v) && std::abs(v) < 1e15 && !(v == 0 && std::signbit(v))) {
                // The bound of 1e15 keeps the cast well inside the 64-bit range, and whole doubles
                // of that size are exact. Negative zero is kept out because an integer would lose
                // its sign; infinities fail the bound and take the path below.
                json_text::append_integer(out, static_cast<std::int64_t>(v));
                out += ".0";
                break;
            }
            char buf[64];
            // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 prints as 0.3, and the
            // ! flag keeps a decimal point with at least one digit after it. SQLite's own snprintf
            // takes the size first and always ends the text with a zero.
            sqlite3_snprintf(sizeof buf, buf, "%!0.15g", v);
            out += buf;
            break;
        }
        case SQLITE_NULL: out += "null"; break;
        default: {
            // The text must be fetched before its length: the first call may convert the value to
            // UTF-8, and the second then gives the byte count of that form. Blobs come through
            // here too.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            const int n = sqlite3_column_bytes(stmt, i);
            json_text::append_string(out, std::string_view(text ? text : "", static_cast<std::size_t>(n)));
        }
    }
}

}  // namespace

// Selects and orders as open_at does, but builds the JSON while stepping instead of collecting
// records. The numbers in MEMBERS are zero-based positions in the SELECT below: 0 to 2 are handed
// to the caller and 3 to 9 serve the text alone, so a change to the column list must be made in
// both places. Each key carries its own punctuation, the first one the opening brace.
void ReceivableRepository::each_open_invoice(const std::string& as_of, std::optional<long long> customer_id,
                                             const std::string& unpaid, const std::string& partial,
                                             const std::function<void(const OpenInvoiceText&)>& on_invoice) {
    // The invoice's members and the columns that hold them; the open amount
    // and the days are read once, for the caller and the text alike.
    static constexpr std::array<std::pair<const char*, int>, 9> MEMBERS{{{"{\"invoice_id\":", 3},
                                                                        {",\"invoice_number\":", 4},
                                                                        {",\"invoice_date\":", 5},
                                                                        {",\"due_date\":", 6},
                                                                        {",\"total_amount\":", 7},
                                                                        {",\"paid_amount\":", 8},
                                                                        {",\"open_amount\":", 1},
                                                                        {",\"days_past_due\":", 2},
                                                                        {",\"payment_state\":", 9}}};
    std::string text;  // one buffer for every row
    db_.each_row(
        std::string(OPEN_AT) +
            " SELECT o.customer_id, o.total_amount - o.paid_amount, o.days_past_due, o.id, o.invoice_number,"
            " o.invoice_date, o.due_date, o.total_amount, o.paid_amount, CASE WHEN o.paid_amount > 0 THEN ?5 ELSE ?4 END"
            " FROM open_rows o JOIN customers c ON c.id = o.customer_id ORDER BY c.customer_code, o.due_date, o.id",
        {as_of, cancelled(), nullable(customer_id), unpaid, partial}, [&](sqlite3_stmt* stmt) {
            // The view handed out for the previous invoice points into this buffer and ends here,
            // so a callback that wants to keep the text must copy it.
            text.clear();
            for (const auto& [key, column] : MEMBERS) {
                text += key;
                append_column(text, stmt, column);
            }
            text.push_back('}');
            // The callback runs while the statement is still open, so slow work in it prolongs the
            // read.
            on_invoice({sqlite3_column_int64(stmt, 0), sqlite3_column_double(stmt, 1), sqlite3_column_int64(stmt, 2),
                        text});
        });
}

// The totals are also worked back from today: with 5000 invoiced now and 1000 of it dated after
// the day, 4000 remains. The filter looks at today's totals, so a customer whose entries are all
// later is still listed, with 0 and 0. Callers read the row by position, so the column order is
// part of the contract. Both named date indexes must exist, or the statement fails.
std::vector<Row> ReceivableRepository::balances_at(const std::string& as_of, std::optional<long long> customer_id) {
    return db_.fetchall("WITH balances AS (" + std::string(BALANCES_AT) +
                            ") SELECT c.id, c.customer_code, c.customer_name, b.invoiced, b.received FROM balances b"
                            " JOIN customers c ON c.id = b.customer_id ORDER BY c.customer_code",
                        {as_of, cancelled(), nullable(customer_id)});
}

// The day itself is left out, so this is the opening balance for ledger_entries starting on the
// same date, with no day counted twice. Each sum needs its own COALESCE: for a customer with 1000
// invoiced and no payments, 1000 minus null would be null, and number_of would turn that into 0.
double ReceivableRepository::balance_before(long long customer_id, const std::string& date) {
    return number_of(db_.fetchone(
        "SELECT COALESCE((SELECT SUM(total_amount) FROM invoices WHERE customer_id = ?1 AND status IS NOT ?2"
        " AND invoice_date < ?3), 0) - COALESCE((SELECT SUM(amount + bank_fee) FROM payments"
        " WHERE customer_id = ?1 AND payment_date < ?3), 0)",
        {customer_id, cancelled(), date}));
}

// The column names come from the first SELECT of the union, so the second must keep the same
// order. Invoices and payments are numbered separately, so only kind and id together identify a
// row. The bank fee stands apart from the payment amount: 9500 with a fee of 500 lowers the
// balance by 10000, as balance_before counts it.
std::vector<Record> ReceivableRepository::ledger_entries(long long customer_id, const std::string& from,
                                                         const std::string& to) {
    return db_.fetchall_dict(
        "SELECT kind, id, entry_date, number, invoice_amount, payment_amount, bank_fee, method, memo FROM ("
        "SELECT ?5 AS kind, 0 AS kind_order, id, invoice_date AS entry_date, invoice_number AS number,"
        " total_amount AS invoice_amount, 0 AS payment_amount, 0 AS bank_fee, NULL AS method, remarks AS memo"
        " FROM invoices WHERE customer_id = ?1 AND status IS NOT ?2 AND invoice_date >= ?3 AND invoice_date <= ?4"
        " UNION ALL SELECT ?6, 1, id, payment_date, NULL, 0, amount, bank_fee, method, memo FROM payments"
        " WHERE customer_id = ?1 AND payment_date >= ?3 AND payment_date <= ?4)"
        " ORDER BY entry_date, kind_order, id",
        {customer_id, cancelled(), from, to, text_value(LedgerEntryKind::invoice),
         text_value(LedgerEntryKind::payment)});
}

// Say invoices 5 and 9 share a date. For 9 the answer is 5; for 5 it is the latest of an earlier
// date; with no id, as for an invoice not yet saved, it is 9. The cut date falls back to the
// invoice date when the period end is null or empty. The billed amount is null where
// set_carried_forward stored no figures.
std::optional<Record> ReceivableRepository::previous_invoice(long long customer_id, const std::string& invoice_date,
                                                             std::optional<long long> invoice_id) {
    return db_.fetchone_dict(
        "SELECT id, invoice_date, COALESCE(NULLIF(billing_period_end, ''), invoice_date) AS cut_date, total_amount,"
        " current_billed_amount FROM invoices WHERE customer_id = ?1 AND status IS NOT ?2"
        " AND (invoice_date < ?3 OR (invoice_date = ?3 AND (?4 IS NULL OR id < ?4)))"
        " ORDER BY invoice_date DESC, id DESC LIMIT 1",
        {customer_id, cancelled(), invoice_date, nullable(invoice_id)});
}

// Uses the same date-then-id order as previous_invoice, so the date and id of its answer give
// everything invoiced up to and including that invoice, whatever form each one has.
double ReceivableRepository::invoiced_through(long long customer_id, const std::string& date, long long id) {
    return number_of(db_.fetchone(
        "SELECT SUM(total_amount) FROM invoices WHERE customer_id = ?1 AND status IS NOT ?2"
        " AND (invoice_date < ?3 OR (invoice_date = ?3 AND id <= ?4))",
        {customer_id, cancelled(), date, id}));
}

// The start is exclusive and the end inclusive, so consecutive periods neither overlap nor leave a
// gap: after 03-31 through 04-30, then after 04-30. Payments count whether or not they are
// allocated to invoices.
double ReceivableRepository::received_between(long long customer_id, const std::optional<std::string>& after,
                                              const std::string& through) {
    return number_of(db_.fetchone(
        "SELECT SUM(amount + bank_fee) FROM payments WHERE customer_id = ?1 AND (?2 IS NULL OR payment_date > ?2)"
        " AND payment_date <= ?3",
        {customer_id, nullable(after), through}));
}

void ReceivableRepository::set_carried_forward(Tx& tx, long long invoice_id, std::optional<InvoiceForm> form,
                                               double previous, double received, double carried, double billed) {
    // The plain form keeps no figures, so that nothing of them prints.
    const bool carried_form = form == InvoiceForm::carried_forward;
    // Null and 0 differ here: a carried-forward invoice with nothing brought over stores 0, while
    // the plain form, or no form at all, stores null in all four columns. Changing an invoice away
    // from the carried-forward form therefore erases its earlier figures.
    const auto figure = [&](double v) { return carried_form ? Value(v) : Value(); };
    tx.execute(
        "UPDATE invoices SET invoice_form = ?, previous_billed_amount = ?, period_received_amount = ?,"
        " carried_over_amount = ?, current_billed_amount = ? WHERE id = ?",
        {form ? Value(text_value(*form)) : Value(), figure(previous), figure(received), figure(carried),
         figure(billed), invoice_id});
}

std::vector<Record> ReceivableRepository::unbilled_by_closing_day(int closing_day, const std::string& period_start,
                                                                  const std::string& period_end) {
    return db_.fetchall_dict(
        "SELECT c.id AS customer_id, c.customer_code AS customer_code, c.customer_name AS customer_name,"
        " COUNT(*) AS line_count, SUM(d.amount) AS subtotal"
        " FROM customers c JOIN orders o ON o.customer_id = c.id JOIN order_details d ON d.order_id = o.id"
        " WHERE c.closing_day = ?1 AND o.status IS NOT ?2 AND typeof(d.delivery_date) = 'text'"
        " AND d.delivery_date <> '' AND d.delivery_date >= ?3 AND d.delivery_date <= ?4"
        " AND NOT EXISTS (SELECT 1 FROM invoice_details x JOIN invoices i ON i.id = x.invoice_id"
        " WHERE x.order_detail_id = d.id AND i.status IS NOT ?5)"
        " AND NOT EXISTS (SELECT 1 FROM invoice_details x JOIN invoices i ON i.id = x.invoice_id"
        " WHERE x.order_id = d.order_id AND x.order_detail_id IS NULL AND i.status IS NOT ?5)"
        " GROUP BY c.id ORDER BY c.customer_code",
        {closing_day, text_value(OrderStatus::cancelled), period_start, period_end, cancelled()});
}

// The rows come in code order, not in the order of the ids given, and an id without a customer has
// no row, so match the answers by id.
std::vector<Record> ReceivableRepository::customers(const std::vector<long long>& ids) {
    return db_.fetchall_dict(
        "SELECT id, customer_code, customer_name, closing_day FROM customers"
        " WHERE id IN (SELECT value FROM json_each(?)) ORDER BY customer_code",
        {id_list(ids).dump()});
}

}  // namespace quorvel
