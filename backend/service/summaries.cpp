// The summaries and the purchase adjustment over the summary and order
// repositories.
#include "service/summaries.h"

#include "domain/errors.h"
#include "repository/repositories.h"
#include "service/figures.h"
#include "utils/text_utils.h"

#include <fmt/format.h>

#include <array>
#include <map>

namespace quorvel::service::summaries {
namespace {

using json = nlohmann::ordered_json;
using figures::number_or_zero;

// Turns repository rows into the answers of the analysis screens, and reads and rewrites the fees
// of one order. The period summaries turn a month or year into text bounds, then pass each row
// through a Totals, which cleans the money, adds the profit and builds the summary object. The
// history and instruction functions add profit line by line and keep no totals. The adjustment
// functions first find the order by number and branch, then match fee types to the members of
// Expenses through the FEES table.
constexpr const char* NO_ORDER = "受注が見つかりません";
constexpr const char* NO_DEPARTMENT = "部門未設定";

// A half-open range of dates as text: `start` belongs to it, `end` does not. Zero-padded
// year-month-day texts sort in date order, so the bounds can be compared as plain strings.
struct Period {
    std::string start, end;
};

// The first day of year `y` + 1 as an end bound; past 9999 the text would
// no longer sort after the year's dates, so a bound above all of them
// stands in.
std::string after_year(long long year) {
    // 2024 gives "2025-01-01". For 9999 the sum would print as "10000-01-01", which sorts before
    // "9999-01-01" because "1" is below "9".
    return year >= 9999 ? std::string("9999-13-01") : fmt::format("{:04}-01-01", year + 1);
}

Period period_of(const Month& m) {
    // An empty range: no text is both at least "" and below it.
    if (m.month < 1 || m.month > 12) return {"", ""};
    const std::string start = fmt::format("{:04}-{:02}-01", m.year, m.month);
    // December needs its own case, since month + 1 would be 13: 2024-12 runs from "2024-12-01" to
    // "2025-01-01", while 2024-04 ends at "2024-05-01".
    if (m.month == 12) return {start, after_year(m.year)};
    return {start, fmt::format("{:04}-{:02}-01", m.year, m.month + 1)};
}

// Null and every other non-string become "", so members passed through here are text in the
// answer.
json text_of(const json& v) { return v.is_string() ? v : json(""); }
// A number keeps its own json type, integer or floating; anything else becomes the integer 0.
json number_of(const json& v) { return v.is_number() ? v : json(0); }


// Sales, purchase and profit of a row, adding them to the running totals.
struct Totals {
    double sales = 0, purchase = 0;
    // Not touched by add(): per_group and yearly sum the order counts here themselves, while
    // per_order leaves it at 0 and reports its number of items.
    long long count = 0;
    // Changes the row as well as summing it, so it must run before the row is moved into the list.
    // Sales 1000 and purchase 700 are written back as doubles, with a profit of 300 beside them.
    void add(Record& item) {
        const double s = number_or_zero(item["total_sales"]);
        const double p = number_or_zero(item["total_purchase"]);
        item["total_sales"] = s;
        item["total_purchase"] = p;
        item["profit"] = s - p;
        sales += s;
        purchase += p;
    }
    // The summary's counts first, then the money, as the answer lists them:
    // sales before purchase, except where the purchase leads (suppliers).
    json summary(std::initializer_list<std::pair<const char*, long long>> counts, bool purchase_first = false) const {
        json s = json::object();
        for (const auto& [key, n] : counts) s[key] = n;
        // ordered_json keeps a key where it was first inserted. This early assignment puts the
        // purchase ahead of the sales, and the later one only writes the same value again.
        if (purchase_first) s["total_purchase"] = purchase;
        s["total_sales"] = sales;
        s["total_purchase"] = purchase;
        s["total_profit"] = sales - purchase;
        return s;
    }
};

// The items of a per-order summary, with their display number.
Record per_order(std::vector<Record> rows, const std::vector<const char*>& texts) {
    Totals t;
    json items = json::array();
    for (auto& row : rows) {
        Record r = figures::with_display_number(row);
        // operator[] inserts null for a key the row lacks, and text_of turns that into "", so each
        // item carries all the listed texts.
        for (const char* key : texts) r[key] = text_of(r[key]);
        t.add(r);
        items.push_back(std::move(r));
    }
    // Built before the return statement moves `items` away, because the count is taken from its
    // size.
    json summary = t.summary({{"count", static_cast<long long>(items.size())}});
    return {{"items", std::move(items)}, {"summary", std::move(summary)}};
}

// The items of a summary grouped by a name, with the sum of their order counts.
Record per_group(std::vector<Record> rows, const char* count_key, bool purchase_first = false) {
    Totals t;
    json items = json::array();
    for (auto& r : rows) {
        t.add(r);
        // get<long long>() throws on null, so the query must supply a numeric order_count in every
        // row.
        t.count += r["order_count"].get<long long>();
        items.push_back(std::move(r));
    }
    // Two different counts: groups of 3 and 2 orders give 2 under `count_key` and 5 under
    // total_count.
    json summary = t.summary({{count_key, static_cast<long long>(items.size())}, {"total_count", t.count}},
                             purchase_first);
    return {{"items", std::move(items)}, {"summary", std::move(summary)}};
}

// Lines with profit = sales − purchase, numbers 0 when null.
std::vector<Record> with_line_profit(std::vector<Record> rows) {
    for (auto& r : rows) {
        for (const char* key : {"quantity", "unit_price", "purchase_price", "sales_amount", "purchase_amount"})
            r[key] = number_of(r[key]);
        // Works from the two stored amounts; quantity and unit prices play no part. Sales 5000 and
        // purchase 3200 give 1800.
        r["profit"] = number_or_zero(r["sales_amount"]) - number_or_zero(r["purchase_amount"]);
    }
    return rows;
}

// The order's id and stored total, or NotFound.
std::pair<long long, double> order_of(Repositories& repos, const std::string& order_number, long long branch) {
    // Number and branch give the id, then the id gives the row with the stored total. Either
    // look-up coming back empty counts as order not found.
    const auto id = repos.order.get_order_by_number(order_number, branch);
    if (!id) throw NotFound(NO_ORDER);
    const auto order = repos.order.get_order_by_id(*id);
    if (!order) throw NotFound(NO_ORDER);
    return {*id, number_or_zero((*order)["total_amount"])};
}

// The stored type of each fee, in the order the rows are written.
constexpr std::array<std::pair<const char*, double Expenses::*>, 4> FEES = {{
    {"配送費", &Expenses::delivery_fee},
    {"梱包費", &Expenses::packing_fee},
    {"手数料", &Expenses::commission},
    {"その他", &Expenses::other_fee},
}};
// Must stay equal to the type text paired with other_fee in FEES: reading and saving both compare
// against it to decide which row carries the remarks.
constexpr const char* OTHER = "その他";

}  // namespace

Record monthly(AppContext& app, const Month& month) {
    const auto p = period_of(month);
    return per_order(app.repos().summary.get_monthly_summary(p.start, p.end),
                     {"instruction_number", "customer_name", "delivery_date"});
}

Record customer_monthly(AppContext& app, const Month& month) {
    const auto p = period_of(month);
    auto answer = per_group(app.repos().summary.get_customer_monthly_summary(p.start, p.end), "customer_count");
    for (auto& item : answer["items"]) {
        item["customer_name"] = text_of(item["customer_name"]);
        const double sales = item["total_sales"].get<double>();
        // A percentage of sales: profit 1000 on sales 3000 is 33.33... before one_decimal. Sales
        // of zero or below give 0.0, which also avoids dividing by zero.
        item["profit_rate"] = sales > 0 ? figures::one_decimal(item["profit"].get<double>() / sales * 100) : 0.0;
    }
    return answer;
}

Record customer_detail(AppContext& app, const std::string& customer_name, const Month& month) {
    const auto p = period_of(month);
    auto answer = per_order(app.repos().summary.get_customer_detail(customer_name, p.start, p.end),
                            {"instruction_number", "department"});
    // per_order has already turned a null department into "", so this one comparison covers both
    // null and empty.
    for (auto& item : answer["items"])
        if (item["department"] == "") item["department"] = NO_DEPARTMENT;
    return answer;
}

Record supplier_monthly(AppContext& app, const Month& month) {
    const auto p = period_of(month);
    return per_group(app.repos().summary.get_supplier_monthly_summary(p.start, p.end), "supplier_count", true);
}

Record yearly(AppContext& app, long long year) {
    std::map<std::string, Record> by_month;
    for (auto& r : app.repos().summary.get_yearly_summary(fmt::format("{:04}-01-01", year), after_year(year))) {
        // The key is copied out before the row is moved into the map on the next step.
        const std::string month = r["month"].get<std::string>();
        by_month[month] = std::move(r);
    }
    Totals t;
    json items = json::array();
    for (int m = 1; m <= 12; ++m) {
        // Must have the same form as the month text of the query's rows, such as "2024-03"; a row
        // keyed in another form would not be found and its month would show zeros.
        const std::string key = fmt::format("{:04}-{:02}", year, m);
        Record item = {{"month", key}, {"label", fmt::format("{}月", m)}, {"order_count", 0},
                       {"total_sales", 0}, {"total_purchase", 0}};
        if (auto it = by_month.find(key); it != by_month.end()) {
            item["order_count"] = it->second["order_count"];
            item["total_sales"] = it->second["total_sales"];
            item["total_purchase"] = it->second["total_purchase"];
        }
        // Runs for empty months too, so all twelve items get a profit member and amounts as
        // doubles.
        t.add(item);
        t.count += item["order_count"].get<long long>();
        items.push_back(std::move(item));
    }
    json summary = t.summary({{"total_count", t.count}});
    return {{"items", std::move(items)}, {"summary", std::move(summary)}};
}

std::vector<Record> product_search(AppContext& app, const std::string& keyword, long long limit) {
    return app.repos().summary.search_products_for_history(keyword, limit);
}

std::vector<Record> product_history(AppContext& app, long long product_id) {
    auto rows = with_line_profit(app.repos().summary.get_product_transaction_history(product_id));
    for (auto& r : rows) {
        // Worked out while the row still holds branch_number, which is dropped right after.
        r["order_number"] = figures::display_number_of(r);
        r.erase("branch_number");
        for (const char* key : {"order_date", "customer_name"}) r[key] = text_of(r[key]);
        // The supplier comes last, after the line's profit.
        const json supplier = text_of(r["supplier_name"]);
        // Assigning in place would leave the key where the query put it; erasing and inserting it
        // again moves it to the end. The value is copied first because the erase destroys it.
        r.erase("supplier_name");
        r["supplier_name"] = supplier;
    }
    return rows;
}

std::vector<Record> instruction_search(AppContext& app, const std::string& instruction_number) {
    const std::string wanted = text_utils::trim(instruction_number, text_utils::Spaces::ascii_and_ideographic);
    auto rows = app.repos().summary.search_orders_by_instruction(wanted);
    for (auto& r : rows) {
        for (const char* key : {"order_number", "instruction_number", "order_date", "status", "customer_name"})
            r[key] = text_of(r[key]);
        // Only the profit treats missing amounts as 0; the two totals themselves stay in the row
        // as the query gave them.
        r["profit"] = number_or_zero(r["total_sales"]) - number_or_zero(r["total_purchase"]);
    }
    return rows;
}

std::vector<Record> instruction_detail(AppContext& app, long long order_id) {
    return with_line_profit(app.repos().summary.get_order_details_by_order_id(order_id));
}

Record adjustment(AppContext& app, const std::string& order_number, long long branch_number) {
    auto& repos = app.repos();
    const auto [order_id, sales] = order_of(repos, order_number, branch_number);
    const double purchase = repos.summary.get_purchase_total(order_id);
    Expenses e;
    // A later row of a type replaces an earlier one; unknown types are not fees.
    for (auto& row : repos.summary.get_expenses(order_id)) {
        // A type that is not text becomes "", which matches no entry of FEES, so the row is passed
        // over.
        const std::string type = row["expense_type"].is_string() ? row["expense_type"].get<std::string>() : "";
        for (const auto& [name, fee] : FEES) {
            if (type != name) continue;
            e.*fee = number_or_zero(row["amount"]);
            if (type == OTHER) e.remarks = row["remarks"].is_string() ? row["remarks"].get<std::string>() : "";
        }
    }
    // Fees without a row count as 0 through the defaults of Expenses. Sales 10000, purchase 6000
    // and fees of 500 give a product profit of 4000 and a net profit of 3500.
    const double expense_total = e.delivery_fee + e.packing_fee + e.commission + e.other_fee;
    return {{"order_id", order_id},
            {"order_number", order_number},
            {"branch_number", branch_number},
            {"total_sales", sales},
            {"total_purchase", purchase},
            {"product_profit", sales - purchase},
            {"expenses",
             {{"delivery_fee", e.delivery_fee},
              {"packing_fee", e.packing_fee},
              {"commission", e.commission},
              {"other_fee", e.other_fee},
              {"remarks", e.remarks}}},
            {"expense_total", expense_total},
            {"net_profit", sales - purchase - expense_total}};
}

void save_expenses(AppContext& app, const std::string& order_number, long long branch_number,
                   const Expenses& expenses) {
    std::vector<ExpenseRow> rows;
    for (const auto& [name, fee] : FEES) {
        const double amount = expenses.*fee;
        // Saving replaces the order's rows, so leaving a zero fee out is what clears one stored
        // earlier; adjustment() then reads it as 0 again.
        if (amount == 0) continue;
        rows.push_back({name, name, amount, std::string(name) == OTHER ? expenses.remarks : ""});
    }
    auto& repos = app.repos();
    // One unit from the look-up to the commit: two saves of one order never
    // interleave their deletes and inserts.
    app.db().transaction([&](Tx& tx) {
        // Looked up before the write, so an unknown order throws NotFound with its stored rows
        // untouched.
        const auto order = order_of(repos, order_number, branch_number);
        repos.summary.save_expenses(tx, order.first, rows);
    });
}

}  // namespace quorvel::service::summaries
