// The archive of issued documents through real HTTP against a real server
// and a fresh database file: what every print keeps, revisions and
// deletions of printed quotations, the chains against edits made past the
// program, the search against an independent filter, and the audit export
// as another program reads it.
#include "repository/archive_repository.h"
#include "support/db_write.h"
#include "support/test_server.h"
#include "utils/compression.h"
#include "utils/crypto.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// Runs `sql` on a connection of its own, as another program would; answers
// SQLite's error message, empty on success.
std::string raw_sql(const std::string& file, const std::string& sql) {
    sqlite3* conn = nullptr;
    sqlite3_open(file.c_str(), &conn);
    char* error = nullptr;
    // sqlite3_exec runs all the statements in the text, parted by semicolons, and stops at the
    // first that fails. Callers rely on this to drop a trigger and then edit its table in one
    // call. error stays null when everything succeeds.
    sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &error);
    std::string out = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(conn);
    return out;
}

// A running server with one customer, one supplier and one product, all with id 1. Tests change
// data through the API as the administrator, through the server's own connection with sql(), or
// from outside with raw_sql().
class ArchiveApi : public ::testing::Test {
protected:
    TestServer server;
    ApiClient admin = server.admin_client();

    void SetUp() override {
        ASSERT_FALSE(admin.token().empty());
        sql("INSERT INTO customers (id, customer_code, customer_name) VALUES (1, 123, 'Alpha商事')");
        sql("INSERT INTO suppliers (id, supplier_code, supplier_name) VALUES (1, 41, 'Supply')");
        sql("INSERT INTO products (id, product_code, product_name, unit_price) VALUES (1, 'P1', 'One', 100)");
    }
    void sql(const std::string& q, const Params& p = {}) { exec(server.context().db(), q, p); }
    json one(const std::string& q, const Params& p = {}) {
        auto row = server.context().db().fetchone(q, p);
        return row ? json((*row)[0]) : json();
    }
    std::string file() { return server.context().db_path(); }
    // Runs the check of both chains, the archive's and the operation log's, and returns its
    // findings. EXPECT is used because ASSERT returns without a value and so does not compile in a
    // function that returns one.
    json verify() {
        auto r = admin.get("/api/archive/verify");
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json;
    }
    // One line of quantity 1, so the amount is the whole sum before tax. The totals add 10 %: 1000
    // becomes 1100 and 2500 becomes 2750, the figures the tests expect.
    static json quotation(double amount) {
        return {{"customer_id", 1},
                {"quotation_date", "2026-06-04"},
                {"subject", "件名"},
                {"details", json::array({{{"product_name", "品"}, {"amount", amount}, {"quantity", 1}, {"unit_price", amount}}})}};
    }
    std::string print_quotation(long long id) {
        auto r = admin.post("/api/reports/quotation", {{"quotation_id", id}});
        EXPECT_EQ(r.status, 200) << r.body;
        return r.body;
    }
    std::string archived_page(const json& record) {
        return admin.get("/api/archive/" + std::to_string(record["id"].get<long long>()) + "/document").body;
    }
    // The amount is the caller's and need not equal 2 x 100, which lets a test use a fraction such
    // as 1000.5. Numbers must differ within a test, as the line finds its order by number.
    void make_order(const std::string& number, double amount) {
        sql("INSERT INTO orders (order_number, branch_number, customer_id, order_date, order_delivery_date, status)"
            " VALUES (?, 0, 1, '2026-03-01', '2026-03-20', '受注')",
            {number});
        sql("INSERT INTO order_details (order_id, product_id, supplier_id, quantity, unit_price, purchase_price,"
            " amount, purchase_amount) SELECT id, 1, 1, 2, 100, 60, ?, 120 FROM orders WHERE order_number = ?",
            {amount, number});
    }
};

// The quotation is printed twice, changed, printed again and deleted. That leaves three print
// records but two stored pages, and two revisions: the state before the change and the state
// before the deletion. All of it stays readable by the quotation's id after the deletion.
TEST_F(ArchiveApi, PrintEditPrintDeleteKeepsBothPrintsAndTheHistory) {
    const long long id = admin.post("/api/quotations", quotation(1000)).json["id"].get<long long>();
    const std::string first = print_quotation(id);
    // The same quotation has to give the same bytes. A page that showed, say, its time of printing
    // would have another hash each time, and the count of two stored pages below would not hold.
    ASSERT_EQ(print_quotation(id), first);
    ASSERT_EQ(admin.put("/api/quotations/" + std::to_string(id), quotation(2500)).status, 200);
    const std::string second = print_quotation(id);
    ASSERT_NE(second, first);
    ASSERT_EQ(admin.del("/api/quotations/" + std::to_string(id)).status, 200);

    auto h = admin.get("/api/archive/history?kind=quotation&document_id=" + std::to_string(id));
    ASSERT_EQ(h.status, 200) << h.body;
    const json& prints = h.json["prints"];
    ASSERT_EQ(prints.size(), 3u);
    // prints runs from oldest to newest: 0 and 1 are the first page, 2 is the page after the
    // change. That last page is stored as a difference, so comparing it also shows that reading it
    // rebuilds the full text.
    EXPECT_EQ(archived_page(prints[0]), first);
    EXPECT_EQ(archived_page(prints[2]), second);
    EXPECT_EQ(prints[0]["sha256"], prints[1]["sha256"]);
    EXPECT_EQ(one("SELECT COUNT(*) FROM archive_contents"), 2) << "a page printed twice is stored once";
    EXPECT_EQ(one("SELECT COUNT(*) FROM archive_contents WHERE base_sha256 IS NOT NULL"), 1)
        << "the second page is kept as what it does not share with the first";
    EXPECT_EQ(prints[0]["amount"], 1100);
    EXPECT_EQ(prints[2]["amount"], 2750);
    EXPECT_EQ(prints[2]["counterparty_code"], "123");
    EXPECT_EQ(prints[2]["counterparty_name"], "Alpha商事");
    EXPECT_EQ(prints[2]["document_date"], "2026-06-04");
    EXPECT_EQ(prints[2]["user_name"], "管理者");
    EXPECT_EQ(prints[2]["deleted_by"], "管理者");

    const json& revisions = h.json["revisions"];
    ASSERT_EQ(revisions.size(), 2u);
    EXPECT_EQ(revisions[0]["event"], "changed");
    EXPECT_EQ(revisions[0]["content"]["header"]["total_amount"], 1100.0) << "the state before the change";
    EXPECT_EQ(revisions[0]["content"]["details"].size(), 1u);
    EXPECT_EQ(revisions[1]["event"], "deleted");
    EXPECT_EQ(revisions[1]["content"]["header"]["total_amount"], 2750.0);
    EXPECT_EQ(revisions[1]["user_name"], "管理者");
    EXPECT_EQ(h.json["deleted"]["user_name"], "管理者");
    EXPECT_FALSE(h.json["deleted"]["recorded_at"].get<std::string>().empty());
    EXPECT_EQ(verify()["ok"], true);
}

// A state is kept when a printed quotation is changed or deleted. This one goes through both steps
// without a print, so neither leaves a revision.
TEST_F(ArchiveApi, AQuotationNeverPrintedKeepsNoRevision) {
    const long long id = admin.post("/api/quotations", quotation(1000)).json["id"].get<long long>();
    ASSERT_EQ(admin.put("/api/quotations/" + std::to_string(id), quotation(2000)).status, 200);
    ASSERT_EQ(admin.del("/api/quotations/" + std::to_string(id)).status, 200);
    EXPECT_EQ(one("SELECT COUNT(*) FROM document_revisions"), 0);
}

TEST_F(ArchiveApi, AKeptStateThatNoLongerReadsAsJsonIsAnsweredAsNone) {
    ASSERT_EQ(raw_sql(file(), "INSERT INTO document_revisions (kind, document_id, document_number, event, content)"
                              " VALUES ('quotation', 77, 'Q-77', 'changed', '{\"header\": ')"),
              "");
    auto h = admin.get("/api/archive/history?kind=quotation&document_id=77");
    ASSERT_EQ(h.status, 200) << h.body;
    // Kept states are JSON texts inside a JSON answer. Copied in unread, the broken text would
    // spoil the whole body, so the body is parsed as a whole before single fields are looked at.
    ASSERT_TRUE(json::accept(h.body)) << h.body;
    ASSERT_EQ(h.json["revisions"].size(), 1u);
    EXPECT_TRUE(h.json["revisions"][0]["content"].is_null());
    EXPECT_EQ(h.json["revisions"][0]["document_number"], "Q-77");
}

TEST_F(ArchiveApi, EveryOrderDocumentKeepsItsPageAsAnswered) {
    make_order("A-1", 200);
    make_order("A-2", 1000.5);
    // The third number belongs to no order. The request still succeeds, and the record names A-1,
    // A-2 without it.
    const json orders = json::array({{{"order_number", "A-1"}}, {{"order_number", "A-2"}}, {{"order_number", "none"}}});
    // amount is a json so that nullptr can stand for a record without one, as for the purchase
    // order and the shipping notice. The other two hold 1200 for 200 + 1000.5 = 1200.5, without
    // the fraction. The purchase order's counterparty is the supplier, 41; the others have the
    // customer, 123.
    struct Case {
        const char* path;
        json body;
        const char* kind;
        json amount;
        const char* code;
        const char* name;
    };
    const Case cases[] = {
        {"/api/reports/purchase-order", {{"orders", orders}}, "purchase_order", nullptr, "41", "Supply"},
        {"/api/reports/shipping-notice", {{"orders", orders}, {"date", "2026-03-05"}}, "shipping_notice", nullptr,
         "123", "Alpha商事"},
        {"/api/reports/delivery-note", {{"orders", orders}, {"date", "2026-03-06"}}, "delivery_note", 1200, "123",
         "Alpha商事"},
        {"/api/reports/purchase-ledger", {{"orders", orders}}, "purchase_ledger", 1200, "123", "Alpha商事"},
    };
    for (const auto& c : cases) {
        for (const bool as_view : {false, true}) {
            auto r = admin.post(std::string(c.path) + (as_view ? "?view=1" : ""), c.body);
            ASSERT_EQ(r.status, 200) << "case: " << c.path << " " << r.body;
            // With view=1 the answer holds a url in place of the page. It is fetched with the
            // token in a cookie, the way a browser opens a link, and that page must be the
            // archived one.
            const std::string page =
                as_view ? admin.get(r.json["url"].get<std::string>(), {{"Cookie", "quorvel.token=" + admin.token()}}).body
                        : r.body;
            auto found = admin.get(std::string("/api/archive?kind=") + c.kind);
            ASSERT_EQ(found.status, 200) << found.body;
            const json& newest = found.json["items"][0];
            EXPECT_EQ(archived_page(newest), page) << "case: " << c.path << " view " << as_view;
            EXPECT_EQ(newest["sha256"], crypto::sha256_hex(page)) << "case: " << c.path;
            EXPECT_EQ(newest["document_numbers"], "A-1, A-2") << "case: " << c.path;
            EXPECT_EQ(newest["amount"], c.amount) << "case: " << c.path;
            EXPECT_EQ(newest["counterparty_code"], c.code) << "case: " << c.path;
            EXPECT_EQ(newest["counterparty_name"], c.name) << "case: " << c.path;
        }
    }
    EXPECT_EQ(one("SELECT COUNT(*) FROM archive_records"), 8);
    EXPECT_EQ(one("SELECT MIN(document_date) FROM archive_records WHERE kind = 'delivery_note'"), "2026-03-06");
    // Each print's log entry was written in the record's unit.
    EXPECT_EQ(one("SELECT COUNT(*) FROM operation_logs WHERE action = 'print'"), 8);
    EXPECT_EQ(verify()["ok"], true);
}

// Two layers are tried in turn. First the triggers have to refuse each statement. Then the
// triggers are dropped so that changes go through, and the check has to name the chain and the
// first id that no longer fits.
TEST_F(ArchiveApi, EditsPastTheProgramAreRefusedOrNamedByTheCheck) {
    const long long id = admin.post("/api/quotations", quotation(1000)).json["id"].get<long long>();
    for (int i = 0; i < 3; ++i) print_quotation(id);
    // The revision is needed further down: SQLite's triggers run once per row, so on an empty
    // table the DELETE from document_revisions would succeed and the expected refusal would not
    // come.
    ASSERT_EQ(admin.put("/api/quotations/" + std::to_string(id), quotation(2000)).status, 200);  // a revision
    const long long log_rows = one("SELECT COUNT(*) FROM operation_logs");
    ASSERT_GE(log_rows, 4);
    json v = verify();
    ASSERT_EQ(v["ok"], true) << v;
    EXPECT_EQ(v["checked"], 3 + log_rows);

    // The triggers refuse changes and removals from any connection.
    for (const char* refused : {"UPDATE archive_records SET amount = 1 WHERE id = 2",
                                "DELETE FROM archive_records WHERE id = 3", "UPDATE archive_contents SET html_size = 0",
                                "DELETE FROM operation_logs WHERE id = 2", "UPDATE operation_logs SET summary = 'x'",
                                "DELETE FROM operation_log_links", "DELETE FROM document_revisions"})
        EXPECT_NE(raw_sql(file(), refused), "") << "case: " << refused;

    struct Case {
        const char* name;
        std::string sql;
        const char* chain;
        std::function<long long()> first_bad;
    };
    // A row from inside the log, not its end. After its removal a later row must remain, whose
    // link shows that one is missing.
    const long long mid_log = one("SELECT MIN(id) + 1 FROM operation_logs");
    // Packed with the program's own compression, so the forged page unpacks like a real one and
    // what gives it away is its hash. The hex text is for SQLite's x'...' literal.
    const std::string packed = compression::compress("<html>forged</html>");
    const std::string forged = crypto::to_hex(std::vector<std::uint8_t>(packed.begin(), packed.end()));
    // Where the check stops depends on what is left. Replacing all pages breaks record 1 first.
    // The appended record 4 has the right prev_hash but a false record_hash. A log row deleted
    // while its link remains is reported under its own id; when the link goes too, nothing of that
    // row is left and the break shows at the next one, mid_log + 1.
    const Case cases[] = {
        {"archive row edited", "DROP TRIGGER archive_records_kept_update; UPDATE archive_records SET amount = 1 WHERE id = 2",
         "archive", [] { return 2LL; }},
        {"stored page replaced",
         "DROP TRIGGER archive_contents_kept_update; UPDATE archive_contents SET compressed = x'" + forged + "'",
         "archive", [] { return 1LL; }},
        {"record appended with a wrong link",
         "INSERT INTO archive_records (id, kind, document_numbers, issued_at, content_sha256, prev_hash, record_hash)"
         " SELECT 4, kind, document_numbers, issued_at, content_sha256, record_hash, 'bad' FROM archive_records WHERE id = 3",
         "archive", [] { return 4LL; }},
        {"log row deleted", "DROP TRIGGER operation_logs_kept_delete; DELETE FROM operation_logs WHERE id = " +
                                std::to_string(mid_log),
         "operation_log", [&] { return mid_log; }},
        {"log row and its link deleted",
         "DROP TRIGGER operation_logs_kept_delete; DROP TRIGGER operation_log_links_kept_delete;"
         " DELETE FROM operation_logs WHERE id = " + std::to_string(mid_log) +
             "; DELETE FROM operation_log_links WHERE log_id = " + std::to_string(mid_log),
         "operation_log", [&] { return mid_log + 1; }},
        {"log row edited", "DROP TRIGGER operation_logs_kept_update; UPDATE operation_logs SET summary = 'x' WHERE id = " +
                               std::to_string(mid_log),
         "operation_log", [&] { return mid_log; }},
        {"link of a log row removed",
         "DROP TRIGGER operation_log_links_kept_delete; DELETE FROM operation_log_links WHERE log_id = " +
             std::to_string(mid_log),
         "operation_log", [&] { return mid_log; }},
    };
    // Each case starts from this undamaged copy. Damage left by an earlier case could be reported
    // first and hide the one being tested.
    const auto pristine = server.dir() / "pristine.db";
    server.context().db().backup_to(pristine.string());
    for (const auto& c : cases) {
        // The server's connection is closed before its file is replaced and opened again after the
        // edit; left open, it could go on using the old file, and Windows can refuse to remove a
        // file in use.
        server.context().db().close();
        // Removed first: MinGW's copy_file refuses an existing target even when told to overwrite.
        std::filesystem::remove(file());
        std::filesystem::copy_file(pristine, file());
        ASSERT_EQ(raw_sql(file(), c.sql), "") << "case: " << c.name;
        server.context().db().connect();
        v = verify();
        EXPECT_EQ(v["ok"], false) << "case: " << c.name;
        EXPECT_EQ(v["first_broken"], json({{"chain", c.chain}, {"id", c.first_bad()}})) << "case: " << c.name << " " << v;
    }
    // The outcome of the last check is kept for the screen.
    auto last = admin.get("/api/archive/last-check");
    EXPECT_EQ(last.json["check"]["ok"], false);
}

// A row at the end of the log without a link counts as unlinked and does not break the chain,
// unlike a link removed from the middle. The next entry the server writes gets the waiting row
// linked too, so unlinked goes from 1 to 0.
TEST_F(ArchiveApi, RowsAnOlderProgramAppendsAreLinkedByTheNextEntry) {
    ASSERT_EQ(raw_sql(file(), "INSERT INTO operation_logs (action, target_type, summary) VALUES ('print', 'report', 'old')"),
              "");
    json v = verify();
    EXPECT_EQ(v["ok"], true) << v;
    EXPECT_EQ(v["unlinked"], 1);
    ASSERT_EQ(admin.post("/api/backup/create", json::object()).status, 200);  // writes an entry
    v = verify();
    EXPECT_EQ(v["ok"], true) << v;
    EXPECT_EQ(v["unlinked"], 0);
}

TEST_F(ArchiveApi, TheCheckIsAdministratorsOnlyAndRunsAtStartUp) {
    // Read before this test asks for a check, so the one row comes from the server's start.
    EXPECT_EQ(one("SELECT COUNT(*) FROM archive_checks"), 1) << "the start-up check of the day";
    ApiClient none = server.client();
    EXPECT_EQ(none.get("/api/archive/verify").status, 401);
    EXPECT_EQ(admin.get("/api/archive?per_page=201").status, 422);
    EXPECT_EQ(admin.get("/api/archive?kind=letter").status, 422);
    EXPECT_EQ(admin.get("/api/archive/99/document").status, 404);
    // 30 February is well formed but no real date, and is answered with 400; the page size and the
    // kind above, which are outside the accepted values, get 422.
    EXPECT_EQ(admin.get("/api/archive/export?date_from=2026-02-30&date_to=2026-03-01").status, 400);
}

TEST_F(ArchiveApi, ARestoredBackupIsCheckedAfterItsUpgrade) {
    const long long id = admin.post("/api/quotations", quotation(1000)).json["id"].get<long long>();
    print_quotation(id);
    print_quotation(id);
    struct Case {
        const char* name;
        const char* sql;   // run on the backup file before it is restored
        json ok;
    };
    // The first file keeps its tables, but record 2 no longer fits its hash. The second has the
    // tables dropped and the version set back to 21, so the restore has to upgrade it, and the
    // check of the new, empty archive succeeds.
    const Case cases[] = {
        {"a backup whose archive was edited",
         "DROP TRIGGER archive_records_kept_update; UPDATE archive_records SET counterparty_name = 'x' WHERE id = 2", false},
        {"a backup of a program before the archive",
         "DROP TABLE archive_records; DROP TABLE archive_contents; DROP TABLE operation_log_links;"
         " UPDATE schema_version SET version = 21",
         true},
    };
    // The second backup is made from the database the first case damaged; dropping the tables
    // removes the damage. The older file must be restored last, as the count after the loop
    // expects an empty archive.
    for (const auto& c : cases) {
        auto made = admin.post("/api/backup/create", json::object());
        ASSERT_EQ(made.status, 200) << made.body;
        const std::string name = made.json["backup_name"].get<std::string>();
        ASSERT_EQ(raw_sql((server.dir() / "backups" / name).string(), c.sql), "") << "case: " << c.name;
        auto restored = admin.post("/api/backup/restore/" + name, json::object());
        ASSERT_EQ(restored.status, 200) << "case: " << c.name << " " << restored.body;
        admin = server.admin_client();
        // Reads the stored outcome and starts no check itself, so the result is the one the
        // restore left.
        auto last = admin.get("/api/archive/last-check");
        EXPECT_EQ(last.json["check"]["ok"], c.ok) << "case: " << c.name << " " << last.body;
    }
    EXPECT_EQ(one("SELECT COUNT(*) FROM archive_records"), 0) << "the older file starts an empty archive";
}

// Seeded records against a plain filter over the same rows.
TEST_F(ArchiveApi, SearchMatchesAnIndependentFilter) {
    struct Seed {
        ArchiveKind kind;
        std::string date, code, name;
        std::optional<long long> amount;
    };
    // Appended in this order to an empty archive, so seed i gets id i + 1. The values sit on edges
    // the cases try: month ends, 9999 beside 10000, 0 beside no amount, code 1234 beside 123, and
    // a record with two codes.
    const std::vector<Seed> seeds = {
        {ArchiveKind::invoice, "2026-01-31", "123", "Alpha商事", 110000},
        {ArchiveKind::invoice, "2026-02-28", "7", "ベータ工業", 55000},
        {ArchiveKind::quotation, "2026-02-10", "123", "Alpha商事", 9999},
        {ArchiveKind::delivery_note, "2026-02-15", "7, 123", "ベータ工業, Alpha商事", 3000},
        {ArchiveKind::purchase_order, "2026-03-01", "41", "Supply", std::nullopt},
        {ArchiveKind::quotation, "2026-03-02", "1234", "Gamma", 10000},
        {ArchiveKind::invoice, "2026-03-31", "7", "ベータ工業", 0},
    };
    auto& db = server.context().db();
    db.unit_of_work([&](Tx& tx) {
        for (const auto& s : seeds) {
            ArchiveEntry e;
            e.kind = s.kind;
            e.document_numbers = "N-" + s.date;
            e.document_date = s.date;
            e.counterparty_code = s.code;
            e.counterparty_name = s.name;
            e.amount = s.amount;
            server.context().repos().archive.append(tx, e, "<html>" + s.date + "</html>");
        }
    });
    struct Case {
        std::string query;
        std::function<bool(const Seed&)> keep;
    };
    // Matches a whole code in the joined list. Both sides are wrapped in separators, so 123 is
    // found in ", 7, 123, " while 12 is not, and 1234 does not count as 123.
    auto has_code = [](const Seed& s, const std::string& code) {
        return (", " + s.code + ", ").find(", " + code + ", ") != std::string::npos;
    };
    // A counterparty word matches a whole code or part of a name: 12 finds nothing, while ベータ
    // finds ベータ工業, typed in katakana or hiragana. Records without an amount drop out once an
    // amount limit is given; where a filter writes s.amount >= 1 directly, an empty optional
    // compares as less and gives false.
    const std::vector<Case> cases = {
        {"", [](const Seed&) { return true; }},
        {"date_from=2026-02-01&date_to=2026-02-28", [](const Seed& s) { return s.date >= "2026-02-01" && s.date <= "2026-02-28"; }},
        {"date_from=2026-03-01", [](const Seed& s) { return s.date >= "2026-03-01"; }},
        {"amount_min=10000", [](const Seed& s) { return s.amount && *s.amount >= 10000; }},
        {"amount_min=0&amount_max=9999", [](const Seed& s) { return s.amount && *s.amount <= 9999; }},
        {"counterparty=123", [&](const Seed& s) { return has_code(s, "123"); }},
        {"counterparty=12", [&](const Seed& s) { return has_code(s, "12"); }},
        {"counterparty=%E3%83%99%E3%83%BC%E3%82%BF", [](const Seed& s) { return s.name.find("ベータ") != std::string::npos; }},
        {"counterparty=%E3%81%B9%E3%83%BC%E3%81%9F", [](const Seed& s) { return s.name.find("ベータ") != std::string::npos; }},  // hiragana
        {"counterparty=alpha", [](const Seed& s) { return s.name.find("Alpha") != std::string::npos; }},
        {"kind=invoice", [](const Seed& s) { return s.kind == ArchiveKind::invoice; }},
        {"kind=invoice&amount_min=1&date_to=2026-02-28",
         [](const Seed& s) { return s.kind == ArchiveKind::invoice && s.amount >= 1 && s.date <= "2026-02-28"; }},
        {"counterparty=7&date_from=2026-02-01&amount_max=5000",
         [&](const Seed& s) { return has_code(s, "7") && s.date >= "2026-02-01" && s.amount && *s.amount <= 5000; }},
    };
    for (const auto& c : cases) {
        std::vector<long long> expected;
        // Walks the seeds backwards, as the answer lists the newest first. i is unsigned, so it is
        // tested and lowered in one step; a test for i >= 0 would not end the loop.
        for (std::size_t i = seeds.size(); i-- > 0;)
            if (c.keep(seeds[i])) expected.push_back(static_cast<long long>(i + 1));
        auto r = admin.get("/api/archive?per_page=200&" + c.query);
        ASSERT_EQ(r.status, 200) << "case: " << c.query << " " << r.body;
        std::vector<long long> got;
        for (const auto& item : r.json["items"]) got.push_back(item["id"].get<long long>());
        EXPECT_EQ(got, expected) << "case: " << c.query;
        EXPECT_EQ(r.json["total"], expected.size()) << "case: " << c.query;
    }
    // Seven records, two a page, newest first: page 1 holds 7 and 6, page 2 holds 5 and 4. total
    // counts all matches, not the page.
    auto paged = admin.get("/api/archive?per_page=2&page=2");
    ASSERT_EQ(paged.json["items"].size(), 2u);
    EXPECT_EQ(paged.json["items"][0]["id"], 5);
    EXPECT_EQ(paged.json["total"], seeds.size());
}

TEST_F(ArchiveApi, TheExportOpensInPythonWithItsIndexAndHashes) {
    make_order("B-1", 300);
    const long long id = admin.post("/api/quotations", quotation(1000)).json["id"].get<long long>();
    print_quotation(id);
    print_quotation(id);
    ASSERT_EQ(admin.post("/api/reports/delivery-note", {{"orders", json::array({{{"order_number", "B-1"}}})},
                                                         {"date", "2026-06-04"}})
                  .status,
              200);
    // The same note dated outside the exported range, which must be left out. What remains is two
    // quotations and one note: three index rows, and five files with README.txt and index.csv, as
    // the page printed twice gets a file for each record.
    ASSERT_EQ(admin.post("/api/reports/delivery-note", {{"orders", json::array({{{"order_number", "B-1"}}})},
                                                         {"date", "2026-07-01"}})
                  .status,
              200);
    auto r = admin.get("/api/archive/export?date_from=2026-06-01&date_to=2026-06-30");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("Content-Disposition"), "attachment; filename=audit_2026-06-01_2026-06-30.zip");
    const auto zip = server.dir() / "export.zip";
    std::ofstream(zip, std::ios::binary) << r.body;
    const auto script = server.dir() / "check.py";
    // Recomputes the hashes with Python's own tools. Each page must have the SHA-256 given in the
    // index. A record's hash covers the previous hash, a line feed and a JSON array of the fields;
    // separators and ensure_ascii are set to give JSON without spaces and with unescaped
    // characters, as one differing byte would change the hash. Empty number cells become null.
    std::ofstream(script) << R"(import csv, hashlib, io, json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
names = set(z.namelist())
assert 'README.txt' in names and 'index.csv' in names, names
rows = list(csv.DictReader(io.StringIO(z.read('index.csv').decode('utf-8-sig'), newline='')))
assert len(rows) == 3, rows
assert len(names) == 5, names
for r in rows:
    page = z.read(r['ファイル名'])
    assert hashlib.sha256(page).hexdigest() == r['SHA-256'], r
    num = lambda t: None if t == '' else int(t)
    fields = [int(r['記録ID']), r['種類コード'], num(r['帳票ID']), r['番号'], r['日付'], r['取引先コード'], r['取引先'],
              num(r['金額']), r['発行者'], r['発行日時（UTC）'], r['SHA-256']]
    text = r['前の記録ハッシュ'] + '\n' + json.dumps(fields, ensure_ascii=False, separators=(',', ':'))
    assert hashlib.sha256(text.encode('utf-8')).hexdigest() == r['記録ハッシュ'], r
print(sorted(r['種類'] for r in rows))
)";
#ifdef _WIN32
    GTEST_SKIP() << "python3 is not on the Windows test machine; the export is read by Python on Linux";
#endif
    const std::string out = (server.dir() / "out.txt").string();
    // A failed assert in the script gives a status other than 0. Its message goes to stderr, which
    // is sent to the same file and printed with the failure.
    ASSERT_EQ(std::system(("python3 " + script.string() + " " + zip.string() + " > " + out + " 2>&1").c_str()), 0)
        << std::ifstream(out).rdbuf();
    std::stringstream printed;
    printed << std::ifstream(out).rdbuf();
    EXPECT_EQ(printed.str(), "['納品書', '見積書', '見積書']\n");
    // Makes sure the folder has entries, as the loop below would pass without looking at anything
    // in an empty one.
    EXPECT_TRUE(std::filesystem::directory_iterator(server.dir()) != std::filesystem::directory_iterator());
    for (const auto& f : std::filesystem::directory_iterator(server.dir()))
        EXPECT_EQ(f.path().filename().string().rfind("audit_export_", 0), std::string::npos) << "the sent file is removed";
}

}  // namespace
}  // namespace quorvel::testing
