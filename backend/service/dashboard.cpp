// The opening screen's figures over the dashboard, order and inventory
// repositories.
#include "service/dashboard.h"

#include "repository/repositories.h"
#include "service/figures.h"
#include "utils/log.h"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <utility>

namespace quorvel::service::dashboard {
namespace {

using json = nlohmann::ordered_json;
using figures::number_or_zero;
using figures::one_decimal;

// The dates of a month as a range: exactly the texts that begin with
// "YYYY-MM" lie between that text and the one with its last digit raised,
// and a range lets the date indexes serve the query where a prefix test
// would read every row.
std::pair<std::string, std::string> month_range(const dates::YearMonth& month) {
    // Take September 2024: the range runs from "2024-09" to "2024-0:", because the character after
    // '9' is ':'. That still sorts after "2024-09-30" and before "2024-10-01". December gives
    // "2024-13", which is no real month but sorts after every December date. The bounds are
    // therefore only good for comparing text and must not be parsed as dates.
    std::string from = dates::to_text(month);
    std::string to = from;
    ++to.back();
    return {from, to};
}

// Truncation goes toward zero, so 1234.9 becomes 1234 and -1234.9 becomes -1234. A null, such as a
// sum over no rows, counts as 0.
double whole(const json& v) { return std::trunc(number_or_zero(v)); }

// Profit as a share of sales, in percent; 0.0 without sales.
double rate(double profit, double sales) { return sales > 0 ? one_decimal(profit / sales * 100) : 0.0; }

// The change from `previous` to `current` in percent of the previous
// magnitude, so that a rise out of a loss is positive; null from 0.
json change(double previous, double current) {
    // This test also keeps the division below from dividing by zero. Going from -200 to 100 gives
    // 300 / 200 * 100 = 150.0; dividing by the signed value would report the same improvement as
    // -150.0.
    if (previous == 0) return nullptr;
    return one_decimal((current - previous) / std::fabs(previous) * 100);
}

// A month's figures on one basis: orders, whole-yen sales, and the profit
// left after the whole-yen purchase.
struct Basis {
    double orders = 0, sales = 0, profit = 0;
};

// Both amounts lose their fractions before the subtraction, so the profit equals the difference of
// the two whole-yen figures. Sales of 1000.2 and a purchase of 400.9 give 1000 - 400 = 600, where
// truncating the difference 599.3 would give 599.
Basis basis(const json& orders, const json& sales, double purchase) {
    const double whole_sales = whole(sales);
    return {number_or_zero(orders), whole_sales, whole_sales - std::trunc(purchase)};
}

// The count and the sales are read by position from one row selected by the date range, while the
// purchase comes from a second query that takes the month as text. Reordering the columns of the
// first query would silently swap the figures.
Basis order_basis(Repositories& repos, const dates::YearMonth& month) {
    const auto [from, to] = month_range(month);
    const Row f = repos.dashboard.order_figures(from, to);
    // Cancelled orders' purchases count here, unlike their sales.
    return basis(f[0], f[1], repos.order.get_monthly_purchase_total(dates::to_text(month)));
}

// Unlike the order basis, all three figures come from one row. The purchase is converted here
// because basis takes it as a plain number, and a null becomes 0.
Basis confirmed_basis(Repositories& repos, const dates::YearMonth& month) {
    const auto [from, to] = month_range(month);
    const Row f = repos.dashboard.delivered_figures(from, to);
    return basis(f[0], f[1], number_or_zero(f[2]));
}

json text_or_empty(const json& v) { return v.is_null() ? json("") : v; }

// The alert list's rows with null texts as "".
std::vector<Record> alert_items(std::vector<Record> rows) {
    // Indexing a record with a key it lacks adds that key as null, so after the inner loop each
    // row has all five text fields.
    for (auto& r : rows) {
        for (const char* key : {"order_number", "instruction_number", "customer_name", "order_delivery_date", "status"})
            r[key] = text_or_empty(r[key]);
        // The contains test has to come first: indexing alone would add days_overdue to rows that
        // do not carry it.
        if (r.contains("days_overdue") && !r["days_overdue"].is_number()) r["days_overdue"] = 0;
    }
    return rows;
}

}  // namespace

Record stats(AppContext& app, const dates::Date& today) {
    // Setting all the keys up front gives the answer the same fields in the same order even when a
    // later step fails. A null percentage means that there is no comparison, which differs from a
    // change of 0.0.
    json s = {{"monthly_orders", 0},          {"monthly_sales", 0},
              {"monthly_profit", 0},          {"profit_rate", 0.0},
              {"confirmed_orders", 0},        {"confirmed_sales", 0},
              {"confirmed_profit", 0},        {"confirmed_profit_rate", 0.0},
              {"delivered_from_monthly_sales", 0},
              {"unshipped", 0},               {"overdue", 0},
              {"monthly_orders_prev", 0},     {"monthly_sales_prev", 0},
              {"monthly_profit_prev", 0},     {"orders_change_pct", nullptr},
              {"sales_change_pct", nullptr},  {"profit_change_pct", nullptr},
              {"confirmed_sales_prev", 0},    {"confirmed_profit_prev", 0},
              {"confirmed_sales_change_pct", nullptr},
              {"confirmed_profit_change_pct", nullptr}};
    // Each step fills its figures as soon as they are known, so a failure
    // keeps what was computed before it.
    try {
        auto& repos = app.repos();
        const dates::YearMonth current{today.year, today.month};
        const dates::YearMonth previous = dates::previous(current);

        // The basis values stay in local variables as well as in the answer, because the change
        // percentages further down are computed from them.
        const auto now = order_basis(repos, current);
        s["monthly_orders"] = figures::truncated(now.orders);
        s["monthly_sales"] = figures::truncated(now.sales);
        s["monthly_profit"] = figures::truncated(now.profit);
        s["profit_rate"] = rate(now.profit, now.sales);

        const auto confirmed = confirmed_basis(repos, current);
        s["confirmed_orders"] = figures::truncated(confirmed.orders);
        s["confirmed_sales"] = figures::truncated(confirmed.sales);
        s["confirmed_profit"] = figures::truncated(confirmed.profit);
        s["confirmed_profit_rate"] = rate(confirmed.profit, confirmed.sales);

        const auto [from, to] = month_range(current);
        s["delivered_from_monthly_sales"] = figures::truncated(repos.dashboard.delivered_of_orders(from, to));

        const auto before = order_basis(repos, previous);
        s["monthly_orders_prev"] = figures::truncated(before.orders);
        s["monthly_sales_prev"] = figures::truncated(before.sales);
        s["monthly_profit_prev"] = figures::truncated(before.profit);

        const auto confirmed_before = confirmed_basis(repos, previous);
        s["confirmed_sales_prev"] = figures::truncated(confirmed_before.sales);
        s["confirmed_profit_prev"] = figures::truncated(confirmed_before.profit);

        // The changes need both months of both bases, so they come after the last of those
        // queries. If a query for the previous month fails, they stay null while the current
        // month's figures are kept.
        s["orders_change_pct"] = change(before.orders, now.orders);
        s["sales_change_pct"] = change(before.sales, now.sales);
        s["profit_change_pct"] = change(before.profit, now.profit);
        s["confirmed_sales_change_pct"] = change(confirmed_before.sales, confirmed.sales);
        s["confirmed_profit_change_pct"] = change(confirmed_before.profit, confirmed.profit);

        // These two counts do not depend on the month and come last, so a failure here leaves all
        // the figures above in place.
        s["unshipped"] = repos.order.get_unshipped_count();
        s["overdue"] = repos.order.get_overdue_count(dates::to_text(today));
    } catch (const std::exception& e) {
        log::error("ダッシュボード集計エラー: {}", e.what());
    }
    return s;
}

Record inventory_alerts(AppContext& app) {
    auto& repo = app.repos().inventory;
    auto items = repo.get_negative_items(5);
    for (auto& r : items)
        for (const char* key : {"product_code", "product_name"}) r[key] = text_or_empty(r[key]);
    // The count is a query of its own and not the length of the list, which is capped at five.
    return {{"negative_count", repo.count_negative()}, {"negative_items", std::move(items)}};
}

Record order_alerts(AppContext& app, const dates::Date& today) {
    auto& orders = app.repos().order;
    // The same date text goes to the overdue count and the overdue list, so both judge lateness
    // against one day.
    const std::string day = dates::to_text(today);
    return {{"overdue_count", orders.get_overdue_count(day)},
            {"overdue_items", alert_items(orders.get_overdue_orders(day, 5))},
            {"unshipped_count", orders.get_unshipped_count()},
            {"unshipped_items", alert_items(orders.get_unshipped_orders(5))}};
}

std::vector<Record> monthly_trend(AppContext& app, const dates::Date& today) {
    dates::YearMonth first{today.year, today.month};
    // Six steps back from June 2024 reach December 2023, so with the current month the trend spans
    // seven months. The queries receive only this lower bound.
    for (int i = 0; i < 6; ++i) first = dates::previous(first);
    const std::string first_day = dates::to_text(dates::first_day(first));
    auto& repo = app.repos().dashboard;

    struct Month {
        double sales = 0, purchase = 0, confirmed_sales = 0, confirmed_purchase = 0;
        long long count = 0;
    };
    // The month text is the key that joins the two queries, and its sort order is also the order
    // of time. A month found by only one query keeps zeros for the other's figures, so deliveries
    // without orders give a count of 0.
    std::map<std::string, Month> months;
    for (auto& r : repo.order_trend(first_day)) {
        auto& m = months[r["month"].get<std::string>()];
        m.sales = whole(r["sales"]);
        m.purchase = whole(r["purchase"]);
        m.count = r["count"].get<long long>();
    }
    for (auto& r : repo.delivery_trend(first_day)) {
        auto& m = months[r["month"].get<std::string>()];
        m.confirmed_sales = whole(r["sales"]);
        m.confirmed_purchase = whole(r["purchase"]);
    }
    std::vector<Record> out;
    for (const auto& [month, m] : months) {
        // The label uses the two digits after the dash, and reading them as a number drops the
        // leading zero: "2024-03" becomes "3月".
        out.push_back({{"month", month},
                       {"label", fmt::format("{}月", std::stoi(month.substr(5, 2)))},
                       {"sales", figures::truncated(m.sales)},
                       {"purchase", figures::truncated(m.purchase)},
                       {"profit", figures::truncated(m.sales - m.purchase)},
                       {"confirmed_sales", figures::truncated(m.confirmed_sales)},
                       {"confirmed_profit", figures::truncated(m.confirmed_sales - m.confirmed_purchase)},
                       {"count", m.count}});
    }
    return out;
}

std::vector<Record> status_summary(AppContext& app) { return app.repos().dashboard.status_counts(); }

std::vector<Record> recent_orders(AppContext& app) {
    auto rows = app.repos().dashboard.recent_orders(10);
    for (auto& r : rows) {
        // The rebuilt record has display_number directly after branch_number: order "A100" with
        // branch 2 shows as "A100-2", and with branch 0 as "A100". A row without a branch_number
        // field gets no display number.
        r = figures::with_display_number(r);
        // A null total becomes 0, and a fractional one is cut to an integer, so 1234.7 is sent as
        // 1234.
        r["total_amount"] = figures::truncated(number_or_zero(r["total_amount"]));
    }
    return rows;
}

}  // namespace quorvel::service::dashboard
