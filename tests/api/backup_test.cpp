// Backups through real HTTP over a real database file: making, listing,
// deleting, refusing bad names and bad files, restoring while requests run.
#include "repository/unbilled_summary.h"
#include "support/db_write.h"
#include "support/test_server.h"
#include "utils/pin_hash.h"

#include "config.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <regex>
#include <thread>

namespace quorvel::testing {
namespace {

// The version every start brings a file to.
const std::string LATEST = std::to_string(config::DB_SCHEMA_VERSION);

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// A fresh fixture is built for each test, so a test starts with its own server and database and
// sees nothing another one left behind.
class BackupApiTest : public ::testing::Test {
protected:
    // Declared before admin, whose initializer calls it; members are built in this order and
    // destroyed in reverse.
    TestServer server;
    ApiClient admin = server.admin_client();

    fs::path backups() const { return server.dir() / "backups"; }
    // The database behind the running server, used to set up or check rows that no request in the
    // test covers.
    DatabaseManager& db() { return server.context().db(); }
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the next request. Binary mode keeps line ends as given.
    void write_file(const std::string& name, const std::string& bytes) {
        std::ofstream(backups() / name, std::ios::binary) << bytes;
    }
    // Checks with EXPECT because ASSERT returns without a value and does not compile in a function
    // that returns one. The names stay in the order the server answers.
    std::vector<json> customer_names() {
        auto r = admin.get("/api/masters/customers");
        EXPECT_EQ(r.status, 200) << r.body;
        std::vector<json> names;
        for (const auto& c : r.json) names.push_back(c["name"]);
        return names;
    }
    // A failed ASSERT here leaves only this helper; the calling test goes on.
    void add_customer(int code, const std::string& name) {
        auto r = admin.post("/api/masters/customers", {{"code", code}, {"name", name}});
        ASSERT_EQ(r.status, 200) << r.body;
    }
    // Gives the backup's file name, or an empty string when the answer has none; a failed status
    // is recorded but does not stop the test.
    std::string make_backup() {
        auto r = admin.post("/api/backup/create", json::object());
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json.value("backup_name", "");
    }
};

// Opens the file as a database of its own and gives the first row of SQLite's check, which is "ok"
// for a sound file and otherwise the first problem found.
std::string integrity(const fs::path& file) {
    DatabaseManager copy(file.string());
    return (*copy.fetchone("PRAGMA integrity_check"))[0].get<std::string>();
}

TEST_F(BackupApiTest, CreateListAndDelete) {
    // Read before the request, because making a backup also adds a row to operation_logs and so
    // can touch the live file.
    const auto live_time = fs::last_write_time(db().path());
    auto made = admin.post("/api/backup/create", json::object());
    ASSERT_EQ(made.status, 200) << made.body;
    const std::string name = made.json["backup_name"];
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(quorvel_\d{8}_\d{6}\.db)"))) << name;
    EXPECT_EQ(made.json["size_bytes"], static_cast<long long>(fs::file_size(backups() / name)));
    // The fraction is either absent or exactly six digits.
    EXPECT_TRUE(std::regex_match(made.json["created_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?)")));
    EXPECT_EQ(fs::last_write_time(backups() / name), live_time) << "the copy keeps the live file's time";
    EXPECT_EQ(integrity(backups() / name), "ok");
    auto entry = db().fetchone_dict("SELECT action, target_type, target_id, summary FROM operation_logs "
                                    "WHERE action = 'backup'");
    ASSERT_TRUE(entry);
    // These JSON objects keep their key order and compare by it, so the expected keys follow the
    // column order of the SELECT.
    EXPECT_EQ(*entry, json({{"action", "backup"}, {"target_type", "backup"}, {"target_id", name},
                            {"summary", "バックアップを作成: " + name}}));

    // Their content is no database, so the listing has to go by name. Three of the five are
    // expected in it; notes.txt and copy.db are not.
    for (const char* other : {"auto_20240101_000000.db", "quorvel_pre_restore_20240102_030405.db", "notes.txt",
                              "copy.db", "quorvel_undated.db"})
        write_file(other, "x");
    auto listed = server.client().get("/api/backup/list");
    ASSERT_EQ(listed.status, 401) << "the list needs a session";
    listed = admin.get("/api/backup/list");
    ASSERT_EQ(listed.status, 200);
    std::vector<std::string> names, kinds;
    for (const auto& b : listed.json["backups"]) {
        names.push_back(b["name"]);
        kinds.push_back(b["kind"]);
        // The time comes from the digits in the name: 20240102_030405 becomes 2024-01-02T03:04:05,
        // although the file was written just now.
        if (b["name"] == "quorvel_pre_restore_20240102_030405.db") {
            EXPECT_EQ(b["created_at"], "2024-01-02T03:04:05");
        }
        if (b["name"] == "quorvel_undated.db") {  // no time in the name: the file's own
            EXPECT_TRUE(std::regex_match(b["created_at"].get<std::string>(),
                                         std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?)")));
        }
    }
    // An automatic backup was made at start-up as well.
    ASSERT_EQ(names.size(), 5U) << listed.body;
    // The expected order is that of descending names, not of age: "quorvel_u" comes before
    // "quorvel_p", then "quorvel_" with a digit, then "auto_". So the pre-restore file of 2024
    // stands ahead of the backup just made. The name at index 3 carries the start-up time and is
    // checked by its kind alone.
    EXPECT_EQ(names[0], "quorvel_undated.db");
    EXPECT_EQ(names[1], "quorvel_pre_restore_20240102_030405.db");
    EXPECT_EQ(names[2], name);
    EXPECT_EQ(names[4], "auto_20240101_000000.db");
    EXPECT_EQ(kinds, (std::vector<std::string>{"manual", "pre_restore", "manual", "auto", "auto"}));

    // copy.db was missing from the list, yet deletion accepts it: the two go by different name
    // rules.
    EXPECT_EQ(admin.del("/api/backup/copy.db").status, 200) << "any name of the accepted form can be deleted";
    EXPECT_FALSE(fs::exists(backups() / "copy.db"));
    auto again = admin.del("/api/backup/copy.db");
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.json["detail"], "バックアップファイルが見つかりません");
}

TEST_F(BackupApiTest, BadNamesAreRefusedByRestoreAndDelete) {
    // A real file for the names with a NUL byte to hit, should one be cut short to "x.db" on its
    // way to the file system.
    write_file("x.db", "");
    // The names are written as they stand in the URL: %2F is a slash, %5C a backslash, %20 a space
    // and %00 a NUL. A slash, a backslash or ".." gives the first message; other breaches of the
    // form, such as an empty stem or an upper-case ending, give the second. The name of 303
    // characters has an accepted form but is longer than common file systems allow, and must still
    // answer 404 instead of a server error.
    const struct {
        std::string path_name;
        int status;
        const char* detail;
    } cases[] = {
        {"..%2Fquorvel.db", 400, "無効なファイル名です"},
        {"a..b.db", 400, "無効なファイル名です"},
        {"a%5Cb.db", 400, "無効なファイル名です"},
        {"a%20b.db", 400, "バックアップファイル名の形式が不正です"},
        {"x%00.db", 400, "バックアップファイル名の形式が不正です"},
        {"x.db%00", 400, "バックアップファイル名の形式が不正です"},
        {".db", 400, "バックアップファイル名の形式が不正です"},
        {"x.DB", 400, "バックアップファイル名の形式が不正です"},
        {std::string(300, 'a') + ".db", 404, "バックアップファイルが見つかりません"},
        {"missing.db", 404, "バックアップファイルが見つかりません"},
    };
    for (const auto& c : cases) {
        // Both routes must answer alike, status and message.
        for (const bool restore : {true, false}) {
            auto r = restore ? admin.post("/api/backup/restore/" + c.path_name, json::object())
                             : admin.del("/api/backup/" + c.path_name);
            EXPECT_EQ(r.status, c.status) << c.path_name << " " << r.body;
            EXPECT_EQ(r.json.value("detail", ""), c.detail) << c.path_name;
        }
    }
    // The delete requests ran as well, so a name wrongly resolved to this file would have removed
    // it.
    EXPECT_TRUE(fs::exists(backups() / "x.db"));
    EXPECT_TRUE(fs::exists(db().path()));
}

TEST_F(BackupApiTest, FilesThatAreNoBackupOfOursAreRefusedAndTheLiveDataStays) {
    add_customer(1, "残る得意先");
    const std::string good = make_backup();
    std::string bytes;
    {
        std::ifstream in(backups() / good, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    write_file("text.db", "これはデータベースではありません\n");
    write_file("empty.db", "");
    // The first half keeps the SQLite header but lacks later pages. Where SQLite notices that can
    // vary, so the table below accepts either message for this file.
    write_file("truncated.db", bytes.substr(0, bytes.size() / 2));
    {
        // A sound database with a foreign table. The block closes the connection before the
        // restore request reads the file.
        DatabaseManager other((backups() / "other.db").string());
        exec(other, "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)");
    }
    const char* CORRUPT = "バックアップファイルが破損しています（integrity_check失敗）";
    const char* UNREADABLE = "バックアップファイルが SQLite データベースとして読めません";
    // To SQLite a file of zero bytes is a valid empty database, so empty.db, like other.db, is
    // refused although SQLite itself can open it. Both get the message for a damaged file.
    const struct {
        const char* name;
        std::vector<std::string> answers;
    } cases[] = {
        {"text.db", {UNREADABLE}},
        {"empty.db", {CORRUPT}},
        {"truncated.db", {CORRUPT, UNREADABLE}},
        {"other.db", {CORRUPT}},
    };
    for (const auto& c : cases) {
        auto r = admin.post(std::string("/api/backup/restore/") + c.name, json::object());
        EXPECT_EQ(r.status, 400) << c.name << " " << r.body;
        const std::string detail = r.json.value("detail", "");
        EXPECT_NE(std::find(c.answers.begin(), c.answers.end(), detail), c.answers.end()) << c.name << ": " << detail;
    }
    EXPECT_EQ(customer_names(), std::vector<json>{"残る得意先"});
    EXPECT_EQ((*db().fetchone("SELECT COUNT(*) FROM users"))[0], 1);
    // The copy of the live data is made only once the chosen file has passed its checks, so four
    // refusals must leave none behind.
    for (const auto& e : fs::directory_iterator(backups()))
        EXPECT_EQ(e.path().filename().string().rfind("quorvel_pre_restore_", 0), std::string::npos)
            << "nothing was copied aside for a refused file";
}

TEST_F(BackupApiTest, RestoreServesTheRestoredDataAtOnceAndCanBeUndone) {
    add_customer(1, "前");
    const std::string before = make_backup();
    add_customer(2, "後");

    auto user = server.client();
    // The database holds one administrator, so this row gets id 2, which the login below uses.
    exec(db(), "INSERT INTO users (username, display_name, pin_hash, role) VALUES ('sato', '佐藤', ?, 'user')",
         {pin_hash::_hash_pin("1111")});
    const auto login = user.post("/api/auth/login", {{"user_id", 2}, {"pin", "1111"}});
    ASSERT_EQ(login.status, 200) << login.body;
    user.set_token(login.json["token"]);
    // These run before the restore, since the restored file has no such user and the session would
    // be gone: the answer would then be 401, not 403.
    EXPECT_EQ(user.post("/api/backup/restore/" + before, json::object()).status, 403);
    EXPECT_EQ(user.del("/api/backup/" + before).status, 403);
    EXPECT_EQ(user.post("/api/backup/create", json::object()).status, 403);

    auto r = admin.post("/api/backup/restore/" + before, json::object());
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["restored_from"], before);
    EXPECT_EQ(r.json["message"], "復元が完了しました。アプリケーションを再起動してください。");
    // The live data as it was just before the restore, second customer included; restoring this
    // file further down is the undo.
    const std::string aside = r.json["pre_restore_backup"];
    admin = server.admin_client();  // the restore ended every session
    EXPECT_EQ(customer_names(), std::vector<json>{"前"});
    // No working file may stay beside the database once the restore is done.
    EXPECT_FALSE(fs::exists(db().path() + ".restoring"));
    // SQLite keeps this setting per connection and not in the file, so it has to be switched on
    // again for the connection that serves the restored data.
    EXPECT_EQ((*db().fetchone("PRAGMA foreign_keys"))[0], 1);

    auto listed = admin.get("/api/backup/list");
    // Stays false both when the file is not listed and when it is listed under another kind.
    bool found = false;
    for (const auto& b : listed.json["backups"])
        if (b["name"] == aside) found = b["kind"] == "pre_restore";
    EXPECT_TRUE(found) << listed.body;

    ASSERT_EQ(admin.post("/api/backup/restore/" + aside, json::object()).status, 200);
    admin = server.admin_client();
    EXPECT_EQ(customer_names(), (std::vector<json>{"前", "後"}));
}

TEST_F(BackupApiTest, RestoredOlderBackupIsUpgradedBeforeItIsServed) {
    add_customer(1, "古い");
    // The order starts without a delivery date; the date is set later, in the backup file alone.
    exec(db(), "INSERT INTO orders (id, order_number, customer_id, order_date, status) "
               "SELECT 7, 'R7', id, '2026-01-05', '受注' FROM customers");
    exec(db(), "INSERT INTO order_details (order_id, quantity, unit_price, amount) VALUES (7, 1, 40, 40)");
    const std::string name = make_backup();
    {
        // The backup itself is edited into an older shape. The block closes this connection before
        // the restore reads the file.
        DatabaseManager old((backups() / name).string());
        // An older file has neither the columns nor the indexes on them, nor
        // the unbilled summary, the delivery months and their triggers.
        old.unit_of_work([](Tx& tx) { unbilled_summary::remove(tx); });
        // The comparison in ORDER BY is 0 for triggers and 1 for tables, so tables are dropped
        // last. Dropping a table also drops the triggers on it, and a later DROP TRIGGER for one
        // of those would fail.
        for (const auto& kept : old.fetchall("SELECT type, name FROM sqlite_master WHERE name LIKE 'delivery_month%'"
                                             " ORDER BY type = 'table'"))
            exec(old, "DROP " + kept[0].get<std::string>() + " " + kept[1].get<std::string>());
        // Indexes go before the columns, because SQLite refuses to drop a column that an index
        // uses. The opening bracket in the second pattern picks indexes that begin with
        // delivery_date.
        for (const auto& index : old.fetchall("SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                              "(sql LIKE '%order_detail_id%' OR sql LIKE '%(delivery_date%')"))
            exec(old, "DROP INDEX " + index[0].get<std::string>());
        exec(old, "ALTER TABLE invoice_details DROP COLUMN order_detail_id");
        exec(old, "ALTER TABLE order_details DROP COLUMN delivery_date");
        // Marks the file as version 16, the point from which the restore has to upgrade it.
        exec(old, "UPDATE schema_version SET version = 16");
        // Delivered while the summary was absent.
        exec(old, "UPDATE orders SET delivery_date = '2026-01-09' WHERE id = 7");
    }
    ASSERT_EQ(admin.post("/api/backup/restore/" + name, json::object()).status, 200);
    admin = server.admin_client();
    EXPECT_EQ((*db().fetchone("SELECT version FROM schema_version"))[0], config::DB_SCHEMA_VERSION);
    // The upgrade gives the line its order's date and then fills the summary.
    auto unbilled = admin.get("/api/invoices/unbilled");
    // The one order line can be counted only if the upgrade ran in full: the edited file had
    // neither the summary nor a date on the line.
    ASSERT_EQ(unbilled.json["count"], 1) << unbilled.body;
    EXPECT_EQ(unbilled.json["items"][0]["delivery_date"], "2026-01-09");
    EXPECT_EQ(unbilled.json["items"][0]["total_amount"], 40.0);
    EXPECT_TRUE(db().column_exists("invoice_details", "order_detail_id"));
    EXPECT_TRUE(db().column_exists("order_details", "delivery_date"));
    // ... and the month's sums too.
    auto yearly = admin.get("/api/summary/yearly?year=2026");
    ASSERT_EQ(yearly.status, 200) << yearly.body;
    // One piece at 40, delivered on 2026-01-09, is the only sale, so the first item carries
    // exactly 40.
    EXPECT_EQ(yearly.json["items"][0]["total_sales"], 40) << yearly.body;
    EXPECT_EQ(customer_names(), std::vector<json>{"古い"});
}

// The rule tested: a write answered with 200 before the backup begins must be in the copy, even
// while other writes go on.
TEST_F(BackupApiTest, ConcurrentWritesAcknowledgedBeforeABackupAreInIt) {
    std::atomic<int> acknowledged{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            ApiClient c = server.admin_client();
            for (int i = 0; !stop; ++i) {
                // Each writer has its own range of codes, so they do not collide: writer 2 at i =
                // 5 sends 200006. This holds while a writer sends fewer than 100000.
                auto r = c.post("/api/masters/customers", {{"code", w * 100000 + i + 1}, {"name", "並行"}});
                // Counted after the answer, so the count never runs ahead of the rows stored.
                // Refused requests are left out.
                if (r.status == 200) ++acknowledged;
            }
        });
    }
    while (acknowledged < 40) std::this_thread::yield();
    // Taken before the backup is requested. Writers carry on meanwhile, so with 40 here the copy
    // may hold 43 rows but never 39; hence the check for at least this many.
    const int before = acknowledged;
    // Nothing between starting and joining the threads may leave the test early, as an ASSERT
    // would: destroying a running std::thread ends the whole process.
    const std::string name = make_backup();
    stop = true;
    for (auto& t : writers) t.join();
    EXPECT_EQ(integrity(backups() / name), "ok");
    DatabaseManager copy((backups() / name).string());
    EXPECT_GE((*copy.fetchone("SELECT COUNT(*) FROM customers"))[0].get<int>(), before);
}

TEST_F(BackupApiTest, ConcurrentRequestsDuringRestoresKeepWorking) {
    add_customer(1, "一");
    const std::string one = make_backup();
    add_customer(2, "二");
    const std::string two = make_backup();

    // Each restore ends every session, so every reader logs in again after
    // it; the clock moves a minute per restore to keep those logins inside
    // the per-address rate limit.
    server.context().set_fixed_time(1'800'000'000);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0}, answers{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            ApiClient c = server.admin_client();
            while (!stop) {
                auto r = c.get("/api/masters/customers");
                ++answers;
                // A session ended by a restore is expected here, so the reader logs in again and
                // this does not count as a failure.
                if (r.status == 401) {
                    c = server.admin_client();
                    continue;
                }
                // The two backups hold one and two customers, so another count would mean that a
                // reader saw a file half exchanged.
                if (r.status != 200 || !(r.json.size() == 1 || r.json.size() == 2)) ++failures;
            }
        });
    }
    for (int i = 0; i < 6; ++i) {
        // The previous round's restore ended this session too, so each round logs in anew.
        admin = server.admin_client();
        // Even rounds restore the first backup and odd rounds the second. The last round is i = 5,
        // which is why both customers are expected at the end.
        auto r = admin.post("/api/backup/restore/" + (i % 2 ? two : one), json::object());
        EXPECT_EQ(r.status, 200) << r.body;
        server.context().advance_time(61);
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(failures, 0) << "of " << answers << " answers";
    admin = server.admin_client();
    EXPECT_EQ(customer_names(), (std::vector<json>{"一", "二"}));
}


// What was granted against the data before a restore ends with it: a user
// who is not in the restored file, or is there with another role, must not
// go on with the session opened before.
TEST_F(BackupApiTest, RestoreEndsEverySessionAndDropsEveryKeptPage) {
    add_customer(1, "得意先");
    const std::string before = make_backup();
    // An administrator added after the backup: the restored file has no such user.
    exec(db(), "INSERT INTO users (username, display_name, pin_hash, role, must_change_pin) "
               "VALUES ('later', '後任', ?, 'admin', 0)",
         {pin_hash::_hash_pin("2222", std::nullopt, 1000)});
    ApiClient later = server.client();
    const auto login = later.post("/api/auth/login", {{"user_id", 2}, {"pin", "2222"}});
    ASSERT_EQ(login.status, 200) << login.body;
    later.set_token(login.json["token"]);
    exec(db(), "INSERT INTO quotations (quotation_number, customer_id, quotation_date, tax_rate, total_amount, status)"
               " SELECT 'Q-1', id, '2026-03-01', 10, 0, '提出済み' FROM customers");
    // Opens a page for viewing, so that the check on print_views after the restore has something
    // to be about.
    const auto view = later.post("/api/reports/quotation?view=1", {{"quotation_id", 1}});
    ASSERT_EQ(view.status, 200) << view.body;

    ASSERT_EQ(admin.post("/api/backup/restore/" + before, json::object()).status, 200);
    // The administrator who ran the restore loses the session just as the other one does.
    for (ApiClient* c : {&admin, &later}) {
        auto r = c->get("/api/backup/list");
        EXPECT_EQ(r.status, 401) << r.body;
    }
    EXPECT_TRUE(server.context().print_views().entries.empty());
    // The answer is 404 and not 401: user 2 is looked up in the restored file and does not exist
    // there.
    EXPECT_EQ(later.post("/api/auth/login", {{"user_id", 2}, {"pin", "2222"}}).status, 404)
        << "the restored file has no such user";
    admin = server.admin_client();
    EXPECT_EQ(admin.get("/api/backup/list").status, 200) << "logging in again works";
}

// A link in the backup folder could point at any database on the machine.
TEST_F(BackupApiTest, LinksInTheBackupFolderAreNeitherListedNorRestored) {
    add_customer(1, "本物");
    const std::string real = make_backup();
    // A database outside the folder, and links to it and to a real backup.
    const fs::path outside = server.dir() / "elsewhere.db";
    // A full copy of a real backup, so its content would pass as one of ours; a refusal must come
    // from its being reached through a link.
    fs::copy_file(backups() / real, outside);
    {
        DatabaseManager other(outside.string());
        // This name would show up among the customers if the outside file were ever restored.
        exec(other, "UPDATE customers SET customer_name = '外部'");
    }
    auto names = [&] {
        auto listed = admin.get("/api/backup/list");
        EXPECT_EQ(listed.status, 200);
        std::vector<std::string> out;
        for (const auto& b : listed.json["backups"]) out.push_back(b["name"]);
        return out;
    };
    // The list before the links exist, start-up backup included. The check after it makes sure
    // that the later comparison is not between two empty lists.
    const auto without_links = names();
    ASSERT_NE(std::find(without_links.begin(), without_links.end(), real), without_links.end());
    // Making links can be forbidden, for instance on Windows without the needed right; the test is
    // then skipped instead of failing.
    try {
        fs::create_symlink(outside, backups() / "quorvel_20200101_000000.db");
        // Both link names have the form of listed backups, and this one even leads to a real
        // backup in the same folder, so neither name nor target explains the refusal.
        fs::create_symlink(backups() / real, backups() / "auto_20200101_000000.db");
    } catch (const fs::filesystem_error& e) {
        GTEST_SKIP() << "this system makes no symbolic links here: " << e.what();
    }
    EXPECT_EQ(names(), without_links);

    // A link answers exactly like a missing file.
    for (const char* link : {"quorvel_20200101_000000.db", "auto_20200101_000000.db"}) {
        auto r = admin.post(std::string("/api/backup/restore/") + link, json::object());
        EXPECT_EQ(r.status, 404) << link << r.body;
        EXPECT_EQ(r.json["detail"], "バックアップファイルが見つかりません") << link;
    }
    EXPECT_EQ(customer_names(), std::vector<json>{"本物"}) << "the live data stays";
}

}  // namespace
}  // namespace quorvel::testing
