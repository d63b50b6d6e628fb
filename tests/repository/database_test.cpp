// The database layer against real SQLite files: results and records, writes
// only inside units of work, failures and their log lines, units of work and
// the lock that keeps them whole across threads.
#include "service/app_context.h"
#include "repository/database.h"
#include "support/temp_dir.h"
#include "utils/log.h"
#include "utils/pin_hash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <set>
#include <stdexcept>
#include <thread>

namespace quorvel::testing {
namespace {

// Runs the database manager against a real SQLite file and checks what its callers rely on: result
// shapes, refusal of writes outside a unit, rollback, log lines and locking. Each fixture test
// gets a fresh file with a parent and a child table, writes through write() or a unit, and then
// looks from two sides: the manager's own connection, and a second connection to the same file
// that sees committed rows alone. Log checks put the statement between begin_capture and
// end_capture. The last two tests do without the fixture: one opens an unusable path, the other
// has many threads ask AppContext for its objects at once.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = std::make_unique<ThreadSafeDatabaseManager>(path());
        // The UNIQUE name and the child's reference to parent are what later tests break on
        // purpose to get a failing statement. Both tables go in through write(), because schema
        // changes outside a unit are refused as well.
        write("CREATE TABLE parent (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)");
        write("CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER NOT NULL REFERENCES parent(id), "
              "note TEXT)");
    }

    std::string path() const { return (dir_.path() / "test.db").string(); }
    ThreadSafeDatabaseManager& db() { return *db_; }

    // One statement as a unit of its own.
    StatementResult write(const std::string& sql, const Params& params = {}) {
        // The unit hands back what the lambda returns, so the result arrives after the commit. If
        // the statement fails, the unit rolls back and the exception passes through to the test.
        return db().unit_of_work([&](Tx& tx) { return tx.execute(sql, params); });
    }
    // Rows of `table` as seen by a separate connection, i.e. what is durable.
    long long durable_count(const std::string& table) {
        // A new connection to the same file cannot see another connection's uncommitted rows, so a
        // 0 here while a unit is open proves that nothing was committed yet. The table name is
        // joined into the text because SQL cannot bind a name as a parameter.
        DatabaseManager other(path());
        return other.fetchone("SELECT COUNT(*) FROM " + table)->at(0).get<long long>();
    }
    long long count(const std::string& table) {
        // Goes through the shared connection, so inside a unit it includes the pending rows that
        // durable_count leaves out.
        return db().fetchone("SELECT COUNT(*) FROM " + table)->at(0).get<long long>();
    }

    // Declared before db_ because members are destroyed in reverse order: the manager goes first,
    // while the folder holding its file still exists.
    TempDir dir_;
    std::unique_ptr<ThreadSafeDatabaseManager> db_;
};

TEST_F(DatabaseTest, EmptyResultsAreNullOrEmptyList) {
    EXPECT_FALSE(db().fetchone("SELECT * FROM parent").has_value());
    EXPECT_FALSE(db().fetchone_dict("SELECT * FROM parent WHERE id = ?", {1}).has_value());
    EXPECT_TRUE(db().fetchall("SELECT * FROM parent").empty());
    EXPECT_TRUE(db().fetchall_dict("SELECT * FROM parent").empty());
}

TEST_F(DatabaseTest, ValuesKeepTheirStorageClassesAndRecordsUseAliases) {
    auto r = write("INSERT INTO parent (name) VALUES (?)", {"東京"});
    // The first row of an empty table with an INTEGER PRIMARY KEY gets id 1.
    EXPECT_EQ(r.last_insert_id, 1);
    auto rec = db().fetchone_dict("SELECT id AS parent_id, name, 1.5 AS ratio, NULL AS absent FROM parent");
    ASSERT_TRUE(rec);
    // ordered_json compares its keys in order, so this also pins the order of the columns in the
    // record.
    EXPECT_EQ(*rec, (nlohmann::ordered_json{{"parent_id", 1}, {"name", "東京"}, {"ratio", 1.5}, {"absent", nullptr}}));
    // Needed beside the comparison above, since the JSON library treats 1 and 1.0 as equal.
    EXPECT_TRUE((*rec)["parent_id"].is_number_integer());
    auto row = db().fetchone("SELECT name, id FROM parent");
    ASSERT_TRUE(row);
    EXPECT_EQ(*row, (Row{"東京", 1}));
}

TEST_F(DatabaseTest, LaterColumnWinsWhenTwoShareAName) {
    db().unit_of_work([](Tx& tx) {
        // Different ids, 7 and 42, so that the value left in the record tells which column it came
        // from.
        tx.execute("INSERT INTO parent (id, name) VALUES (7, 'p')");
        tx.execute("INSERT INTO child (id, parent_id, note) VALUES (42, 7, 'c')");
    });
    auto rec = db().fetchone_dict("SELECT p.id, c.id, p.name FROM parent p JOIN child c ON c.parent_id = p.id");
    ASSERT_TRUE(rec);
    // p.id puts 7 under "id", then c.id overwrites it with 42. The record keeps two keys, id and
    // name.
    EXPECT_EQ((*rec)["id"], 42);
    EXPECT_EQ(rec->size(), 2u);
    auto all = db().fetchall_dict("SELECT c.id, p.id FROM parent p JOIN child c ON c.parent_id = p.id");
    ASSERT_EQ(all.size(), 1u);
    // With the columns swapped the answer is 7: the position in the select list decides, not the
    // table.
    EXPECT_EQ(all[0]["id"], 7);
}

// Outside a unit only reads run: whatever would change the file, or open or
// close the shared transaction, is refused before it runs, however it is
// written.
TEST_F(DatabaseTest, JsonRowsAreTheTextTheirRecordsDumpTo) {
    // Every storage class and every text the writer must escape or replace:
    // quotes, backslashes, control characters, DEL, Japanese, 4-byte forms,
    // and invalid UTF-8 (stray, overlong, surrogate, cut-off bytes).
    write("CREATE TABLE mixed (i INTEGER, r REAL, t TEXT, n TEXT)");
    // The two strings built with a length need it: without the 10, the text with a NUL inside
    // would end after "nul".
    const std::vector<std::string> texts = {"",
                                            "plain",
                                            "say \"hi\" \\ there",
                                            std::string("\b\f\n\r\t\x01\x1f\x7f", 8),
                                            std::string("nul\0inside", 10),
                                            "東京都 ｶﾀｶﾅ 𠮷野家",
                                            "\xff stray",
                                            "\xc0\xaf overlong",
                                            "\xed\xa0\x80 surrogate",
                                            "cut \xe6\x9d"};
    const std::vector<double> reals = {0.0, -0.0, 1.0, 0.1, 1e21, 123456.789, -2.5e-8, 1e300};
    // Ten texts share eight reals, so k = 8 and 9 start again at the first two. The integers are 0
    // for k = 0 and negative after that, which the empty query further down depends on.
    for (std::size_t k = 0; k < texts.size(); ++k) {
        write("INSERT INTO mixed (i, r, t, n) VALUES (?, ?, CAST(? AS TEXT), NULL)",
              {static_cast<long long>(k) * -922337203685477LL, reals[k % reals.size()], texts[k]});
    }
    // The alias reaches SQLite as a quoted name holding double quotes and a backslash, so the
    // record's key has to be escaped as well as its values. The fixed row order makes the two
    // outputs comparable.
    const std::string sql = "SELECT i AS \"id \"\"x\"\" \\\", r, t, n FROM mixed ORDER BY rowid";
    // Starts with text in it to show that the rows are appended and what the caller already had is
    // kept.
    std::string streamed = "prefix";
    EXPECT_EQ(db().append_json_rows(streamed, sql), texts.size());
    // The expected text comes from the slower way, records first and then one dump. The replace
    // handler puts U+FFFD where bytes are not valid UTF-8; the default handler would throw on the
    // last four texts.
    const auto built = nlohmann::ordered_json(db().fetchall_dict(sql))
                           .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    EXPECT_EQ(streamed, "prefix" + built);

    std::string none;
    // No stored integer is above 1, so nothing matches. The result must still be a complete JSON
    // list, "[]", and not an empty string.
    EXPECT_EQ(db().append_json_rows(none, "SELECT * FROM mixed WHERE i > ?", {1}), 0u);
    EXPECT_EQ(none, "[]");
    EXPECT_THROW(db().append_json_rows(none, "DELETE FROM mixed"), UnitOfWorkRequired);
}

TEST_F(DatabaseTest, WritesOutsideAUnitAreRefused) {
    // Each case goes through fetchall outside a unit; refused says whether it must throw. The
    // cases share one database, so a statement that slipped through would also show in the checks
    // after the loop.
    struct Case {
        const char* name;
        const char* sql;
        bool refused;
    } cases[] = {
        {"select", "SELECT * FROM parent", false},
        {"pragma read", "PRAGMA table_info(parent)", false},
        {"insert", "INSERT INTO parent (name) VALUES ('a')", true},
        {"lower-case insert after a comment", "-- note\n  insert into parent (name) values ('b')", true},
        {"insert behind a WITH", "WITH n(x) AS (SELECT 'c') INSERT INTO parent (name) SELECT x FROM n", true},
        {"update", "UPDATE parent SET name = name || 'x'", true},
        {"replace", "REPLACE INTO parent (id, name) VALUES (1, 'r')", true},
        {"delete", "DELETE FROM parent", true},
        {"create", "CREATE TABLE t1 (x INTEGER)", true},
        {"create index", "CREATE INDEX idx_child_note ON child(note)", true},
        {"alter", "ALTER TABLE child ADD COLUMN extra TEXT", true},
        {"drop", "DROP TABLE child", true},
        {"pragma write", "PRAGMA user_version = 3", true},
        // Reads of the file that change the shared connection instead.
        {"foreign keys off", "PRAGMA foreign_keys = OFF", true},
        {"foreign keys off, call form", "/* x */ pragma Main.Foreign_Keys(0)", true},
        {"connection setting", "PRAGMA cache_size = 10", true},
        {"attach", "ATTACH DATABASE ':memory:' AS other", true},
        {"detach", "DETACH DATABASE other", true},
        {"pragma read with an argument", "PRAGMA foreign_key_check(child)", false},
        {"table-valued pragma", "SELECT name FROM pragma_table_info('child')", false},
        {"begin", "BEGIN", true},
        {"commit", "COMMIT", true},
        {"savepoint", "SAVEPOINT s", true},
    };
    // Read beforehand because the default depends on the SQLite build; the last check compares
    // against it.
    const Value cache_size = db().fetchone("PRAGMA cache_size")->at(0);
    for (const auto& c : cases) {
        if (c.refused)
            EXPECT_THROW(db().fetchall(c.sql), UnitOfWorkRequired) << "case: " << c.name;
        else
            EXPECT_NO_THROW(db().fetchall(c.sql)) << "case: " << c.name;
        // Catches a BEGIN or SAVEPOINT that took effect, which would leave the shared connection
        // inside a transaction for whoever comes next.
        EXPECT_FALSE(db().in_transaction()) << "case: " << c.name;
    }
    // A throw alone does not show that the statement was stopped before it ran. These checks look
    // for its traces: user_version would read 3, column extra would exist, and database_list would
    // have a second row.
    EXPECT_EQ(durable_count("parent"), 0);
    EXPECT_FALSE(db().table_exists("t1"));
    EXPECT_TRUE(db().column_exists("child", "note"));
    EXPECT_FALSE(db().column_exists("child", "extra"));
    EXPECT_EQ(db().fetchone("PRAGMA user_version")->at(0), 0);
    EXPECT_EQ(db().fetchone("PRAGMA foreign_keys")->at(0), 1);
    EXPECT_EQ(db().fetchall("PRAGMA database_list").size(), 1u) << "nothing stayed attached";
    EXPECT_EQ(db().fetchone("PRAGMA cache_size")->at(0), cache_size);
}

// The quiet form runs exactly one statement: whatever stands behind the
// first is refused before anything runs, and the unit rolls back whole.
TEST_F(DatabaseTest, QuietStatementsAreCheckedWhole) {
    // The first text would commit the unit midway, the second would drop a table behind a harmless
    // statement, and the last two are transaction control on their own.
    const char* texts[] = {
        "CREATE INDEX idx_quiet ON child(note); COMMIT",
        "CREATE INDEX idx_quiet ON child(note); DROP TABLE parent",
        "COMMIT",
        "/* lead */ savepoint s",
    };
    for (const char* text : texts) {
        std::string error;
        EXPECT_ANY_THROW(db().unit_of_work([&](Tx& tx) {
            // The marker row: had a COMMIT run, durable_count below would be 1 instead of 0.
            tx.execute("INSERT INTO parent (name) VALUES ('kept back')");
            tx.execute_quiet(text, error);
        })) << "case: " << text;
        EXPECT_EQ(durable_count("parent"), 0) << "case: " << text;
        EXPECT_TRUE(db().table_exists("parent")) << "case: " << text;
        EXPECT_TRUE(db().fetchall("SELECT name FROM sqlite_master WHERE name = 'idx_quiet'").empty())
            << "case: " << text;
        EXPECT_FALSE(db().in_transaction()) << "case: " << text;
    }
    // A failure the caller expects comes back as a code, without a throw.
    std::string error;
    // The failed call returns a code and leaves the unit usable, so the second index is still
    // built and committed with it.
    db().unit_of_work([&](Tx& tx) {
        EXPECT_NE(tx.execute_quiet("CREATE INDEX idx_quiet ON child(missing)", error), SQLITE_OK);
        EXPECT_EQ(tx.execute_quiet("CREATE INDEX idx_quiet ON child(note)", error), SQLITE_OK);
    });
    // Read after a later call succeeded: success does not clear the message of the earlier
    // failure.
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_FALSE(db().fetchall("SELECT name FROM sqlite_master WHERE name = 'idx_quiet'").empty());
}

// The unit owns its transaction: its own statements cannot end it early.
TEST_F(DatabaseTest, AUnitRefusesTransactionControl) {
    // END is SQLite's other word for COMMIT, so it has to be refused along with it. Each statement
    // comes after an insert, which must be gone once the unit has failed.
    for (const char* sql : {"COMMIT", "ROLLBACK", "BEGIN", "END", "RELEASE s"}) {
        EXPECT_THROW(db().unit_of_work([&](Tx& tx) {
            tx.execute("INSERT INTO parent (name) VALUES ('kept back')");
            tx.execute(sql);
        }),
                     UnitOfWorkRequired)
            << "case: " << sql;
        EXPECT_EQ(durable_count("parent"), 0) << "case: " << sql;
    }
}

// A unit's handle is its own thread's: handed to another thread it refuses,
// as that thread's write would land in whatever unit is open at the time.
TEST_F(DatabaseTest, AUnitsHandleRefusesAnotherThread) {
    Tx* escaped = nullptr;
    db().unit_of_work([&](Tx& tx) {
        // The pointer is used only while the unit is open, since the thread is joined before the
        // unit's function returns. The unit holds its lock during that join, so the refusal must
        // come without waiting for the lock, or both threads would hang.
        escaped = &tx;
        std::thread other([&] {
            EXPECT_THROW(escaped->execute("INSERT INTO parent (name) VALUES ('other thread')"), UnitOfWorkRequired);
        });
        other.join();
    });
    EXPECT_EQ(count("parent"), 0);
}

TEST_F(DatabaseTest, AUnitsWritesAreDurableOnlyAtItsEnd) {
    db().unit_of_work([&](Tx& tx) {
        tx.execute("INSERT INTO parent (name) VALUES ('a')");
        // The read goes through the manager and not through tx, on the same thread and connection.
        // The unit's lock must therefore let its own thread in again.
        EXPECT_EQ(db().fetchall("SELECT * FROM parent").size(), 1u) << "a read inside the unit sees its writes";
        tx.execute("INSERT INTO parent (name) VALUES ('b')");
        EXPECT_TRUE(db().in_transaction());
        EXPECT_EQ(durable_count("parent"), 0);
    });
    EXPECT_FALSE(db().in_transaction());
    EXPECT_EQ(durable_count("parent"), 2);
}

TEST_F(DatabaseTest, ForeignKeysAreEnforced) {
    // SQLite normally starts a connection with foreign keys off, so a 1 here means the manager
    // switched them on.
    EXPECT_EQ(db().fetchone("PRAGMA foreign_keys")->at(0), 1);
    try {
        write("INSERT INTO child (parent_id) VALUES (99)");
        FAIL() << "insert of an orphan succeeded";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.is_foreign_key_violation()) << e.what();
    }
    // The failed unit must close its transaction, or the next caller would work inside a leftover
    // one.
    EXPECT_FALSE(db().in_transaction());
}

TEST_F(DatabaseTest, FailingStatementLogsThreeLinesAndReachesTheCaller) {
    write("INSERT INTO parent (name) VALUES ('dup')");
    log::begin_capture();
    try {
        write("INSERT INTO parent (name) VALUES (?)", {"dup"});
        // ADD_FAILURE and not FAIL, because FAIL would return at once and leave the log capture
        // running.
        ADD_FAILURE() << "duplicate insert succeeded";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.is_unique_violation()) << e.what();
    }
    const std::string logged = log::end_capture();
    EXPECT_NE(logged.find("[ERROR] SQL実行エラー: UNIQUE constraint failed: parent.name\n"), std::string::npos)
        << logged;
    EXPECT_NE(logged.find("[ERROR] Query: INSERT INTO parent (name) VALUES (?)\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("[ERROR] Params: [\"dup\"]\n"), std::string::npos) << logged;

    // Syntax errors fail the same way, before anything runs.
    log::begin_capture();
    // The text fails while SQLite prepares it. A new capture is used so that the lines of the
    // duplicate insert cannot satisfy this check.
    EXPECT_THROW(db().fetchall("SELEC 1"), DatabaseError);
    EXPECT_NE(log::end_capture().find("SQL実行エラー: near \"SELEC\""), std::string::npos);
}

// A failed statement leaves the unit's earlier writes pending: the unit
// decides, and its failure takes them all back.
TEST_F(DatabaseTest, EarlierWritesStayPendingAfterAFailureAndGoWithTheRollback) {
    EXPECT_THROW(db().unit_of_work([&](Tx& tx) {
        tx.execute("INSERT INTO parent (name) VALUES ('first')");
        // The inner EXPECT_THROW swallows the error, so the unit goes on. SQLite undoes the failed
        // statement alone: 'first' is still pending, hence one parent and no child below.
        EXPECT_THROW(tx.execute("INSERT INTO child (parent_id) VALUES (12345)"), DatabaseError);
        EXPECT_TRUE(db().in_transaction());
        EXPECT_EQ(count("parent"), 1);
        EXPECT_EQ(count("child"), 0);
        // This exception, leaving the unit's function, is what triggers the rollback; the
        // statement error before it did not.
        throw std::runtime_error("give up");
    }),
                 std::runtime_error);
    EXPECT_EQ(count("parent"), 0);
    EXPECT_EQ(durable_count("parent"), 0);
}

TEST_F(DatabaseTest, AUnitWithNothingInItDoesNothing) {
    EXPECT_NO_THROW(db().unit_of_work([](Tx&) {}));
    // A transaction may also hold nothing but a read and return its value.
    EXPECT_NO_THROW(db().transaction([&](Tx&) { return count("parent"); }));
    EXPECT_FALSE(db().in_transaction());
}

TEST_F(DatabaseTest, SchemaProbes) {
    write("CREATE VIEW parent_names AS SELECT name FROM parent");
    EXPECT_TRUE(db().table_exists("parent"));
    // The probe counts tables alone; a view of that name does not qualify.
    EXPECT_FALSE(db().table_exists("parent_names"));
    EXPECT_FALSE(db().table_exists("PARENTS"));
    EXPECT_TRUE(db().column_exists("child", "parent_id"));
    EXPECT_FALSE(db().column_exists("child", "missing"));
    // An unknown table is answered with false and not with an error, so callers need not ask
    // table_exists first.
    EXPECT_FALSE(db().column_exists("no_such_table", "id"));
}

TEST_F(DatabaseTest, WrongNumberOfParametersIsAFailure) {
    // SQLite itself would run this with the unbound parameter as NULL and find no rows, so the
    // count has to be checked by the layer. Too many values fail the same way.
    EXPECT_THROW(db().fetchall("SELECT * FROM parent WHERE id = ?"), DatabaseError);
    EXPECT_THROW(db().fetchall("SELECT * FROM parent WHERE id = ?", {1, 2}), DatabaseError);
    EXPECT_THROW(write("INSERT INTO parent (name) VALUES (?)"), DatabaseError);
    EXPECT_FALSE(db().in_transaction());
    EXPECT_EQ(durable_count("parent"), 0);
}

// Only the first statement of a text would run: the text is refused instead.
TEST_F(DatabaseTest, SeveralStatementsInOneTextAreRefused) {
    EXPECT_THROW(write("INSERT INTO parent (name) VALUES ('a'); DELETE FROM parent"), DatabaseError);
    // A remark behind the semicolon is not a second statement, so the text passes.
    EXPECT_NO_THROW(db().fetchall("SELECT 1; -- trailing remark"));
    EXPECT_EQ(count("parent"), 0);
}

TEST_F(DatabaseTest, PinHashesNeverReachTheParamsLine) {
    write("CREATE TABLE users (id INTEGER PRIMARY KEY, username TEXT UNIQUE, pin_hash TEXT, other TEXT)");
    const std::string current = pin_hash::_hash_pin("4321", std::vector<std::uint8_t>(16, 7), 1000);
    // 64 hexadecimal characters, the length of a SHA-256 digest written in hex. It is recognised
    // by its shape, because the statement below puts it in a column with an ordinary name.
    const std::string legacy(64, 'a');
    write("INSERT INTO users (username, pin_hash) VALUES (?, ?)", {"admin", current});
    log::begin_capture();
    // The repeated username breaks the UNIQUE rule, and a failing statement is what writes the
    // Params line under test.
    EXPECT_THROW(write("INSERT INTO users (username, pin_hash) VALUES (?, ?)", {"admin", current}), DatabaseError);
    // A statement that does not name the column but carries a hash-shaped value.
    EXPECT_THROW(write("INSERT INTO users (username, other) VALUES (?, ?)", {"admin", legacy}), DatabaseError);
    const std::string logged = log::end_capture();
    EXPECT_EQ(logged.find(current), std::string::npos) << logged;
    EXPECT_EQ(logged.find(legacy), std::string::npos) << logged;
    // Looks for the prefix as well, so a hash that was merely cut short would still be found.
    EXPECT_EQ(logged.find("pbkdf2_sha256$"), std::string::npos) << logged;
    // Shows that the line was written at all; otherwise the checks above would pass on an empty
    // log.
    EXPECT_NE(logged.find("Params: "), std::string::npos);
}

TEST_F(DatabaseTest, TransactionCommitsOnSuccessAndLogsIt) {
    log::begin_capture();
    // The function's return value comes out of transaction() after the commit. The child takes the
    // parent's id from the first insert, so both rows depend on one unit.
    const auto id = db().transaction([](Tx& tx) {
        auto r = tx.execute("INSERT INTO parent (name) VALUES ('p')");
        tx.execute("INSERT INTO child (parent_id) VALUES (?)", {r.last_insert_id});
        return r.last_insert_id;
    });
    const std::string logged = log::end_capture();
    EXPECT_EQ(id, 1);
    EXPECT_FALSE(db().in_transaction());
    EXPECT_EQ(durable_count("child"), 1);
    EXPECT_NE(logged.find("[INFO] Transaction committed successfully\n"), std::string::npos) << logged;
}

TEST_F(DatabaseTest, FailedTransactionLeavesNothingAndTheFailureReachesTheCaller) {
    log::begin_capture();
    try {
        db().transaction([](Tx& tx) {
            tx.execute("INSERT INTO parent (name) VALUES ('a')");
            tx.execute("INSERT INTO parent (name) VALUES ('b')");
            throw std::invalid_argument("商品コードが見つかりません");
        });
        ADD_FAILURE() << "the failure did not reach the caller";
    } catch (const std::invalid_argument& e) {
        // The caller gets the original exception type and text, not a database error wrapped
        // around it.
        EXPECT_STREQ(e.what(), "商品コードが見つかりません");
    }
    const std::string logged = log::end_capture();
    EXPECT_FALSE(db().in_transaction());
    EXPECT_EQ(count("parent"), 0);
    // The rollback line names the type as well as the message, so the log tells a caller's own
    // failure from a database error.
    EXPECT_NE(logged.find("[ERROR] Transaction rolled back: std::invalid_argument: 商品コードが見つかりません\n"),
              std::string::npos)
        << logged;

    // A failing statement inside the scope: its own three lines, then the rollback.
    EXPECT_THROW(db().transaction([](Tx& tx) {
        tx.execute("INSERT INTO parent (name) VALUES ('c')");
        tx.execute("INSERT INTO child (parent_id) VALUES (999)");
    }),
                 DatabaseError);
    // Row 'c' was valid and still went, because the orphan insert after it made the whole unit
    // fail.
    EXPECT_EQ(count("parent"), 0);
}

TEST_F(DatabaseTest, UnitOfWorkWritesNoLogLines) {
    log::begin_capture();
    db().unit_of_work([](Tx& tx) { tx.execute("INSERT INTO parent (name) VALUES ('a')"); });
    EXPECT_THROW(db().unit_of_work([](Tx& tx) {
        tx.execute("INSERT INTO parent (name) VALUES ('b')");
        throw std::runtime_error("x");
    }),
                 std::runtime_error);
    // Where transaction() reports commit and rollback, unit_of_work() stays silent on both. No
    // statement fails here; one that did would still write its own three lines.
    EXPECT_EQ(log::end_capture(), "");
    EXPECT_EQ(durable_count("parent"), 1);
}

// A unit inside a unit must not commit the outer unit's half-done work.
TEST_F(DatabaseTest, InnerUnitJoinsTheOuterOne) {
    EXPECT_THROW(db().transaction([&](Tx& tx) {
        tx.execute("INSERT INTO parent (name) VALUES ('outer')");
        db().unit_of_work([](Tx& inner) { inner.execute("INSERT INTO parent (name) VALUES ('inner')"); });
        // The inner unit has already ended, yet nothing is durable: joining means its commit is
        // left to the outer one.
        EXPECT_EQ(durable_count("parent"), 0);
        throw std::runtime_error("later step failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(count("parent"), 0);

    db().transaction([&](Tx& tx) {
        tx.execute("INSERT INTO parent (name) VALUES ('outer')");
        db().unit_of_work([](Tx& inner) { inner.execute("INSERT INTO parent (name) VALUES ('inner')"); });
    });
    // Both rows become durable together, when the outer unit ends.
    EXPECT_EQ(durable_count("parent"), 2);
}

// Only the outermost unit may commit midway: a joined one would commit its
// caller's half-done work.
TEST_F(DatabaseTest, OnlyTheOutermostUnitSwitchesForeignKeys) {
    db().unit_of_work([&](Tx& outer) {
        EXPECT_TRUE(outer.is_outermost());
        outer.execute("INSERT INTO parent (name) VALUES ('outer')");
        db().unit_of_work([&](Tx& inner) {
            EXPECT_FALSE(inner.is_outermost());
            // Refused although the function is empty: being joined is reason enough, whatever work
            // would have been done.
            EXPECT_THROW(inner.with_foreign_keys_off([](Tx&) {}), UnitOfWorkRequired);
        });
        EXPECT_EQ(durable_count("parent"), 0) << "the joined unit committed nothing";
        outer.with_foreign_keys_off([&](Tx& off) {
            EXPECT_EQ(durable_count("parent"), 1) << "the work so far became durable";
            EXPECT_EQ(db().fetchone("PRAGMA foreign_keys")->at(0), 0);
            // Parent 99 does not exist; the insert passes because enforcement is off.
            off.execute("INSERT INTO child (parent_id) VALUES (99)");
        });
        EXPECT_EQ(db().fetchone("PRAGMA foreign_keys")->at(0), 1);
        EXPECT_THROW(outer.with_foreign_keys_off([](Tx& off) {
            off.execute("INSERT INTO child (parent_id) VALUES (98)");
            throw std::runtime_error("rebuild failed");
        }),
                     std::runtime_error);
        EXPECT_EQ(db().fetchone("PRAGMA foreign_keys")->at(0), 1) << "enforcement is back after a failure";
    });
    // Child 99 stayed and 98 went: each switched-off part is committed or rolled back by itself,
    // and the outer unit carries on after the failure.
    EXPECT_EQ(durable_count("child"), 1) << "the failed part alone was rolled back";
}

// While one thread's unit has written and not yet committed, another thread's
// write-and-commit waits; it neither makes the unit's writes durable nor is
// thrown away by the unit's rollback.
TEST_F(DatabaseTest, UnitHoldsTheLockAgainstAnotherThreadsCommit) {
    std::mutex m;
    std::condition_variable cv;
    bool unit_wrote = false;
    std::atomic<bool> other_started{false};

    // Writes, signals, waits until the other thread is about to write, and then fails. The
    // exception is caught inside the thread, since one that left it would end the whole test
    // program.
    std::thread unit([&] {
        try {
            db().transaction([&](Tx& tx) {
                tx.execute("INSERT INTO parent (name) VALUES ('half-done')");
                {
                    // Held for the assignment alone. The other thread needs m to leave its wait,
                    // and this one then spins until that has happened, so keeping m would block
                    // both.
                    std::lock_guard g(m);
                    unit_wrote = true;
                }
                cv.notify_all();
                while (!other_started) std::this_thread::yield();
                // Give the other thread every chance to slip its commit in.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                throw std::runtime_error("abandon");
            });
        } catch (const std::runtime_error&) {
        }
    });
    std::thread other([&] {
        {
            std::unique_lock g(m);
            // The condition is checked before waiting, so a signal sent before this thread got
            // here is not lost.
            cv.wait(g, [&] { return unit_wrote; });
        }
        // Set before the write, which blocks until the unit ends. Set afterwards, the unit would
        // spin for the flag while holding the lock and neither thread would finish.
        other_started = true;
        write("INSERT INTO parent (name) VALUES ('other')");
    });
    unit.join();
    other.join();

    auto names = db().fetchall("SELECT name FROM parent ORDER BY id");
    // Without the lock there would be two ways to go wrong: this commit makes 'half-done' durable
    // too, or the unit's rollback takes 'other' with it.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0][0], "other");
    EXPECT_EQ(durable_count("parent"), 1);
}

TEST_F(DatabaseTest, ReconnectAfterClose) {
    write("INSERT INTO parent (name) VALUES ('kept')");
    db().close();
    // A closed manager fails and does not reopen by itself; connect() has to be called.
    EXPECT_THROW(db().fetchall("SELECT 1"), DatabaseError);
    db().connect();
    EXPECT_EQ(count("parent"), 1);
    // The setting belongs to a connection and not to the file, so it must be switched on again at
    // each connect.
    EXPECT_EQ(db().fetchone("PRAGMA foreign_keys")->at(0), 1);
}

TEST(DatabaseOpen, UnusablePathFails) {
    TempDir dir;
    // SQLite can create a database file but not the folders above it. The failure comes from the
    // constructor, so no half-open manager is left to use.
    EXPECT_THROW(ThreadSafeDatabaseManager((dir.path() / "missing" / "sub" / "x.db").string()), DatabaseError);
}

// Many first requests at once still create one manager and one container.
TEST(AppContextTest, ManagerAndContainerAreCreatedOnce) {
    TempDir dir;
    AppContext app((dir.path() / "quorvel.db").string());
    std::vector<std::thread> threads;
    std::mutex m;
    // Sets of addresses: if all threads got the same object, each set ends with one entry.
    std::set<const void*> managers, containers;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // Both calls stand outside m so that the threads can really overlap in them; m guards
            // the two sets alone.
            auto* c = &app.repos();
            auto* d = &app.db();
            std::lock_guard g(m);
            containers.insert(c);
            managers.insert(d);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(managers.size(), 1u);
    EXPECT_EQ(containers.size(), 1u);
}

}  // namespace
}  // namespace quorvel::testing
