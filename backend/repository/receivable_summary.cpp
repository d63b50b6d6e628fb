// The receivable summaries and the triggers that keep them.
#include "repository/receivable_summary.h"

#include "repository/sql_text.h"

#include <string>

namespace quorvel::receivable_summary {
namespace {

// {c}: the customer whose totals are summed again; {x}: the cancelled
// invoice status, whose invoices bill nothing.
const std::string RECOUNT_CUSTOMER =
    "INSERT OR REPLACE INTO customer_receivables (customer_id, invoiced, received) SELECT {c},"
    " (SELECT COALESCE(SUM(total_amount), 0) FROM invoices WHERE customer_id = {c} AND status IS NOT {x}),"
    " (SELECT COALESCE(SUM(amount + bank_fee), 0) FROM payments WHERE customer_id = {c}) WHERE {c} IS NOT NULL;";

// {i}: the invoice whose openness is judged again.
const std::string REJUDGE_INVOICE =
    "DELETE FROM open_invoices WHERE invoice_id = {i};"
    " INSERT INTO open_invoices (invoice_id, customer_id, paid) SELECT id, customer_id, paid FROM"
    " (SELECT id, customer_id, total_amount, (SELECT COALESCE(SUM(amount), 0) FROM payment_allocations"
    " WHERE invoice_id = {i}) AS paid FROM invoices WHERE id = {i} AND status IS NOT {x})"
    " WHERE total_amount > paid;";

// Replaces each occurrence of `marker` in its own copy of the text, so the shared statement stays
// a template for the next call. With "{c}" and "NEW.customer_id", all the places in
// RECOUNT_CUSTOMER that name the customer read the row that fired the trigger.
std::string with(std::string sql, const std::string& marker, const std::string& value) {
    // The search resumes behind the inserted text, so a value that held the marker itself would
    // not be replaced again without end.
    for (auto at = sql.find(marker); at != std::string::npos; at = sql.find(marker, at + value.size()))
        sql.replace(at, marker.size(), value);
    return sql;
}

// `who` is an SQL expression such as OLD.customer_id and is inserted as it stands, not as a quoted
// value. The status has to be written into the text as a literal because a trigger body cannot
// hold bound parameters. A null customer yields no row, through the statement's last condition.
std::string customer(const std::string& who) {
    return with(with(RECOUNT_CUSTOMER, "{c}", who), "{x}", literal(InvoiceStatus::cancelled));
}
// The row is deleted first and comes back only if the invoice exists, is not cancelled and still
// has something owing. For a total of 1000, allocations of 400 give a row with paid 400; a further
// 600 make paid 1000, the test 1000 > 1000 fails and no row is left.
std::string invoice(const std::string& which) {
    return with(with(REJUDGE_INVOICE, "{i}", which), "{x}", literal(InvoiceStatus::cancelled));
}

// One trigger in parts, which install() joins into a CREATE TRIGGER statement. The body is an
// owned string because it is assembled at run time, and it must end with a semicolon, since only
// END is put behind it.
struct Trigger {
    const char* name;
    const char* event;
    std::string body;
};

}  // namespace

// invoices, payments, payment_allocations and customers must exist before this runs: SQLite
// refuses a trigger on a missing table, and the fill reads all four.
void install(Tx& db) {
    // Columns without a declared type keep the sums' own types.
    db.execute("CREATE TABLE IF NOT EXISTS customer_receivables (customer_id INTEGER PRIMARY KEY,"
               " invoiced NOT NULL DEFAULT 0, received NOT NULL DEFAULT 0)");
    // An open invoice keeps what its allocations sum to.
    db.execute("CREATE TABLE IF NOT EXISTS open_invoices (invoice_id INTEGER PRIMARY KEY, customer_id INTEGER NOT NULL,"
               " paid NOT NULL DEFAULT 0)");
    // Lets one customer's open invoices be found without reading those of the others; the primary
    // key serves only lookups by invoice.
    db.execute("CREATE INDEX IF NOT EXISTS idx_open_invoices_customer ON open_invoices (customer_id)");
    // An update recomputes both the old and the new owner, because a moved row changes two totals:
    // an invoice moved from customer 1 to customer 2 must leave the first sum and enter the
    // second. The UPDATE OF lists name the columns the sums and the openness test read, so a
    // column added to those statements belongs in the lists too. Payments do not touch
    // open_invoices, as openness depends on allocations alone.
    const Trigger triggers[] = {
        {"receivables_invoice_insert", "AFTER INSERT ON invoices", customer("NEW.customer_id") + invoice("NEW.id")},
        {"receivables_invoice_update", "AFTER UPDATE OF id, customer_id, total_amount, status ON invoices",
         customer("OLD.customer_id") + customer("NEW.customer_id") + invoice("OLD.id") + invoice("NEW.id")},
        {"receivables_invoice_delete", "AFTER DELETE ON invoices",
         customer("OLD.customer_id") + "DELETE FROM open_invoices WHERE invoice_id = OLD.id;"},
        {"receivables_payment_insert", "AFTER INSERT ON payments", customer("NEW.customer_id")},
        {"receivables_payment_update", "AFTER UPDATE OF customer_id, amount, bank_fee ON payments",
         customer("OLD.customer_id") + customer("NEW.customer_id")},
        {"receivables_payment_delete", "AFTER DELETE ON payments", customer("OLD.customer_id")},
        {"receivables_allocation_insert", "AFTER INSERT ON payment_allocations", invoice("NEW.invoice_id")},
        {"receivables_allocation_update", "AFTER UPDATE OF invoice_id, amount ON payment_allocations",
         invoice("OLD.invoice_id") + invoice("NEW.invoice_id")},
        {"receivables_allocation_delete", "AFTER DELETE ON payment_allocations", invoice("OLD.invoice_id")},
    };
    for (const auto& t : triggers) {
        // Dropping first replaces the body a file already has; creating with IF NOT EXISTS would
        // keep the old one.
        db.execute(std::string("DROP TRIGGER IF EXISTS ") + t.name);
        db.execute(std::string("CREATE TRIGGER ") + t.name + " " + t.event + " BEGIN " + t.body + " END");
    }
    // Emptied before the refill, so that no row stays behind for a customer that is gone and the
    // plain INSERT meets no existing key.
    db.execute("DELETE FROM customer_receivables");
    // The same sums as RECOUNT_CUSTOMER, for all customers at once, so the two must change
    // together. A customer without invoices or payments gets 0 and 0. A payment of 9560 with a
    // bank fee of 440 counts as 10000 received. IS NOT also lets through an invoice whose status
    // is null, which a plain <> would drop.
    db.execute("INSERT INTO customer_receivables (customer_id, invoiced, received) SELECT c.id,"
               " (SELECT COALESCE(SUM(total_amount), 0) FROM invoices WHERE customer_id = c.id AND status IS NOT ?),"
               " (SELECT COALESCE(SUM(amount + bank_fee), 0) FROM payments WHERE customer_id = c.id) FROM customers c",
               {text_value(InvoiceStatus::cancelled)});
    db.execute("DELETE FROM open_invoices");
    // The same test as REJUDGE_INVOICE over all invoices; if one changed alone, a row would depend
    // on whether the fill or a trigger wrote it last.
    db.execute("INSERT INTO open_invoices (invoice_id, customer_id, paid) SELECT id, customer_id, paid FROM"
               " (SELECT i.id, i.customer_id, i.total_amount, (SELECT COALESCE(SUM(a.amount), 0)"
               " FROM payment_allocations a WHERE a.invoice_id = i.id) AS paid FROM invoices i WHERE i.status IS NOT ?)"
               " WHERE total_amount > paid",
               {text_value(InvoiceStatus::cancelled)});
}

}  // namespace quorvel::receivable_summary
