// The readers beside the writing connection, on real SQLite files in the WAL
// journal: reads that go on while a unit is open and never see its rows,
// one state for the reads of a hold, the backup as one file of its own, and
// the file swap with readers in use.
#include "repository/database.h"
#include "support/db_write.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

long long count_of(DatabaseManager& db, const std::string& table) {
    return db.fetchone("SELECT COUNT(*) FROM " + table)->at(0).get<long long>();
}

// The journal mode the file says it is in, as another program opening it
// would find it.
std::string journal_of(const fs::path& file) {
    sqlite3* conn = nullptr;
    std::string mode;
    if (sqlite3_open_v2(file.string().c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        sqlite3_exec(
            conn, "PRAGMA journal_mode",
            [](void* out, int, char** values, char**) {
                *static_cast<std::string*>(out) = values[0] ? values[0] : "";
                return 0;
            },
            &mode, nullptr);
    sqlite3_close(conn);
    return mode;
}

// Something one thread waits for and another gives, with a bound so that a
// fault shows as a failure instead of a hung run.
class Signal {
public:
    void give() {
        {
            std::lock_guard g(m_);
            given_ = true;
        }
        cv_.notify_all();
    }
    bool wait() {
        std::unique_lock g(m_);
        return cv_.wait_for(g, std::chrono::seconds(20), [&] { return given_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool given_ = false;
};

class ReadersTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = std::make_unique<ThreadSafeDatabaseManager>(path());
        exec(*db_, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
    }
    std::string path() const { return (dir_.path() / "live.db").string(); }
    ThreadSafeDatabaseManager& db() { return *db_; }

    TempDir dir_;
    std::unique_ptr<ThreadSafeDatabaseManager> db_;
};

TEST_F(ReadersTest, TheLiveFileIsInTheWalJournal) {
    EXPECT_TRUE(db().has_readers());
    EXPECT_EQ(journal_of(path()), "wal");
    EXPECT_EQ(db().fetchone("PRAGMA foreign_keys")->at(0), 1) << "a reader enforces what the writer does";
    db().unit_of_work([&](Tx& tx) {
        EXPECT_EQ(tx.fetchone("PRAGMA synchronous")->at(0), 2) << "every commit reaches the disk before its answer";
    });
}

// The unit waits for the other thread's read to finish before it commits:
// with one connection for all, that read would wait for the commit instead.
TEST_F(ReadersTest, ConcurrentReadGoesOnWhileAUnitIsOpenAndSeesNoneOfIt) {
    Signal wrote, read;
    long long seen_outside = -1, seen_inside = -1;
    std::thread unit([&] {
        db().unit_of_work([&](Tx& tx) {
            tx.execute("INSERT INTO t (v) VALUES ('pending')");
            seen_inside = count_of(db(), "t");
            wrote.give();
            EXPECT_TRUE(read.wait()) << "the read outside waited for the unit";
        });
    });
    ASSERT_TRUE(wrote.wait());
    seen_outside = count_of(db(), "t");
    read.give();
    unit.join();
    EXPECT_EQ(seen_inside, 1) << "a read inside the unit sees its own write";
    EXPECT_EQ(seen_outside, 0) << "a read outside sees only what was committed";
    EXPECT_EQ(count_of(db(), "t"), 1);
}

TEST_F(ReadersTest, ConcurrentCommitLeavesAHoldItsOneState) {
    exec(db(), "INSERT INTO t (v) VALUES ('a')");
    {
        auto hold = db().hold();
        EXPECT_EQ(count_of(db(), "t"), 1);
        std::thread writer([&] { exec(db(), "INSERT INTO t (v) VALUES ('b')"); });
        writer.join();  // the commit does not wait for the hold
        EXPECT_EQ(count_of(db(), "t"), 1) << "the hold's reads keep their first state";
        {
            auto nested = db().hold();
            EXPECT_EQ(count_of(db(), "t"), 1);
        }
        // Its own thread's unit writes on the writer and reads there.
        db().unit_of_work([&](Tx& tx) {
            tx.execute("INSERT INTO t (v) VALUES ('c')");
            EXPECT_EQ(count_of(db(), "t"), 3);
        });
    }
    EXPECT_EQ(count_of(db(), "t"), 3);
}

TEST_F(ReadersTest, TheDataVersionMovesOnlyWithCommittedChanges) {
    const auto before = db().data_version();
    Signal wrote, looked;
    DatabaseManager::DataVersion during;
    std::thread unit([&] {
        db().unit_of_work([&](Tx& tx) {
            tx.execute("INSERT INTO t (v) VALUES ('x')");
            EXPECT_NE(db().data_version(), before) << "inside, the unit's own statements count";
            wrote.give();
            EXPECT_TRUE(looked.wait());
        });
    });
    ASSERT_TRUE(wrote.wait());
    during = db().data_version();
    looked.give();
    unit.join();
    EXPECT_EQ(during, before) << "uncommitted rows are not yet the data others read";
    EXPECT_NE(db().data_version(), before);
}

// The copy holds what is committed, also what still waits in the WAL, and
// is one file: moved alone to another folder it opens whole.
TEST_F(ReadersTest, ABackupIsOneFileWithEveryCommit) {
    for (int i = 0; i < 50; ++i) exec(db(), "INSERT INTO t (v) VALUES (?)", {std::string(1000, 'x')});
    ASSERT_TRUE(fs::exists(path() + "-wal"));
    const fs::path copy = dir_.path() / "copy.db";
    db().backup_to(copy.string());
    EXPECT_FALSE(fs::exists(copy.string() + "-wal"));
    TempDir elsewhere;
    const fs::path moved = elsewhere.path() / "moved.db";
    fs::copy_file(copy, moved);
    DatabaseManager opened(moved.string());
    EXPECT_EQ(count_of(opened, "t"), 50);
    EXPECT_EQ(journal_of(moved), "delete");
    EXPECT_EQ(opened.fetchone("PRAGMA integrity_check")->at(0), "ok");
}

TEST_F(ReadersTest, ConcurrentReadsHoldOffAFileSwapThatLeavesNoOldWal) {
    exec(db(), "INSERT INTO t (v) VALUES ('old')");
    const std::string replacement = (dir_.path() / "new.db").string();
    {
        DatabaseManager made(replacement);
        exec(made, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
        exec(made, "INSERT INTO t (v) VALUES ('new'), ('new')");
    }
    // A hold of another thread keeps its reader lent while the swap starts.
    Signal holding, swapping;
    std::thread reader([&] {
        auto hold = db().hold();
        EXPECT_EQ(count_of(db(), "t"), 1);
        holding.give();
        EXPECT_TRUE(swapping.wait());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(count_of(db(), "t"), 1) << "the old file's state until the hold ends";
    });
    ASSERT_TRUE(holding.wait());
    swapping.give();
    db().replace_file_with(replacement);
    reader.join();
    EXPECT_EQ(count_of(db(), "t"), 2);
    EXPECT_EQ(journal_of(path()), "wal");
    EXPECT_FALSE(fs::exists(replacement));
}

// Another program's connection keeps the old file's WAL: the new file would
// read it as its own, so the swap is refused and the old data stays.
TEST_F(ReadersTest, AFileSwapIsRefusedWhileAnotherProgramHoldsTheWal) {
    exec(db(), "INSERT INTO t (v) VALUES ('old')");
    const std::string replacement = (dir_.path() / "new.db").string();
    {
        DatabaseManager made(replacement);
        exec(made, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "SELECT COUNT(*) FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_THROW(db().replace_file_with(replacement), DatabaseError);
    sqlite3_close(other);
    EXPECT_EQ(count_of(db(), "t"), 1);
    EXPECT_TRUE(fs::exists(replacement));
    exec(db(), "INSERT INTO t (v) VALUES ('after')");
    EXPECT_EQ(count_of(db(), "t"), 2);
}

// Rows written by another program between reads are seen by the next read.
TEST_F(ReadersTest, ReadersSeeCommitsOfOtherPrograms) {
    EXPECT_EQ(count_of(db(), "t"), 0);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "INSERT INTO t (v) VALUES ('raw')", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(count_of(db(), "t"), 1);
}

TEST(ReadersOff, AManagerWithoutReadersKeepsTheFilesJournal) {
    TempDir dir;
    const fs::path file = dir.path() / "plain.db";
    DatabaseManager db(file.string());
    exec(db, "CREATE TABLE t (v TEXT)");
    EXPECT_FALSE(db.has_readers());
    EXPECT_EQ(journal_of(file), "delete");
}

}  // namespace
}  // namespace quorvel::testing
