// The dashboard endpoints through real HTTP against a real server and a
// fresh database file, with data dated relative to the server's local date:
// the month figures on both bases, the trend, alerts and lists, the empty
// answers, agreement with the summaries, and today taken from the local
// time zone.
#include "support/env.h"
#include "support/test_server.h"
#include "utils/dates.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;
using dates::YearMonth;

std::string day_of(const YearMonth& m, int day) { return fmt::format("{}-{:02}", dates::to_text(m), day); }

class DashboardApi : public ::testing::Test {
protected:
    void SetUp() override {
        c = std::make_unique<ApiClient>(server.admin_client());
        ASSERT_FALSE(c->token().empty());
        const auto today = dates::today_local();
        current = {today.year, today.month};
        previous = dates::previous(current);
        sql("INSERT INTO customers (customer_code, customer_name) VALUES (1, 'Alpha'), (2, 'Beta')");
        sql("INSERT INTO products (product_code, product_name, unit_price, purchase_price) VALUES ('P1', 'One', 1, 1)");
    }
    void sql(const std::string& q, const Params& p = {}) {
        server.context().db().unit_of_work([&](Tx& tx) { tx.execute(q, p); });
    }
    json one(const std::string& q, const Params& p = {}) {
        auto row = server.context().db().fetchone(q, p);
        return row ? (*row)[0] : json();
    }
    // An order with one line; returns its id.
    long long order(const std::string& number, long long branch, const std::string& date, const std::string& status,
                    double total, double amount, double purchase, const json& delivered,
                    const json& due = nullptr) {
        sql("INSERT INTO orders (order_number, branch_number, customer_id, order_date, order_delivery_date, status,"
            " total_amount) VALUES (?, ?, 1, ?, ?, ?, ?)",
            {number, branch, date, due, status, total});
        const long long id = one("SELECT max(id) FROM orders").get<long long>();
        sql("INSERT INTO order_details (order_id, product_id, quantity, unit_price, purchase_price, amount,"
            " purchase_amount, delivery_date) VALUES (?, 1, 1, ?, ?, ?, ?, ?)",
            {id, amount, purchase, amount, purchase, delivered});
        return id;
    }
    // The month figures: this month's order O1, a cancelled one, and last
    // month's O3 delivered this month.
    void month_fixture() {
        const auto first = day_of(current, 1);
        order("O1", 0, first, "受注", 5000, 5000, 3000, first);
        order("O2", 0, first, "キャンセル", 9999, 9999, 700, first);
        order("O3", 0, day_of(previous, 1), "完了", 4000, 4000, 1000, first);
    }

    TestServer server;
    std::unique_ptr<ApiClient> c;
    YearMonth current, previous;
};

TEST_F(DashboardApi, EmptyDatabaseAnswersDefaults) {
    auto stats = c->get("/api/dashboard/stats");
    ASSERT_EQ(stats.status, 200);
    for (const char* key : {"monthly_orders", "monthly_sales", "monthly_profit", "confirmed_orders", "confirmed_sales",
                            "confirmed_profit", "delivered_from_monthly_sales", "unshipped", "overdue",
                            "monthly_orders_prev", "monthly_sales_prev", "monthly_profit_prev",
                            "confirmed_sales_prev", "confirmed_profit_prev"})
        EXPECT_EQ(stats.json[key], 0) << key;
    for (const char* key : {"orders_change_pct", "sales_change_pct", "profit_change_pct",
                            "confirmed_sales_change_pct", "confirmed_profit_change_pct"})
        EXPECT_TRUE(stats.json[key].is_null()) << key;
    EXPECT_EQ(stats.json["profit_rate"], 0.0);
    EXPECT_TRUE(stats.json["profit_rate"].is_number_float());
    EXPECT_EQ(c->get("/api/dashboard/inventory-alerts").json,
              json({{"negative_count", 0}, {"negative_items", json::array()}}));
    EXPECT_EQ(c->get("/api/dashboard/order-alerts").json,
              json({{"overdue_count", 0}, {"overdue_items", json::array()}, {"unshipped_count", 0},
                    {"unshipped_items", json::array()}}));
    for (const char* path : {"/api/dashboard/monthly-trend", "/api/dashboard/status-summary",
                             "/api/dashboard/recent-orders"})
        EXPECT_EQ(c->get(path).json, json::array()) << path;
}

TEST_F(DashboardApi, MonthFiguresOnBothBases) {
    month_fixture();
    auto s = c->get("/api/dashboard/stats").json;
    EXPECT_EQ(s["monthly_orders"], 1);
    EXPECT_EQ(s["monthly_sales"], 5000);
    // The cancelled order's purchase lowers the profit though its sales do not count.
    EXPECT_EQ(s["monthly_profit"], 1300);
    EXPECT_EQ(s["profit_rate"], 26.0);
    // Last month's order delivered this month counts here on the confirmed basis.
    EXPECT_EQ(s["confirmed_orders"], 2);
    EXPECT_EQ(s["confirmed_sales"], 9000);
    EXPECT_EQ(s["confirmed_profit"], 5000);
    EXPECT_EQ(s["confirmed_profit_rate"], 55.6);
    EXPECT_EQ(s["delivered_from_monthly_sales"], 5000);
    EXPECT_EQ(s["monthly_orders_prev"], 1);
    EXPECT_EQ(s["monthly_sales_prev"], 4000);
    EXPECT_EQ(s["monthly_profit_prev"], 3000);
    EXPECT_EQ(s["orders_change_pct"], 0.0);
    EXPECT_EQ(s["sales_change_pct"], 25.0);
    EXPECT_EQ(s["profit_change_pct"], -56.7);
    EXPECT_EQ(s["confirmed_sales_prev"], 0);
    EXPECT_TRUE(s["confirmed_sales_change_pct"].is_null());
    EXPECT_EQ(s["unshipped"], 1);

    // From a loss to a profit the change is positive.
    sql("UPDATE order_details SET purchase_amount = 4200 WHERE order_id = 3");
    EXPECT_EQ(c->get("/api/dashboard/stats").json["monthly_profit_prev"], -200);
    sql("UPDATE order_details SET purchase_amount = 4900 - 700 WHERE order_id = 1");
    auto loss = c->get("/api/dashboard/stats").json;
    EXPECT_EQ(loss["monthly_profit"], 100);
    EXPECT_EQ(loss["profit_change_pct"], 150.0);
}

TEST_F(DashboardApi, TrendListsAndAlerts) {
    month_fixture();
    YearMonth old = current;
    for (int i = 0; i < 7; ++i) old = dates::previous(old);
    order("OLD", 0, day_of(old, 28), "完了", 1, 1, 0, day_of(old, 28));
    order("1234", 2, day_of(dates::next(current), 3), "受注", 777.9, 1, 0, nullptr);
    auto trend = c->get("/api/dashboard/monthly-trend").json;
    ASSERT_EQ(trend.size(), 3u) << trend.dump();
    EXPECT_EQ(trend[0], json({{"month", dates::to_text(previous)}, {"label", fmt::format("{}月", previous.month)},
                              {"sales", 4000}, {"purchase", 1000}, {"profit", 3000}, {"confirmed_sales", 0},
                              {"confirmed_profit", 0}, {"count", 1}}));
    // The cancelled order's purchase stays out of the trend's purchase.
    EXPECT_EQ(trend[1]["purchase"], 3000);
    EXPECT_EQ(trend[1]["confirmed_sales"], 9000);
    EXPECT_EQ(trend[1]["confirmed_profit"], 5000);
    EXPECT_EQ(trend[2]["month"], dates::to_text(dates::next(current)));

    auto recent = c->get("/api/dashboard/recent-orders").json;
    ASSERT_EQ(recent.size(), 5u);
    EXPECT_EQ(recent[0]["display_number"], "1234-2");
    EXPECT_EQ(recent[0]["total_amount"], 777);
    EXPECT_EQ(recent[0]["customer_name"], "Alpha");
    EXPECT_EQ(recent[1]["display_number"], "O2");

    auto statuses = c->get("/api/dashboard/status-summary").json;
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_EQ(statuses[0], json({{"status", "受注"}, {"count", 2}}));

    sql("INSERT INTO products (product_code, product_name, unit_price, purchase_price) VALUES"
        " ('N1', 'a', 1, 1), ('N2', 'b', 1, 1), ('N3', 'c', 1, 1), ('N4', 'd', 1, 1), ('N5', 'e', 1, 1),"
        " ('N6', 'f', 1, 1)");
    sql("INSERT INTO inventory (product_id, quantity) SELECT id, -id FROM products WHERE product_code LIKE 'N%'");
    auto stock = c->get("/api/dashboard/inventory-alerts").json;
    EXPECT_EQ(stock["negative_count"], 6);
    ASSERT_EQ(stock["negative_items"].size(), 5u);
    EXPECT_EQ(stock["negative_items"][0]["product_code"], "N6");
    EXPECT_EQ(stock["negative_items"][0]["manufacturer_name"], "");

    auto alerts = c->get("/api/dashboard/order-alerts").json;
    EXPECT_EQ(alerts["unshipped_count"], 2);
    EXPECT_EQ(alerts["unshipped_items"][0]["instruction_number"], "");
}

// The open and unshipped counts take every status but the closing ones,
// also one no screen sets and those sorting between them; a null status
// counts as neither.
TEST_F(DashboardApi, StatusesOutsideTheListCountAsOpen) {
    const std::string yesterday = dates::to_text(dates::add_days(dates::today_local(), -1));
    for (const char* status : {"保留", "完了済", "キャンセル待ち", "出荷済", "完了", "キャンセル"})
        order(status, 0, yesterday, status, 1, 1, 0, nullptr, yesterday);
    order("NULL", 0, yesterday, "受注", 1, 1, 0, nullptr, yesterday);
    sql("UPDATE orders SET status = NULL WHERE order_number = 'NULL'");
    const auto alerts = c->get("/api/dashboard/order-alerts").json;
    EXPECT_EQ(alerts["unshipped_count"], 3);
    EXPECT_EQ(alerts["overdue_count"], 4);
    EXPECT_EQ(c->get("/api/dashboard/stats").json["unshipped"], 3);
}

// The figures of one month agree between the dashboard and every summary,
// and with the same sums taken straight from the tables. O5 is ordered from
// its supplier by the lot: 3 sold, 5 bought, so its stored purchase amount
// (500) is not quantity × purchase price (300), and a summary that costs
// by the latter shows another profit for the month.
TEST_F(DashboardApi, FiguresOfOneMonthAgreeAcrossScreens) {
    month_fixture();
    order("O4", 1, day_of(current, 1), "出荷済", 10, 250.5, 100.25, day_of(current, 1));
    const long long lot = order("O5", 0, day_of(current, 2), "受注", 900, 900, 500, day_of(current, 2));
    sql("UPDATE order_details SET quantity = 3, order_quantity = 5, unit_price = 300, purchase_price = 100"
        " WHERE order_id = ?",
        {lot});
    const auto s = c->get("/api/dashboard/stats").json;
    const auto q = fmt::format("year={}&month={}", current.year, current.month);
    const auto monthly = c->get("/api/summary/monthly?" + q).json["summary"];
    const auto customers = c->get("/api/summary/customer-monthly?" + q).json["summary"];
    const auto year = c->get(fmt::format("/api/summary/yearly?year={}", current.year)).json;
    const auto month_item = year["items"][current.month - 1];
    const json direct = one("SELECT SUM(d.amount) FROM order_details d JOIN orders o ON o.id = d.order_id"
                            " WHERE substr(d.delivery_date, 1, 7) = ? AND o.status <> 'キャンセル'",
                            {dates::to_text(current)});
    EXPECT_EQ(s["confirmed_sales"], static_cast<long long>(direct.get<double>()));
    for (const auto& total : {monthly["total_sales"], customers["total_sales"], month_item["total_sales"]})
        EXPECT_DOUBLE_EQ(total.get<double>(), direct.get<double>());
    EXPECT_EQ(s["confirmed_orders"], monthly["count"]);
    EXPECT_EQ(s["confirmed_orders"], customers["total_count"]);
    EXPECT_EQ(s["confirmed_orders"], month_item["order_count"]);
    EXPECT_DOUBLE_EQ(customers["total_purchase"].get<double>(), monthly["total_purchase"].get<double>());

    const json purchase = one("SELECT SUM(d.purchase_amount) FROM order_details d JOIN orders o ON o.id = d.order_id"
                              " WHERE substr(d.delivery_date, 1, 7) = ? AND o.status <> 'キャンセル'",
                              {dates::to_text(current)});
    const auto suppliers = c->get("/api/summary/supplier-monthly?" + q).json["summary"];
    const double profit = direct.get<double>() - purchase.get<double>();
    for (const auto& total : {monthly["total_purchase"], customers["total_purchase"], suppliers["total_purchase"],
                              month_item["total_purchase"]})
        EXPECT_DOUBLE_EQ(total.get<double>(), purchase.get<double>());
    for (const auto& total : {monthly["total_profit"], customers["total_profit"], suppliers["total_profit"],
                              month_item["profit"]})
        EXPECT_DOUBLE_EQ(total.get<double>(), profit);
    EXPECT_EQ(s["confirmed_profit"], static_cast<long long>(profit));
    const auto trend = c->get("/api/dashboard/monthly-trend").json;
    ASSERT_FALSE(trend.empty());
    EXPECT_EQ(trend.back()["month"], dates::to_text(current));
    EXPECT_EQ(trend.back()["confirmed_profit"], static_cast<long long>(profit));
}

// Today is the server's local date: in a zone whose date differs from
// UTC's, an order due yesterday (local) is overdue and one due today is not.
TEST_F(DashboardApi, OverdueIsCountedAgainstTheLocalDate) {
    const char* saved = std::getenv("TZ");
    const std::string before = saved ? saved : "";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    // At any moment one of these two zones is on another date than UTC.
    // (POSIX zone texts, so that no zone files are needed.)
    set_env("TZ", utc.tm_hour >= 10 ? "XXX-14" : "YYY+12");
    tzset();
    const auto today = dates::today_local();
    ASSERT_NE(today.day, utc.tm_mday);
    order("DUE-TODAY", 0, dates::to_text(today), "受注", 1, 1, 0, nullptr, dates::to_text(today));
    order("DUE-YESTERDAY", 0, dates::to_text(today), "受注", 1, 1, 0, nullptr,
          dates::to_text(dates::add_days(today, -1)));
    const auto stats = c->get("/api/dashboard/stats").json;
    const auto alerts = c->get("/api/dashboard/order-alerts").json;
    if (saved) set_env("TZ", before);
    else unset_env("TZ");
    tzset();
    EXPECT_EQ(stats["overdue"], 1);
    EXPECT_EQ(stats["monthly_orders"], 2);
    ASSERT_EQ(alerts["overdue_items"].size(), 1u);
    EXPECT_EQ(alerts["overdue_items"][0]["order_number"], "DUE-YESTERDAY");
    EXPECT_EQ(alerts["overdue_items"][0]["days_overdue"], 1);
}

}  // namespace
}  // namespace quorvel::testing
