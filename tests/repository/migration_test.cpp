// The start-up initialisation and the version runner on real database files:
// fresh files, files already up to date, newer and older files, failed runs.
#include "repository/migration.h"

#include "application.h"
#include "repository/schema.h"
#include "repository/unbilled_summary.h"
#include "support/temp_dir.h"
#include "utils/exceptions.h"
#include "utils/log.h"
#include "utils/pin_hash.h"

#include "config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace quorvel::testing {
namespace {

// The version every start brings a file to.
const std::string LATEST = std::to_string(config::DB_SCHEMA_VERSION);

// It has to differ from "0000", which the fresh-file test uses as the wrong PIN, and the same test
// searches the captured log for these digits.
constexpr const char* PIN = "7395";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test gets a directory of its own, and all helpers open the one file path() names in it.
// Arranging goes through with_db, initialisation through start, and inspection through scalar,
// text or file_bytes, so a test can play several restarts over the same file.
class StartupInitTest : public ::testing::Test {
protected:
    std::string path() const { return (dir.path() / "quorvel.db").string(); }

    // One start's initialisation over the file on a connection of its own,
    // as a restarted process has; returns what it logged.
    std::string start() {
        // The context lives only for this call, so nothing a start kept in memory can reach the
        // next one; just the file carries over.
        AppContext context(path());
        return start(context);
    }
    // For tests that go on using the context after its initialisation. The capture ends only when
    // _init_database returns normally, so a test that expects it to throw must begin and end the
    // capture itself, as the failed-run test does.
    std::string start(AppContext& context) {
        log::begin_capture();
        _init_database(context, PIN);
        return log::end_capture();
    }

    // Direct access to the file, for arranging and inspecting.
    template <typename F>
    void with_db(F&& f) {
        // Each call opens another connection and runs f in one unit of work. Statements that must
        // be in the file before a later start or a later check therefore belong in an earlier
        // call.
        DatabaseManager db(path());
        db.unit_of_work([&](Tx& tx) { f(tx); });
    }
    // Reads the first column of the first row. The result is dereferenced unchecked, so the query
    // must yield a row; COUNT(*) without grouping does so even on an empty table.
    long long scalar(const std::string& sql) {
        long long out = 0;
        with_db([&](Tx& db) { out = (*db.fetchone(sql))[0].get<long long>(); });
        return out;
    }
    std::string text(const std::string& sql) {
        std::string out;
        with_db([&](Tx& db) { out = (*db.fetchone(sql))[0].get<std::string>(); });
        return out;
    }
    // Reads the raw file without opening a database connection, so taking the snapshot cannot
    // itself alter what is compared. Binary mode keeps the bytes free of newline translation.
    std::string file_bytes() const {
        std::ifstream in(path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    TempDir dir;
};

TEST_F(StartupInitTest, FreshFileGetsVersionCompanyRowAndAdministrator) {
    // The context is kept here because the checks below ask the very connection that ran the
    // initialisation.
    AppContext context(path());
    const std::string logged = start(context);

    EXPECT_EQ(context.db().unit_of_work([](Tx& tx) { return migration::get_current_version(tx); }), config::DB_SCHEMA_VERSION);
    // SQLite keeps this setting per connection, so asking through with_db would only show the
    // state of a new connection and not what the run left behind.
    EXPECT_EQ((*context.db().fetchone("PRAGMA foreign_keys"))[0], 1) << "enforcement is back on after the run";

    // Exactly four rows of data in the whole file (the product change counter's among them).
    with_db([](Tx& db) {
        // sqlite_sequence is left out because SQLite itself fills it for AUTOINCREMENT tables.
        // Reading the names from the catalogue means a table added later is checked too, with no
        // edit here as long as it starts empty.
        for (const auto& t : db.fetchall("SELECT name FROM sqlite_master WHERE type = 'table' "
                                         "AND name != 'sqlite_sequence'")) {
            // The rfind at position 0 can only match at the start of the name, which makes it a
            // prefix test. Tables of these indexes with other endings are not skipped and must be
            // empty.
            const std::string table = t[0].get<std::string>();
            // The full-text indexes keep their own settings and structure.
            if (table.rfind("fold_", 0) == 0 &&
                (table.ends_with("_config") || table.ends_with("_data")))
                continue;
            const long long rows = (*db.fetchone("SELECT COUNT(*) FROM " + table))[0].get<long long>();
            // A table that start-up fills must be named here, otherwise 0 rows are expected of it.
            // The 9 for change_counts is 1 for the products, 1 for the summary and 7 for the
            // indexes, so another folded index there changes the number.
            const bool seeded = table == "company_settings" || table == "schema_version" || table == "users" ||
                                table == "change_counts";
            // The counts of changes: the products', the unbilled summary's
            // and the refolds of each of the seven folded indexes.
            const long long expected = table == "change_counts" ? 9 : seeded ? 1 : 0;
            EXPECT_EQ(rows, expected) << "table: " << table;
        }
        const auto company = *db.fetchone_dict("SELECT * FROM company_settings");
        EXPECT_EQ(company["id"], 1);
        for (const char* column : {"company_name", "postal_code", "address", "phone", "fax", "person_in_charge",
                                   "invoice_registration_number", "bank_info"})
            EXPECT_EQ(company[column], "") << column;

        const auto admin = *db.fetchone_dict("SELECT * FROM users");
        EXPECT_EQ(admin["username"], "admin");
        EXPECT_EQ(admin["display_name"], "管理者");
        EXPECT_EQ(admin["role"], "admin");
        EXPECT_EQ(admin["is_active"], 1);
        EXPECT_EQ(admin["must_change_pin"], 1);
        const std::string hash = admin["pin_hash"].get<std::string>();
        EXPECT_EQ(hash.rfind("pbkdf2_sha256$", 0), 0u) << hash;
        // Both directions are needed: the right PIN alone would also pass with a check that
        // accepts anything.
        EXPECT_TRUE(pin_hash::_verify_pin(PIN, hash));
        EXPECT_FALSE(pin_hash::_verify_pin("0000", hash));
    });

    // The run starts from v0 because a new file holds no version record.
    EXPECT_TRUE(contains(logged, "[INFO] マイグレーション開始: v0 → v" + LATEST)) << logged;
    EXPECT_TRUE(contains(logged, "[INFO] マイグレーション完了: v" + LATEST)) << logged;
    EXPECT_TRUE(contains(logged, "[INFO] 初期管理者ユーザーを作成しました")) << logged;
    // Cuts the log down to the one line of this message, from its text to the line's end.
    // Otherwise another line that mentions "admin" could satisfy the check below.
    const std::string from_admin = logged.substr(logged.find("初期管理者ユーザーを作成しました"));
    const std::string admin_line = from_admin.substr(0, from_admin.find('\n'));
    EXPECT_TRUE(contains(admin_line, "admin")) << admin_line;
    EXPECT_TRUE(admin_line.ends_with("初回ログイン時にPIN変更が必要")) << admin_line;
    // Column additions find their columns; nothing fails on the way.
    EXPECT_FALSE(contains(logged, "列追加")) << logged;
    EXPECT_FALSE(contains(logged, "[ERROR]")) << logged;
    EXPECT_FALSE(contains(logged, PIN)) << "the initial PIN is never logged";
}

TEST_F(StartupInitTest, SecondStartLogsNothingAndChangesNothing) {
    start();
    // The bytes show more than row counts would: a start that rewrote the version row with a new
    // time would leave the same number of rows but a different file.
    const std::string before = file_bytes();
    const std::string logged = start();
    EXPECT_EQ(logged, "");
    EXPECT_EQ(file_bytes(), before);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM users"), 1);
}

// The catalogue as text, one line per schema object.
std::vector<std::string> catalogue(Tx& db) {
    std::vector<std::string> out;
    // Indexes that SQLite makes for UNIQUE and PRIMARY KEY constraints have a NULL sql, and
    // joining NULL to text gives NULL, so COALESCE keeps their lines. The order by type and name
    // makes two files comparable even if their objects were created in a different sequence.
    for (const auto& r : db.fetchall("SELECT type || ' ' || name || ': ' || COALESCE(sql, '') FROM sqlite_master"
                                     " ORDER BY type, name"))
        out.push_back(r[0].get<std::string>());
    return out;
}

// A file as the program of version 18 left it: its start-up on a new file,
// then its orders and invoices.
void make_version_18_file(const std::string& path) {
    DatabaseManager db(path);
    // The tables are committed in a unit of work of their own before run_migrations, which is
    // given the manager and not this transaction.
    db.unit_of_work([](Tx& tx) {
        schema::create_all_tables(tx);
        schema::create_all_indexes(tx);
    });
    // The target of 18 leaves the later steps to the start under test.
    migration::run_migrations(db, 18);
    db.unit_of_work([](Tx& tx) {
        tx.execute("INSERT INTO customers (id, customer_code, customer_name) VALUES (1, 1, '甲')");
        tx.execute("INSERT INTO orders (id, order_number, customer_id, order_date, status) VALUES"
                   " (1, 'A', 1, '2026-06-01', '完了'), (2, 'B', 1, '2026-06-01', '完了'),"
                   " (3, 'C', 1, '2026-06-01', 'キャンセル'), (4, 'D', 1, '2026-06-01', '完了')");
        tx.execute("INSERT INTO order_details (id, order_id, quantity, unit_price, amount, delivery_date) VALUES"
                   " (11, 1, 1, 10, 10, '2026-06-03'), (12, 1, 1, 20, 20, '2026-06-02'),"
                   " (21, 2, 1, 30, 30, '2026-06-05'), (31, 3, 1, 40, 40, '2026-06-01'),"
                   " (41, 4, 1, 50, 50, '2026-06-04'), (42, 4, 1, 60, 60, NULL)");
        tx.execute("INSERT INTO invoices (id, invoice_number, customer_id, invoice_date, status) VALUES"
                   " (1, 'I1', 1, '2026-06-30', '発行済み'), (2, 'I2', 1, '2026-06-30', '取消')");
        // Line 11 billed by its id, order 2 as a whole, order 4 on a
        // cancelled invoice only.
        tx.execute("INSERT INTO invoice_details (invoice_id, order_id, order_detail_id, product_name) VALUES"
                   " (1, 1, 11, 'x'), (1, 2, NULL, 'y'), (2, 4, NULL, 'z')");
    });
}

TEST_F(StartupInitTest, UpgradedFileHasTheFreshSchemaAndItsUnbilledSummary) {
    make_version_18_file(path());
    const std::string logged = start();
    EXPECT_TRUE(contains(logged, "マイグレーション開始: v18 → v" + LATEST)) << logged;
    std::vector<std::string> upgraded;
    with_db([&](Tx& db) {
        // Kept outside the unit of work for the comparison with a fresh file below. The catalogue
        // holds the SQL text of each object, so a step that builds the same table with different
        // wording fails the test as well.
        upgraded = catalogue(db);
        EXPECT_EQ(db.fetchall("SELECT order_id, delivery_date, total_amount FROM unbilled_orders ORDER BY order_id"),
                  (std::vector<Row>{{1, "2026-06-02", 20.0}, {4, "2026-06-04", 50.0}}));
    });

    // The fresh file needs a directory of its own because path() already names the upgraded one.
    TempDir other;
    {
        AppContext fresh((other.path() / "quorvel.db").string());
        _init_database(fresh, PIN);
        fresh.db().unit_of_work([&](Tx& db) { EXPECT_EQ(catalogue(db), upgraded); });
    }

    // Running the step again recomputes the same rows.
    with_db([](Tx& db) {
        // With the table emptied first, the rows found afterwards can only come from the step
        // itself: two orders, 20 + 50 = 70.
        db.execute("DELETE FROM unbilled_orders");
        migration::migrate_v19(db);
        EXPECT_EQ(db.fetchone("SELECT COUNT(*), SUM(total_amount) FROM unbilled_orders"), (Row{2, 70.0}));
    });
}

// A file at the current version that lacks an index added since (an older
// program made it, or a tool dropped it) gets it at the next start, its
// version untouched, and the queries that need it find it.
TEST_F(StartupInitTest, MissingIndexIsCreatedAtTheNextStart) {
    // A complete start comes first so that the file is at the current version when the index is
    // dropped. No migration step is then due, and the index must come back by another path.
    start();
    with_db([](Tx& db) {
        db.execute("INSERT INTO products (id, product_code, product_name, unit_price) VALUES (1, 'P1', 'a', 1)");
        // The negative quantity gives the query below one row to count.
        db.execute("INSERT INTO inventory (product_id, quantity) VALUES (1, -4)");
        db.execute("DROP INDEX idx_inventory_quantity");
    });
    start();
    EXPECT_EQ(text("SELECT sql FROM sqlite_master WHERE name = 'idx_inventory_quantity'"),
              "CREATE INDEX idx_inventory_quantity ON inventory (quantity, product_id)");
    EXPECT_EQ(scalar("SELECT version FROM schema_version"), config::DB_SCHEMA_VERSION);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM inventory WHERE quantity < 0"), 1);
    with_db([](Tx& db) {
        const auto plan = db.fetchall("EXPLAIN QUERY PLAN SELECT COUNT(*) FROM inventory WHERE quantity < 0");
        // Ends the lambda when there is no plan, before plan[0] is read.
        ASSERT_FALSE(plan.empty());
        // Column 3 of EXPLAIN QUERY PLAN is the readable detail, which names the index used.
        // Checking it shows that the query really uses the index and that the index does not
        // merely exist.
        EXPECT_NE(plan[0][3].get<std::string>().find("idx_inventory_quantity"), std::string::npos)
            << plan[0][3].get<std::string>();
    });
}

TEST_F(StartupInitTest, UpgradeFillsTheUnbilledSummarysShownColumns) {
    // A file of version 25: its summary held only each order's date and
    // amount, and the list joined them to the orders and customers.
    make_version_18_file(path());
    {
        DatabaseManager db(path());
        // Brings the data up to 25 with the current steps; the summary is then replaced by hand
        // with its older three-column form.
        migration::run_migrations(db, 25);
        db.unit_of_work([](Tx& tx) {
            // The old summary has to go first, because the plain CREATE TABLE that follows fails
            // if the table is still there.
            unbilled_summary::remove(tx);
            tx.execute("CREATE TABLE unbilled_orders (order_id INTEGER PRIMARY KEY, delivery_date TEXT NOT NULL,"
                       " total_amount NOT NULL)");
            tx.execute("CREATE INDEX idx_unbilled_orders_date ON unbilled_orders (delivery_date)");
            tx.execute("INSERT INTO unbilled_orders VALUES (1, '2026-06-02', 20.0), (4, '2026-06-04', 50.0)");
            // The two orders take different paths. Order 1 gets an instruction number and a branch
            // but no name snapshot, so its name must come from the customer; order 4 gets a
            // snapshot, which must win over the customer's name.
            tx.execute("UPDATE orders SET instruction_number = 'S1', branch_number = 2 WHERE id = 1");
            tx.execute("UPDATE orders SET customer_name_snapshot = '乙' WHERE id = 4");
        });
    }
    const std::string logged = start();
    EXPECT_TRUE(contains(logged, "マイグレーション v26 完了")) << logged;
    with_db([](Tx& db) {
        // Order 4 never had a branch or an instruction number set, and the summary shows them as 0
        // and an empty string, not NULL.
        EXPECT_EQ(db.fetchall("SELECT order_id, order_number, branch_number, customer_name, delivery_date,"
                              " instruction_number, total_amount FROM unbilled_orders ORDER BY order_id"),
                  (std::vector<Row>{{1, "A", 2, "甲", "2026-06-02", "S1", 20.0},
                                    {4, "D", 0, "乙", "2026-06-04", "", 50.0}}));
        // The new triggers keep them from here on.
        db.execute("UPDATE customers SET customer_name = '丙' WHERE id = 1");
        // Renaming the customer reaches order 1, whose name is taken from the customer, and leaves
        // order 4 with its snapshot.
        EXPECT_EQ(db.fetchall("SELECT customer_name FROM unbilled_orders ORDER BY order_id"),
                  (std::vector<Row>{{"丙"}, {"乙"}}));
    });
}

TEST_F(StartupInitTest, LaterVersionIsUsedUnchanged) {
    start();
    with_db([](Tx& db) {
        db.execute("UPDATE schema_version SET version = 99");  // above any version this program knows
        // With the row gone, a run of step 1 would show, since that step puts it back.
        db.execute("DELETE FROM company_settings");
    });
    const std::string before = file_bytes();
    const std::string logged = start();
    EXPECT_EQ(logged, "");
    EXPECT_EQ(file_bytes(), before);
    EXPECT_EQ(scalar("SELECT version FROM schema_version"), 99);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM company_settings"), 0) << "step 1 must not run";
}

TEST_F(StartupInitTest, OlderVersionRunsOnlyTheStepsAboveIt) {
    start();
    with_db([](Tx& db) {
        // Only the recorded version is lowered; the tables keep their current form. The steps from
        // there on must therefore cope with a schema that already has what they add.
        db.execute("UPDATE schema_version SET version = 4");
        db.execute("DELETE FROM company_settings");
    });
    const std::string logged = start();
    EXPECT_TRUE(contains(logged, "[INFO] マイグレーション開始: v4 → v" + LATEST)) << logged;
    for (int k = 1; k <= 20; ++k) {
        // Step 5 lies above version 4 and yet is expected to log neither line, so the steps seen
        // are 6 to 20.
        const bool runs = k > 4 && k != 5;
        // The space after the number keeps the search for v1 from matching v10 to v19.
        EXPECT_EQ(contains(logged, fmt::format("マイグレーション v{} を実行中...", k)), runs) << "step " << k;
        EXPECT_EQ(contains(logged, fmt::format("マイグレーション v{} 完了", k)), runs) << "step " << k;
    }
    EXPECT_LT(logged.find("v6 を実行中"), logged.find("v20 を実行中")) << "ascending order";
    EXPECT_TRUE(contains(logged, "マイグレーション完了: v" + LATEST)) << logged;
    EXPECT_EQ(scalar("SELECT version FROM schema_version"), config::DB_SCHEMA_VERSION);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM company_settings"), 0) << "the company row belongs to step 1";
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM users"), 1) << "no second administrator";
}

TEST_F(StartupInitTest, InactiveUsersOnlyGetNoAdministrator) {
    with_db([](Tx& db) {
        // Only the tables are made and no version is recorded, so the start treats the file as
        // version 0 and runs the steps over an existing user.
        schema::create_all_tables(db);
        // The only user is inactive. Any user row is enough to prevent the administrator, not just
        // an active one.
        db.execute("INSERT INTO users (username, display_name, is_active) VALUES ('taro', '太郎', 0)");
    });
    const std::string logged = start();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM users"), 1);
    EXPECT_EQ(text("SELECT username FROM users"), "taro");
    EXPECT_FALSE(contains(logged, "初期管理者")) << logged;
    EXPECT_EQ(scalar("SELECT version FROM schema_version"), config::DB_SCHEMA_VERSION);
}

TEST_F(StartupInitTest, FailedRunIsRolledBackAndRetriedAtTheNextStart) {
    start();
    with_db([](Tx& db) {
        db.execute("UPDATE schema_version SET version = 14");
        // Without users a successful start would create an administrator, so the empty table later
        // shows that the failed run stopped before that.
        db.execute("DELETE FROM users");
        // Step 15 will correct this status; step 17 will then fail on the line.
        db.execute("INSERT INTO orders (order_number, order_date, status, delivery_date) "
                   "VALUES ('A1', '2026-01-05', '受注', '2026-01-10')");
        // The order_id of 1 relies on the order inserted just before being the first in the file.
        db.execute("INSERT INTO order_details (order_id, quantity, unit_price, amount) VALUES (1, 1, 100, 100)");
    });
    with_db([](Tx& db) {
        // Refuses any update of an order line, which is how step 17 copies the order's delivery
        // date to it. The abort text travels through the exception into the log line checked
        // below.
        db.execute("CREATE TRIGGER refuse_copy BEFORE UPDATE ON order_details "
                   "BEGIN SELECT RAISE(ABORT, 'copy refused'); END");
    });

    AppContext context(path());
    // Captured by hand because the throw would leave the start helper before it ended the capture.
    log::begin_capture();
    EXPECT_THROW(_init_database(context, PIN), StartupRefused) << "a half-upgraded file is not served";
    const std::string logged = log::end_capture();
    // The next writer's commit must not make the failed run's work durable.
    context.db().unit_of_work([](Tx&) {});
    EXPECT_TRUE(contains(logged, "[ERROR] DB 初期化エラー: copy refused")) << logged;
    EXPECT_FALSE(contains(logged, "マイグレーション完了")) << logged;
    // The version is still 14 and the status is still the one inserted, although step 15 had
    // passed before step 17 failed. The steps of a run are undone together, so the next start
    // begins again from 14 and not from somewhere in between.
    EXPECT_EQ(context.db().unit_of_work([](Tx& tx) { return migration::get_current_version(tx); }), 14);
    EXPECT_EQ((*context.db().fetchone("SELECT status FROM orders"))[0], "受注");
    EXPECT_EQ((*context.db().fetchone("SELECT COUNT(*) FROM users"))[0], 0) << "no administrator after a failed run";
    // An open transaction left on this connection could also block the other connection that drops
    // the trigger next.
    EXPECT_FALSE(context.db().in_transaction());

    with_db([](Tx& db) { db.execute("DROP TRIGGER refuse_copy"); });
    const std::string retried = start();
    EXPECT_TRUE(contains(retried, "マイグレーション開始: v14 → v" + LATEST)) << retried;
    EXPECT_EQ(scalar("SELECT version FROM schema_version"), config::DB_SCHEMA_VERSION);
    // The status is the work of step 15 and the line's delivery date that of step 17, so together
    // they show that the retry ran past the point of failure.
    EXPECT_EQ(text("SELECT status FROM orders"), "完了");
    EXPECT_EQ(text("SELECT delivery_date FROM order_details"), "2026-01-10");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM users"), 1);
}

TEST(Migration, VersionRecord) {
    TempDir dir;
    const std::string path = (dir.path() / "v.db").string();
    DatabaseManager db(path);
    // Opens a new unit of work on each call, so it reports what earlier units have committed.
    auto version = [&] { return db.unit_of_work([](Tx& tx) { return migration::get_current_version(tx); }); };
    EXPECT_EQ(version(), 0) << "no table";
    db.unit_of_work([](Tx& tx) { schema::create_all_tables(tx); });
    EXPECT_EQ(version(), 0) << "no row";
    db.unit_of_work([&](Tx& tx) {
        migration::set_version(tx, 7);
        // A second connection sees only committed data. It is asked while the first unit is still
        // open, so a commit inside set_version would make the row visible here.
        DatabaseManager other(path);
        EXPECT_FALSE(other.fetchone("SELECT 1 FROM schema_version").has_value())
            << "set_version leaves the commit to its caller";
    });
    EXPECT_EQ(version(), 7);
    db.unit_of_work([](Tx& tx) {
        // The old time makes a refresh visible without comparing against the clock.
        tx.execute("UPDATE schema_version SET updated_at = '2000-01-01 00:00:00'");
        migration::set_version(tx, 9);
    });
    const auto row = *db.fetchone_dict("SELECT COUNT(*) AS n, version, updated_at FROM schema_version");
    // Setting 9 over 7 must replace the record, not add a second one beside it.
    EXPECT_EQ(row["n"], 1);
    EXPECT_EQ(row["version"], 9);
    EXPECT_NE(row["updated_at"], "2000-01-01 00:00:00");

    // A record that cannot be read is not a file of version 0, which every
    // step would run over again.
    TempDir other_dir;
    DatabaseManager damaged((other_dir.path() / "d.db").string());
    // The table exists but lacks the version column, so the read fails, unlike the two cases above
    // where a missing table or row counts as 0.
    damaged.unit_of_work([](Tx& tx) { tx.execute("CREATE TABLE schema_version (id INTEGER PRIMARY KEY)"); });
    EXPECT_THROW(damaged.unit_of_work([](Tx& tx) { return migration::get_current_version(tx); }), DatabaseError);
}

TEST(Migration, ColumnAddition) {
    TempDir dir;
    DatabaseManager db((dir.path() / "c.db").string());
    db.unit_of_work([](Tx& tx) {
        tx.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT)");
        // The row is there before the column, to show that existing rows receive the default.
        tx.execute("INSERT INTO t (a) VALUES ('row')");
    });
    struct Case {
        const char* name;
        const char* table;
        const char* column;
        const char* type;
        // An empty text means that the call neither logged nor threw.
        const char* outcome;  // the log, or the failure's message
    };
    // The cases share one database and depend on their order: "added twice" needs the column from
    // "new column", and so does the final check of b.
    const Case cases[] = {
        {"new column", "t", "b", "TEXT DEFAULT 'x'", "  列追加: t.b"},
        {"present column", "t", "a", "TEXT", ""},
        {"added twice", "t", "b", "TEXT DEFAULT 'x'", ""},
        {"missing table", "missing", "c", "TEXT", ""},
        {"statement in table name", "t; DROP TABLE t", "c", "TEXT", "不正なテーブル名: t; DROP TABLE t"},
        {"leading digit", "t", "1c", "TEXT", "不正なカラム名: 1c"},
        {"non-ASCII", "t", "列", "TEXT", "不正なカラム名: 列"},
        {"empty", "", "c", "TEXT", "不正なテーブル名: "},
        // Failures other than a present column or a missing table end the run.
        {"not null without default", "t", "d", "TEXT NOT NULL", "Cannot add a NOT NULL column with default value NULL"},
    };
    for (const auto& c : cases) {
        log::begin_capture();
        std::string outcome;
        try {
            // Each case has its own unit of work, so a failing one is undone alone and the next
            // starts clean.
            db.unit_of_work([&](Tx& tx) { migration::_add_column_if_not_exists(tx, c.table, c.column, c.type); });
        } catch (const ValidationError& e) {
            // Refused names arrive as ValidationError and failures of the statement as
            // DatabaseError; an exception of another type would leave the loop and fail the test.
            outcome = e.what();
        } catch (const DatabaseError& e) {
            outcome = e.what();
        }
        const std::string logged = log::end_capture();
        if (outcome.empty() && !logged.empty()) {
            // In "[INFO]   列追加: t.b" the cut falls after the bracket and one space, so the two
            // spaces that indent the message remain, as in the expected text.
            const auto start = logged.find("] ") + 2;  // past the timestamp and level
            outcome = logged.substr(start, logged.find('\n') - start);
        }
        EXPECT_EQ(outcome, c.outcome) << "case: " << c.name << "\n" << logged;
    }
    EXPECT_EQ((*db.fetchone("SELECT b FROM t"))[0], "x") << "existing rows take the default";
    // The table is still there after the case whose name carried a DROP TABLE.
    EXPECT_TRUE(db.table_exists("t"));
}

TEST(Migration, ReferenceRepairRebuildsOnlyStaleTables) {
    TempDir dir;
    DatabaseManager db((dir.path() / "r.db").string());
    db.unit_of_work([](Tx& tx) {
        // Made before create_all_tables, so that the stale table is the one in place when the step
        // runs. It holds one sound reference with a cascade, to invoices, and one stale reference,
        // to orders_old; the repair must keep the first and redirect the second.
        tx.execute("CREATE TABLE [invoice_details] (id INTEGER PRIMARY KEY AUTOINCREMENT, invoice_id INTEGER NOT NULL "
                   "REFERENCES invoices (id) ON DELETE CASCADE, order_id INTEGER, product_name TEXT NOT NULL, "
                   "FOREIGN KEY (order_id) REFERENCES orders_old (id))");
        schema::create_all_tables(tx);
        schema::create_all_indexes(tx);
        // With enforcement on, the invoice line could not be inserted, because its parent table
        // orders_old does not exist.
        tx.with_foreign_keys_off([](Tx& off) {
            off.execute("INSERT INTO customers (customer_code, customer_name) VALUES (1, '得意先')");
            off.execute("INSERT INTO orders (order_number, order_date) VALUES ('A1', '2026-01-05')");
            off.execute("INSERT INTO invoices (invoice_number, customer_id, invoice_date) VALUES ('I1', 1, '2026-01-31')");
            off.execute("INSERT INTO invoice_details (invoice_id, order_id, product_name) VALUES (1, 1, '品')");
        });
    });
    // Kept to show that a table without a stale reference comes through word for word the same.
    const std::string expenses_sql =
        (*db.fetchone("SELECT sql FROM sqlite_master WHERE name = 'general_expenses'"))[0].get<std::string>();

    log::begin_capture();
    db.unit_of_work([](Tx& tx) { migration::migrate_v14(tx); });
    const std::string logged = log::end_capture();

    EXPECT_TRUE(contains(logged, "[INFO]   外部キー修復: invoice_details（orders_old → orders）")) << logged;
    EXPECT_FALSE(contains(logged, "general_expenses")) << logged;
    EXPECT_EQ((*db.fetchone("SELECT sql FROM sqlite_master WHERE name = 'general_expenses'"))[0], expenses_sql);
    const std::string repaired =
        (*db.fetchone("SELECT sql FROM sqlite_master WHERE name = 'invoice_details'"))[0].get<std::string>();
    EXPECT_FALSE(contains(repaired, "orders_old")) << repaired;
    // The working table of the rebuild must not remain.
    EXPECT_FALSE(db.table_exists("invoice_details_fixfk"));
    EXPECT_EQ((*db.fetchone("PRAGMA foreign_keys"))[0], 1);
    EXPECT_FALSE(db.in_transaction());
    // The line keeps both its id and its content through the rebuild.
    EXPECT_EQ((*db.fetchone("SELECT product_name FROM invoice_details WHERE id = 1"))[0], "品");

    auto write = [&](const char* sql) { db.unit_of_work([&](Tx& tx) { tx.execute(sql); }); };
    // This insert succeeds only if the reference now leads to an existing table: order 1 exists,
    // while 99 below does not and must be refused.
    write("INSERT INTO invoice_details (invoice_id, order_id, product_name) VALUES (1, 1, '追加')");
    EXPECT_THROW(write("INSERT INTO invoice_details (invoice_id, order_id, product_name) VALUES (1, 99, 'x')"),
                 DatabaseError)
        << "the repaired reference is enforced";
    // Two lines hang on this invoice, the original and the one added above, and both must go with
    // it.
    write("DELETE FROM invoices WHERE id = 1");
    EXPECT_EQ((*db.fetchone("SELECT COUNT(*) FROM invoice_details"))[0], 0) << "the cascade survives the rebuild";
}

}  // namespace
}  // namespace quorvel::testing
