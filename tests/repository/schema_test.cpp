// The schema on a real SQLite file: the catalogue it creates and the
// constraints other modules rely on.
#include "repository/schema.h"
#include "support/db_write.h"

#include "support/temp_dir.h"
#include "utils/log.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace quorvel::testing {
namespace {

class SchemaTest : public ::testing::Test {
protected:
    SchemaTest() : db((dir.path() / "quorvel.db").string()) {}

    void create() {
        create_schema(db);
    }

    // Names that start with sqlite_ are SQLite's own, such as the automatic indexes behind UNIQUE
    // columns and the sqlite_sequence table. They are left out so that the result can be compared
    // with the names the schema gives. A set makes the order of creation irrelevant.
    std::set<std::string> names(const std::string& type) {
        std::set<std::string> out;
        for (const auto& r : db.fetchall("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%'",
                                         {type}))
            out.insert(r[0].get<std::string>());
        return out;
    }

    // "OK" or the failure's message, so that a table of cases reads in one line.
    std::string run(const std::string& sql) {
        try {
            exec(db, sql);
            return "OK";
        } catch (const DatabaseError& e) {
            // In SQLite a foreign key failure is itself a kind of constraint failure, so the
            // narrower question comes first; the other way round it could be reported as
            // CONSTRAINT. Anything else returns the full message, which matches no expected word
            // and so shows up in the failed comparison.
            return e.is_foreign_key_violation() ? "FOREIGN KEY" : e.is_constraint_violation() ? "CONSTRAINT" : e.what();
        }
    }

    // Must stay declared before db: members are built in this order, and the constructor takes the
    // database path from dir. Destruction runs the other way, so the database object goes before
    // its directory.
    TempDir dir;
    DatabaseManager db;
};

// Index name, then its table, then its columns in index order. The order counts: idx_orders_number
// is order_number before branch_number, and the same two columns swapped would fail the
// comparison.
const std::map<std::string, std::vector<std::string>> EXPECTED_INDEXES = {
    {"idx_products_code", {"products", "product_code"}},
    {"idx_products_name", {"products", "product_name"}},
    {"idx_products_manufacturer", {"products", "manufacturer_id"}},
    {"idx_orders_date", {"orders", "order_date"}},
    {"idx_orders_customer", {"orders", "customer_id"}},
    {"idx_orders_quotation", {"orders", "quotation_id"}},
    {"idx_orders_number", {"orders", "order_number", "branch_number"}},
    {"idx_orders_status", {"orders", "status"}},
    {"idx_order_details_order", {"order_details", "order_id"}},
    {"idx_order_details_product", {"order_details", "product_id"}},
    {"idx_order_details_supplier", {"order_details", "supplier_id"}},
    {"idx_order_details_delivery",
     {"order_details", "delivery_date", "order_id", "amount", "purchase_amount", "quantity", "purchase_price"}},
    {"idx_customers_code", {"customers", "customer_code"}},
    {"idx_customers_name", {"customers", "customer_name"}},
    {"idx_suppliers_code", {"suppliers", "supplier_code"}},
    {"idx_suppliers_name", {"suppliers", "supplier_name"}},
    {"idx_manufacturers_code", {"manufacturers", "manufacturer_code"}},
    {"idx_manufacturers_name", {"manufacturers", "manufacturer_name"}},
    {"idx_product_suppliers_product", {"product_suppliers", "product_id"}},
    {"idx_product_suppliers_supplier", {"product_suppliers", "supplier_id"}},
    {"idx_general_expenses_order", {"general_expenses", "order_id"}},
    {"idx_inventory_product", {"inventory", "product_id"}},
    {"idx_inventory_quantity", {"inventory", "quantity", "product_id"}},
    {"idx_inventory_history_product", {"inventory_history", "product_id"}},
    {"idx_customer_prices_customer", {"customer_prices", "customer_id"}},
    {"idx_customer_prices_product", {"customer_prices", "product_id"}},
    {"idx_operation_logs_at", {"operation_logs", "operated_at"}},
    {"idx_operation_logs_action", {"operation_logs", "action"}},
    {"idx_operation_logs_target", {"operation_logs", "target_type"}},
    {"idx_quotations_number", {"quotations", "quotation_number"}},
    {"idx_quotations_customer", {"quotations", "customer_id"}},
    {"idx_quotations_date", {"quotations", "quotation_date"}},
    {"idx_quotations_status", {"quotations", "status"}},
    {"idx_quotation_details_qid", {"quotation_details", "quotation_id"}},
    {"idx_quotation_details_product", {"quotation_details", "product_id"}},
    {"idx_invoices_number", {"invoices", "invoice_number"}},
    {"idx_invoices_customer", {"invoices", "customer_id"}},
    {"idx_invoices_date", {"invoices", "invoice_date"}},
    {"idx_invoices_status", {"invoices", "status"}},
    {"idx_invoices_period", {"invoices", "billing_period_start", "billing_period_end"}},
    {"idx_invoice_details_iid", {"invoice_details", "invoice_id"}},
    {"idx_invoice_details_order", {"invoice_details", "order_id"}},
    {"idx_invoice_details_order_detail", {"invoice_details", "order_detail_id"}},
    {"idx_invoices_customer_date", {"invoices", "customer_id", "invoice_date"}},
    {"idx_payments_customer_date", {"payments", "customer_id", "payment_date", "amount", "bank_fee"}},
    {"idx_payments_date", {"payments", "payment_date", "customer_id", "amount", "bank_fee"}},
    {"idx_payment_allocations_payment", {"payment_allocations", "payment_id"}},
    {"idx_payment_allocations_invoice", {"payment_allocations", "invoice_id", "amount"}},
};

TEST_F(SchemaTest, CatalogueHoldsExactlyTheTablesAndIndexes) {
    create();
    const std::set<std::string> tables = {
        "manufacturers", "suppliers",         "customers", "products",       "product_suppliers",
        "orders",        "order_details",     "quotations", "quotation_details", "invoices",
        "invoice_details", "delivery_destinations", "sales_destinations", "company_settings",
        "payments", "payment_allocations",
        "general_expenses", "inventory",      "inventory_history", "users", "operation_logs",
        "customer_prices", "schema_version"};
    // Whole sets are compared, so a table too many fails as surely as a missing one. A new table
    // has to be added to the list above.
    EXPECT_EQ(names("table"), tables);
    // SQLite makes this table itself once a table with AUTOINCREMENT exists. names() filters it
    // out, so it is asked for separately.
    EXPECT_TRUE(db.table_exists("sqlite_sequence"));

    std::set<std::string> expected_index_names;
    for (const auto& [name, _] : EXPECTED_INDEXES) expected_index_names.insert(name);
    EXPECT_EQ(names("index"), expected_index_names);
    for (const auto& [name, spec] : EXPECTED_INDEXES) {
        const auto row = db.fetchone("SELECT tbl_name FROM sqlite_master WHERE name = ?", {name});
        // Stops the test here when the index is missing, since the next line reads through the
        // row.
        ASSERT_TRUE(row) << name;
        // Built up in the shape of the expected entry, table name first and columns after it, so
        // that one comparison covers both.
        std::vector<std::string> got = {(*row)[0].get<std::string>()};
        for (const auto& c : db.fetchall_dict("PRAGMA index_info(" + name + ")"))
            got.push_back(c["name"].get<std::string>());
        EXPECT_EQ(got, spec) << "index: " << name;
        const auto list = db.fetchall_dict("PRAGMA index_list(" + spec[0] + ")");
        for (const auto& entry : list) {
            if (entry["name"] == name) {
                // The named indexes serve lookups and must not turn rows away. Duplicates are
                // refused by the tables' own constraints, which ConstraintsHold tries out. The
                // list also holds SQLite's automatic unique indexes, hence the search for the
                // entry by name.
                EXPECT_EQ(entry["unique"], 0) << "index: " << name;
            }
        }
    }
    EXPECT_EQ(names("view"), std::set<std::string>{});
    // Creating the schema makes no triggers. Those that the upgrade tests depend on come from the
    // start-up initialisation, so a trigger appearing here means that the division of work has
    // changed.
    EXPECT_EQ(names("trigger"), std::set<std::string>{});
}

TEST_F(SchemaTest, ColumnsOfSelectedTables) {
    create();
    struct Column {
        std::string name, type;
        int notnull;
        Value dflt;
        int pk;
    };
    const Value none = nullptr;
    const std::map<std::string, std::vector<Column>> cases = {
        {"users",
         {{"id", "INTEGER", 0, none, 1},
          {"username", "TEXT", 1, none, 0},
          {"display_name", "TEXT", 1, none, 0},
          {"pin_hash", "TEXT", 1, "''", 0},
          {"role", "TEXT", 1, "'user'", 0},
          {"is_active", "BOOLEAN", 1, "1", 0},
          {"must_change_pin", "BOOLEAN", 1, "0", 0},
          {"created_at", "TIMESTAMP", 0, "CURRENT_TIMESTAMP", 0}}},
        {"company_settings",
         {{"id", "INTEGER", 0, none, 1},
          {"company_name", "TEXT", 1, "''", 0},
          {"postal_code", "TEXT", 0, "''", 0},
          {"address", "TEXT", 0, "''", 0},
          {"phone", "TEXT", 0, "''", 0},
          {"fax", "TEXT", 0, "''", 0},
          {"person_in_charge", "TEXT", 0, "''", 0},
          {"invoice_registration_number", "TEXT", 0, "''", 0},
          {"bank_info", "TEXT", 0, "''", 0},
          {"created_at", "TIMESTAMP", 0, "CURRENT_TIMESTAMP", 0},
          {"updated_at", "TIMESTAMP", 0, "CURRENT_TIMESTAMP", 0}}},
        {"invoice_details",
         {{"id", "INTEGER", 0, none, 1},
          {"invoice_id", "INTEGER", 1, none, 0},
          {"display_order", "INTEGER", 0, "0", 0},
          {"order_id", "INTEGER", 0, none, 0},
          {"order_detail_id", "INTEGER", 0, none, 0},
          {"order_number", "TEXT", 0, none, 0},
          {"order_date", "TEXT", 0, none, 0},
          {"delivery_date", "TEXT", 0, none, 0},
          {"instruction_number", "TEXT", 0, none, 0},
          {"product_code", "TEXT", 0, none, 0},
          {"product_name", "TEXT", 1, none, 0},
          {"quantity", "REAL", 1, "1", 0},
          {"unit", "TEXT", 0, "'個'", 0},
          {"unit_price", "REAL", 1, "0", 0},
          {"amount", "REAL", 1, "0", 0},
          {"remarks", "TEXT", 0, none, 0}}},
        {"order_details",
         {{"id", "INTEGER", 0, none, 1},
          {"order_id", "INTEGER", 0, none, 0},
          {"product_id", "INTEGER", 0, none, 0},
          {"supplier_id", "INTEGER", 0, none, 0},
          {"quantity", "INTEGER", 1, none, 0},
          {"order_quantity", "INTEGER", 0, none, 0},
          {"unit_price", "REAL", 1, none, 0},
          {"purchase_price", "REAL", 1, "0", 0},
          {"amount", "REAL", 1, none, 0},
          {"purchase_amount", "REAL", 1, "0", 0},
          {"product_code_snapshot", "TEXT", 0, "''", 0},
          {"product_name_snapshot", "TEXT", 0, "''", 0},
          {"manufacturer_name_snapshot", "TEXT", 0, "''", 0},
          {"supplier_name_snapshot", "TEXT", 0, "''", 0},
          {"supplier_reply_date", "TEXT", 0, none, 0},
          {"arrival_date", "TEXT", 0, none, 0},
          {"remarks", "TEXT", 0, none, 0},
          {"delivery_date", "TEXT", 0, none, 0},
          {"unit", "TEXT", 0, none, 0}}},
        {"general_expenses",
         {{"id", "INTEGER", 0, none, 1},
          {"order_id", "INTEGER", 1, none, 0},
          {"expense_type", "TEXT", 1, none, 0},
          {"expense_name", "TEXT", 1, none, 0},
          {"amount", "REAL", 1, "0", 0},
          {"created_at", "TIMESTAMP", 0, "CURRENT_TIMESTAMP", 0},
          {"updated_at", "TIMESTAMP", 0, "CURRENT_TIMESTAMP", 0},
          {"remarks", "TEXT", 0, none, 0}}},
    };
    for (const auto& [table, expected] : cases) {
        const auto got = db.fetchall_dict("PRAGMA table_info(" + table + ")");
        // Equal sizes are needed before the loop, which indexes both lists with the same number.
        // This also catches a column that was added without being listed here.
        ASSERT_EQ(got.size(), expected.size()) << "table: " << table;
        // Columns are matched by position and not looked up by name, so one inserted in the middle
        // fails even if its own definition is right.
        for (std::size_t i = 0; i < got.size(); ++i) {
            const auto& e = expected[i];
            EXPECT_EQ(got[i]["name"], e.name) << table << " column " << i;
            EXPECT_EQ(got[i]["type"], e.type) << table << "." << e.name;
            EXPECT_EQ(got[i]["notnull"], e.notnull) << table << "." << e.name;
            EXPECT_EQ(got[i]["dflt_value"], e.dflt) << table << "." << e.name;
            EXPECT_EQ(got[i]["pk"], e.pk) << table << "." << e.name;
        }
    }
}

TEST_F(SchemaTest, DeclaredReferences) {
    create();
    // table, column → referenced table and the deletion rule; an empty table
    // name means the column must carry no reference.
    struct Ref {
        std::string table, from, to, on_delete;
    };
    // The line with empty names pins down a choice: an invoice line's order_detail_id is a plain
    // number, so the database lets the order line it names be deleted. Its order_id is a real
    // reference and does hold the order.
    const std::vector<Ref> cases = {
        {"products", "manufacturer_id", "manufacturers", "NO ACTION"},
        {"products", "default_supplier_id", "suppliers", "NO ACTION"},
        {"order_details", "order_id", "orders", "NO ACTION"},
        {"quotation_details", "quotation_id", "quotations", "CASCADE"},
        {"quotation_details", "manufacturer_id", "manufacturers", "NO ACTION"},
        {"invoice_details", "invoice_id", "invoices", "CASCADE"},
        {"invoice_details", "order_id", "orders", "NO ACTION"},
        {"invoice_details", "order_detail_id", "", ""},
        {"general_expenses", "order_id", "orders", "NO ACTION"},
        {"customer_prices", "customer_id", "customers", "NO ACTION"},
        {"inventory", "product_id", "products", "NO ACTION"},
    };
    for (const auto& c : cases) {
        // Both start empty and stay so when the column has no foreign key. That satisfies the case
        // that expects none and fails the others with a readable difference.
        std::string to, on_delete;
        for (const auto& fk : db.fetchall_dict("PRAGMA foreign_key_list(" + c.table + ")")) {
            if (fk["from"] != c.from) continue;
            to = fk["table"].get<std::string>();
            on_delete = fk["on_delete"].get<std::string>();
            // SQLite gives null here when a reference names just the table, so the schema has to
            // spell out the id column even though it would be the default.
            EXPECT_EQ(fk["to"], "id") << c.table << "." << c.from;
        }
        EXPECT_EQ(to, c.to) << c.table << "." << c.from;
        EXPECT_EQ(on_delete, c.on_delete) << c.table << "." << c.from;
    }
    // With no references, a log row neither blocks the deletion of what it describes nor
    // disappears with it.
    EXPECT_TRUE(db.fetchall("PRAGMA foreign_key_list(operation_logs)").empty());
}

TEST_F(SchemaTest, ConstraintsHold) {
    create();
    // These first rows all get id 1 in a new file, and the statements below refer to them by that
    // number. Each is asserted because a missing one would make later cases fail for the wrong
    // reason.
    ASSERT_EQ(run("INSERT INTO customers (customer_code, customer_name) VALUES (1, '得意先')"), "OK");
    ASSERT_EQ(run("INSERT INTO orders (order_number, order_date, customer_id) VALUES ('A1', '2026-01-05', 1)"), "OK");
    ASSERT_EQ(run("INSERT INTO quotations (quotation_number, customer_id, quotation_date) "
                  "VALUES ('Q1', 1, '2026-01-05')"),
              "OK");
    ASSERT_EQ(run("INSERT INTO quotation_details (quotation_id, product_name) VALUES (1, '品')"), "OK");
    ASSERT_EQ(run("INSERT INTO suppliers (supplier_code, supplier_name) VALUES (1, '仕入先')"), "OK");
    ASSERT_EQ(run("INSERT INTO products (product_code, product_name, unit_price) VALUES ('P1', '品', 100)"), "OK");
    struct Case {
        const char* name;
        const char* sql;
        const char* expected;
    };
    // The cases run in order on one file and build on each other. Order A1 was stored with the
    // default branch 0, so A1 with branch 0 clashes while branch 1 is accepted. The second product
    // supplier differs in price alone and is still refused, so the price is no part of the key.
    // The product can't be deleted because of the supplier and price rows added just before.
    const Case cases[] = {
        {"company row 1", "INSERT INTO company_settings (id) VALUES (1)", "OK"},
        {"company row 2", "INSERT INTO company_settings (id) VALUES (2)", "CONSTRAINT"},
        {"version row 2", "INSERT INTO schema_version (id, version) VALUES (2, 18)", "CONSTRAINT"},
        {"referenced customer", "DELETE FROM customers WHERE id = 1", "FOREIGN KEY"},
        {"unknown customer", "INSERT INTO orders (order_number, order_date, customer_id) VALUES ('A2', 'x', 99)",
         "FOREIGN KEY"},
        {"same order key", "INSERT INTO orders (order_number, branch_number, order_date) VALUES ('A1', 0, 'x')",
         "CONSTRAINT"},
        {"next branch", "INSERT INTO orders (order_number, branch_number, order_date) VALUES ('A1', 1, 'x')", "OK"},
        {"product supplier", "INSERT INTO product_suppliers (product_id, supplier_id, purchase_price) VALUES (1, 1, 5)",
         "OK"},
        {"same product supplier", "INSERT INTO product_suppliers (product_id, supplier_id, purchase_price) "
                                  "VALUES (1, 1, 6)", "CONSTRAINT"},
        {"customer price", "INSERT INTO customer_prices (customer_id, product_id, unit_price) VALUES (1, 1, 7)",
         "OK"},
        {"customer price twice", "INSERT INTO customer_prices (customer_id, product_id, unit_price) VALUES (1, 1, 8)",
         "CONSTRAINT"},
        {"referenced product", "DELETE FROM products WHERE id = 1", "FOREIGN KEY"},
        {"quotation with lines", "DELETE FROM quotations WHERE id = 1", "OK"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.sql), c.expected) << "case: " << c.name;

    // The one quotation line belonged to quotation 1, which the last case deleted. The cascade
    // took it along, so the table is empty.
    EXPECT_FALSE(db.fetchone("SELECT 1 FROM quotation_details")) << "lines go with their quotation";
    ASSERT_EQ(run("INSERT INTO manufacturers (manufacturer_code, manufacturer_name) VALUES ('0123', 'メーカー')"), "OK");
    const auto code = db.fetchone("SELECT manufacturer_code, typeof(manufacturer_code) FROM manufacturers");
    // The column turns numeric text into a number when the row is stored: '0123' becomes 123 and
    // the leading zero is lost. The typeof check shows that it is the stored value that is an
    // integer, not just the value as read.
    EXPECT_EQ((*code)[0], 123);
    EXPECT_EQ((*code)[1], "integer");
    // Order 1 was inserted with a number, a date and a customer, so what is read here comes from
    // the column defaults.
    const auto order = db.fetchone_dict("SELECT status, branch_number, total_amount, created_at FROM orders WHERE id = 1");
    EXPECT_EQ((*order)["status"], "受注");
    EXPECT_EQ((*order)["branch_number"], 0);
    EXPECT_TRUE((*order)["created_at"].is_string());
    // For example 2026-01-05 09:30:00: ten characters of date, a space and eight of time.
    EXPECT_EQ((*order)["created_at"].get<std::string>().size(), 19u) << "year-month-day hour:minute:second";

    // A row written without a status, by an import or another program, gets the one a new document gets.
    ASSERT_EQ(run("INSERT INTO quotations (quotation_number, customer_id, quotation_date) VALUES ('Q2', 1, 'x')"), "OK");
    ASSERT_EQ(run("INSERT INTO invoices (invoice_number, customer_id, invoice_date) VALUES ('I1', 1, 'x')"), "OK");
    // The default written in the table has to be the same word the program uses for a new
    // document, or such rows would drop out of searches by status.
    EXPECT_EQ((*db.fetchone("SELECT status FROM quotations WHERE quotation_number = 'Q2'"))[0], "作成済み");
    EXPECT_EQ((*db.fetchone("SELECT status FROM invoices WHERE invoice_number = 'I1'"))[0], "未発行");
}

TEST_F(SchemaTest, IdsAreNeverReused) {
    create();
    exec(db, "INSERT INTO users (username, display_name) VALUES ('a', 'A')");
    exec(db, "INSERT INTO users (username, display_name) VALUES ('b', 'B')");
    exec(db, "DELETE FROM users WHERE username = 'b'");
    // Users a and b got 1 and 2, and b is gone. AUTOINCREMENT remembers the highest id ever given,
    // so c gets 3; a plain INTEGER PRIMARY KEY would hand out 2 again. Numbers kept without a
    // declared reference, such as order_detail_id, could then come to mean another row.
    const auto id = exec(db, "INSERT INTO users (username, display_name) VALUES ('c', 'C')").last_insert_id;
    EXPECT_EQ(id, 3);
}

TEST_F(SchemaTest, ExistingTablesAreLeftAsTheyAre) {
    // An older file: orders without status, products without a category.
    exec(db, "CREATE TABLE orders (id INTEGER PRIMARY KEY AUTOINCREMENT, order_number TEXT NOT NULL, "
               "order_date TEXT NOT NULL)");
    // The message about a skipped index is written at DEBUG level, so the threshold has to be
    // lowered before the schema is created.
    log::set_threshold(log::Level::DEBUG);
    log::begin_capture();
    create();
    create();  // a second pass finds everything and creates nothing
    const std::string logged = log::end_capture();
    // The threshold is shared by the whole process, so it is raised again for the tests that
    // follow.
    log::set_threshold(log::Level::INFO);

    EXPECT_FALSE(db.column_exists("orders", "status"));
    // The id, the order number and the date from above: creating the schema adds no columns to a
    // table it finds. That is the work of the migration steps.
    EXPECT_EQ(db.fetchall("PRAGMA table_info(orders)").size(), 3u);
    const auto indexes = names("index");
    // An index whose column is missing is passed over: this table has no status and no
    // branch_number. The date index needs a column that is there, so it is made.
    EXPECT_FALSE(indexes.count("idx_orders_status"));
    EXPECT_FALSE(indexes.count("idx_orders_number"));
    EXPECT_TRUE(indexes.count("idx_orders_date"));
    EXPECT_TRUE(indexes.count("idx_invoice_details_order")) << "later indexes are still tried";
    // The text is matched up to the colon, because what follows it is the reason for the failure.
    EXPECT_NE(logged.find("[DEBUG] インデックス作成スキップ (idx_orders_status): "), std::string::npos) << logged;
    // A missing column in an older file is an expected state, so it must not look like a fault in
    // the log.
    EXPECT_EQ(logged.find("[ERROR]"), std::string::npos) << logged;
}

}  // namespace
}  // namespace quorvel::testing
