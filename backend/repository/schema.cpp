// Table and index definitions of the database file, created when missing.
#include "repository/schema.h"

#include "repository/sql_text.h"
#include "utils/log.h"

#include <sqlite3.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace quorvel::schema {
namespace {

// One table or index as data: the SQL that makes it and the name it is looked up by. Both are
// views of string literals, which last as long as the program, so the arrays can be compile-time
// constants and nothing has to be freed.
struct Definition {
    // Must equal the name inside `sql`. Nothing compares the two, and a lookup by name runs
    // whatever statement stands beside it.
    std::string_view name;
    // A complete statement with IF NOT EXISTS, so running it on a file that has the object changes
    // nothing. For a table it may hold a status marker and must pass through written() first;
    // SQLite could not parse the braces.
    std::string_view sql;
};

// In creation order: a table is created after every table it references.
// Declared types are written as the catalogue is to keep them; the
// application reads them back (affinity decides how values are stored).
// A {..._status} marker stands for the status a new row gets (written()).
constexpr std::array<Definition, 23> TABLES{{
    {"manufacturers", R"(CREATE TABLE IF NOT EXISTS manufacturers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    manufacturer_code INTEGER UNIQUE NOT NULL,
    manufacturer_name TEXT NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
))"},
    {"suppliers", R"(CREATE TABLE IF NOT EXISTS suppliers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    supplier_code INTEGER UNIQUE NOT NULL,
    supplier_name TEXT NOT NULL,
    postal_code TEXT DEFAULT '',
    address TEXT,
    phone TEXT,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
))"},
    {"customers", R"(CREATE TABLE IF NOT EXISTS customers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    customer_code INTEGER UNIQUE NOT NULL,
    customer_name TEXT NOT NULL,
    postal_code TEXT DEFAULT '',
    address TEXT,
    phone TEXT,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    closing_day INTEGER,
    payment_month_offset INTEGER,
    payment_day INTEGER,
    invoice_form TEXT
))"},
    {"products", R"(CREATE TABLE IF NOT EXISTS products (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    product_code TEXT UNIQUE NOT NULL,
    manufacturer_id INTEGER,
    product_category TEXT,
    product_name TEXT NOT NULL,
    unit_price REAL NOT NULL,
    purchase_price REAL DEFAULT 0,
    default_supplier_id INTEGER,
    order_lot INTEGER DEFAULT 1,
    lead_time INTEGER DEFAULT 0,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (manufacturer_id) REFERENCES manufacturers (id),
    FOREIGN KEY (default_supplier_id) REFERENCES suppliers (id)
))"},
    {"product_suppliers", R"(CREATE TABLE IF NOT EXISTS product_suppliers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    product_id INTEGER,
    supplier_id INTEGER,
    purchase_price REAL NOT NULL,
    unit_price REAL NOT NULL DEFAULT 0,
    lead_time INTEGER DEFAULT 0,
    order_lot INTEGER DEFAULT 1,
    is_default BOOLEAN DEFAULT 0,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (product_id) REFERENCES products (id),
    FOREIGN KEY (supplier_id) REFERENCES suppliers (id),
    UNIQUE (product_id, supplier_id)
))"},
    {"orders", R"(CREATE TABLE IF NOT EXISTS orders (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    order_number TEXT NOT NULL,
    branch_number INTEGER DEFAULT 0,
    instruction_number TEXT,
    customer_id INTEGER,
    order_date TEXT NOT NULL,
    order_delivery_date TEXT,
    purchase_delivery_date TEXT,
    sales_destination TEXT,
    delivery_destination TEXT,
    status TEXT DEFAULT {order_status},
    total_amount REAL DEFAULT 0,
    shipping_date TEXT,
    delivery_date TEXT,
    customer_name_snapshot TEXT DEFAULT '',
    customer_code_snapshot TEXT DEFAULT '',
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    remarks TEXT,
    quotation_id INTEGER,
    FOREIGN KEY (customer_id) REFERENCES customers (id),
    UNIQUE (order_number, branch_number)
))"},
    {"order_details", R"(CREATE TABLE IF NOT EXISTS order_details (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    order_id INTEGER,
    product_id INTEGER,
    supplier_id INTEGER,
    quantity INTEGER NOT NULL,
    order_quantity INTEGER,
    unit_price REAL NOT NULL,
    purchase_price REAL NOT NULL DEFAULT 0,
    amount REAL NOT NULL,
    purchase_amount REAL NOT NULL DEFAULT 0,
    product_code_snapshot TEXT DEFAULT '',
    product_name_snapshot TEXT DEFAULT '',
    manufacturer_name_snapshot TEXT DEFAULT '',
    supplier_name_snapshot TEXT DEFAULT '',
    supplier_reply_date TEXT,
    arrival_date TEXT,
    remarks TEXT,
    delivery_date TEXT,
    unit TEXT,
    FOREIGN KEY (order_id) REFERENCES orders (id),
    FOREIGN KEY (product_id) REFERENCES products (id),
    FOREIGN KEY (supplier_id) REFERENCES suppliers (id)
))"},
    {"quotations", R"(CREATE TABLE IF NOT EXISTS quotations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    quotation_number TEXT UNIQUE NOT NULL,
    customer_id INTEGER NOT NULL,
    quotation_date TEXT NOT NULL,
    valid_until TEXT,
    subject TEXT,
    subtotal REAL DEFAULT 0,
    tax_rate REAL DEFAULT 10,
    tax_amount REAL DEFAULT 0,
    total_amount REAL DEFAULT 0,
    status TEXT DEFAULT {quotation_status},
    remarks TEXT,
    contact_person TEXT DEFAULT '',
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (customer_id) REFERENCES customers (id)
))"},
    {"quotation_details", R"(CREATE TABLE IF NOT EXISTS quotation_details (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    quotation_id INTEGER NOT NULL,
    display_order INTEGER DEFAULT 0,
    product_id INTEGER,
    manufacturer_id INTEGER,
    product_code TEXT,
    product_name TEXT NOT NULL,
    quantity REAL NOT NULL DEFAULT 1,
    unit TEXT DEFAULT '個',
    unit_price REAL NOT NULL DEFAULT 0,
    amount REAL NOT NULL DEFAULT 0,
    remarks TEXT,
    FOREIGN KEY (quotation_id) REFERENCES quotations (id) ON DELETE CASCADE,
    FOREIGN KEY (product_id) REFERENCES products (id),
    FOREIGN KEY (manufacturer_id) REFERENCES manufacturers (id)
))"},
    {"invoices", R"(CREATE TABLE IF NOT EXISTS invoices (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    invoice_number TEXT UNIQUE NOT NULL,
    customer_id INTEGER NOT NULL,
    invoice_date TEXT NOT NULL,
    contact_person TEXT DEFAULT '',
    billing_period_start TEXT,
    billing_period_end TEXT,
    payment_due_date TEXT,
    subtotal REAL DEFAULT 0,
    tax_rate REAL DEFAULT 10,
    tax_amount REAL DEFAULT 0,
    total_amount REAL DEFAULT 0,
    status TEXT DEFAULT {invoice_status},
    remarks TEXT,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    invoice_form TEXT,
    previous_billed_amount REAL,
    period_received_amount REAL,
    carried_over_amount REAL,
    current_billed_amount REAL,
    FOREIGN KEY (customer_id) REFERENCES customers (id)
))"},
    // order_detail_id carries no declared reference: a billed line may
    // outlive the order line it was made from.
    {"invoice_details", R"(CREATE TABLE IF NOT EXISTS invoice_details (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    invoice_id INTEGER NOT NULL,
    display_order INTEGER DEFAULT 0,
    order_id INTEGER,
    order_detail_id INTEGER,
    order_number TEXT,
    order_date TEXT,
    delivery_date TEXT,
    instruction_number TEXT,
    product_code TEXT,
    product_name TEXT NOT NULL,
    quantity REAL NOT NULL DEFAULT 1,
    unit TEXT DEFAULT '個',
    unit_price REAL NOT NULL DEFAULT 0,
    amount REAL NOT NULL DEFAULT 0,
    remarks TEXT,
    FOREIGN KEY (invoice_id) REFERENCES invoices (id) ON DELETE CASCADE,
    FOREIGN KEY (order_id) REFERENCES orders (id)
))"},
    {"delivery_destinations", R"(CREATE TABLE IF NOT EXISTS delivery_destinations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    delivery_code INTEGER UNIQUE NOT NULL,
    delivery_name TEXT NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
))"},
    {"sales_destinations", R"(CREATE TABLE IF NOT EXISTS sales_destinations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    sales_code INTEGER UNIQUE NOT NULL,
    sales_name TEXT NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
))"},
    // One row only: the check keeps every writer on id 1.
    {"company_settings", R"(CREATE TABLE IF NOT EXISTS company_settings (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    company_name TEXT NOT NULL DEFAULT '',
    postal_code TEXT DEFAULT '',
    address TEXT DEFAULT '',
    phone TEXT DEFAULT '',
    fax TEXT DEFAULT '',
    person_in_charge TEXT DEFAULT '',
    invoice_registration_number TEXT DEFAULT '',
    bank_info TEXT DEFAULT '',
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
))"},
    {"general_expenses", R"(CREATE TABLE IF NOT EXISTS general_expenses (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    order_id INTEGER NOT NULL,
    expense_type TEXT NOT NULL,
    expense_name TEXT NOT NULL,
    amount REAL NOT NULL DEFAULT 0,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    remarks TEXT,
    FOREIGN KEY (order_id) REFERENCES orders (id)
))"},
    {"inventory", R"(CREATE TABLE IF NOT EXISTS inventory (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    product_id INTEGER UNIQUE NOT NULL,
    quantity INTEGER NOT NULL DEFAULT 0,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (product_id) REFERENCES products (id)
))"},
    {"inventory_history", R"(CREATE TABLE IF NOT EXISTS inventory_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    product_id INTEGER NOT NULL,
    change_type TEXT NOT NULL,
    quantity_change INTEGER NOT NULL,
    order_number TEXT,
    note TEXT,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (product_id) REFERENCES products (id)
))"},
    {"users", R"(CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    username TEXT UNIQUE NOT NULL,
    display_name TEXT NOT NULL,
    pin_hash TEXT NOT NULL DEFAULT '',
    role TEXT NOT NULL DEFAULT 'user',
    is_active BOOLEAN NOT NULL DEFAULT 1,
    must_change_pin BOOLEAN NOT NULL DEFAULT 0,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
))"},
    // The audit trail references nothing, so that entries outlive what they describe.
    {"operation_logs", R"(CREATE TABLE IF NOT EXISTS operation_logs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    operated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    user_name TEXT DEFAULT '',
    action TEXT NOT NULL,
    target_type TEXT NOT NULL,
    target_id TEXT,
    summary TEXT NOT NULL,
    detail TEXT,
    ip_address TEXT DEFAULT ''
))"},
    {"customer_prices", R"(CREATE TABLE IF NOT EXISTS customer_prices (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    customer_id INTEGER NOT NULL,
    product_id INTEGER NOT NULL,
    unit_price REAL NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (customer_id) REFERENCES customers (id),
    FOREIGN KEY (product_id) REFERENCES products (id),
    UNIQUE (customer_id, product_id)
))"},
    // An allocation names its invoice without a declared reference, so that a
    // program that knows nothing of payments can still delete an invoice;
    // the file's triggers take the allocation away with it.
    {"payments", R"(CREATE TABLE IF NOT EXISTS payments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    customer_id INTEGER NOT NULL,
    payment_date TEXT NOT NULL,
    amount REAL NOT NULL DEFAULT 0,
    bank_fee REAL NOT NULL DEFAULT 0,
    method TEXT NOT NULL,
    memo TEXT DEFAULT '',
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (customer_id) REFERENCES customers (id)
))"},
    {"payment_allocations", R"(CREATE TABLE IF NOT EXISTS payment_allocations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    payment_id INTEGER NOT NULL,
    invoice_id INTEGER NOT NULL,
    amount REAL NOT NULL,
    FOREIGN KEY (payment_id) REFERENCES payments (id) ON DELETE CASCADE
))"},
    {"schema_version", R"(CREATE TABLE IF NOT EXISTS schema_version (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    version INTEGER NOT NULL DEFAULT 1,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
))"},
}};

// Plain indexes only; the unique constraints above bring their own.
constexpr std::array<Definition, 48> INDEXES{{
    {"idx_products_code", "CREATE INDEX IF NOT EXISTS idx_products_code ON products (product_code)"},
    {"idx_products_name", "CREATE INDEX IF NOT EXISTS idx_products_name ON products (product_name)"},
    {"idx_products_manufacturer",
     "CREATE INDEX IF NOT EXISTS idx_products_manufacturer ON products (manufacturer_id)"},
    {"idx_orders_date", "CREATE INDEX IF NOT EXISTS idx_orders_date ON orders (order_date)"},
    {"idx_orders_customer", "CREATE INDEX IF NOT EXISTS idx_orders_customer ON orders (customer_id)"},
    {"idx_orders_quotation", "CREATE INDEX IF NOT EXISTS idx_orders_quotation ON orders (quotation_id)"},
    {"idx_orders_number",
     "CREATE INDEX IF NOT EXISTS idx_orders_number ON orders (order_number, branch_number)"},
    {"idx_orders_status", "CREATE INDEX IF NOT EXISTS idx_orders_status ON orders (status)"},
    {"idx_order_details_order",
     "CREATE INDEX IF NOT EXISTS idx_order_details_order ON order_details (order_id)"},
    {"idx_order_details_product",
     "CREATE INDEX IF NOT EXISTS idx_order_details_product ON order_details (product_id)"},
    {"idx_order_details_supplier",
     "CREATE INDEX IF NOT EXISTS idx_order_details_supplier ON order_details (supplier_id)"},
    // Sales count by the month of each line's delivery; the summaries and the
    // dashboard read a period's lines through it instead of every line. It
    // carries the figures they add up, so that a year's lines are read from
    // the index alone, in order of day and order.
    {"idx_order_details_delivery",
     "CREATE INDEX IF NOT EXISTS idx_order_details_delivery ON order_details (delivery_date, order_id, amount,"
     " purchase_amount, quantity, purchase_price)"},
    {"idx_customers_code", "CREATE INDEX IF NOT EXISTS idx_customers_code ON customers (customer_code)"},
    {"idx_customers_name", "CREATE INDEX IF NOT EXISTS idx_customers_name ON customers (customer_name)"},
    {"idx_suppliers_code", "CREATE INDEX IF NOT EXISTS idx_suppliers_code ON suppliers (supplier_code)"},
    {"idx_suppliers_name", "CREATE INDEX IF NOT EXISTS idx_suppliers_name ON suppliers (supplier_name)"},
    {"idx_manufacturers_code",
     "CREATE INDEX IF NOT EXISTS idx_manufacturers_code ON manufacturers (manufacturer_code)"},
    {"idx_manufacturers_name",
     "CREATE INDEX IF NOT EXISTS idx_manufacturers_name ON manufacturers (manufacturer_name)"},
    {"idx_product_suppliers_product",
     "CREATE INDEX IF NOT EXISTS idx_product_suppliers_product ON product_suppliers (product_id)"},
    {"idx_product_suppliers_supplier",
     "CREATE INDEX IF NOT EXISTS idx_product_suppliers_supplier ON product_suppliers (supplier_id)"},
    {"idx_general_expenses_order",
     "CREATE INDEX IF NOT EXISTS idx_general_expenses_order ON general_expenses (order_id)"},
    {"idx_inventory_product", "CREATE INDEX IF NOT EXISTS idx_inventory_product ON inventory (product_id)"},
    // Stock below 0 is what the dashboard warns of and the list counts: the
    // rows are found, in order of quantity, with their products' ids, from
    // the index alone.
    {"idx_inventory_quantity",
     "CREATE INDEX IF NOT EXISTS idx_inventory_quantity ON inventory (quantity, product_id)"},
    {"idx_inventory_history_product",
     "CREATE INDEX IF NOT EXISTS idx_inventory_history_product ON inventory_history (product_id)"},
    {"idx_customer_prices_customer",
     "CREATE INDEX IF NOT EXISTS idx_customer_prices_customer ON customer_prices (customer_id)"},
    {"idx_customer_prices_product",
     "CREATE INDEX IF NOT EXISTS idx_customer_prices_product ON customer_prices (product_id)"},
    {"idx_operation_logs_at", "CREATE INDEX IF NOT EXISTS idx_operation_logs_at ON operation_logs (operated_at)"},
    {"idx_operation_logs_action",
     "CREATE INDEX IF NOT EXISTS idx_operation_logs_action ON operation_logs (action)"},
    {"idx_operation_logs_target",
     "CREATE INDEX IF NOT EXISTS idx_operation_logs_target ON operation_logs (target_type)"},
    {"idx_quotations_number",
     "CREATE INDEX IF NOT EXISTS idx_quotations_number ON quotations (quotation_number)"},
    {"idx_quotations_customer", "CREATE INDEX IF NOT EXISTS idx_quotations_customer ON quotations (customer_id)"},
    {"idx_quotations_date", "CREATE INDEX IF NOT EXISTS idx_quotations_date ON quotations (quotation_date)"},
    {"idx_quotations_status", "CREATE INDEX IF NOT EXISTS idx_quotations_status ON quotations (status)"},
    {"idx_quotation_details_qid",
     "CREATE INDEX IF NOT EXISTS idx_quotation_details_qid ON quotation_details (quotation_id)"},
    {"idx_quotation_details_product",
     "CREATE INDEX IF NOT EXISTS idx_quotation_details_product ON quotation_details (product_id)"},
    {"idx_invoices_number", "CREATE INDEX IF NOT EXISTS idx_invoices_number ON invoices (invoice_number)"},
    {"idx_invoices_customer", "CREATE INDEX IF NOT EXISTS idx_invoices_customer ON invoices (customer_id)"},
    {"idx_invoices_date", "CREATE INDEX IF NOT EXISTS idx_invoices_date ON invoices (invoice_date)"},
    {"idx_invoices_status", "CREATE INDEX IF NOT EXISTS idx_invoices_status ON invoices (status)"},
    {"idx_invoices_period",
     "CREATE INDEX IF NOT EXISTS idx_invoices_period ON invoices (billing_period_start, billing_period_end)"},
    {"idx_invoice_details_iid",
     "CREATE INDEX IF NOT EXISTS idx_invoice_details_iid ON invoice_details (invoice_id)"},
    {"idx_invoice_details_order",
     "CREATE INDEX IF NOT EXISTS idx_invoice_details_order ON invoice_details (order_id)"},
    // Coverage of an order line by the invoice lines naming its id is looked
    // up per line by the billing reads; without it each lookup is a scan.
    {"idx_invoice_details_order_detail",
     "CREATE INDEX IF NOT EXISTS idx_invoice_details_order_detail ON invoice_details (order_detail_id)"},
    // A customer's invoices and payments by date: the ledger, the balances
    // and the carried-forward figures read them so. The allocations of an
    // invoice carry their amounts, so what it has been paid is read from the
    // index alone.
    {"idx_invoices_customer_date",
     "CREATE INDEX IF NOT EXISTS idx_invoices_customer_date ON invoices (customer_id, invoice_date)"},
    {"idx_payments_customer_date",
     "CREATE INDEX IF NOT EXISTS idx_payments_customer_date ON payments (customer_id, payment_date, amount, bank_fee)"},
    {"idx_payments_date",
     "CREATE INDEX IF NOT EXISTS idx_payments_date ON payments (payment_date, customer_id, amount, bank_fee)"},
    {"idx_payment_allocations_payment",
     "CREATE INDEX IF NOT EXISTS idx_payment_allocations_payment ON payment_allocations (payment_id)"},
    {"idx_payment_allocations_invoice",
     "CREATE INDEX IF NOT EXISTS idx_payment_allocations_invoice ON payment_allocations (invoice_id, amount)"},
}};

// Works for both arrays, whose sizes make them different types, which is why the first parameter
// is generic. The match is exact, so "Orders" does not find "orders". The result points into the
// array passed in and stays valid as long as that does; the callers here pass arrays that live for
// the whole program.
const Definition* find(const auto& definitions, std::string_view name) {
    // A plain scan is enough for a few dozen entries. Should a name appear twice, the first entry
    // is the one found.
    for (const auto& d : definitions)
        if (d.name == name) return &d;
    // Null stands for an unknown name, and the callers must test for it before they use the
    // result; both turn it into an exception.
    return nullptr;
}

// A table's statement with the status a new row gets written in: a column's
// default is stored SQL text, where no parameter can stand.
std::string written(std::string_view sql) {
    // Taking the texts from the status enumerations keeps a column's default the same as the value
    // the application writes and compares. The markers stand bare in the table text, without
    // quotes around them, so literal() has to supply a complete SQL literal. The default becomes
    // part of the table when it is created: a changed status text here does not reach a file that
    // already has the table.
    const std::pair<std::string_view, std::string> defaults[] = {
        {"{order_status}", literal(OrderStatus::received)},
        {"{quotation_status}", literal(QuotationStatus::drafted)},
        {"{invoice_status}", literal(InvoiceStatus::unissued)},
    };
    // The definitions are constant views, so the replacement is made in a copy.
    std::string out(sql);
    // One replacement per marker suffices, because each marker stands once, in one table: orders,
    // quotations or invoices. In orders, the line "status TEXT DEFAULT {order_status}" gets the
    // literal of the received status. A second marker of the same kind in one statement would be
    // left in place. The other tables hold no marker and come out unchanged.
    for (const auto& [marker, text] : defaults)
        if (auto at = out.find(marker); at != std::string::npos) out.replace(at, marker.size(), text);
    return out;
}

// Runs one index statement straight on the connection: a skipped index is an
// expected event on an older file (a column a later step adds), not a
// statement failure worth the database layer's error lines.
std::optional<std::string> try_create_index(Tx& db, const Definition& index) {
    // Receives the message of a failed statement; it goes to the caller only on the failing path.
    std::string error;
    // The sense is the reverse of a usual optional result: nothing means that the statement
    // succeeded, and a value is the reason it did not. An index that exists already counts as
    // success through IF NOT EXISTS. The statement goes out as it stands, without written(), since
    // index definitions hold no markers.
    if (db.execute_quiet(index.sql, error) == SQLITE_OK) return std::nullopt;
    return error;
}

}  // namespace

// Goes through the array from front to back, so the order of the entries is the order of creation,
// and a new table belongs behind the ones it references. A table the file already has is left
// exactly as it is: a column added to a definition above reaches new files only, and an existing
// file needs a separate step to gain it. The work belongs to the caller's unit.
void create_all_tables(Tx& db) {
    // The marker replacement is applied to each table alike; for a table without a marker it only
    // copies the text.
    for (const auto& table : TABLES) db.execute(written(table.sql));
}

// Run this after create_all_tables, because an index on a missing table would only be skipped. It
// can be repeated at will: indexes that exist are left alone, and one skipped earlier is made once
// its column is there. For example, idx_orders_quotation needs orders.quotation_id; on a file
// whose orders table lacks that column it is passed over while the other orders indexes are still
// made.
void create_all_indexes(Tx& db) {
    for (const auto& index : INDEXES) {
        // A value here means that the index was not made. The loop goes on, so one missing column
        // costs only the indexes that name it. SQLite finds an unknown column while preparing the
        // statement, which leaves the surrounding transaction open and its earlier work intact.
        if (auto error = try_create_index(db, index))
            log::debug("インデックス作成スキップ ({}): {}", index.name, *error);
    }
}

// Creates a single table from the same definition the full creation uses, so that a file gaining
// it later gets the same columns, constraints and defaults as a new one. It brings neither the
// table's plain indexes nor the tables it references: for payment_allocations, the caller also
// asks for payments and for the two allocation indexes. An existing table is kept as it is, even
// if its columns differ from the definition.
void create_table(Tx& db, std::string_view table_name) {
    const Definition* table = find(TABLES, table_name);
    // The name is one from TABLES, so an unknown one is a mistake in the calling code. It is
    // reported before any SQL has run, and the file is unchanged at that point. The view is turned
    // into a string because the message is built by string concatenation.
    if (!table) throw std::invalid_argument("unknown table: " + std::string(table_name));
    // The markers must be replaced here as well; the raw text of orders, quotations or invoices is
    // not valid SQL.
    db.execute(written(table->sql));
}

// Creates one index by name, for a caller that has just made its table or added its column. Unlike
// create_all_indexes it does not treat a failure as a skip: the index was asked for by name, so
// its table and columns are expected to be there already. Calling it for an index that exists does
// nothing.
void create_index(Tx& db, std::string_view index_name) {
    const Definition* index = find(INDEXES, index_name);
    // Checked before the pointer is used. Table names are not found here, since only INDEXES is
    // searched: "payments" is unknown while "idx_payments_date" is found.
    if (!index) throw std::invalid_argument("unknown index: " + std::string(index_name));
    // Goes through the ordinary execute, not execute_quiet, so a failure takes the database
    // layer's usual path and does not end as a debug line.
    db.execute(index->sql);
}

}  // namespace quorvel::schema
