// The unbilled summary's table, index, triggers and fill.
#include "repository/unbilled_summary.h"

#include "repository/sql_text.h"

#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>

namespace quorvel::unbilled_summary {
namespace {

constexpr const char* TABLE =
    // Beside each order's unbilled date and amount, the columns the list
    // shows of the order, so that the list reads this table alone. No
    // column but the key declares a type: each keeps the value exactly as
    // the order (or the sum) has it.
    "CREATE TABLE IF NOT EXISTS unbilled_orders (order_id INTEGER PRIMARY KEY, delivery_date TEXT NOT NULL,"
    " total_amount NOT NULL, order_number, branch_number, customer_name, instruction_number)";
// The list's order holding every column it shows, so that the list is read
// from this index alone, front to back.
constexpr const char* INDEX =
    "CREATE INDEX IF NOT EXISTS idx_unbilled_orders_list ON unbilled_orders (delivery_date, order_id,"
    " order_number, branch_number, customer_name, instruction_number, total_amount)";

constexpr const char* COLUMNS =
    "order_id, delivery_date, total_amount, order_number, branch_number, customer_name, instruction_number";

// The list's customer name of order `o`, given the master's name (null when
// the order names no customer there): the order's own snapshot when it has
// one.
std::string customer_name_of(std::string_view o, std::string_view master_name) {
    return fmt::format("CASE WHEN typeof({0}.customer_name_snapshot) = 'text' AND {0}.customer_name_snapshot <> ''"
                       " THEN {0}.customer_name_snapshot ELSE COALESCE({1}, '') END",
                       o, master_name);
}

// The columns the list shows of order `o`, beside `c`, its customer in the
// master (a LEFT JOIN).
std::string shown_columns() {
    return "o.order_number, o.branch_number, " + customer_name_of("o", "c.customer_name") +
           ", COALESCE(o.instruction_number, '')";
}

// The rows of the orders in `orders` (a list of ids in SQL), recomputed from
// their lines: delivered lines of an order that is not cancelled, which no
// invoice line of a live invoice covers, by the line's id or by the whole
// order. Both coverage tests are lookups by an index of invoice_details.
// A trigger's body binds no parameters: the statuses are written into it.
std::string refresh(const std::string& orders) {
    const std::string order_cancelled = literal(OrderStatus::cancelled);
    const std::string invoice_cancelled = literal(InvoiceStatus::cancelled);
    // The order's and its customer's columns are the same on every line of
    // the group, so any line's serve.
    return "DELETE FROM unbilled_orders WHERE order_id IN (" + orders +
           ");"
           " INSERT INTO unbilled_orders (" + std::string(COLUMNS) +
           ") SELECT d.order_id, MIN(d.delivery_date), SUM(d.amount), " + shown_columns() +
           " FROM order_details d JOIN orders o ON o.id = d.order_id LEFT JOIN customers c ON c.id = o.customer_id"
           " WHERE d.order_id IN (" +
           orders + ") AND o.status IS NOT " + order_cancelled +
           " AND typeof(d.delivery_date) = 'text' AND d.delivery_date <> ''"
           " AND NOT EXISTS (SELECT 1 FROM invoice_details x JOIN invoices i ON i.id = x.invoice_id"
           "   WHERE x.order_detail_id = d.id AND i.status IS NOT " + invoice_cancelled + ")"
           " AND NOT EXISTS (SELECT 1 FROM invoice_details x JOIN invoices i ON i.id = x.invoice_id"
           "   WHERE x.order_id = d.order_id AND x.order_detail_id IS NULL AND i.status IS NOT " +
           invoice_cancelled + ")"
           " GROUP BY d.order_id;";
}

// The shown columns of the summary's row of order `o` (a trigger's NEW
// row), set from the order row itself: a change of what the list shows of
// an order touches no line.
std::string reshow_order(std::string_view o) {
    return fmt::format(
        "UPDATE unbilled_orders SET order_number = {0}.order_number, branch_number = {0}.branch_number,"
        " customer_name = {1}, instruction_number = COALESCE({0}.instruction_number, '')"
        " WHERE order_id = {0}.id;",
        o, customer_name_of(o, fmt::format("(SELECT customer_name FROM customers WHERE id = {}.customer_id)", o)));
}

// The customer names of the summary's rows of the orders of the customers
// in `customers` (a list of ids in SQL), taken again from their orders.
std::string rename_customers(const std::string& customers) {
    return fmt::format(
        "UPDATE unbilled_orders SET customer_name = (SELECT {0} FROM orders o LEFT JOIN customers c"
        " ON c.id = o.customer_id WHERE o.id = unbilled_orders.order_id)"
        " WHERE order_id IN (SELECT id FROM orders WHERE customer_id IN ({1}));",
        customer_name_of("o", "c.customer_name"), customers);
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
    std::string body;
};

// The triggers that recompute the rows of the orders each write touches.
std::array<Trigger, 12> refreshing_triggers() {
    struct Recomputing {
        const char* name;
        const char* event;
        std::string orders;
    };
    const std::array<Recomputing, 12> all{{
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
    std::array<Trigger, 12> out;
    for (std::size_t i = 0; i < all.size(); ++i) out[i] = {all[i].name, all[i].event, refresh(all[i].orders)};
    return out;
}

// The triggers that keep the shown columns of the rows as the orders and
// customers change; neither changes which orders are unbilled.
std::array<Trigger, 4> showing_triggers() {
    return {{
        {"trg_unbilled_orders_shown",
         "AFTER UPDATE OF order_number, branch_number, instruction_number, customer_id, customer_name_snapshot"
         " ON orders WHEN OLD.order_number IS NOT NEW.order_number OR OLD.branch_number IS NOT NEW.branch_number"
         " OR OLD.instruction_number IS NOT NEW.instruction_number OR OLD.customer_id IS NOT NEW.customer_id"
         " OR OLD.customer_name_snapshot IS NOT NEW.customer_name_snapshot",
         reshow_order("NEW")},
        // A customer arriving after its orders, or going before them, is a
        // write only a program without the foreign keys makes.
        {"trg_unbilled_customers_insert", "AFTER INSERT ON customers", rename_customers("NEW.id")},
        {"trg_unbilled_customers_update",
         "AFTER UPDATE OF id, customer_name ON customers"
         " WHEN OLD.id IS NOT NEW.id OR OLD.customer_name IS NOT NEW.customer_name",
         rename_customers("OLD.id, NEW.id")},
        {"trg_unbilled_customers_delete", "AFTER DELETE ON customers", rename_customers("OLD.id")},
    }};
}

// Every change of the summary's rows counted, whoever makes it, so that a
// list kept in memory knows when to read them again.
constexpr const char* COUNT_CHANGE =
    "UPDATE change_counts SET changes = changes + 1 WHERE table_name = 'unbilled_orders';";

std::array<Trigger, 3> counting_triggers() {
    return {{
        {"trg_unbilled_counted_insert", "AFTER INSERT ON unbilled_orders", COUNT_CHANGE},
        {"trg_unbilled_counted_update", "AFTER UPDATE ON unbilled_orders", COUNT_CHANGE},
        {"trg_unbilled_counted_delete", "AFTER DELETE ON unbilled_orders", COUNT_CHANGE},
    }};
}

template <typename F>
void each_trigger(F&& f) {
    for (const auto& t : refreshing_triggers()) f(t);
    for (const auto& t : showing_triggers()) f(t);
    for (const auto& t : counting_triggers()) f(t);
}

void create(Tx& db, const Trigger& t) {
    db.execute(std::string("CREATE TRIGGER ") + t.name + " " + t.event + " BEGIN " + t.body + " END");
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
    // The sums first, then each order's columns once: joining the customers
    // to every line would cost more than the sums.
    db.execute(fmt::format(
                   "INSERT INTO unbilled_orders ({0}) SELECT s.order_id, s.delivery_date, s.total_amount, {1}"
                   " FROM (SELECT d.order_id AS order_id, MIN(d.delivery_date) AS delivery_date,"
                   " SUM(d.amount) AS total_amount FROM order_details d JOIN orders o ON o.id = d.order_id"
                   " WHERE o.status IS NOT ?1 AND typeof(d.delivery_date) = 'text' AND d.delivery_date <> ''"
                   " AND d.id NOT IN (SELECT x.order_detail_id FROM invoice_details x"
                   "   JOIN invoices i ON i.id = x.invoice_id"
                   "   WHERE x.order_detail_id IS NOT NULL AND i.status IS NOT ?2)"
                   " AND d.order_id NOT IN (SELECT x.order_id FROM invoice_details x"
                   "   JOIN invoices i ON i.id = x.invoice_id"
                   "   WHERE x.order_detail_id IS NULL AND x.order_id IS NOT NULL AND i.status IS NOT ?2)"
                   " GROUP BY d.order_id) s"
                   " JOIN orders o ON o.id = s.order_id LEFT JOIN customers c ON c.id = o.customer_id",
                   COLUMNS, shown_columns()),
               {text_value(OrderStatus::cancelled), text_value(InvoiceStatus::cancelled)});
    for (const auto& t : refreshing_triggers()) create(db, t);
    for (const auto& t : showing_triggers()) create(db, t);
    // The count lives beside the other counts of changes; an upgrade from
    // before them counts from the later step that makes the summary anew.
    if (db.fetchone("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'change_counts'")) {
        db.execute("INSERT OR IGNORE INTO change_counts (table_name, changes) VALUES ('unbilled_orders', 0)");
        db.execute(COUNT_CHANGE);  // the rows made above
        for (const auto& t : counting_triggers()) create(db, t);
    }
}

void remove(Tx& db) {
    each_trigger([&](const Trigger& t) { db.execute(std::string("DROP TRIGGER IF EXISTS ") + t.name); });
    db.execute("DROP TABLE IF EXISTS unbilled_orders");
}

}  // namespace quorvel::unbilled_summary
