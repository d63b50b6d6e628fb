// The inventory endpoints through real HTTP against a real server and a
// fresh database file: bookings and counted quantities with their history,
// refusals that write nothing, the list's filters and paging, both
// valuations and parallel changes of one product.
#include "support/test_server.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <limits>
#include <thread>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// Each test gets a new server and database, so row ids start over and the tests can name products
// by number. The helpers work on two levels: `adjust`, `set` and `quantity` go through HTTP as a
// client would, while `sql` and `one` reach the server's database directly, to prepare states the
// endpoints refuse and to look at what was really stored.
class InventoryApi : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so a failed login shows up once
    // instead of as a row of refused requests. No stock row is inserted: the tests start from
    // products that have none.
    void SetUp() override {
        c = std::make_unique<ApiClient>(server.admin_client());
        ASSERT_FALSE(c->token().empty());
        sql("INSERT INTO manufacturers (manufacturer_code, manufacturer_name) VALUES (1, 'Maker')");
        // The products take ids 1 to 4 in this order, and the tests rely on that. The prices 2.5
        // and 3.5 are halves on purpose for the rounding test, and P2 has no manufacturer so that
        // the replacement text for a missing name can be checked.
        sql("INSERT INTO products (product_code, product_name, unit_price, purchase_price, manufacturer_id)"
            " VALUES ('P1', 'ケーブル', 100, 2.5, 1), ('P2', 'Two', 200, 3.5, NULL), ('P3', 'Three', 1, 0.4, 1),"
            " ('P4', 'Four', 1, 0.4, 1)");
    }
    // Runs the statement in a unit of work of its own, so it is committed before the next request
    // looks at the file.
    void sql(const std::string& q, const Params& p = {}) {
        server.context().db().unit_of_work([&](Tx& tx) { tx.execute(q, p); });
    }
    // Gives the first column of the first row. No row at all gives a JSON null, which differs from
    // any number or text a test expects, so a missing row fails the comparison instead of
    // crashing.
    json one(const std::string& q, const Params& p = {}) {
        auto row = server.context().db().fetchone(q, p);
        return row ? (*row)[0] : json();
    }
    // The change is a JSON value and the type is free text, so a test can send what the endpoint
    // must refuse. The status is left to the caller to check.
    Reply adjust(long long product, json change, const std::string& type, const std::string& note = "") {
        return c->post(fmt::format("/api/inventory/{}/adjust", product),
                       {{"quantity_change", change}, {"change_type", type}, {"note", note}});
    }
    Reply set(long long product, json quantity, const std::string& note = "") {
        return c->post(fmt::format("/api/inventory/{}/set", product), {{"new_quantity", quantity}, {"note", note}});
    }
    // Reads the stock through the API and does not look at the status. An error object without the
    // key gives null, which fails the caller's comparison with a number.
    json quantity(long long product) {
        return c->get(fmt::format("/api/inventory/{}/quantity", product)).json["quantity"];
    }

    // Declared before the client, so it is destroyed after it: the client is gone before its
    // server is.
    TestServer server;
    std::unique_ptr<ApiClient> c;
};

// The stock of product 1 runs 0, 10, 7, 10, 10, 5, 5. Its six history entries are +10, -3, +3, 0,
// -5 and 0, which add up to the final 5.
TEST_F(InventoryApi, BookingsAndCountsKeepTheirHistory) {
    EXPECT_EQ(quantity(1), 0);
    // `ordered_json` compares object members in their order, so this pins the order of the reply's
    // keys as well as their values.
    EXPECT_EQ(adjust(1, 10, "入庫", "初回").json, json({{"success", true}, {"new_quantity", 10}}));
    EXPECT_EQ(adjust(1, -3, "出庫").json["new_quantity"], 7);
    // The type is a label: a booking out with a positive quantity adds.
    EXPECT_EQ(adjust(1, 3, "出庫").json["new_quantity"], 10);
    // A booking of 0 is accepted and still leaves a history entry; it is one of the six counted
    // below.
    EXPECT_EQ(adjust(1, 0, "入庫").json["new_quantity"], 10);
    EXPECT_EQ(set(1, 5, "棚卸").json, json({{"success", true}, {"old_quantity", 10}, {"new_quantity", 5}}));
    // A count of what is there already is recorded as a change of 0.
    EXPECT_EQ(set(1, 5).json["old_quantity"], 5);
    // A count may be negative. This is also the last change made in the test, which the check of
    // the newest log entry below depends on.
    EXPECT_EQ(set(2, -2).json, json({{"success", true}, {"old_quantity", 0}, {"new_quantity", -2}}));
    EXPECT_EQ(quantity(1), 5);

    auto h = c->get("/api/inventory/1/history");
    ASSERT_EQ(h.status, 200);
    // Four bookings and two counts of product 1. The count of product 2 must not appear here.
    ASSERT_EQ(h.json.size(), 6u);
    // The newest entry comes first, so index 0 is the second count and index 5 the very first
    // booking. Counts carry a type of their own, which the booking endpoint does not accept.
    EXPECT_EQ(h.json[0]["change_type"], "在庫設定");
    EXPECT_EQ(h.json[0]["quantity_change"], 0);
    // Without a note the old and new quantity stand alone; with one they are appended to it, as
    // the entry for the count from 10 to 5 shows.
    EXPECT_EQ(h.json[0]["note"], "（5→5）");
    EXPECT_EQ(h.json[1]["quantity_change"], -5);
    EXPECT_EQ(h.json[1]["note"], "棚卸（10→5）");
    // The time is copied from the reply since it cannot be predicted. The rest is compared whole,
    // so an extra or missing field would fail too.
    EXPECT_EQ(h.json[5], json({{"created_at", h.json[5]["created_at"]}, {"change_type", "入庫"},
                               {"quantity_change", 10}, {"note", "初回"}}));
    EXPECT_EQ(c->get("/api/inventory/1/history?limit=2").json.size(), 2u);
    // A product that does not exist has an empty history; it is not an error.
    EXPECT_EQ(c->get("/api/inventory/99/history").json, json::array());
    // The history's deltas add up to the stock.
    EXPECT_EQ(one("SELECT SUM(quantity_change) FROM inventory_history WHERE product_id = 1"), 5);
    // Bookings and counts are both logged under the action 'adjust' and differ only in the
    // summary. The oldest entry is the first booking, the newest the count of product 2.
    EXPECT_EQ(one("SELECT summary FROM operation_logs WHERE action = 'adjust' ORDER BY id LIMIT 1"),
              "在庫入庫: 商品ID=1, 数量=10");
    EXPECT_EQ(one("SELECT summary FROM operation_logs WHERE action = 'adjust' ORDER BY id DESC LIMIT 1"),
              "在庫設定: 商品ID=2, 0→-2");
}

TEST_F(InventoryApi, RefusedChangesWriteNothing) {
    const long long MAX = std::numeric_limits<long long>::max();
    const long long MIN = std::numeric_limits<long long>::min();
    // Stocks at the ends of the integer range, as data from before the input
    // bounds may hold them; no change may wrap them around.
    sql("INSERT INTO inventory (product_id, quantity) VALUES (1, ?), (2, ?)", {MAX, MIN});
    // These two are refused for the size of the input alone. Next to the stored stocks neither
    // would overflow: MAX - 1,000,000,000 still fits, and so does the difference between the new
    // count and MAX. Overflow gets status 400 instead, as the cases below show.
    EXPECT_EQ(set(1, 1'000'000'000).status, 422);
    EXPECT_EQ(adjust(1, -1'000'000'000, "出庫").status, 422);
    // One refused request: `is_set` chooses the count endpoint over the booking one, and `name`
    // tells the cases apart in a failure message.
    struct Case {
        const char* name;
        long long product;
        json body;
        bool is_set;
        int status;
    };
    // A body that is malformed by itself gets 422, while an unknown change type or a result that
    // does not fit gets 400. For the count of product 2 the new quantity 1 would fit, but the
    // history needs the difference 1 - MIN = 9223372036854775809, two more than the largest 64-bit
    // integer.
    const std::vector<Case> cases = {
        {"another change type", 1, {{"quantity_change", 1}, {"change_type", "返品"}}, false, 400},
        {"fractional", 1, {{"quantity_change", 1.5}, {"change_type", "入庫"}}, false, 422},
        {"text", 1, {{"quantity_change", "5"}, {"change_type", "入庫"}}, false, 422},
        {"beyond 64 bits", 1, {{"quantity_change", 1e30}, {"change_type", "入庫"}}, false, 422},
        {"missing type", 1, {{"quantity_change", 1}}, false, 422},
        {"sum past the top", 1, {{"quantity_change", 1}, {"change_type", "入庫"}}, false, 400},
        {"sum past the bottom", 2, {{"quantity_change", -1}, {"change_type", "出庫"}}, false, 400},
        {"difference past the range", 2, {{"new_quantity", 1}}, true, 400},
        {"null count", 1, {{"new_quantity", nullptr}}, true, 422},
    };
    // Taken before the loop and compared after each case, so a stray history entry is reported
    // with the case that wrote it.
    const auto history_rows = one("SELECT COUNT(*) FROM inventory_history");
    for (const auto& k : cases) {
        auto r = c->post(fmt::format("/api/inventory/{}/{}", k.product, k.is_set ? "set" : "adjust"), k.body);
        EXPECT_EQ(r.status, k.status) << "case: " << k.name << " " << r.body;
        EXPECT_EQ(one("SELECT COUNT(*) FROM inventory_history"), history_rows) << "case: " << k.name;
    }
    EXPECT_EQ(adjust(1, 1, "返品").json["detail"], "change_type は '入庫' または '出庫' を指定してください");
    EXPECT_EQ(quantity(1), MAX);
    EXPECT_EQ(quantity(2), MIN);
    // SQLite turns an integer sum that overflows into a floating-point number. MAX converted to a
    // double equals that rounded value, so the comparison with MAX above could miss it; the
    // storage class cannot.
    EXPECT_EQ(one("SELECT typeof(quantity) FROM inventory WHERE product_id = 1"), "integer");
    EXPECT_EQ(one("SELECT COUNT(*) FROM inventory WHERE product_id = 99"), 0);
    // Page sizes above the limit and negative offsets are refused, not cut down to the nearest
    // allowed value.
    EXPECT_EQ(c->get("/api/inventory/1/history?limit=501").status, 422);
    EXPECT_EQ(c->get("/api/inventory?limit=1001").status, 422);
    EXPECT_EQ(c->get("/api/inventory?offset=-1").status, 422);
}

// The foreign key refuses the stock row of a product that does not exist; the
// screen gets the operation's message, and neither a row, a history entry
// nor a log entry is left behind.
TEST_F(InventoryApi, UnknownProductIsRefusedWithTheOperationsMessage) {
    // `action` is the last part of the URL, and `detail` the message that belongs to that
    // operation.
    struct Case {
        const char* name;
        const char* action;
        json body;
        const char* detail;
    };
    const Case cases[] = {
        {"booking", "adjust", {{"quantity_change", 1}, {"change_type", "入庫"}}, "入出庫の登録に失敗しました"},
        {"count", "set", {{"new_quantity", 4}}, "在庫数の設定に失敗しました"},
    };
    // A baseline rather than 0, so the check does not depend on what was logged while the test was
    // set up.
    const auto logs = one("SELECT COUNT(*) FROM operation_logs");
    for (const auto& k : cases) {
        auto r = c->post(fmt::format("/api/inventory/99/{}", k.action), k.body);
        EXPECT_EQ(r.status, 500) << "case: " << k.name;
        EXPECT_EQ(r.json, json({{"detail", k.detail}})) << "case: " << k.name << " " << r.body;
    }
    // The set-up adds no stock, so a single row here would be the one left over from a refused
    // request.
    EXPECT_EQ(one("SELECT COUNT(*) FROM inventory"), 0);
    EXPECT_EQ(one("SELECT COUNT(*) FROM inventory_history"), 0);
    EXPECT_EQ(one("SELECT COUNT(*) FROM operation_logs"), logs);
    // The connection's transaction is not left open for the next writer.
    EXPECT_EQ(adjust(1, 2, "入庫").json["new_quantity"], 2);
    // Only the accepted booking of product 1 has made a stock row.
    EXPECT_EQ(one("SELECT COUNT(*) FROM inventory"), 1);
}

TEST_F(InventoryApi, ListFiltersCountBeforePaging) {
    set(1, 4);
    set(2, -2);
    set(3, 0);
    // `total` and `negative` describe all rows that pass the filter, not just those on the page.
    struct Case {
        const char* query;
        std::vector<std::string> codes;
        int total, negative;
    };
    // P1 has 4, P2 has -2, P3 a row with 0 and P4 no row. With limit 1 and offset 1 only P2 is
    // sent, yet the total stays 4. With the keyword for P1 the negative count drops to 0, since P2
    // is not among the matches.
    const std::vector<Case> cases = {
        {"", {"P1", "P2", "P3", "P4"}, 4, 1},
        // Products that never had a row are hidden along with zero stock.
        {"?show_zero=false", {"P1", "P2"}, 2, 1},
        {"?show_negative_only=true", {"P2"}, 1, 1},
        {"?limit=1&offset=1", {"P2"}, 4, 1},
        // A keyword lists zero stock whatever the switches say, in either width.
        {"?keyword=%EF%BD%B9%EF%BD%B0%EF%BE%8C%EF%BE%9E%EF%BE%99&show_zero=false", {"P1"}, 1, 0},
        {"?keyword=P&show_negative_only=true", {"P1", "P2", "P3", "P4"}, 4, 1},
    };
    for (const auto& k : cases) {
        auto r = c->get(std::string("/api/inventory") + k.query);
        ASSERT_EQ(r.status, 200) << "case: " << k.query;
        std::vector<std::string> codes;
        for (auto& i : r.json["items"]) codes.push_back(i["product_code"]);
        // Compared as a sequence, so the order by product code is checked along with the
        // selection.
        EXPECT_EQ(codes, k.codes) << "case: " << k.query;
        EXPECT_EQ(r.json["total"], k.total) << "case: " << k.query;
        EXPECT_EQ(r.json["negative_count"], k.negative) << "case: " << k.query;
    }
    auto all = c->get("/api/inventory").json["items"];
    EXPECT_EQ(all[0]["manufacturer_name"], "Maker");
    EXPECT_EQ(all[1]["manufacturer_name"], "未設定");
    EXPECT_EQ(all[3]["updated_at"], "未登録");
    EXPECT_EQ(all[3]["quantity"], 0);
    EXPECT_EQ(all[3]["product_id"], 4);
}

// The list and the dashboard's alerts against the plain joined query they
// must answer like, before and after another program writes the stock and
// the products straight into the file: stock rows whose product is gone,
// a product added ahead of the others and one removed under its stock, a
// fractional stock and ties of quantity in reverse order of code.
TEST_F(InventoryApi, ListAndAlertsAnswerAsTheJoinedTablesAfterRawWrites) {
    // Starting from `products` decides what is listed: a product without stock appears with 0, and
    // a stock row whose product is gone does not appear. The order of the columns matters as well,
    // because the replies are compared as text.
    const std::string columns =
        "SELECT COALESCE(p.product_code, '') AS product_code, COALESCE(p.product_name, '') AS product_name,"
        " COALESCE(m.manufacturer_name, '未設定') AS manufacturer_name, COALESCE(i.quantity, 0) AS quantity,"
        " COALESCE(i.updated_at, '未登録') AS updated_at, p.id AS product_id"
        " FROM products p LEFT JOIN inventory i ON i.product_id = p.id"
        " LEFT JOIN manufacturers m ON m.id = p.manufacturer_id";
    // `where` says in SQL what `query` asks of the endpoint. `limit` and `offset` repeat the
    // query's values, or 100 and 0 where it names none.
    struct Case {
        const char* query;
        const char* where;
        int limit, offset;
    };
    // Both switches together mean negative stock only, and a keyword makes the switches
    // irrelevant. An offset past the end must give no items but unchanged counts. LIKE ignores the
    // case of ASCII letters in SQLite, so 'o' finds Two, Four and later Po.
    const std::vector<Case> cases = {
        {"", "", 100, 0},
        {"?show_zero=false", " WHERE COALESCE(i.quantity, 0) <> 0", 100, 0},
        {"?show_negative_only=true", " WHERE COALESCE(i.quantity, 0) < 0", 100, 0},
        {"?show_zero=false&show_negative_only=true", " WHERE COALESCE(i.quantity, 0) < 0", 100, 0},
        {"?limit=2&offset=1", "", 2, 1},
        {"?show_negative_only=true&offset=1", " WHERE COALESCE(i.quantity, 0) < 0", 100, 1},
        {"?offset=50", "", 100, 50},
        {"?keyword=P", " WHERE p.product_code LIKE '%P%' OR p.product_name LIKE '%P%'", 100, 0},
        {"?keyword=%EF%BD%90&show_negative_only=true&limit=2&offset=1",
         " WHERE p.product_code LIKE '%P%' OR p.product_name LIKE '%P%'", 2, 1},
        {"?keyword=P&offset=9", " WHERE p.product_code LIKE '%P%' OR p.product_name LIKE '%P%'", 100, 9},
        {"?keyword=o", " WHERE p.product_code LIKE '%o%' OR p.product_name LIKE '%o%'", 100, 0},
    };
    auto& db = server.context().db();
    // Builds the expected reply from the tables as they are at the time of the call, so the same
    // cases serve before and after the raw writes. `when` tells the two runs apart.
    auto check = [&](const char* when) {
        for (const auto& k : cases) {
            const std::string all = columns + k.where;
            // SUM over no rows is NULL, hence the COALESCE to 0 for the filters that match
            // nothing.
            const auto counts = db.fetchone("SELECT COUNT(*), COALESCE(SUM(quantity < 0), 0) FROM (" + all + ")");
            const json expected = {
                {"items", db.fetchall_dict(all + " ORDER BY p.product_code, p.id LIMIT ? OFFSET ?", {k.limit, k.offset})},
                {"total", (*counts)[0]},
                {"negative_count", (*counts)[1]}};
            auto r = c->get(std::string("/api/inventory") + k.query);
            ASSERT_EQ(r.status, 200) << when << " " << k.query << " " << r.body;
            // Comparing the text instead of the parsed value also catches a different key order or
            // a number written in another form, such as an integer sent as a fraction.
            EXPECT_EQ(r.body, expected.dump()) << when << " " << k.query;
        }
        // The count is taken over the stock table alone while the items need a product. After the
        // raw writes that gives a count of 5, including the row for the missing product 98, but
        // only four items.
        const json alerts = {
            {"negative_count", one("SELECT COUNT(*) FROM inventory WHERE quantity < 0")},
            {"negative_items",
             db.fetchall_dict("SELECT i.product_id, p.product_code, p.product_name,"
                              " COALESCE(m.manufacturer_name, '') AS manufacturer_name, i.quantity"
                              " FROM inventory i JOIN products p ON p.id = i.product_id"
                              " LEFT JOIN manufacturers m ON m.id = p.manufacturer_id"
                              " WHERE i.quantity < 0 ORDER BY i.quantity, p.product_code LIMIT 5")}};
        EXPECT_EQ(c->get("/api/dashboard/inventory-alerts").body, alerts.dump()) << when;
    };
    set(1, 4);
    set(2, -2);
    set(3, 0);
    // This first run also makes the server answer from the old state, so an answer kept from it
    // would show in the second run.
    check("through the screens");
    ASSERT_EQ(one("SELECT COUNT(*) FROM inventory WHERE quantity < 0"), 1);

    // A bare connection: no foreign keys, no functions of this program.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.path().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // The busy timeout lets the statements wait up to five seconds for a lock held by the server
    // instead of failing at once.
    ASSERT_EQ(sqlite3_exec(other,
                           "PRAGMA busy_timeout = 5000;"
                           "INSERT INTO inventory (product_id, quantity) VALUES (98, -9), (99, 5);"
                           "INSERT INTO products (product_code, product_name, unit_price) VALUES"
                           " ('A0', 'Po', 1), ('P5', 'Five', 1), ('P6', 'Six', 1);"
                           "INSERT INTO inventory (product_id, quantity) SELECT id, -2 FROM products"
                           " WHERE product_code IN ('A0', 'P6');"
                           "INSERT INTO inventory (product_id, quantity) SELECT id, -0.5 FROM products"
                           " WHERE product_code = 'P5';"
                           "UPDATE inventory SET quantity = 3 WHERE product_id = 2;"
                           "UPDATE inventory SET quantity = -2 WHERE product_id = 1;"
                           "DELETE FROM products WHERE id = 3;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(other);
    sqlite3_close(other);
    check("after another program's writes");
    // Makes sure the writes produced the intended mix: A0, P1 and P6 at -2 and P5 at -0.5. Without
    // them the second run could pass while testing less.
    ASSERT_EQ(one("SELECT COUNT(*) FROM inventory i JOIN products p ON p.id = i.product_id WHERE i.quantity < 0"),
              4);
}

// With one piece each, 2.5 becomes 2 and 3.5 becomes 4. Rounding halves up would give 3 for the
// first. The exact sum is 6, and P3 with its negative stock is not valued.
TEST_F(InventoryApi, ValuationRoundsHalvesToEvenAndLooksBack) {
    set(1, 1);   // 2.5
    set(2, 1);   // 3.5
    set(3, -2);  // left out
    auto now = c->get("/api/inventory/valuation");
    ASSERT_EQ(now.status, 200);
    ASSERT_EQ(now.json["items"].size(), 2u);
    // P2 comes before P1 although its code is later: the higher value is listed first.
    EXPECT_EQ(now.json["items"][0]["product_code"], "P2");
    EXPECT_EQ(now.json["items"][0]["stock_value"], 4);
    EXPECT_EQ(now.json["items"][0]["manufacturer_name"], "未設定");
    EXPECT_EQ(now.json["items"][1]["stock_value"], 2);
    EXPECT_EQ(now.json["total_value"], 6);
    EXPECT_EQ(now.json["item_count"], 2);
    // A missing date is sent back as null and an empty one as an empty text, though neither names
    // a day to look back to.
    EXPECT_TRUE(now.json["target_date"].is_null());
    EXPECT_EQ(c->get("/api/inventory/valuation?target_date=").json["target_date"], "");

    // 0.4 and 0.4 are sent as 0 each while their total 0.8 is sent as 1.
    sql("UPDATE products SET purchase_price = 0.4 WHERE id IN (1, 2)");
    auto small = c->get("/api/inventory/valuation");
    EXPECT_EQ(small.json["items"][0]["stock_value"], 0);
    EXPECT_EQ(small.json["total_value"], 1);

    // Stock 10 now; +4 recorded after the date and a change at 23:30 of the
    // date itself, which counts as before the cut-off.
    sql("DELETE FROM inventory_history");
    // Writes the stock without a history entry, so the three entries inserted next are all that
    // the look-back has to work with.
    sql("UPDATE inventory SET quantity = 10 WHERE product_id IN (1, 2)");
    sql("INSERT INTO inventory_history (product_id, change_type, quantity_change, created_at) VALUES"
        " (1, '入庫', 4, '2026-03-02 00:00:01'), (1, '入庫', 100, '2026-03-01 23:30:00'),"
        " (2, '入庫', 10, '2026-03-02 08:00:00')");
    auto back = c->get("/api/inventory/valuation?target_date=2026-03-01");
    ASSERT_EQ(back.status, 200);
    // Changes after the date are taken off the present stock: product 1 had 10 - 4 = 6, product 2
    // had 10 - 10 = 0 and so drops out. Taking off the 100 of 23:30 as well would have made
    // product 1 negative.
    ASSERT_EQ(back.json["items"].size(), 1u);
    EXPECT_EQ(back.json["items"][0]["product_code"], "P1");
    EXPECT_EQ(back.json["items"][0]["quantity"], 6);
    EXPECT_EQ(back.json["target_date"], "2026-03-01");
}

// Reading the old quantity, writing the new one and recording the difference must happen as one
// step. Suppose a count read 40, a booking of 3 came in between, and the count then wrote 100 with
// a difference of 60: the history would hold 103 against a stock of 100.
TEST_F(InventoryApi, ParallelBookingsAndCountsLoseNothing) {
    constexpr int THREADS = 6, ROUNDS = 15;
    // Threads only count their failures here; the expectation is made once they have all been
    // joined.
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // `t` is captured by value because the loop goes on changing it while the thread runs.
        // Every thread has its own client and shares only the session token.
        threads.emplace_back([&, t] {
            ApiClient mine = server.client();
            mine.set_token(c->token());
            for (int round = 0; round < ROUNDS; ++round) {
                // One client counts while the others book; every change must
                // show in the history with the difference it really made.
                auto r = t == 0 ? mine.post("/api/inventory/1/set", {{"new_quantity", round * 100}})
                                : mine.post("/api/inventory/1/adjust", {{"quantity_change", t}, {"change_type", "入庫"}});
                if (r.status != 200) ++failed;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failed, 0);
    // Six threads with 15 rounds each give 90 entries, including counts that happened to change
    // nothing.
    EXPECT_EQ(one("SELECT COUNT(*) FROM inventory_history"), THREADS * ROUNDS);
    EXPECT_EQ(one("SELECT SUM(quantity_change) FROM inventory_history"), quantity(1));

    // Without counts, bookings add up exactly.
    threads.clear();
    // All six threads now book 1 on product 2, which has no stock row yet, so the first bookings
    // also compete to create it.
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            ApiClient mine = server.client();
            mine.set_token(c->token());
            for (int round = 0; round < ROUNDS; ++round)
                if (mine.post("/api/inventory/2/adjust", {{"quantity_change", 1}, {"change_type", "入庫"}}).status != 200)
                    ++failed;
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failed, 0);
    // 6 x 15 = 90. Two bookings starting from the same old quantity would leave less.
    EXPECT_EQ(quantity(2), THREADS * ROUNDS);
}

}  // namespace
}  // namespace quorvel::testing
