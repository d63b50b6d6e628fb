// The operation log endpoints through real HTTP: the filtered list and its
// bounds, and the CSV export.
#include "support/test_server.h"
#include "support/db_write.h"
#include "utils/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// Runs a real server with its own database for each test and asks its operation log endpoints as
// an admin. SetUp empties the log, so counts and orderings depend on just the rows a test puts
// there. Rows arrive in two ways: seed inserts them directly with chosen times and texts, while
// the later tests let ordinary API writes produce them. Answers are then compared through the
// list, the CSV export, the captured server log or the database itself. Some tests drop the log
// table or make it refuse inserts, which works because no other test shares the database.
class OperationLogsApiTest : public ::testing::Test {
protected:
    // Declared before admin because members initialise in declaration order and admin's
    // initialiser calls the server. Destruction runs the other way, so the client goes before the
    // server it talks to.
    TestServer server;
    ApiClient admin = server.admin_client();

    void SetUp() override {
        // A login that gave no token stops the test here, instead of showing up later as a row of
        // unexplained refusals.
        ASSERT_FALSE(admin.token().empty());
        // Start from an empty log: the admin's login wrote an entry. The file
        // refuses deletions from its log, so the fixture lifts that first.
        server.context().db().unit_of_work([](Tx& tx) {
            // The trigger has to go before the DELETE or the DELETE is refused. It is not created
            // again, so the log stays deletable for the rest of the test.
            tx.execute("DROP TRIGGER operation_logs_kept_delete");
            tx.execute("DELETE FROM operation_logs");
        });
    }
    // Inserts a row past the server's own log writer, which lets a test choose operated_at to the
    // second. The target id is json so that nullptr stores NULL while a string stores text. The
    // detail and IP address columns are not named, so they take their defaults.
    void seed(const std::string& at, const std::string& action, const std::string& target_type,
              const json& target_id, const std::string& summary, const std::string& user_name = "") {
        server.context().db().unit_of_work([&](Tx& tx) {
            tx.execute("INSERT INTO operation_logs (operated_at, action, target_type, target_id, summary, user_name) "
                       "VALUES (?, ?, ?, ?, ?, ?)",
                       {at, action, target_type, target_id, summary, user_name});
        });
    }
    // Keeps the order of the answer, so comparing the result checks the sorting as well as the
    // selection.
    std::vector<std::string> summaries(const Reply& r) {
        std::vector<std::string> out;
        for (const auto& e : r.json["logs"]) out.push_back(e["summary"].get<std::string>());
        return out;
    }
};

TEST_F(OperationLogsApiTest, ListFiltersAndPages) {
    seed("2026-04-01 09:00:00", "create", "order", "A-100-0", "受注登録 A-100");
    // The last second of April 1 and the first of April 2 stand on either side of the day's end:
    // date_to=2026-04-01 has to include this entry and leave out the next one.
    seed("2026-04-01 23:59:59", "update", "order", "A-100-0", "受注更新 A-100");
    // The digits in this summary are full-width while the target id has plain ones. The keyword 12
    // must find this entry and no other, so the login entry's time of 12:00:00 must not count as a
    // match.
    seed("2026-04-02 00:00:00", "create", "customer", "12", "得意先登録 １２");
    seed("2026-04-03 12:00:00", "login", "system", "1", "管理者がログイン", "管理者");

    auto all = admin.get("/api/operation-logs");
    ASSERT_EQ(all.status, 200) << all.body;
    EXPECT_EQ(all.json["total"], 4);
    // Newest first, the reverse of the order in which the rows were seeded.
    EXPECT_EQ(summaries(all), (std::vector<std::string>{"管理者がログイン", "得意先登録 １２", "受注更新 A-100",
                                                        "受注登録 A-100"}));
    const json& newest = all.json["logs"][0];
    // The whole object is compared, so an added, missing or renamed member fails too. The id is
    // copied from the answer because its value is not what is tested; the detail is null and the
    // address empty because seed sets neither.
    EXPECT_EQ(newest, json({{"id", newest["id"]},
                            {"operated_at", "2026-04-03 12:00:00"},
                            {"user_name", "管理者"},
                            {"action", "login"},
                            {"target_type", "system"},
                            {"target_id", "1"},
                            {"summary", "管理者がログイン"},
                            {"detail", nullptr},
                            {"ip_address", ""}}));

    // total counts all matches before paging, while found is the page itself: limit=2&offset=1
    // skips the login entry and returns two rows, yet total stays 4. An offset equal to the total
    // gives an empty page, not an error. Filters that are present but empty narrow nothing, and an
    // action that no row has gives an empty list with status 200.
    const struct {
        const char* query;
        long long total;
        std::vector<std::string> found;
    } cases[] = {
        {"action=create", 2, {"得意先登録 １２", "受注登録 A-100"}},
        {"target_type=order", 2, {"受注更新 A-100", "受注登録 A-100"}},
        {"action=create&target_type=order", 1, {"受注登録 A-100"}},
        {"keyword=%EF%BC%A1-100", 2, {"受注更新 A-100", "受注登録 A-100"}},  // full-width Ａ
        {"keyword=12", 1, {"得意先登録 １２"}},
        {"date_from=2026-04-01&date_to=2026-04-01", 2, {"受注更新 A-100", "受注登録 A-100"}},
        {"date_from=2026-04-02", 2, {"管理者がログイン", "得意先登録 １２"}},
        {"action=&keyword=&date_to=", 4, {"管理者がログイン", "得意先登録 １２", "受注更新 A-100", "受注登録 A-100"}},
        {"limit=2&offset=1", 4, {"得意先登録 １２", "受注更新 A-100"}},
        {"offset=4", 4, {}},
        {"action=print", 0, {}},
    };
    for (const auto& c : cases) {
        auto r = admin.get(std::string("/api/operation-logs?") + c.query);
        // Has to stop the test on a failure, because summaries reads the logs member through a
        // const reference and nlohmann json leaves a missing key undefined there.
        ASSERT_EQ(r.status, 200) << c.query << " " << r.body;
        EXPECT_EQ(r.json["total"], c.total) << c.query;
        EXPECT_EQ(summaries(r), c.found) << c.query;
    }
}

TEST_F(OperationLogsApiTest, ListBounds) {
    // 205 rows are five more than the largest page of 200, so the limit can be seen to cut the
    // list and offset=200 leaves exactly 5. The rows are all alike because just their number is
    // checked.
    for (int i = 0; i < 205; ++i) seed("2026-05-01 00:00:00", "create", "order", nullptr, "e");
    // For status 200 count is the size of the page, for 422 field is the parameter the answer must
    // name. No limit at all means 50 rows. An empty limit is refused, unlike the empty filters of
    // the list, which are ignored.
    const struct {
        const char* query;
        int status;
        std::size_t count;
        const char* field;
    } cases[] = {
        {"", 200, 50, ""},
        {"limit=1", 200, 1, ""},
        {"limit=200", 200, 200, ""},
        {"limit=0", 422, 0, "query.limit"},
        {"limit=201", 422, 0, "query.limit"},
        {"limit=-5", 422, 0, "query.limit"},
        {"limit=ten", 422, 0, "query.limit"},
        {"limit=1.5", 422, 0, "query.limit"},
        {"limit=", 422, 0, "query.limit"},
        {"offset=0", 200, 50, ""},
        {"offset=-1", 422, 0, "query.offset"},
        {"offset=x", 422, 0, "query.offset"},
        {"offset=200", 200, 5, ""},
    };
    for (const auto& c : cases) {
        auto r = admin.get(std::string("/api/operation-logs?") + c.query);
        EXPECT_EQ(r.status, c.status) << c.query;
        // The two kinds of answer have different bodies: rows and a total on success, the names of
        // the failing fields on refusal. The total stays 205 whatever the limit or offset.
        if (c.status == 200) {
            EXPECT_EQ(r.json["logs"].size(), c.count) << c.query;
            EXPECT_EQ(r.json["total"], 205) << c.query;
        } else {
            EXPECT_EQ(r.failing_fields(), std::vector<std::string>{c.field}) << c.query;
        }
    }
    // Both bad parameters are reported in one answer, limit before offset; the check does not end
    // at the first.
    auto both = admin.get("/api/operation-logs?limit=0&offset=-1");
    EXPECT_EQ(both.failing_fields(), (std::vector<std::string>{"query.limit", "query.offset"}));
}

TEST_F(OperationLogsApiTest, ExportWritesTheCsvFile) {
    // The four summaries cover the quoting rules: plain text stays bare, while a comma, a double
    // quote or a line break puts the field in quotes.
    seed("2026-06-01 08:00:00", "create", "order", "B-1-0", "plain");
    seed("2026-06-01 08:00:01", "update", "order", "B-1-0", "a, b");
    seed("2026-06-01 08:00:02", "update", "product", nullptr, "say \"hi\"");
    seed("2026-06-01 08:00:03", "login", "system", "1", "two\nlines", "管理者");

    auto r = admin.get("/api/operation-logs/export");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(r.header("Content-Disposition"), "attachment; filename=operation_logs.csv");
    // Compared byte by byte. The file opens with the UTF-8 byte order mark, by which spreadsheet
    // programs recognise the encoding. Rows end in CRLF, but the line break inside the quoted
    // summary stays a bare LF. Quotes within a field are doubled, a null target id becomes an
    // empty field, and each row ends in a comma because the detail column is empty.
    EXPECT_EQ(r.body,
              "\xEF\xBB\xBF"
              "日時,操作者,アクション,対象,対象ID,概要,詳細\r\n"
              "2026-06-01 08:00:03,管理者,login,system,1,\"two\nlines\",\r\n"
              "2026-06-01 08:00:02,,update,product,,\"say \"\"hi\"\"\",\r\n"
              "2026-06-01 08:00:01,,update,order,B-1-0,\"a, b\",\r\n"
              "2026-06-01 08:00:00,,create,order,B-1-0,plain,\r\n");

    // The keyword decodes to a double quote followed by hi. It is matched against the stored
    // summary, where the quote is single, not against the doubled form in the file. The action
    // alone would leave two rows; the keyword brings it down to one.
    auto filtered = admin.get("/api/operation-logs/export?action=update&keyword=%22hi");
    EXPECT_EQ(filtered.body,
              "\xEF\xBB\xBF"
              "日時,操作者,アクション,対象,対象ID,概要,詳細\r\n"
              "2026-06-01 08:00:02,,update,product,,\"say \"\"hi\"\"\",\r\n");
    EXPECT_EQ(admin.get("/api/operation-logs/export?limit=1").status, 200) << "paging parameters are no part of it";
}

// Text users typed (a product code, a customer name) reaches summaries and
// ids; a spreadsheet opening the file must show it, never run it.
TEST_F(OperationLogsApiTest, ExportKeepsFormulasFromRunning) {
    // The id begins with an equals sign and must be marked. The summary merely contains one
    // further on, and since a spreadsheet looks at the first character, it stays as it is.
    seed("2026-06-01 08:00:00", "update", "product", "=HYPERLINK(\"http://x\",\"x\")", "商品を更新: =1+1");
    seed("2026-06-01 08:00:01", "create", "customer", "+81", "-2");
    seed("2026-06-01 08:00:02", "create", "customer", "@SUM(A1)", "\tタブ");
    // Covers a leading carriage return, a text that already starts with an apostrophe, and a
    // formula in the user name, which shows that the operator column gets the same treatment as
    // the others.
    seed("2026-06-01 08:00:03", "create", "customer", "\r戻り", "'=既に印あり", "=名前");

    auto r = admin.get("/api/operation-logs/export");
    ASSERT_EQ(r.status, 200) << r.body;
    // A leading =, +, -, @, tab or carriage return gets an apostrophe in front, so even +81 and -2
    // are written as text. The mark is added before the quoting and therefore stands inside the
    // quotes. The text that already had an apostrophe gets a second one, so taking one away gives
    // back what was stored.
    EXPECT_EQ(r.body,
              "\xEF\xBB\xBF"
              "日時,操作者,アクション,対象,対象ID,概要,詳細\r\n"
              "2026-06-01 08:00:03,'=名前,create,customer,\"'\r戻り\",''=既に印あり,\r\n"
              "2026-06-01 08:00:02,,create,customer,'@SUM(A1),'\tタブ,\r\n"
              "2026-06-01 08:00:01,,create,customer,'+81,'-2,\r\n"
              "2026-06-01 08:00:00,,update,product,\"'=HYPERLINK(\"\"http://x\"\",\"\"x\"\")\",商品を更新: =1+1,\r\n");
}

TEST_F(OperationLogsApiTest, ExportHoldsTheNewestTenThousand) {
    // 10005 entries, one second apart, the i-th at 2026-01-01 00:00:00 + i s.
    server.context().db().unit_of_work([](Tx& tx) {
        // One recursive statement makes all the rows, with i running from 0 to 10004. This avoids
        // 10005 separate transactions through seed. The summary carries i, so a row in the file
        // shows which entry it is.
        tx.execute(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 10004) "
            "INSERT INTO operation_logs (operated_at, action, target_type, summary) "
            "SELECT datetime('2026-01-01 00:00:00', '+' || i || ' seconds'), 'create', 'order', 'e' || i FROM n");
    });
    auto r = admin.get("/api/operation-logs/export");
    ASSERT_EQ(r.status, 200);
    std::vector<std::string> lines;
    // Splits at CRLF and steps over both characters. Each row ends with CRLF, so nothing is left
    // after the last one and the count is the number of rows plus the header.
    for (std::size_t pos = 0, end; (end = r.body.find("\r\n", pos)) != std::string::npos; pos = end + 2)
        lines.push_back(r.body.substr(pos, end - pos));
    // Must stop the test when it fails, since the checks below index up to lines[10000].
    ASSERT_EQ(lines.size(), 10001u) << "header and 10000 rows";
    EXPECT_NE(lines[1].find(",e10004,"), std::string::npos) << lines[1];
    // With e10004 in row 1, row 10000 is e5 (10004 - 9999), so the five oldest entries, e0 to e4,
    // are the ones left out. The commas in the search text keep e5 from matching e50 or e5000.
    EXPECT_NE(lines[10000].find(",e5,"), std::string::npos) << lines[10000];
}

// Every writer logs after its own commit, so a log store that refuses the
// entry costs only the entry: the change stands, the answer is a success and
// no transaction is left open on the shared connection.
TEST_F(OperationLogsApiTest, RefusedEntryNeverFailsTheOperationThatWroteIt) {
    // The trigger aborts each insert into the log from here on. The admin's login came earlier and
    // SetUp removed its entry, so the table is empty and must stay so.
    exec(server.context().db(), 
        "CREATE TRIGGER refuse_log BEFORE INSERT ON operation_logs BEGIN SELECT RAISE(ABORT, 'log refused'); END");
    // The sequence matters: the order needs the customer and product made before it, and the PIN
    // changes last because the login step still uses the old one. The wrong PIN belongs here too,
    // as a refused login also tries to write an entry.
    const struct {
        const char* name;
        const char* method;
        std::string path;
        json body;
        int status;
    } steps[] = {
        {"customer created", "POST", "/api/masters/customers", {{"code", 77}, {"name", "記録なし商店"}}, 200},
        {"customer updated", "PUT", "/api/masters/customers/77", {{"code", 77}, {"name", "記録なし商事"}}, 200},
        {"product created", "POST", "/api/masters/products",
         {{"product_code", "NOLOG"}, {"product_name", "記録なし品"}, {"unit_price", 100}}, 200},
        {"order saved", "POST", "/api/orders",
         {{"order_number", "NL-1"},
          {"branch_number", 0},
          {"customer_code", "77"},
          {"order_date", "2026-07-01"},
          {"details",
           {{{"product_code", "NOLOG"}, {"quantity", 1}, {"order_quantity", 1}, {"unit_price", 100},
             {"purchase_price", 60}, {"sales_amount", 100}, {"purchase_amount", 60}}}}},
         200},
        {"wrong PIN", "POST", "/api/auth/login", {{"user_id", 1}, {"pin", "0000"}}, 401},
        {"login", "POST", "/api/auth/login", {{"user_id", 1}, {"pin", TEST_ADMIN_PIN}}, 200},
        {"PIN changed", "POST", "/api/auth/change-pin", {{"current_pin", TEST_ADMIN_PIN}, {"new_pin", "86420"}}, 200},
    };
    log::begin_capture();
    for (const auto& s : steps) {
        const Reply r = std::string(s.method) == "PUT" ? admin.put(s.path, s.body) : admin.post(s.path, s.body);
        EXPECT_EQ(r.status, s.status) << "case: " << s.name << " " << r.body;
        // Checked after each step, so a transaction left open is reported with the name of the
        // step that left it, not by some later request.
        EXPECT_FALSE(server.context().db().in_transaction()) << "case: " << s.name;
    }
    const auto order = server.context().db().fetchone("SELECT id FROM orders WHERE order_number = 'NL-1'");
    // The row is dereferenced on the next line, so a missing order has to end the test here.
    ASSERT_TRUE(order) << "the saved order stands";
    // The order goes before the customer it refers to.
    EXPECT_EQ(admin.del("/api/orders/" + (*order)[0].dump()).status, 200);
    EXPECT_EQ(admin.del("/api/masters/customers/77").status, 200);
    const std::string logged = log::end_capture();

    std::size_t refused = 0;
    for (auto pos = logged.find("[ERROR] 操作ログ記録失敗: "); pos != std::string::npos;
         pos = logged.find("[ERROR] 操作ログ記録失敗: ", pos + 1))
        ++refused;
    // One refused entry for each of the seven steps, the failed login included, plus one for each
    // of the two deletions: nine in all. A smaller number would mean that some operation no longer
    // tries to log.
    EXPECT_EQ(refused, std::size(steps) + 2) << logged;
    auto& db = server.context().db();
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ((*db.fetchone("SELECT COUNT(*) FROM products WHERE product_code = 'NOLOG'"))[0], 1);
    EXPECT_EQ((*db.fetchone("SELECT COUNT(*) FROM orders"))[0], 0) << "the deletion stands";
    EXPECT_EQ((*db.fetchone("SELECT COUNT(*) FROM customers"))[0], 0) << "the deletion stands";
    EXPECT_EQ((*db.fetchone("SELECT COUNT(*) FROM operation_logs"))[0], 0);
    // A client without a token, so that the login succeeds through the new PIN alone.
    ApiClient fresh = server.client();
    EXPECT_EQ(fresh.post("/api/auth/login", {{"user_id", 1}, {"pin", "86420"}}).status, 200) << "the new PIN stands";
}

TEST_F(OperationLogsApiTest, FailuresAnswerTheirOwnMessages) {
    // Without the table both endpoints fail in their query, which is the way to reach their error
    // answers.
    exec(server.context().db(), "DROP TABLE operation_logs");
    log::begin_capture();
    auto list = admin.get("/api/operation-logs");
    auto exported = admin.get("/api/operation-logs/export");
    const std::string logged = log::end_capture();
    EXPECT_EQ(list.status, 500);
    // The whole body is compared, so the answer holds the fixed message and nothing of the
    // database error. The cause goes to the server log, after the prefixes looked for below.
    EXPECT_EQ(list.json, json({{"detail", "操作ログの取得に失敗しました"}}));
    EXPECT_EQ(exported.status, 500);
    EXPECT_EQ(exported.json, json({{"detail", "エクスポートに失敗しました"}}));
    EXPECT_NE(logged.find("[ERROR] 操作ログ取得エラー: "), std::string::npos) << logged;
    EXPECT_NE(logged.find("[ERROR] 操作ログCSVエクスポートエラー: "), std::string::npos) << logged;
}

// Quotations, invoices, users and product suppliers were written under kinds
// the log did not know, each write with a warning line, and the screen's
// filter could not offer them. Every entry these writes leave is of a word
// the server's vocabulary lists, and none of them warns.
TEST_F(OperationLogsApiTest, EveryEntryIsOfAWordTheVocabularyLists) {
    log::begin_capture();
    // Reports a failed write with its body but lets the test go on, then hands back the json for
    // the calls that need an id from it.
    auto ok = [&](const Reply& r) {
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json;
    };
    ok(admin.post("/api/users", {{"username", "sato"}, {"display_name", "佐藤"}, {"role", "user"}, {"pin", "1357"}}));
    ok(admin.post("/api/masters/customers", {{"code", 1}, {"name", "得意先"}}));
    const json supplier = ok(admin.post("/api/masters/suppliers", {{"code", 2}, {"name", "仕入先"}}));
    ok(admin.post("/api/masters/products", {{"product_code", "P1"}, {"product_name", "商品"}, {"unit_price", 1}}));
    // The link below takes the supplier's row id, which is not the supplier code 2 that was
    // posted, so it is read from the table. The customer id further down is fetched in the same
    // way.
    const long long supplier_id =
        (*server.context().db().fetchone("SELECT id FROM suppliers WHERE supplier_code = 2"))[0].get<long long>();
    ok(admin.post("/api/masters/products/P1/suppliers", {{"supplier_id", supplier_id}, {"purchase_price", 1}}));
    const long long customer_id =
        (*server.context().db().fetchone("SELECT id FROM customers WHERE customer_code = 1"))[0].get<long long>();
    ok(admin.post("/api/quotations", {{"customer_id", customer_id}, {"quotation_date", "2026-06-01"},
                                      {"details", json::array()}}));
    const json invoice = ok(admin.post("/api/invoices", {{"customer_id", customer_id}, {"invoice_date", "2026-06-30"},
                                                         {"details", json::array()}}));
    ok(admin.patch("/api/invoices/" + std::to_string(invoice["id"].get<long long>()) + "/status",
                   {{"status", "取消"}}));
    const std::string logged = log::end_capture();
    EXPECT_EQ(logged.find("[WARNING]"), std::string::npos) << logged;

    const json words = ok(admin.get("/api/vocabulary"));
    // Both lists must be there before listed looks into them: words is const, and reading a
    // missing key of a const json object is undefined.
    ASSERT_TRUE(words.contains("log_actions") && words.contains("log_target_types")) << words.dump();
    auto listed = [&](const char* set, const json& value) {
        for (const auto& w : words[set])
            if (w["value"] == value) return true;
        return false;
    };
    std::vector<std::string> targets;
    // Asks for the largest page allowed so that it holds all entries of this test, which are far
    // fewer than 200.
    const json page = ok(admin.get("/api/operation-logs?limit=200"));
    for (const auto& e : page["logs"]) {
        EXPECT_TRUE(listed("log_actions", e["action"])) << e.dump();
        EXPECT_TRUE(listed("log_target_types", e["target_type"])) << e.dump();
        targets.push_back(e["target_type"].get<std::string>());
    }
    // The loop above would also pass on an empty page or if a writer stopped logging. This makes
    // sure that the four kinds really occurred.
    for (const char* t : {"user", "product_suppliers", "quotation", "invoice"})
        EXPECT_NE(std::find(targets.begin(), targets.end(), t), targets.end()) << "no entry of " << t;
}

}  // namespace
}  // namespace quorvel::testing
