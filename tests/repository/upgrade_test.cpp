// Older database files, built here in the shapes earlier versions wrote,
// brought up to the current version by the start-up initialisation: every
// row and id kept, references intact, codes converted.
#include "application.h"
#include "repository/migration.h"
#include "repository/schema.h"
#include "support/db_write.h"
#include "support/temp_dir.h"
#include "utils/log.h"

#include "config.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace quorvel::testing {
namespace {

// The version every start brings a file to.
const std::string LATEST = std::to_string(config::DB_SCHEMA_VERSION);

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The tables as the first versions wrote them: text codes, none of the later
// columns. Rows refer to each other with enforcement on, as a live file does.
constexpr const char* VERSION_0_TABLES[] = {
    "CREATE TABLE manufacturers (id INTEGER PRIMARY KEY AUTOINCREMENT, manufacturer_code TEXT UNIQUE NOT NULL, "
    "manufacturer_name TEXT NOT NULL, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
    "CREATE TABLE suppliers (id INTEGER PRIMARY KEY AUTOINCREMENT, supplier_code TEXT UNIQUE NOT NULL, "
    "supplier_name TEXT NOT NULL, address TEXT, phone TEXT, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
    // fax: a column of some early build that no later shape has.
    "CREATE TABLE customers (id INTEGER PRIMARY KEY AUTOINCREMENT, customer_code TEXT UNIQUE NOT NULL, "
    "customer_name TEXT NOT NULL, address TEXT, phone TEXT, fax TEXT DEFAULT '', "
    "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
    "CREATE TABLE products (id INTEGER PRIMARY KEY AUTOINCREMENT, product_code TEXT UNIQUE NOT NULL, "
    "manufacturer_id INTEGER REFERENCES manufacturers (id), product_category TEXT, product_name TEXT NOT NULL, "
    "unit_price REAL NOT NULL, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
    "CREATE TABLE product_suppliers (id INTEGER PRIMARY KEY AUTOINCREMENT, product_id INTEGER REFERENCES products "
    "(id), supplier_id INTEGER REFERENCES suppliers (id), purchase_price REAL NOT NULL, is_default BOOLEAN "
    "DEFAULT 0, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
    "CREATE TABLE orders (id INTEGER PRIMARY KEY AUTOINCREMENT, order_number TEXT NOT NULL, instruction_number "
    "TEXT, customer_id INTEGER REFERENCES customers (id), order_date TEXT NOT NULL, order_delivery_date TEXT, "
    "purchase_delivery_date TEXT, sales_destination TEXT, delivery_destination TEXT, status TEXT DEFAULT '受注', "
    "total_amount REAL DEFAULT 0, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
    "CREATE TABLE order_details (id INTEGER PRIMARY KEY AUTOINCREMENT, order_id INTEGER REFERENCES orders (id), "
    "product_id INTEGER REFERENCES products (id), supplier_id INTEGER REFERENCES suppliers (id), quantity INTEGER "
    "NOT NULL, unit_price REAL NOT NULL, amount REAL NOT NULL)",
    "CREATE TABLE quotations (id INTEGER PRIMARY KEY AUTOINCREMENT, quotation_number TEXT UNIQUE NOT NULL, "
    "customer_id INTEGER NOT NULL REFERENCES customers (id), quotation_date TEXT NOT NULL, subtotal REAL DEFAULT 0, "
    "tax_amount REAL DEFAULT 0, total_amount REAL DEFAULT 0, status TEXT DEFAULT '作成済み', remarks TEXT, "
    "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
    "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT UNIQUE NOT NULL, display_name TEXT "
    "NOT NULL, pin_hash TEXT NOT NULL DEFAULT '', role TEXT NOT NULL DEFAULT 'user', is_active BOOLEAN NOT NULL "
    "DEFAULT 1, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
};

// Parents come before the rows that refer to them, since references are enforced while these run.
// The codes cover the ways text turns into a number: M-001 gives 1, blanks around S-10 are
// ignored, full-width digits count as digits, and なし has none at all. Ids such as customer 5 and
// order 11 don't follow a count from 1, so a rebuild that numbered rows afresh would be noticed.
constexpr const char* VERSION_0_ROWS[] = {
    "INSERT INTO manufacturers (id, manufacturer_code, manufacturer_name) VALUES (1, 'M-001', '一号'), "
    "(2, 'M-002', '二号')",
    "INSERT INTO suppliers (id, supplier_code, supplier_name, address) VALUES (3, ' S-10 ', '仕入', '住所')",
    "INSERT INTO customers (id, customer_code, customer_name, phone, fax) VALUES (5, '１２', '全角', '03', '06'), "
    "(6, 'C-7', '七', NULL, NULL), (7, 'なし', '無番', NULL, '08')",
    "INSERT INTO products (id, product_code, manufacturer_id, product_name, unit_price) VALUES (9, 'P1', 2, '品', 100)",
    "INSERT INTO product_suppliers (product_id, supplier_id, purchase_price, is_default) VALUES (9, 3, 60, 1)",
    "INSERT INTO orders (id, order_number, customer_id, order_date, status) VALUES (11, 'A1', 5, '2024-01-05', '受注')",
    "INSERT INTO order_details (id, order_id, product_id, supplier_id, quantity, unit_price, amount) "
    "VALUES (21, 11, 9, 3, 2, 100, 200)",
    "INSERT INTO quotations (id, quotation_number, customer_id, quotation_date) VALUES (31, 'Q1', 6, '2024-01-06')",
    "INSERT INTO users (id, username, display_name, pin_hash, role) VALUES (41, 'taro', '太郎', 'x', 'admin')",
};

// Each helper opens the file, does its work and closes it again, so a test reads like a series of
// separate runs of the program on one file: arrange an old state, start, look at the rows. Nothing
// but the file itself carries over from one call to the next.
class UpgradeTest : public ::testing::Test {
protected:
    std::string path() const { return (dir.path() / "quorvel.db").string(); }

    // For statements written out in the test itself; the overload below takes a whole constant
    // array, whose length the compiler deduces.
    void arrange(std::initializer_list<const char*> statements) {
        DatabaseManager db(path());
        for (const char* sql : statements) exec(db, sql);
    }
    template <std::size_t N>
    void arrange(const char* const (&statements)[N]) {
        DatabaseManager db(path());
        for (const char* sql : statements) exec(db, sql);
    }
    // Runs the real start-up on the file and returns what it logged. An upgrade that throws ends
    // the test, so a returned log means that the start went through.
    std::string start() {
        AppContext context(path());
        log::begin_capture();
        _init_database(context, "7395");
        return log::end_capture();
    }
    // A start whose upgrade fails: it refuses to serve the file.
    std::string refused_start() {
        AppContext context(path());
        log::begin_capture();
        // EXPECT and not ASSERT, because the function has to go on and end the capture, and
        // because the ASSERT macros can't be used in a function that returns a value.
        EXPECT_THROW(_init_database(context, "7395"), StartupRefused);
        return log::end_capture();
    }
    std::vector<Row> rows(const std::string& sql) {
        DatabaseManager db(path());
        return db.fetchall(sql);
    }
    // The checked at() calls make an empty result throw, which fails the test instead of reading
    // past the end.
    Value scalar(const std::string& sql) { return rows(sql).at(0).at(0); }

    TempDir dir;
};

TEST_F(UpgradeTest, VersionZeroFileWithTextCodesKeepsEveryRowAndId) {
    arrange(VERSION_0_TABLES);
    arrange(VERSION_0_ROWS);

    const std::string logged = start();
    EXPECT_TRUE(contains(logged, "[INFO]   メーカーコードの型変換: TEXT → INTEGER")) << logged;
    EXPECT_TRUE(contains(logged, "[INFO]   得意先コードの型変換: TEXT → INTEGER")) << logged;
    EXPECT_TRUE(contains(logged, "[WARNING]   得意先コード「なし」に数字がないため、コード 13 を割り当てました"))
        << logged;
    EXPECT_TRUE(contains(logged, "マイグレーション完了: v" + LATEST)) << logged;
    // The message looked for announces a first administrator. User 41 already has the admin role,
    // so none may be created.
    EXPECT_FALSE(contains(logged, "初期管理者")) << "the old file's administrator stays the only one";

    EXPECT_EQ(scalar("SELECT version FROM schema_version"), config::DB_SCHEMA_VERSION);
    // Neither column is in the version 0 table, so a count of 2 means that the steps added both.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM pragma_table_info('orders') WHERE name IN ('remarks', 'quotation_id')"), 2);
    EXPECT_EQ(rows("SELECT id, manufacturer_code, manufacturer_name FROM manufacturers ORDER BY id"),
              (std::vector<Row>{{1, 1, "一号"}, {2, 2, "二号"}}));
    // The code ' S-10 ' has become 10, while id 3 is kept for the rows that refer to it.
    EXPECT_EQ(rows("SELECT id, supplier_code, address FROM suppliers"), (std::vector<Row>{{3, 10, "住所"}}));
    // The codes 12 and 7 come from the digits in the old texts. なし has no digits and gets 13, one
    // more than the highest code in use. The fax column is not part of the current shape, yet its
    // values must come through the rebuild, nulls as nulls. The postal code is new and starts out
    // empty.
    EXPECT_EQ(rows("SELECT id, customer_code, customer_name, phone, fax, postal_code FROM customers ORDER BY id"),
              (std::vector<Row>{{5, 12, "全角", "03", "06", ""},
                                {6, 7, "七", nullptr, nullptr, ""},
                                {7, 13, "無番", nullptr, "08", ""}}));
    EXPECT_EQ(scalar("SELECT typeof(customer_code) FROM customers WHERE id = 5"), "integer");

    // The references by id survive the rebuilds and are enforced again.
    EXPECT_TRUE(rows("PRAGMA foreign_key_check").empty());
    // The snapshots are filled from the customer the order refers to. The code reads 12 in
    // ordinary digits, so it was taken after the conversion; taken earlier it would still hold the
    // full-width text.
    EXPECT_EQ(rows("SELECT customer_id, customer_name_snapshot, customer_code_snapshot, branch_number FROM orders"),
              (std::vector<Row>{{5, "全角", "12", 0}}));
    EXPECT_EQ(rows("SELECT id, product_name_snapshot, manufacturer_name_snapshot, supplier_name_snapshot "
                   "FROM order_details"),
              (std::vector<Row>{{21, "品", "二号", "仕入"}}));
    EXPECT_EQ(scalar("SELECT customer_id FROM quotations WHERE id = 31"), 6);
    // An existing user is not made to choose a new PIN by the upgrade.
    EXPECT_EQ(rows("SELECT id, must_change_pin FROM users"), (std::vector<Row>{{41, 0}}));
    DatabaseManager db(path());
    // Customer 99 does not exist. Together with the deletion tried next, this shows that new
    // references are checked again and that old ones still protect their target.
    EXPECT_THROW(exec(db, "INSERT INTO orders (order_number, customer_id, order_date) VALUES ('B', 99, '2024-02-01')"),
                 DatabaseError);
    EXPECT_THROW(exec(db, "DELETE FROM customers WHERE id = 5"), DatabaseError) << "still referred to by its order";

    // The indexes of the rebuilt tables are back at once.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'idx_customers_code'"), 1);
    // The file is now at the current version, so a second start must not even mention a migration.
    const std::string again = start();
    EXPECT_FALSE(contains(again, "マイグレーション")) << again;
}

TEST_F(UpgradeTest, CodesThatReduceToOneNumberLeaveTheTableAndVersionAsTheyWere) {
    arrange(VERSION_0_TABLES);
    // Both codes reduce to 1, and a unique column can't hold that twice. The order refers to the
    // second customer, so dropping or merging that row would also break a reference.
    arrange({"INSERT INTO customers (id, customer_code, customer_name) VALUES (1, 'A01', '甲'), (2, 'B01', '乙')",
             "INSERT INTO orders (order_number, customer_id, order_date) VALUES ('A1', 2, '2024-01-05')"});

    const std::string logged = refused_start();
    EXPECT_TRUE(contains(logged, "[ERROR]   得意先コードの型変換に失敗。ロールバックしました: ")) << logged;
    EXPECT_TRUE(contains(logged, "[ERROR] DB 初期化エラー: ")) << logged;
    // The codes are still text, so the rollback brought back the table as it was and not a
    // half-converted one.
    EXPECT_EQ(rows("SELECT id, customer_code FROM customers ORDER BY id"), (std::vector<Row>{{1, "A01"}, {2, "B01"}}));
    // The table is there but has no row, so no version is recorded and the next start tries the
    // upgrade again from the beginning.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM schema_version"), 0);
    // This setting belongs to a connection and is not stored in the file. scalar() opens a
    // connection of its own, so the answer is what the next user of the file gets.
    EXPECT_EQ(scalar("PRAGMA foreign_keys"), 1);
    EXPECT_TRUE(rows("PRAGMA foreign_key_check").empty());

    // Mended by hand, the file upgrades at the next start.
    arrange({"UPDATE customers SET customer_code = 'B02' WHERE id = 2"});
    // With B02 the codes reduce to 1 and 2, and the same upgrade now goes through without further
    // help.
    start();
    EXPECT_EQ(rows("SELECT id, customer_code FROM customers ORDER BY id"), (std::vector<Row>{{1, 1}, {2, 2}}));
    EXPECT_EQ(scalar("SELECT version FROM schema_version"), config::DB_SCHEMA_VERSION);
}

// A file at a later version: the current tables without the columns and the
// table the steps above that version add.
struct Addition {
    // The version whose upgrade adds this item. A file at version 13 therefore has the items of
    // steps up to 13 and lacks those of 16, 17 and 18.
    int step;
    const char* table;
    const char* column;  // null: the whole table
};
// A step that adds a column or table which these tests should see arriving needs a line here.
// Without it, the simulated old file would already contain the new item.
constexpr Addition LATER_ADDITIONS[] = {
    {9, "orders", "customer_name_snapshot"},         {9, "orders", "customer_code_snapshot"},
    {9, "order_details", "product_code_snapshot"},   {9, "order_details", "product_name_snapshot"},
    {9, "order_details", "manufacturer_name_snapshot"}, {9, "order_details", "supplier_name_snapshot"},
    {10, "users", "must_change_pin"},                {11, "customer_prices", nullptr},
    {12, "customers", "postal_code"},                {12, "suppliers", "postal_code"},
    {13, "invoices", "contact_person"},              {16, "order_details", "supplier_reply_date"},
    {16, "order_details", "arrival_date"},           {16, "order_details", "remarks"},
    {17, "order_details", "delivery_date"},          {18, "invoice_details", "order_detail_id"},
};

TEST_F(UpgradeTest, FilesOfLaterVersionsTakeOnlyTheirMissingSteps) {
    // Version 8 lacks everything in the list above, 13 lacks the items from step 16 on, and 16
    // comes after the change of order statuses, which must then not run again.
    for (const int version : {8, 13, 16}) {
        SCOPED_TRACE("version " + std::to_string(version));
        // Each round starts without a file, so nothing upgraded in the round before can make this
        // one pass.
        std::filesystem::remove(path());
        {
            DatabaseManager db(path());
            db.unit_of_work([&](Tx& tx) {
                // The tables alone are created, without the full schema's indexes. SQLite refuses
                // to drop a column that an index uses, and columns dropped below, such as
                // delivery_date of the order lines, are indexed in the full schema.
                schema::create_all_tables(tx);
                for (const auto& a : LATER_ADDITIONS) {
                    if (a.step <= version) continue;
                    // A null column means that the whole table arrived with the step, so the table
                    // is dropped.
                    tx.execute(a.column ? std::string("ALTER TABLE ") + a.table + " DROP COLUMN " + a.column
                                        : std::string("DROP TABLE ") + a.table);
                }
                migration::set_version(tx, version);
                tx.execute("INSERT INTO customers (id, customer_code, customer_name) VALUES (4, 4, '得意先')");
                // Three orders for the three outcomes of the status change: one with a delivery
                // date, one with just a shipping date, and a cancelled one that has a delivery
                // date all the same.
                tx.execute("INSERT INTO orders (id, order_number, customer_id, order_date, status, shipping_date, "
                           "delivery_date) VALUES (1, 'D', 4, '2024-01-05', '発注済', '2024-01-08', '2024-01-10'), "
                           "(2, 'S', 4, '2024-01-05', '受注', '2024-01-08', NULL), "
                           "(3, 'C', 4, '2024-01-05', 'キャンセル', NULL, '2024-01-10')");
                tx.execute("INSERT INTO order_details (id, order_id, quantity, unit_price, amount) "
                           "VALUES (7, 1, 1, 10, 10), (8, 2, 1, 10, 10)");
            });
        }
        const std::string logged = start();
        EXPECT_TRUE(contains(logged, "マイグレーション開始: v" + std::to_string(version) + " → v" + LATEST)) << logged;
        EXPECT_EQ(scalar("SELECT version FROM schema_version"), config::DB_SCHEMA_VERSION);
        // Below version 15 the dates decide the status: delivered becomes 完了, shipped alone
        // becomes 出荷済, and a cancelled order stays cancelled despite its date. At version 16 that
        // step is past, so the stored words are left alone.
        EXPECT_EQ(rows("SELECT id, status FROM orders ORDER BY id"),
                  (std::vector<Row>{{1, version < 15 ? "完了" : "発注済"},
                                    {2, version < 15 ? "出荷済" : "受注"},
                                    {3, "キャンセル"}}));
        EXPECT_EQ(rows("SELECT id, delivery_date FROM order_details ORDER BY id"),
                  (std::vector<Row>{{7, "2024-01-10"}, {8, nullptr}}));
        // At version 8 the column is added by the upgrade and filled from the customer. In the
        // later files it existed when the order was inserted without it, so it holds the empty
        // default, and the upgrade must not go back to fill it.
        EXPECT_EQ(scalar("SELECT customer_name_snapshot FROM orders WHERE id = 1"), version < 9 ? "得意先" : "");
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'customer_prices'"), 1);
        // There are no invoice lines in this file. What counts is that the query names
        // order_detail_id, which it can do only if the last listed step has added the column.
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM invoice_details WHERE order_detail_id IS NULL"), 0);
    }
}

// Step 1 on a file that has the current shape: no rebuild, and nothing but
// the company row changes, however often it runs.
TEST(UpgradeSteps, CodeConversionLeavesIntegerCodesAlone) {
    TempDir dir;
    DatabaseManager db((dir.path() / "s.db").string());
    create_schema(db);
    exec(db, "INSERT INTO customers (id, customer_code, customer_name) VALUES (3, 7, '得意先')");
    // The stored text of each definition is compared before and after, so a table rebuilt with a
    // different definition shows up.
    const auto sql_before = db.fetchall("SELECT sql FROM sqlite_master ORDER BY name");
    for (int run = 0; run < 2; ++run) {
        log::begin_capture();
        // The step is called directly, past the version check that would normally keep it from
        // running on such a file.
        db.unit_of_work([](Tx& tx) { migration::migrate_v1(tx); });
        const std::string logged = log::end_capture();
        EXPECT_FALSE(contains(logged, "型変換")) << logged;
    }
    EXPECT_EQ(db.fetchall("SELECT sql FROM sqlite_master ORDER BY name"), sql_before);
    EXPECT_EQ(db.fetchall("SELECT id, customer_code FROM customers"), (std::vector<Row>{{3, 7}}));
    // Creating the schema leaves the company table empty. The first run adds the row, and the
    // second must find it and not add another.
    EXPECT_EQ((*db.fetchone("SELECT COUNT(*) FROM company_settings"))[0], 1);
}

// A file written by the program before the line sums and the product change
// counter existed: same rows, no such objects, version 18.
TEST_F(UpgradeTest, FileOfVersion18EndsWithTheFreshSchemaAndRightSums) {
    TempDir fresh_dir;
    const std::string fresh_path = (fresh_dir.path() / "quorvel.db").string();
    {
        AppContext fresh(fresh_path);
        _init_database(fresh, "7395");
    }
    // Includes the SQL text of each object, so an upgraded file has to match a new one in its
    // definitions and not just in its names. Sorting by type and name removes the order of
    // creation from the comparison.
    const std::string objects = "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name";
    const auto fresh_schema = DatabaseManager(fresh_path).fetchall(objects);

    // The test's own file is first brought to the current version, then filled with rows and
    // stripped back to the shape of version 18.
    start();
    {
        DatabaseManager db(path());
        exec(db, "INSERT INTO customers (id, customer_code, customer_name) VALUES (4, 4, '得意先')");
        exec(db, "INSERT INTO orders (id, order_number, customer_id, order_date) VALUES (1, 'A', 4, '2024-01-05'),"
                 " (2, 'B', 4, '2024-01-06')");
        exec(db, "INSERT INTO order_details (order_id, quantity, unit_price, amount, purchase_amount)"
                 " VALUES (1, 1, 10, 10.5, 3), (1, 1, 10, 20, 4)");
        // The names are all read before anything is dropped. Tables come last, after the triggers
        // and indexes. Dropping a table also removes what belongs to it, and a full-text index
        // takes its inner tables along, so later names in the list may be gone already, hence IF
        // EXISTS.
        for (const auto& r : db.fetchall("SELECT type, name FROM sqlite_master WHERE name IN"
                                         " (SELECT name FROM sqlite_master WHERE sql LIKE '%order_totals%' OR"
                                         " sql LIKE '%change_counts%' OR name = 'idx_orders_customer_date' OR"
                                         " name LIKE 'fold%')"
                                         // Counts of a full-text index go before the index.
                                         " ORDER BY type = 'table', sql NOT LIKE '%fts5vocab%'"))
            exec(db, "DROP " + r[0].get<std::string>() + " IF EXISTS " + r[1].get<std::string>());
        exec(db, "UPDATE schema_version SET version = 18");
        // Makes sure that the stripping worked; otherwise the sums below could be those kept from
        // before, and the upgrade would prove nothing.
        ASSERT_FALSE(db.table_exists("order_totals"));
    }
    const std::string logged = start();
    EXPECT_TRUE(contains(logged, "マイグレーション開始: v18 → v" + LATEST)) << logged;
    // This covers the objects just dropped as well as those that stayed.
    EXPECT_EQ(rows(objects), fresh_schema);
    // Order 1 has 10.5 + 20 = 30.5 in sales and 3 + 4 = 7 in purchases, added up from lines that
    // were there before the table was. Order 2 has no lines and still gets a row, with zeros.
    EXPECT_EQ(rows("SELECT order_id, total_sales, total_purchase FROM order_totals ORDER BY order_id"),
              (std::vector<Row>{{1, 30.5, 7.0}, {2, 0, 0}}));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM change_counts WHERE table_name = 'products'"), 1);
    EXPECT_EQ(rows("SELECT status, count FROM order_status_counts"), (std::vector<Row>{{"受注", 2}}));
    // The folded copy has the order's id as its rowid, and the capital letters have become small
    // ones.
    EXPECT_EQ(rows("SELECT rowid, order_number FROM fold_orders ORDER BY rowid"),
              (std::vector<Row>{{1, "a"}, {2, "b"}}));
}

// A program that knows only the older schema, on a bare connection without
// this program's SQL functions, can write the file and what the triggers
// keep stays right.
TEST_F(UpgradeTest, BareConnectionWritesKeepTheDerivedValuesRight) {
    start();
    sqlite3* bare = nullptr;
    // Opened through SQLite itself, so no functions of this program are registered. A trigger that
    // called one would make these writes fail.
    ASSERT_EQ(sqlite3_open(path().c_str(), &bare), SQLITE_OK);
    for (const char* sql : {
             "INSERT INTO customers (id, customer_code, customer_name) VALUES (4, 4, '得意先')",
             "INSERT INTO products (id, product_code, product_name, unit_price) VALUES (9, 'P', 'グリス', 1)",
             "INSERT INTO orders (id, order_number, customer_id, order_date) VALUES (1, 'A', 4, '2024-01-05')",
             "INSERT INTO order_details (order_id, product_id, quantity, unit_price, amount) VALUES (1, 9, 1, 1, 5),"
             " (1, 9, 1, 1, 6)",
             "UPDATE order_details SET amount = 60 WHERE amount = 6",
             "UPDATE products SET product_name = 'オイル'",
             "DELETE FROM order_details WHERE amount = 5",
             // Delivered lines, one moved to another month and order, one
             // without a month of its own.
             "INSERT INTO orders (id, order_number, customer_id, order_date) VALUES (2, 'B', 4, '2024-01-06')",
             "INSERT INTO order_details (order_id, product_id, quantity, unit_price, amount, purchase_amount,"
             " delivery_date) VALUES (1, 9, 1, 1, 7, 2, '2024-02-01'), (1, 9, 1, 1, 8, 3, '2024-02-28'),"
             " (2, 9, 1, 1, 9, 4, '2024-02-10'), (2, 9, 1, 1, 10, 5, '2024-13-01')",
             "UPDATE order_details SET order_id = 2, delivery_date = '2024-03-01' WHERE amount = 8",
             "UPDATE order_details SET amount = 90 WHERE amount = 9",
         }) {
        char* error = nullptr;
        // An error is reported with its statement and the loop goes on. The message may be null on
        // success, and sqlite3_free accepts that.
        EXPECT_EQ(sqlite3_exec(bare, sql, nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << (error ? error : "");
        sqlite3_free(error);
    }
    sqlite3_close(bare);
    // Of the lines of order 1, the 5 was deleted, the 6 became 60 and the 8 moved to order 2. With
    // the 7 that makes 67.
    EXPECT_EQ(rows("SELECT total_sales FROM order_totals WHERE order_id = 1"), (std::vector<Row>{{67.0}}));
    // One insert and one change of name.
    EXPECT_EQ(scalar("SELECT changes FROM change_counts WHERE table_name = 'products'"), 2);
    // The line of 8 left February of order 1 for March of order 2 and took its purchase amount of
    // 3 along. The 9 became 90 in place. The line dated in month 13 belongs to no month and is not
    // listed, and neither is the line of 60, which has no delivery date.
    EXPECT_EQ(rows("SELECT month, order_id, sales, purchase FROM delivery_month_orders ORDER BY 1, 2"),
              (std::vector<Row>{{"2024-02", 1, 7.0, 2.0}, {"2024-02", 2, 90.0, 4.0}, {"2024-03", 2, 8.0, 3.0}}));
    // The rows whose searched texts changed wait for this program to fold them.
    EXPECT_EQ(rows("SELECT table_name, row_id FROM fold_queue ORDER BY 1"),
              (std::vector<Row>{{"customers", 4}, {"orders", 1}, {"orders", 2}, {"products", 9}}));
    // The version is already current, so this start has no steps to run, but it still has to work
    // off the queue.
    start();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM fold_queue"), 0);
    // The folded name is the one after the update, so the text is read when the queue is worked
    // off and not when the row was first queued.
    EXPECT_EQ(rows("SELECT rowid, product_code, product_name FROM fold_products"), (std::vector<Row>{{9, "p", "オイル"}}));
}

// The count kept per status is the count of the orders after every kind of
// write another program may make, a null status counted as a status of its own.
TEST_F(UpgradeTest, BareConnectionWritesKeepTheStatusCounts) {
    start();
    sqlite3* bare = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &bare), SQLITE_OK);
    // Comparing this with the count made afresh also fails if a status that no order has any more
    // is left behind with a count of zero.
    const std::string kept = "SELECT status, count FROM order_status_counts ORDER BY status";
    // GROUP BY puts all null statuses into one group, which is the behaviour that the kept table
    // has to copy.
    const std::string counted = "SELECT status, COUNT(*) FROM orders GROUP BY status ORDER BY status";
    for (const char* sql : {
             "INSERT INTO orders (id, order_number, order_date) VALUES (1, 'A', '2024-01-05'), (2, 'B', '2024-01-06')",
             "INSERT INTO orders (id, order_number, order_date, status) VALUES (3, 'C', '2024-01-07', NULL),"
             " (4, 'D', '2024-01-08', '完了'), (5, 'E', '2024-01-09', NULL)",
             "UPDATE orders SET status = '完了' WHERE id = 1",
             "UPDATE orders SET status = NULL WHERE id = 4",
             "UPDATE orders SET status = status, order_number = order_number || 'x'",
             "DELETE FROM orders WHERE id = 5",
             "DELETE FROM orders WHERE status IS '完了'",
             "UPDATE orders SET id = id + 10",
         }) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(bare, sql, nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << (error ? error : "");
        sqlite3_free(error);
        // Checked after each statement, so a failure names the write that caused it. rows() reads
        // on a connection of its own and sees the change because each statement commits by itself.
        EXPECT_EQ(rows(kept), rows(counted)) << sql;
    }
    sqlite3_close(bare);
    // Orders 2, 3 and 4 are left, now numbered 12, 13 and 14. Order 2 still has its default
    // status, 3 was stored with a null one and 4 was set to null, while the status of the deleted
    // order 1 has no row left.
    EXPECT_EQ(rows(kept), (std::vector<Row>{{nullptr, 2}, {"受注", 1}}));
}

}  // namespace
}  // namespace quorvel::testing
