// The summary and purchase adjustment endpoints through real HTTP against a
// real server and a fresh database file: lines counted by their own delivery
// month, one purchase figure in every summary, the groupings, the period bounds and bad
// months, the look-ups, and the expense rows replaced as one unit.
#include "support/test_server.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// Seeds one small set of orders and compares what the summary, look-up and adjustment routes make
// of it. SetUp() logs in an administrator client and writes the master rows, three orders and five
// order lines straight to the database. The tests then read figures through c, and go around HTTP
// with sql() to add or alter rows and with one() to inspect a table. The expected totals are sums
// over those five lines, so changing a seeded amount or date shifts numbers in several tests.
// GoogleTest builds the fixture anew for each test, so changes made in one do not reach the next.
class SummaryApi : public ::testing::Test {
protected:
    void SetUp() override {
        c = std::make_unique<ApiClient>(server.admin_client());
        // A fatal failure in SetUp() keeps the test body from running, so a failed login is not
        // reported as a series of wrong totals.
        ASSERT_FALSE(c->token().empty());
        sql("INSERT INTO customers (id, customer_code, customer_name) VALUES (1, 1, 'Alpha'), (2, 2, 'Beta')");
        sql("INSERT INTO suppliers (id, supplier_code, supplier_name) VALUES (1, 1, 'Supply')");
        sql("INSERT INTO manufacturers (id, manufacturer_code, manufacturer_name) VALUES (1, 1, 'Maker')");
        // P2 has neither a purchase price nor a manufacturer, which lets the product search show
        // how it answers NULL in both columns.
        sql("INSERT INTO products (id, product_code, product_name, unit_price, purchase_price, manufacturer_id)"
            " VALUES (1, 'P1', 'ケーブル', 100, 60, 1), (2, 'P2', 'Two', 200, NULL, NULL)");
        // A: two lines either side of a month end; its stored purchase amount
        // differs from quantity × purchase price. B: cancelled. C: Beta's,
        // with a snapshot name, an empty department and an undated line.
        sql("INSERT INTO orders (id, order_number, branch_number, instruction_number, customer_id, order_date,"
            " status, total_amount, sales_destination, customer_name_snapshot) VALUES"
            " (1, 'A', 0, 'S-100', 1, '2026-01-10', '完了', 300, NULL, ''),"
            " (2, 'B', 0, 'S-200', 1, '2026-01-11', 'キャンセル', 999, '東', ''),"
            " (3, 'C', 1, NULL, 2, '2025-12-20', '出荷済', 200, '', '旧ベータ')");
        sql("INSERT INTO order_details (id, order_id, product_id, supplier_id, quantity, unit_price, purchase_price,"
            " amount, purchase_amount, supplier_name_snapshot, delivery_date) VALUES"
            " (1, 1, 1, 1, 2, 50, 30, 100, 50, '', '2026-01-31'),"
            " (2, 1, 2, NULL, 1, 200, 120, 200, 120, '', '2026-02-01'),"
            " (3, 2, 1, 1, 1, 999, 1, 999, 1, '', '2026-01-15'),"
            " (4, 3, 1, 1, 1, 200, 150, 200, 150, 'Snap', '2026-01-05'),"
            " (5, 3, 2, NULL, 1, 10, 5, 10, 5, '', NULL)");
    }
    // Works on the server's own database object, one statement per unit of work, so the next
    // request sees the change.
    void sql(const std::string& q, const Params& p = {}) {
        server.context().db().unit_of_work([&](Tx& tx) { tx.execute(q, p); });
    }
    // Gives the first column of the first row, or a null JSON value when there is no row, which
    // compares unequal to any expected number or text.
    json one(const std::string& q, const Params& p = {}) {
        auto row = server.context().db().fetchone(q, p);
        return row ? (*row)[0] : json();
    }

    // Declared before c so that the server outlives its client: members are destroyed in reverse
    // order of declaration.
    TestServer server;
    std::unique_ptr<ApiClient> c;
};

TEST_F(SummaryApi, LinesCountInTheMonthOfTheirDelivery) {
    auto jan = c->get("/api/summary/monthly?year=2026&month=1");
    ASSERT_EQ(jan.status, 200);
    ASSERT_EQ(jan.json["items"].size(), 2u);
    // The stored purchase amount 50, not quantity × purchase price (2 × 30).
    EXPECT_EQ(jan.json["items"][0], json({{"order_number", "A"}, {"branch_number", 0}, {"display_number", "A"},
                                          {"instruction_number", "S-100"}, {"customer_name", "Alpha"},
                                          {"delivery_date", "2026-01-31"}, {"total_sales", 100.0},
                                          {"total_purchase", 50.0}, {"profit", 50.0}}));
    // Branch 0 is left out of the display number, as in "A", while branch 1 gives "C-1".
    EXPECT_EQ(jan.json["items"][1]["display_number"], "C-1");
    // A filled snapshot name wins over the master's "Beta"; order A has an empty snapshot and
    // therefore shows the master's "Alpha".
    EXPECT_EQ(jan.json["items"][1]["customer_name"], "旧ベータ");
    EXPECT_EQ(jan.json["items"][1]["instruction_number"], "");
    EXPECT_EQ(jan.json["summary"], json({{"count", 2}, {"total_sales", 300.0}, {"total_purchase", 200.0},
                                         {"total_profit", 100.0}}));
    auto feb = c->get("/api/summary/monthly?year=2026&month=2").json;
    // Order A appears again here, but only with its February line, so its sales are 200 and not
    // the order's total of 300.
    ASSERT_EQ(feb["items"].size(), 1u);
    EXPECT_EQ(feb["items"][0]["delivery_date"], "2026-02-01");
    EXPECT_EQ(feb["items"][0]["total_sales"], 200.0);

    // The customer, detail and supplier groupings use the same stored purchase amount.
    auto customers = c->get("/api/summary/customer-monthly?year=2026&month=1").json;
    ASSERT_EQ(customers["items"].size(), 2u);
    EXPECT_EQ(customers["items"][0], json({{"customer_name", "Alpha"}, {"order_count", 1}, {"total_sales", 100.0},
                                           {"total_purchase", 50.0}, {"profit", 50.0}, {"profit_rate", 50.0}}));
    // Profit over sales in percent: (200 - 150) / 200 gives 25.
    EXPECT_EQ(customers["items"][1]["profit_rate"], 25.0);
    EXPECT_EQ(customers["summary"], json({{"customer_count", 2}, {"total_count", 2}, {"total_sales", 300.0},
                                          {"total_purchase", 200.0}, {"total_profit", 100.0}}));

    // Beta is asked for by its master name although the monthly list shows the same order under
    // its snapshot name.
    auto beta = c->get("/api/summary/customer-detail?customer_name=Beta&year=2026&month=1").json;
    ASSERT_EQ(beta["items"].size(), 1u);
    EXPECT_EQ(beta["items"][0]["department"], "部門未設定");
    EXPECT_EQ(beta["items"][0]["display_number"], "C-1");
    // Only the master's current name finds a customer, never a snapshot.
    EXPECT_EQ(c->get("/api/summary/customer-detail?customer_name=%E6%97%A7%E3%83%99%E3%83%BC%E3%82%BF&year=2026&month=1")
                  .json["items"], json::array());

    auto suppliers = c->get("/api/summary/supplier-monthly?year=2026&month=2").json;
    ASSERT_EQ(suppliers["items"].size(), 1u);
    EXPECT_EQ(suppliers["items"][0]["supplier_name"], "未設定");
    auto jan_suppliers = c->get("/api/summary/supplier-monthly?year=2026&month=1").json;
    EXPECT_EQ(jan_suppliers["items"][0]["supplier_name"], "Snap");
    EXPECT_EQ(jan_suppliers["items"][1]["supplier_name"], "Supply");
    EXPECT_EQ(jan_suppliers["summary"]["supplier_count"], 2);

    auto year = c->get("/api/summary/yearly?year=2026").json;
    // The year lists twelve months whether or not they hold orders; December shows up with a count
    // of 0.
    ASSERT_EQ(year["items"].size(), 12u);
    EXPECT_EQ(year["items"][0], json({{"month", "2026-01"}, {"label", "1月"}, {"order_count", 2},
                                      {"total_sales", 300.0}, {"total_purchase", 200.0}, {"profit", 100.0}}));
    EXPECT_EQ(year["items"][11]["label"], "12月");
    EXPECT_EQ(year["items"][11]["order_count"], 0);
    // Order A delivered in two months counts in each.
    EXPECT_EQ(year["summary"]["total_count"], 3);
    // A year without lines sums to zero, not to null.
    EXPECT_EQ(c->get("/api/summary/yearly?year=2024").json["summary"]["total_sales"], 0.0);
}

TEST_F(SummaryApi, PeriodBoundsAndBadMonths) {
    // Moves order C's only January line to the last day of the year before, so that it must count
    // in December 2025.
    sql("UPDATE order_details SET delivery_date = '2025-12-31' WHERE id = 4");
    // The latest date a four-digit year can hold. Dates compare as text here, and '10000-01-01'
    // sorts before '9999-12-31', so an end bound written that way would lose this line.
    sql("INSERT INTO order_details (order_id, product_id, quantity, unit_price, amount, delivery_date)"
        " VALUES (3, 1, 1, 1, 7, '9999-12-31')");
    struct Case {
        const char* query;
        int status;
        int items;
    };
    // Month numbers outside 1 to 12 are accepted and simply match nothing. A 422 is for a missing
    // parameter, a year below 0 or above 9999, and text that is not an integer or is too large for
    // one. One item count serves all three groupings because no period listed holds more than one
    // counted line.
    const std::vector<Case> cases = {
        {"year=2025&month=12", 200, 1},  // December 31 lies before January 1
        {"year=2026&month=13", 200, 0},
        {"year=2026&month=0", 200, 0},
        {"year=0&month=0", 200, 0},
        {"year=2026&month=-1", 200, 0},
        {"year=9999&month=12", 200, 1},  // a bound past 9999 still sorts after its dates
        {"year=10000&month=1", 422, 0},
        {"year=-1&month=1", 422, 0},
        {"year=2026&month=abc", 422, 0},
        {"year=2026-13", 422, 0},
        {"year=2026&month=1.5", 422, 0},
        {"month=1", 422, 0},
        {"year=2026&month=99999999999999999999", 422, 0},
    };
    for (const char* path : {"monthly", "customer-monthly", "supplier-monthly"}) {
        for (const auto& k : cases) {
            auto r = c->get(fmt::format("/api/summary/{}?{}", path, k.query));
            EXPECT_EQ(r.status, k.status) << "case: " << path << " " << k.query;
            // A refused query is judged by its status alone, as the item counts apply only to a
            // 200.
            if (r.status == 200) {
                EXPECT_EQ(r.json["items"].size(), static_cast<std::size_t>(k.items))
                    << "case: " << path << " " << k.query;
            }
        }
    }
    EXPECT_EQ(c->get("/api/summary/monthly?year=2026&month=13").json["summary"]["total_sales"], 0.0);
    EXPECT_EQ(c->get("/api/summary/yearly?year=9999").json["summary"]["total_sales"], 7.0);
    EXPECT_EQ(c->get("/api/summary/yearly?year=12345").status, 422);
    // Unlike the other groupings, this one needs a customer_name, so a valid year and month are
    // not enough.
    EXPECT_EQ(c->get("/api/summary/customer-detail?year=2026&month=1").status, 422);
}

TEST_F(SummaryApi, ProductAndInstructionLookups) {
    // The keyword's bytes are not those of the stored name ケーブル, whose UTF-8 form begins with E3,
    // so a plain byte comparison would not find the product.
    auto found = c->get("/api/summary/product-search?keyword=%EF%BD%B9%EF%BD%B0%EF%BE%8C%EF%BE%9E%EF%BE%99");
    ASSERT_EQ(found.status, 200);
    ASSERT_EQ(found.json.size(), 1u);
    EXPECT_EQ(found.json[0], json({{"product_id", 1}, {"product_code", "P1"}, {"product_name", "ケーブル"},
                                   {"manufacturer_name", "Maker"}, {"unit_price", 100.0}, {"purchase_price", 60.0}}));
    // An empty keyword is allowed and lists both products; P2's NULL price becomes 0 and its
    // missing manufacturer an empty text.
    auto all = c->get("/api/summary/product-search?keyword=").json;
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]["purchase_price"], 0);
    EXPECT_EQ(all[1]["manufacturer_name"], "");
    // The limit is refused on either side of 1 to 100, and the keyword has to be present even
    // though it may be empty.
    for (const char* q : {"keyword=a&limit=0", "keyword=a&limit=101", "limit=5"})
        EXPECT_EQ(c->get(std::string("/api/summary/product-search?") + q).status, 422) << "case: " << q;

    // Cancelled orders appear in the history, newest order first.
    auto history = c->get("/api/summary/product-history/1").json;
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0]["order_number"], "B");
    // In the history order_number carries the display form with the branch, not the bare "C".
    EXPECT_EQ(history[2]["order_number"], "C-1");
    EXPECT_EQ(history[2]["supplier_name"], "Snap");
    EXPECT_EQ(history[2]["customer_name"], "旧ベータ");
    EXPECT_EQ(history[2]["profit"], 50.0);
    // An unknown product id answers an empty list, not a 404.
    EXPECT_EQ(c->get("/api/summary/product-history/99").json, json::array());

    // An instruction number of the empty text is none: no search finds it.
    sql("INSERT INTO orders (order_number, instruction_number, customer_id, order_date) VALUES ('D', '', 1, '2026-02-01')");
    // Blanks of either width around the number are dropped.
    auto search = c->get("/api/summary/instruction-search?instruction_number=%E3%80%80s-1%20").json;
    // "s-1" finds S-100 but not S-200: part of the number is enough, and the case of the letter
    // does not matter.
    ASSERT_EQ(search.size(), 1u);
    EXPECT_EQ(search[0]["order_number"], "A");
    // The search totals the whole order whatever the delivery months: sales 100 + 200 = 300,
    // purchases 50 + 120 = 170.
    EXPECT_EQ(search[0]["total_sales"], 300.0);
    EXPECT_EQ(search[0]["total_purchase"], 170.0);
    EXPECT_EQ(search[0]["profit"], 130.0);
    EXPECT_EQ(c->get("/api/summary/instruction-search?instruction_number=S-").json.size(), 2u);
    // A keyword of blanks is accepted and matches each order that has an instruction number,
    // newest first. C has NULL and D an empty text, so only B and A remain.
    for (const char* blank : {"%20", "%E3%80%80", "%20%09"}) {
        auto hits = c->get(std::string("/api/summary/instruction-search?instruction_number=") + blank).json;
        ASSERT_EQ(hits.size(), 2u) << "case: " << blank;
        EXPECT_EQ(hits[0]["order_number"], "B") << "case: " << blank;
        EXPECT_EQ(hits[1]["order_number"], "A") << "case: " << blank;
    }
    // A parameter with no characters at all is refused, although blanks that trim down to nothing
    // are not.
    EXPECT_EQ(c->get("/api/summary/instruction-search?instruction_number=").status, 422);

    // The 3 is order C's id. Both of its lines are listed, including the undated one that no
    // monthly summary counts.
    auto lines = c->get("/api/summary/instruction-detail/3").json;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["product_code"], "P1");
    EXPECT_EQ(lines[0]["supplier_name"], "Snap");
    EXPECT_EQ(lines[1]["supplier_name"], "");
    EXPECT_EQ(lines[1]["profit"], 5.0);
    EXPECT_EQ(c->get("/api/summary/instruction-detail/99").json, json::array());
}

TEST_F(SummaryApi, AdjustmentReplacesTheExpensesAsOneUnit) {
    auto fresh = c->get("/api/adjustment/A/0");
    ASSERT_EQ(fresh.status, 200);
    // Without expense rows the fees read as zero, so the net profit equals the product profit: 300
    // - 170 = 130.
    EXPECT_EQ(fresh.json, json({{"order_id", 1}, {"order_number", "A"}, {"branch_number", 0},
                                {"total_sales", 300.0}, {"total_purchase", 170.0}, {"product_profit", 130.0},
                                {"expenses", {{"delivery_fee", 0.0}, {"packing_fee", 0.0}, {"commission", 0.0},
                                              {"other_fee", 0.0}, {"remarks", ""}}},
                                {"expense_total", 0.0}, {"net_profit", 130.0}}));

    ASSERT_EQ(c->put("/api/adjustment/A/0", {{"delivery_fee", 10}, {"packing_fee", 5}, {"commission", 2.5},
                                             {"other_fee", 1}, {"remarks", "立替"}}).json,
              json({{"success", true}}));
    auto full = c->get("/api/adjustment/A/0").json;
    EXPECT_EQ(full["expenses"]["remarks"], "立替");
    // 10 + 5 + 2.5 + 1 = 18.5, which leaves 130 - 18.5 = 111.5 as net profit.
    EXPECT_EQ(full["expense_total"], 18.5);
    EXPECT_EQ(full["net_profit"], 111.5);
    // One row is stored per fee. The inner query sorts by id so that the joined names follow the
    // order of insertion.
    EXPECT_EQ(one("SELECT group_concat(expense_name, ',') FROM (SELECT expense_name FROM general_expenses"
                  " WHERE order_id = 1 ORDER BY id)"), "配送費,梱包費,手数料,その他");

    // Remarks without an other fee are not kept; the earlier rows are gone.
    c->put("/api/adjustment/A/0", {{"delivery_fee", 500}, {"other_fee", 0}, {"remarks", "消える"}});
    // Only the delivery fee has a row: a fee of 0 gets none.
    EXPECT_EQ(one("SELECT COUNT(*) FROM general_expenses WHERE order_id = 1"), 1);
    auto after = c->get("/api/adjustment/A/0").json;
    EXPECT_EQ(after["expenses"]["delivery_fee"], 500.0);
    EXPECT_EQ(after["expenses"]["remarks"], "");

    // A later row of one type replaces an earlier one; unknown types are no fee.
    sql("INSERT INTO general_expenses (order_id, expense_type, expense_name, amount) VALUES"
        " (1, '配送費', '配送費', 700), (1, '雑費', '雑費', 99)");
    // The later 700 stands alone; adding everything up would give 500 + 700 + 99 = 1299.
    EXPECT_EQ(c->get("/api/adjustment/A/0").json["expense_total"], 700.0);

    // Counts the rows of all orders, three at this point, so that a refused save is caught whether
    // it deletes or adds.
    const auto rows = one("SELECT COUNT(*) FROM general_expenses");
    struct Case {
        const char* name;
        std::string path;
        json body;
        int status;
    };
    // A null fee is refused, although leaving a fee out is allowed and counts as zero. A branch
    // that is not a number fails validation before any order could be looked up.
    const std::vector<Case> cases = {
        {"null fee", "/api/adjustment/A/0", {{"delivery_fee", nullptr}}, 422},
        {"text fee", "/api/adjustment/A/0", {{"packing_fee", "5"}}, 422},
        {"unknown order", "/api/adjustment/Z/0", {{"delivery_fee", 1}}, 404},
        {"unknown branch", "/api/adjustment/A/1", {{"delivery_fee", 1}}, 404},
        {"branch not a number", "/api/adjustment/A/x", {{"delivery_fee", 1}}, 422},
    };
    for (const auto& k : cases) {
        auto r = c->put(k.path, k.body);
        EXPECT_EQ(r.status, k.status) << "case: " << k.name;
        EXPECT_EQ(one("SELECT COUNT(*) FROM general_expenses"), rows) << "case: " << k.name;
    }
    EXPECT_EQ(c->get("/api/adjustment/Z/0").json["detail"], "受注が見つかりません");
    // An all-zero save leaves the order without expense rows.
    c->put("/api/adjustment/A/0", json::object());
    // The row of the unknown type is gone as well, so a save clears every expense row of the order
    // and not just the four known types.
    EXPECT_EQ(one("SELECT COUNT(*) FROM general_expenses WHERE order_id = 1"), 0);
}

}  // namespace
}  // namespace quorvel::testing
