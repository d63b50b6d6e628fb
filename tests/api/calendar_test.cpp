// The arrival calendar through real HTTP: counts per day of a month, the
// arrivals of a day with their lines, the holidays of a month, and the
// answers to bad input and a failing store.
#include "support/db_write.h"
#include "support/test_server.h"
#include "utils/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// Puts rows straight into the server's database with SQL and reads them back through the calendar
// endpoints as an admin. Writing directly lets the tests store states such as blank dates or
// outdated name copies. The helpers build on one another: order() returns the id that line()
// needs, so an order has to be inserted before its lines.
class CalendarApiTest : public ::testing::Test {
protected:
    TestServer server;
    ApiClient c = server.admin_client();

    DatabaseManager& db() { return server.context().db(); }
    long long insert(const std::string& sql, const Params& params) { return exec(db(), sql, params).last_insert_id; }

    // The purchase date is passed as json so that a test can store null or an empty string. The
    // other delivery date is fixed at 2026-04-10; April's expected count has no entry for that
    // day, so a query on the wrong column would be caught. The name copy is deliberately out of
    // date.
    long long order(const std::string& number, const json& purchase_delivery_date, const std::string& status = "受注",
                    long long branch = 0, const json& customer_id = nullptr) {
        return insert("INSERT INTO orders (order_number, branch_number, instruction_number, customer_id, order_date,"
                      " order_delivery_date, purchase_delivery_date, status, customer_name_snapshot)"
                      " VALUES (?, ?, ?, ?, '2026-03-01', '2026-04-10', ?, ?, '古い得意先名')",
                      {number, branch, "指示" + number, customer_id, purchase_delivery_date, status});
    }
    // order_quantity is always one more than quantity, so 5 is stored with 6 and a mix-up of the
    // two columns is visible. The three copied names differ from the masters for the same reason.
    void line(long long order_id, const json& product_id, const json& supplier_id, long long quantity) {
        insert("INSERT INTO order_details (order_id, product_id, supplier_id, quantity, order_quantity, unit_price,"
               " amount, product_code_snapshot, product_name_snapshot, supplier_name_snapshot)"
               " VALUES (?, ?, ?, ?, ?, 100, 100, '古いコード', '古い商品名', '古い仕入先名')",
               {order_id, product_id, supplier_id, quantity, quantity + 1});
    }
    // With the table renamed, a query on orders fails while the server and its session keep
    // working.
    void fail_orders_table() { exec(db(), "ALTER TABLE orders RENAME TO orders_gone"); }
};

TEST_F(CalendarApiTest, ArrivalCountsPerDayOfTheMonth) {
    const long long with_lines = order("A1", "2026-03-15");
    line(with_lines, nullptr, nullptr, 1);
    line(with_lines, nullptr, nullptr, 2);  // one order, however many lines
    // A cancelled order still counts, which makes the 15th come to 2 together with A1.
    order("A2", "2026-03-15", "キャンセル");
    // The last day of the month must be included, while A4 and A5 on the days just outside March
    // must not be.
    order("A3", "2026-03-31", "完了");
    order("A4", "2026-04-01");
    order("A5", "2026-02-28");
    // Neither a blank nor a missing date may turn up as a day in the counts.
    order("A6", "");
    order("A7", nullptr);
    // This pair checks the step from December into the next year: each order must appear in its
    // own month and not in the other.
    order("D1", "2026-12-31");
    order("D2", "2027-01-01");

    const struct {
        const char* query;
        // An empty month has to be written json::object(); plain {} would make a null, which is
        // not equal to an empty object.
        json counts;
    } cases[] = {
        {"year=2026&month=3", {{"2026-03-15", 2}, {"2026-03-31", 1}}},
        {"year=2026&month=4", {{"2026-04-01", 1}}},
        {"year=2026&month=12", {{"2026-12-31", 1}}},
        {"year=2027&month=1", {{"2027-01-01", 1}}},
        {"year=2026&month=5", json::object()},
        {"year=2026&month=13", json::object()},
        {"year=2026&month=0", json::object()},
        {"year=-1&month=3", json::object()},
        {"year=9223372036854775807&month=12", json::object()},
    };
    // Months 0 and 13 and a negative year are answered with 200 and no counts, not refused. The
    // largest 64-bit year is paired with December because adding one to that year would overflow.
    for (const auto& k : cases) {
        auto r = c.get(std::string("/api/calendar/arrival-counts?") + k.query);
        ASSERT_EQ(r.status, 200) << k.query << " " << r.body;
        EXPECT_EQ(r.json, json({{"counts", k.counts}})) << k.query;
    }
}

TEST_F(CalendarApiTest, ArrivalsOfADayWithTheirLines) {
    const long long maker = insert("INSERT INTO manufacturers (manufacturer_code, manufacturer_name) VALUES (1, ?)",
                                   {"東洋電機"});
    const long long supplier =
        insert("INSERT INTO suppliers (supplier_code, supplier_name) VALUES (1, ?)", {"北部電材"});
    const long long customer =
        insert("INSERT INTO customers (customer_code, customer_name) VALUES (7, ?)", {"今の得意先名"});
    auto product = [&](const std::string& code) {
        return insert("INSERT INTO products (product_code, manufacturer_id, product_name, unit_price)"
                      " VALUES (?, ?, ?, 100)",
                      {code, maker, code + "の名前"});
    };
    // B-200 is inserted first and so gets the lower id; rows sorted by id instead of by product
    // code would come out the wrong way round.
    const long long b = product("B-200"), a = product("A-100");

    // Orders are inserted out of sequence as well, N2 before N1 and branch 1 before branch 0, so
    // the expected order can come only from sorting.
    const long long two_lines = order("N2", "2026-03-15", "受注", 0, customer);
    line(two_lines, b, supplier, 3);
    line(two_lines, a, nullptr, 5);
    const long long cancelled = order("N1", "2026-03-15", "キャンセル", 1);
    const long long empty = order("N1", "2026-03-15", "受注", 0);
    order("N3", "2026-03-16");
    line(cancelled, a, supplier, 1);

    auto r = c.get("/api/calendar/arrivals?date=2026-03-15");
    ASSERT_EQ(r.status, 200) << r.body;
    // Two rows for N2, one for N1 branch 1 and one for N1 branch 0, which has no lines; N3 belongs
    // to the next day.
    ASSERT_EQ(r.json.size(), 4u) << r.body;
    // Names from today's masters, never the copies on the order or its lines.
    EXPECT_EQ(r.json[2], json({{"order_number", "N2"},
                               {"branch_number", 0},
                               {"instruction_number", "指示N2"},
                               {"customer_name", "今の得意先名"},
                               {"order_delivery_date", "2026-04-10"},
                               {"product_code", "A-100"},
                               {"product_name", "A-100の名前"},
                               {"manufacturer_name", "東洋電機"},
                               {"quantity", 5},
                               {"order_quantity", 6},
                               {"supplier_name", ""},
                               {"order_id", two_lines}}));
    // An order without lines: one row, empty line values and zeros.
    EXPECT_EQ(r.json[0], json({{"order_number", "N1"},
                               {"branch_number", 0},
                               {"instruction_number", "指示N1"},
                               {"customer_name", ""},
                               {"order_delivery_date", "2026-04-10"},
                               {"product_code", ""},
                               {"product_name", ""},
                               {"manufacturer_name", ""},
                               {"quantity", 0},
                               {"order_quantity", 0},
                               {"supplier_name", ""},
                               {"order_id", empty}}));
    // Folds the three sort keys into one string per row: order number, branch, product code. "N1-0
    // " ends in a space because that order has no product.
    std::vector<std::string> order_of_rows;
    for (const auto& row : r.json)
        order_of_rows.push_back(row["order_number"].get<std::string>() + "-" +
                                std::to_string(row["branch_number"].get<long long>()) + " " +
                                row["product_code"].get<std::string>());
    EXPECT_EQ(order_of_rows, (std::vector<std::string>{"N1-0 ", "N1-1 A-100", "N2-0 A-100", "N2-0 B-200"}));
    EXPECT_EQ(r.json[3]["supplier_name"], "北部電材");

    // The date is matched as text: the unpadded 2026-3-15 finds nothing although 2026-03-15 has
    // rows, and a lone % must not act as a wildcard. An empty date is accepted here, whereas
    // leaving the parameter out is a 422.
    for (const char* date : {"2026-3-15", "2026-03-17", "", "%"}) {
        auto none = c.get(std::string("/api/calendar/arrivals?date=") + date);
        EXPECT_EQ(none.status, 200) << date;
        EXPECT_EQ(none.json, json::array()) << "date " << date;
    }
}

TEST_F(CalendarApiTest, HolidaysOfAMonth) {
    // 3 May 2026 is a Sunday and the 4th and 5th are holidays already, so the substitute day falls
    // on the 6th. October 2019 covers a holiday that existed in that year alone. Month 13 gives an
    // empty result, but the years 2100 and the hugely negative one are errors with status 500.
    const struct {
        const char* query;
        int status;
        json body;
    } cases[] = {
        {"year=2026&month=5",
         200,
         {{"holidays",
           {{"2026-05-03", "憲法記念日"}, {"2026-05-04", "みどりの日"}, {"2026-05-05", "こどもの日"},
            {"2026-05-06", "振替休日"}}}}},
        {"year=2019&month=10", 200, {{"holidays", {{"2019-10-14", "体育の日"}, {"2019-10-22", "即位礼正殿の儀"}}}}},
        {"year=2026&month=6", 200, {{"holidays", json::object()}}},
        {"year=2026&month=13", 200, {{"holidays", json::object()}}},
        {"year=2100&month=1", 500, {{"detail", "祝日データの取得に失敗しました"}}},
        {"year=-9223372036854775807&month=1", 500, {{"detail", "祝日データの取得に失敗しました"}}},
    };
    for (const auto& k : cases) {
        auto r = c.get(std::string("/api/calendar/holidays?") + k.query);
        EXPECT_EQ(r.status, k.status) << k.query;
        EXPECT_EQ(r.json, k.body) << k.query;
    }
}

TEST_F(CalendarApiTest, BadInputAndNoSession) {
    // These values are missing or are not whole numbers, unlike the out-of-range integers above,
    // which are accepted. The third case has two bad fields and expects both to be reported, in
    // this order.
    const struct {
        const char* path;
        std::vector<std::string> fields;
    } cases[] = {
        {"/api/calendar/arrival-counts?month=3", {"query.year"}},
        {"/api/calendar/arrival-counts?year=2026&month=3.5", {"query.month"}},
        {"/api/calendar/holidays?year=abc&month=", {"query.year", "query.month"}},
        {"/api/calendar/arrivals", {"query.date"}},
    };
    for (const auto& k : cases) {
        auto r = c.get(k.path);
        EXPECT_EQ(r.status, 422) << k.path;
        EXPECT_EQ(r.failing_fields(), k.fields) << k.path;
    }
    // The queries are valid, so the missing session is the one reason left for a refusal.
    for (const char* path : {"/api/calendar/arrival-counts?year=2026&month=3", "/api/calendar/arrivals?date=2026-03-15",
                             "/api/calendar/holidays?year=2026&month=3"})
        EXPECT_EQ(server.client().get(path).status, 401) << path;
}

TEST_F(CalendarApiTest, AFailingStoreAnswersTheOperationsMessage) {
    fail_orders_table();
    // Capture starts just before the requests and ends before the checks, so the text holds what
    // the server logged while answering these three.
    log::begin_capture();
    auto counts = c.get("/api/calendar/arrival-counts?year=2026&month=3");
    auto day = c.get("/api/calendar/arrivals?date=2026-03-15");
    // The holidays do not depend on the renamed table, so this failure is brought about by the
    // year 2100 instead.
    auto holidays = c.get("/api/calendar/holidays?year=2100&month=3");
    const std::string logged = log::end_capture();
    EXPECT_EQ(counts.status, 500);
    EXPECT_EQ(counts.json, json({{"detail", "入荷データの取得に失敗しました"}}));
    EXPECT_EQ(day.status, 500);
    EXPECT_EQ(day.json, json({{"detail", "入荷詳細の取得に失敗しました"}}));
    EXPECT_EQ(holidays.status, 500);
    // Clients get a general message, while the log line names the operation. The check stops at
    // the colon, leaving the wording of the underlying error open.
    EXPECT_NE(logged.find("[ERROR] 入荷カウント取得エラー: "), std::string::npos) << logged;
    EXPECT_NE(logged.find("[ERROR] 入荷詳細取得エラー: "), std::string::npos) << logged;
    EXPECT_NE(logged.find("[ERROR] 祝日取得エラー: "), std::string::npos) << logged;
}

}  // namespace
}  // namespace quorvel::testing
