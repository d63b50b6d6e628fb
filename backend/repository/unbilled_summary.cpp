// The unbilled summary's table, index, triggers and fill.
#include "repository/unbilled_summary.h"

#include "repository/sql_text.h"

#include <array>
#include <string>
#include <string_view>

namespace quorvel::unbilled_summary {
namespace {

constexpr const char* TABLE =
    // total_amount carries no declared type, so the sum is stored exactly as
    // SQLite computed it.
    "CREATE TABLE IF NOT EXISTS unbilled_orders (order_id INTEGER PRIMARY KEY, delivery_date TEXT NOT NULL,"
    " total_amount NOT NULL)";
constexpr const char* INDEX = "CREATE INDEX IF NOT EXISTS idx_unbilled_orders_date ON unbilled_orders (delivery_date)";

// The rows of the orders in `orders` (a list of ids in SQL), recomputed from
// their lines: delivered lines of an order that is not cancelled, which no
// invoice line of a live invoice covers, by the line's id or by the whole
// order. Both coverage tests are lookups by an index of invoice_details.
// A trigger's body binds no parameters: the statuses are written into it.
std::string refresh(const std::string& orders) {
    const std::string order_cancelled = literal(OrderStatus::cancelled);
    const std::string invoice_cancelled = literal(InvoiceStatus::cancelled);
    return "DELETE FROM unbilled_orders WHERE order_id IN (" + orders +
           ");"
           " INSERT INTO unbilled_orders (order_id, delivery_date, total_amount)"
           " SELECT d.order_id, MIN(d.delivery_date), SUM(d.amount)"
           " FROM order_details d JOIN orders o ON o.id = d.order_id"
           " WHERE d.order_id IN (" +
           orders +
           ") AND o.status IS NOT " + order_cancelled +
           " AND typeof(d.delivery_date) = 'text' AND d.delivery_date <> ''"
           " AND NOT EXISTS (SELECT 1 FROM invoice_details x JOIN invoices i ON i.id = x.invoice_id"
           "   WHERE x.order_detail_id = d.id AND i.status IS NOT " + invoice_cancelled + ")"
           " AND NOT EXISTS (SELECT 1 FROM invoice_details x JOIN invoices i ON i.id = x.invoice_id"
           "   WHERE x.order_id = d.order_id AND x.order_detail_id IS NULL AND i.status IS NOT " +
           invoice_cancelled + ")"
           " GROUP BY d.order_id;";
}

// The orders an invoice line bears on: the one it names, and the order of
// the line it names, which need not be the same.
std::string orders_of_invoice_line(std::string_view row) {
    const std::string r(row);
    return "SELECT " + r + ".order_id UNION SELECT order_id FROM order_details WHERE id = " + r + ".order_detail_id";
}

std::string orders_of_invoice(std::string_view id) {
    const std::string i(id);
    return "SELECT order_id FROM invoice_details WHERE invoice_id = " + i +
           " UNION SELECT d.order_id FROM invoice_details x JOIN order_details d ON d.id = x.order_detail_id"
           " WHERE x.invoice_id = " +
           i;
}

struct Trigger {
    const char* name;
    const char* event;  // "AFTER ... ON table", with its WHEN clause if any
    std::string orders;
};

std::array<Trigger, 12> triggers() {
    return {{
        {"trg_unbilled_order_details_insert", "AFTER INSERT ON order_details", "SELECT NEW.order_id"},
        {"trg_unbilled_order_details_update",
         "AFTER UPDATE OF id, order_id, delivery_date, amount ON order_details"
         " WHEN OLD.id IS NOT NEW.id OR OLD.order_id IS NOT NEW.order_id"
         " OR OLD.delivery_date IS NOT NEW.delivery_date OR OLD.amount IS NOT NEW.amount",
         "SELECT OLD.order_id UNION SELECT NEW.order_id"},
        {"trg_unbilled_order_details_delete", "AFTER DELETE ON order_details", "SELECT OLD.order_id"},
        // An order row arriving after its lines, or changing its id, brings
        // lines into the join or out of it.
        {"trg_unbilled_orders_insert", "AFTER INSERT ON orders", "SELECT NEW.id"},
        {"trg_unbilled_orders_update",
         "AFTER UPDATE OF id, status ON orders WHEN OLD.id IS NOT NEW.id OR OLD.status IS NOT NEW.status",
         "SELECT OLD.id UNION SELECT NEW.id"},
        {"trg_unbilled_orders_delete", "AFTER DELETE ON orders", "SELECT OLD.id"},
        {"trg_unbilled_invoice_details_insert", "AFTER INSERT ON invoice_details", orders_of_invoice_line("NEW")},
        {"trg_unbilled_invoice_details_update",
         "AFTER UPDATE OF invoice_id, order_id, order_detail_id ON invoice_details"
         " WHEN OLD.invoice_id IS NOT NEW.invoice_id OR OLD.order_id IS NOT NEW.order_id"
         " OR OLD.order_detail_id IS NOT NEW.order_detail_id",
         orders_of_invoice_line("OLD") + " UNION " + orders_of_invoice_line("NEW")},
        {"trg_unbilled_invoice_details_delete", "AFTER DELETE ON invoice_details", orders_of_invoice_line("OLD")},
        // An invoice header arriving after its lines makes them count.
        {"trg_unbilled_invoices_insert", "AFTER INSERT ON invoices", orders_of_invoice("NEW.id")},
        {"trg_unbilled_invoices_update",
         "AFTER UPDATE OF id, status ON invoices WHEN OLD.id IS NOT NEW.id OR OLD.status IS NOT NEW.status",
         orders_of_invoice("OLD.id") + " UNION " + orders_of_invoice("NEW.id")},
        {"trg_unbilled_invoices_delete", "AFTER DELETE ON invoices", orders_of_invoice("OLD.id")},
    }};
}

}  // namespace

void install(Tx& db) {
    // Triggers first: none may fire while the rows are being refilled.
    remove(db);
    db.execute(TABLE);
    db.execute(INDEX);
    // Over the whole file the two covered sets are built once and probed in
    // memory, much faster than the triggers' lookup per line. NULLs are kept
    // out of both, or NOT IN would match nothing.
    db.execute(
        "INSERT INTO unbilled_orders (order_id, delivery_date, total_amount)"
        " SELECT d.order_id, MIN(d.delivery_date), SUM(d.amount)"
        " FROM order_details d JOIN orders o ON o.id = d.order_id"
        " WHERE o.status IS NOT ?1 AND typeof(d.delivery_date) = 'text' AND d.delivery_date <> ''"
        " AND d.id NOT IN (SELECT x.order_detail_id FROM invoice_details x JOIN invoices i ON i.id = x.invoice_id"
        "   WHERE x.order_detail_id IS NOT NULL AND i.status IS NOT ?2)"
        " AND d.order_id NOT IN (SELECT x.order_id FROM invoice_details x JOIN invoices i ON i.id = x.invoice_id"
        "   WHERE x.order_detail_id IS NULL AND x.order_id IS NOT NULL AND i.status IS NOT ?2)"
        " GROUP BY d.order_id",
        {text_value(OrderStatus::cancelled), text_value(InvoiceStatus::cancelled)});
    for (const auto& t : triggers())
        db.execute(std::string("CREATE TRIGGER ") + t.name + " " + t.event + " BEGIN " + refresh(t.orders) + " END");
}

void remove(Tx& db) {
    for (const auto& t : triggers()) db.execute(std::string("DROP TRIGGER IF EXISTS ") + t.name);
    db.execute("DROP TABLE IF EXISTS unbilled_orders");
}

}  // namespace quorvel::unbilled_summary
