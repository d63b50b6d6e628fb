// The order store against real SQLite: search and sort rules, SQL paging
// that must agree with the full lists, the dashboard definitions, and the
// save that keeps what documents recorded on lines.
#include "repository/order_repository.h"
#include "support/db_write.h"

#include "repository/schema.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <set>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// Fixture that gives each test its own database file in a fresh temporary directory, with the same
// few customers, products and one supplier. Tests write through `add` and `run`, then read back
// through `repo`, so what they check is what SQLite really stored.
class OrderStore : public ::testing::Test {
protected:
    // The database must exist and carry the schema before the seed rows go in. The tests refer to
    // these rows by id rather than by code and rely on ids following insertion order: product 3 is
    // P3, customer 2 is Beta. Inserting a row ahead of the existing ones would shift those ids.
    void SetUp() override {
        db = std::make_unique<ThreadSafeDatabaseManager>((dir.path() / "orders.db").string());
        create_current_schema(*db);
        run("INSERT INTO customers (customer_code, customer_name) VALUES (1, 'Alpha'), (2, 'Beta')");
        run("INSERT INTO manufacturers (manufacturer_code, manufacturer_name) VALUES (1, 'Maker')");
        run("INSERT INTO suppliers (supplier_code, supplier_name) VALUES (1, 'Supply')");
        run("INSERT INTO products (product_code, product_name, unit_price, manufacturer_id)"
            " VALUES ('P1', 'One', 100, 1), ('P2', 'Two', 200, 1), ('P3', 'Three', 300, 1)");
        repo = std::make_unique<OrderRepository>(*db);
    }

    // Each call is a unit of work of its own, so the rows it writes are in place before the next
    // statement of the test runs.
    void run(const std::string& sql, const Params& params = {}) {
        db->unit_of_work([&](Tx& tx) { tx.execute(sql, params); });
    }

    // An order with optional lines (amount, purchase_amount); returns its id.
    long long add(const std::string& number, long long branch, json extra = json::object(),
                  std::vector<std::pair<double, double>> lines = {}) {
        // Defaults that let a test name only the fields it cares about. A key in `extra` replaces
        // the default of the same name, so `{"customer_id", 2}` turns an Alpha order into a Beta
        // one. The stored total stays 0 unless given; it is not worked out from the lines.
        json o = {{"order_number", number}, {"branch_number", branch}, {"customer_id", 1},
                  {"order_date", "2026-01-01"}, {"total_amount", 0}};
        for (auto& [k, v] : extra.items()) o[k] = v;
        std::vector<OrderLineValues> values;
        for (auto [amount, purchase] : lines) values.push_back(priced_line(1, amount, purchase));
        // Order, lines and status are written in one unit, so a failure in one of them, such as a
        // duplicate key, surfaces as an exception from `add`. The unit hands the lambda's return
        // value back as the new order's id.
        return db->unit_of_work([&](Tx& tx) {
            long long id = repo->create_order(tx, o);
            repo->replace_order_lines(tx, id, values);
            // The explicit update makes the stored status the one the test named, whatever
            // `create_order` does with that key.
            if (extra.contains("status"))
                tx.execute("UPDATE orders SET status = ? WHERE id = ?", {extra["status"], id});
            return id;
        });
    }

    // One piece of `product` at these prices.
    static OrderLineValues priced_line(long long product, double amount, double purchase) {
        // With a quantity of 1 the unit price equals the line amount, so a test can read the
        // expected sums straight from the pairs it passed: {100, 10} twice gives sales of 200 and
        // purchases of 20.
        OrderLineValues l;
        l.product_id = product;
        l.quantity = 1;
        l.order_quantity = 1;
        l.unit_price = amount;
        l.purchase_price = purchase;
        l.amount = amount;
        l.purchase_amount = purchase;
        return l;
    }

    // Names each row by number and branch so that expectations stay readable. The number may hold
    // hyphens itself: number "A12-3-1" at branch 0 becomes "A12-3-1-0", while number "A12" at
    // branch 3 becomes "A12-3".
    static std::vector<std::string> keys(const std::vector<Record>& rows) {
        std::vector<std::string> out;
        for (auto& r : rows)
            out.push_back(r["order_number"].get<std::string>() + "-" + std::to_string(r["branch_number"].get<int>()));
        return out;
    }

    // Members are destroyed in reverse order: the repository first, then the database, then the
    // directory. Moving `dir` below `db` would remove the directory while the database file in it
    // is still open.
    TempDir dir;
    std::unique_ptr<ThreadSafeDatabaseManager> db;
    std::unique_ptr<OrderRepository> repo;
};

// The rows are built to be near misses of one another: "51234" contains "1234", number "A12" at
// branch 3 reads like the start of "A12-3-1", and one number is itself SQL text. A filter that is
// too loose or too strict therefore picks up or loses a row.
TEST_F(OrderStore, SearchFiltersMatchTheirRows) {
    add("1234", 0, {{"instruction_number", "INS-1"}, {"order_date", "2026-01-10"}, {"total_amount", 500},
                    {"order_delivery_date", "2026-02-01"}});
    add("1234", 2, {{"instruction_number", "ins-2"}, {"order_date", "2026-01-20"}, {"total_amount", 0},
                    {"order_delivery_date", "2026-03-01"}, {"status", "完了"}});
    add("A12", 3, {{"customer_id", 2}, {"order_date", "2026-02-01"}, {"total_amount", 1500},
                   {"order_delivery_date", "2026-01-15"}, {"status", "キャンセル"}});
    add("51234", 0, {{"order_date", "2026-03-01"}, {"total_amount", -10}});
    add("A12-3-1", 0, {{"order_date", "2026-03-02"}, {"instruction_number", "50%_off"}});
    add("x'; DROP TABLE orders; --", 0, {{"order_date", "2026-03-03"}});

    struct Case {
        const char* name;
        OrderFilters f;
        std::set<std::string> expected;
    };
    // The last key has three hyphens: two end the order number and the third joins it to branch 0.
    const std::set<std::string> all = {"1234-0", "1234-2", "A12-3", "51234-0", "A12-3-1-0",
                                       "x'; DROP TABLE orders; ---0"};
    // A number filter shaped like number, hyphen, digits is split and both parts must match
    // exactly, so "1234-0" does not bring in 51234-0. Other shapes are searched as a substring of
    // the number alone: "A12-" finds A12-3-1 but not A12 at branch 3, whose number has no hyphen.
    // A branch of 400 nines must give no rows rather than an error. Customer 0 means no filter,
    // yet an amount of 0.0 is a real bound and drops the order at -10.
    const std::vector<Case> cases = {
        {"number and branch", {.order_number = "1234-2"}, {"1234-2"}},
        {"full-width number and branch", {.order_number = "Ａ１２－３"}, {"A12-3"}},
        {"three pieces is a substring search", {.order_number = "A12-3-1"}, {"A12-3-1-0"}},
        {"trailing hyphen is a substring search", {.order_number = "A12-"}, {"A12-3-1-0"}},
        {"non-digit branch is a substring search", {.order_number = "A12-x"}, {}},
        {"branch beyond any integer", {.order_number = "1234-" + std::string(400, '9')}, {}},
        {"plain number is a substring", {.order_number = "1234"}, {"1234-0", "1234-2", "51234-0"}},
        {"trimmed, full-width space too", {.order_number = "\xE3\x80\x80 1234-0 "}, {"1234-0"}},
        {"blank number adds nothing", {.order_number = " \xE3\x80\x80"}, all},
        {"quote and SQL are data", {.order_number = "'; DROP TABLE orders; --"}, {"x'; DROP TABLE orders; ---0"}},
        {"percent is a wildcard", {.order_number = "%"}, all},
        {"instruction ignores ASCII case", {.instruction_number = "INS"}, {"1234-0", "1234-2"}},
        {"instruction underscore is a wildcard", {.instruction_number = "0%_o"}, {"A12-3-1-0"}},
        {"customer", {.customer_id = 2}, {"A12-3"}},
        {"customer 0 is absent", {.customer_id = 0}, all},
        {"status trimmed", {.status = " 完了 "}, {"1234-2"}},
        {"date range inclusive", {.date_from = "2026-01-20", .date_to = "2026-02-01"}, {"1234-2", "A12-3"}},
        {"amount from 0 counts", {.amount_from = 0.0}, {"1234-0", "1234-2", "A12-3", "A12-3-1-0",
                                                        "x'; DROP TABLE orders; ---0"}},
        {"amount range", {.amount_from = 400.0, .amount_to = 1500.0}, {"1234-0", "A12-3"}},
        {"delivery range", {.delivery_from = "2026-02-01", .delivery_to = "2026-03-01"}, {"1234-0", "1234-2"}},
        {"overdue excludes done, keeps cancelled", {.overdue_date = "2026-02-15"}, {"1234-0", "A12-3"}},
        {"conditions combine", {.order_number = "1234", .status = "完了"}, {"1234-2"}},
    };
    // Results are compared as sets, since ordering has its own test. A failing case does not stop
    // the loop, so one run reports them all.
    for (const auto& c : cases) {
        auto rows = repo->search_orders(c.f);
        auto got = keys(rows);
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), c.expected) << "case: " << c.name;
    }
    // The table must outlive both storing and searching a number that contains a DROP statement.
    EXPECT_TRUE(db->table_exists("orders"));
}

// Four orders with ties in date, customer and line sums, so that the tie-breaking rules show as
// well as the main sort key.
TEST_F(OrderStore, SortRulesAndTotals) {
    // Line sums differ from stored totals on purpose to tell the two lists apart.
    add("100", 0, {{"order_date", "2026-01-02"}, {"total_amount", 10}, {"customer_name_snapshot", "Zed"}},
        {{300, 30}});
    // Two lines of 100 make a line sum of 200 against a stored total of 30. Order 100-0 has 300
    // against 10, so the two ways of sorting by sales put these orders in opposite sequence.
    add("100", 1, {{"order_date", "2026-01-02"}, {"total_amount", 30}}, {{100, 10}, {100, 10}});
    add("200", 0, {{"order_date", "2026-01-01"}, {"total_amount", 20}, {"customer_id", 2}}, {});
    add("300", 0, {{"order_date", "2026-01-02"}, {"total_amount", 40}, {"instruction_number", "b"}});

    struct Case {
        const char* name;
        SortOption sort;
        bool filtered;
        std::vector<std::string> expected;
    };
    // The default is newest date first, then number descending, then branch ascending, which is
    // why 100-0 precedes 100-1. Branches stay ascending even when the number sorts descending.
    // Sales come from line sums in the unfiltered list (300, 200, 0, 0) and from stored totals in
    // a search (40, 30, 20, 10), while purchases are line sums in a search too. The customer sort
    // uses the snapshot when there is one, so 100-0 sorts as "Zed" and not as Alpha.
    const std::vector<Case> cases = {
        {"default", std::nullopt, false, {"300-0", "100-0", "100-1", "200-0"}},
        {"unknown key is default", std::make_pair("id; DROP", "asc"), false, {"300-0", "100-0", "100-1", "200-0"}},
        {"ASC upper case", std::make_pair("order_number", "ASC"), false, {"100-0", "100-1", "200-0", "300-0"}},
        {"other direction is desc", std::make_pair("order_number", "up"), false, {"300-0", "200-0", "100-0", "100-1"}},
        {"nulls first ascending", std::make_pair("instruction_number", "asc"), false,
         {"300-0"}},  // checked as last below
        {"shown customer name", std::make_pair("customer_name", "asc"), false, {"300-0", "100-1", "200-0", "100-0"}},
        {"line sums unfiltered", std::make_pair("total_sales", "desc"), false, {"100-0", "100-1", "300-0", "200-0"}},
        {"stored totals filtered", std::make_pair("total_sales", "desc"), true, {"300-0", "100-1", "200-0", "100-0"}},
        {"purchase sums", std::make_pair("total_purchase", "asc"), true, {"300-0", "200-0", "100-1", "100-0"}},
    };
    // A customer id of 0 filters nothing out but still goes through `search_orders`, so both paths
    // see the same four orders and differ only in how they total them.
    for (const auto& c : cases) {
        auto rows = c.filtered ? repo->search_orders(OrderFilters{.customer_id = 0}, c.sort)
                               : repo->load_order_list(c.sort);
        auto got = keys(rows);
        // Only order 300 has an instruction number, so ascending order must put it last. The
        // sequence of the three orders without one is left unchecked, and `continue` skips the
        // full comparison.
        if (std::string(c.name) == "nulls first ascending") {
            EXPECT_EQ(got.back(), "300-0") << "case: " << c.name;
            continue;
        }
        EXPECT_EQ(got, c.expected) << "case: " << c.name;
    }
    auto unfiltered = repo->load_order_list();
    // In the default order index 1 is 100-0, with 300 from its line, and index 3 is 200-0. That
    // order has no lines, so its sales read 0 and not null, even though its stored total is 20.
    EXPECT_EQ(unfiltered[1]["total_sales"], 300.0);
    EXPECT_EQ(unfiltered[1]["customer_name"], "Zed");
    EXPECT_EQ(unfiltered[3]["total_sales"], 0);
    EXPECT_EQ(repo->search_orders(OrderFilters{.customer_id = 0})[1]["total_sales"], 10.0);
}

// Paging in SQL must give exactly the slices of the full sorted lists.
TEST_F(OrderStore, PagesAreSlicesOfTheFullList) {
    // Numbers run from 100 to 106 and branches from 0 to 3, so the 23 keys are distinct: i = 22
    // becomes 101-3. Dates, totals, customers and line amounts repeat often on purpose, because
    // pages match the full list only if ties are broken the same way in both.
    for (int i = 0; i < 23; ++i)
        add(std::to_string(100 + i % 7), i / 7,
            {{"order_date", "2026-01-0" + std::to_string(1 + i % 4)}, {"total_amount", (i * 37) % 11},
             {"customer_id", 1 + i % 2}},
            {{double(i % 5), double(i % 3)}});
    // An absent filter is checked against `load_order_list`, a present one against
    // `search_orders`. The number filter "10" is a substring of all seven numbers, so that view
    // covers the full set through the search path.
    const std::vector<std::pair<std::optional<OrderFilters>, SortOption>> views = {
        {std::nullopt, std::nullopt},
        {std::nullopt, std::make_pair("total_sales", "asc")},
        {std::nullopt, std::make_pair("customer_name", "desc")},
        {OrderFilters{.customer_id = 2}, std::make_pair("total_sales", "desc")},
        {OrderFilters{.order_number = "10"}, std::make_pair("total_purchase", "asc")},
    };
    for (std::size_t v = 0; v < views.size(); ++v) {
        const auto& [filters, sort] = views[v];
        auto full = filters ? repo->search_orders(*filters, sort) : repo->load_order_list(sort);
        // Page sizes cover single rows, a size that leaves a short last page (23 orders by 4 end
        // with 3) and one larger than the list.
        for (long long per : {1, 4, 50}) {
            // The offset may equal the list's size. With one row per page the last request starts
            // at 23 and must return an empty page whose total is still 23.
            for (long long offset = 0; offset <= static_cast<long long>(full.size()); offset += per) {
                auto page = repo->list_orders_page(filters, sort, per, offset);
                EXPECT_EQ(page.total, static_cast<long long>(full.size())) << "view " << v;
                // The end is clamped to the list, because forming an iterator past the end would
                // be undefined for a short last page.
                std::vector<Record> expected(full.begin() + offset,
                                             full.begin() + std::min<long long>(offset + per, full.size()));
                // Whole rows are compared, not just keys, so a page that picks the right orders
                // but totals or names them differently fails as well.
                EXPECT_EQ(json(page.rows), json(expected)) << "view " << v << " per " << per << " offset " << offset;
            }
        }
    }
}

// The cost of a page must follow the page, not the history: the statement
// that picks the page's ids sums no lines for these sorts: the unfiltered
// list's line sums are kept beside the orders and read along their index,
// and the default order is read along its own index.
TEST_F(OrderStore, PagePlansSumLinesOnlyForThePage) {
    for (int i = 0; i < 5; ++i) add(std::to_string(i), 0, {}, {{1, 1}});
    struct Case {
        const char* name;
        std::optional<OrderFilters> filters;
        SortOption sort;
        bool sums_every_order;
    };
    const std::vector<Case> cases = {
        {"default", std::nullopt, std::nullopt, false},
        {"sorted by customer", std::nullopt, std::make_pair("customer_name", "asc"), false},
        {"filtered by stored total", OrderFilters{.customer_id = 1}, std::make_pair("total_sales", "asc"), false},
        // The sums kept beside the orders are read along their own index.
        {"sorted by line sums", std::nullopt, std::make_pair("total_sales", "asc"), false},
    };
    // Each case records the SQL that a page request runs, finds the statement that selects ids,
    // and asks SQLite for its query plan.
    for (const auto& c : cases) {
        std::vector<std::string> statements;
        // The connection is reached through a unit, which holds it for the trace.
        db->unit_of_work([&](Tx& tx) {
            // SQLite calls the lambda as each statement starts to run, passing `&statements` back
            // as the context. The lambda captures nothing because only then does it convert to the
            // C function pointer the call needs.
            sqlite3_trace_v2(
                tx.native_handle(), SQLITE_TRACE_STMT,
                [](unsigned, void* ctx, void* stmt, void*) {
                    // `sqlite3_sql` returns the text with its placeholders still in it, so the
                    // same statement can be prepared again under EXPLAIN.
                    static_cast<std::vector<std::string>*>(ctx)->push_back(
                        sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
                    return 0;
                },
                &statements);
            repo->list_orders_page(c.filters, c.sort, 2, 0);
            // The trace must be switched off before the unit ends: the connection outlives this
            // loop pass, while the vector the callback writes to does not.
            sqlite3_trace_v2(tx.native_handle(), 0, nullptr, nullptr);
        });
        std::string id_plan;
        for (const auto& sql : statements) {
            if (sql.rfind("SELECT id FROM (", 0) != 0) continue;
            // Each placeholder needs a value, so the question marks are counted and every one is
            // bound to 1. The values do not matter to the check, since EXPLAIN QUERY PLAN
            // describes the statement without running it.
            const std::size_t binds = std::count(sql.begin(), sql.end(), '?');
            // The fourth column of EXPLAIN QUERY PLAN holds the readable description of the step.
            for (auto& row : db->fetchall("EXPLAIN QUERY PLAN " + sql, Params(binds, Value(1))))
                id_plan += row[3].get<std::string>() + "\n";
        }
        // Without this check a renamed or reshaped id statement would leave the plan empty, and
        // the searches for unwanted text below would pass on nothing.
        ASSERT_FALSE(id_plan.empty()) << "case: " << c.name;
        // A correlated scalar subquery in the id statement would mean summing lines once per
        // candidate order, making a page's cost grow with the history.
        EXPECT_EQ(id_plan.find("CORRELATED SCALAR SUBQUERY") != std::string::npos, c.sums_every_order)
            << "case: " << c.name << "\n" << id_plan;
        if (!c.sort) {
            // The default order is an index of its own: a late page skips
            // index entries, with no sort and no row read.
            EXPECT_NE(id_plan.find("COVERING INDEX idx_orders_list"), std::string::npos) << id_plan;
            EXPECT_EQ(id_plan.find("TEMP B-TREE"), std::string::npos) << id_plan;
        }
        if (c.sort && c.sort->first == "total_sales" && !c.filters) {
            EXPECT_NE(id_plan.find("idx_order_totals_sales"), std::string::npos) << id_plan;
        }
    }
}

// Starts on an empty store, where counts are 0, lists are empty and the greatest number is absent
// rather than an error. The six orders after that pair each status with a past, future, empty or
// null delivery date.
TEST_F(OrderStore, UnshippedAndOverdue) {
    EXPECT_EQ(repo->get_unshipped_count(), 0);
    EXPECT_EQ(repo->get_overdue_count("2026-05-01"), 0);
    EXPECT_TRUE(repo->get_overdue_orders("2026-05-01").empty());
    EXPECT_TRUE(repo->get_unshipped_orders().empty());
    EXPECT_FALSE(repo->get_max_order_number());

    add("E", 0, {{"order_delivery_date", ""}});
    add("C", 0, {{"order_delivery_date", ""}, {"status", "キャンセル"}});
    add("S", 0, {{"order_delivery_date", "2026-04-20"}, {"status", "出荷済"}});
    add("N", 0, {{"order_delivery_date", nullptr}});
    add("F", 0, {{"order_delivery_date", "2026-06-01"}, {"status", "発注済"}});
    add("D", 0, {{"order_delivery_date", "2026-04-01"}, {"status", "完了"}});

    // Shipped, cancelled and completed orders are left out; the delivery date plays no part.
    EXPECT_EQ(repo->get_unshipped_count(), 3);  // E, N, F
    // An empty date is text that sorts before the given day, so E counts as overdue, while a null
    // date compares as neither and leaves N out. S counts although it has shipped. Cancelled C
    // does not, whereas the `overdue_date` search filter does keep cancelled orders.
    EXPECT_EQ(repo->get_overdue_count("2026-05-01"), 2);  // E, S
    auto overdue = repo->get_overdue_orders("2026-05-01");
    ASSERT_EQ(overdue.size(), 2u);
    EXPECT_EQ(overdue[0]["order_number"], "E");
    // An empty date makes the order overdue but gives nothing to count days from, so the number of
    // days is null.
    EXPECT_TRUE(overdue[0]["days_overdue"].is_null());
    EXPECT_EQ(overdue[1]["order_number"], "S");
    // April 20 to May 1 is 11 days.
    EXPECT_EQ(overdue[1]["days_overdue"], 11);
    EXPECT_EQ(overdue[1]["instruction_number"], "");
    EXPECT_EQ(overdue[1]["customer_name"], "Alpha");
    // The limit cuts after sorting by delivery date: F, due in June, is the third unshipped order
    // and drops out.
    auto unshipped = repo->get_unshipped_orders(2);
    ASSERT_EQ(unshipped.size(), 2u);
    EXPECT_EQ(unshipped[0]["order_number"], "N");  // null first, then the empty text
    EXPECT_EQ(unshipped[1]["order_number"], "E");
    EXPECT_FALSE(unshipped[0].contains("days_overdue"));
}

// Purchases are summed over lines by the month of the order date: 100 + 50 + 25 is 175 for March.
// The cancelled order counts, and the 7 ordered on April 1 does not.
TEST_F(OrderStore, GreatestNumberAndMonthlyPurchases) {
    add("1000", 0, {{"order_date", "2026-03-31"}}, {{0, 100}, {0, 50}});
    add("999", 0, {{"order_date", "2026-03-01"}, {"status", "キャンセル"}}, {{0, 25}});
    add("998", 0, {{"order_date", "2026-04-01"}}, {{0, 7}});
    // Numbers compare as text, so "999" beats "1000" because 9 sorts after 1.
    EXPECT_EQ(repo->get_max_order_number(), "999");
    EXPECT_DOUBLE_EQ(repo->get_monthly_purchase_total("2026-03"), 175);
    EXPECT_DOUBLE_EQ(repo->get_monthly_purchase_total("2026-05"), 0);
    // The underscore must not act as a wildcard; if it did, March and April would both match and
    // give 182.
    EXPECT_DOUBLE_EQ(repo->get_monthly_purchase_total("2026-0_"), 0);
}

// Details are asked for by number alone, so the lines of both branches come back together, and the
// line of order 999 must stay out. Branch 0's line has no snapshots and shows the current product
// and supplier; branch 1's line carries texts that must win over them.
TEST_F(OrderStore, DetailsAcrossBranchesWithSnapshotFallback) {
    long long a = add("1234", 0);
    long long b = add("1234", 1);
    add("999", 0, {}, {{1, 1}});
    auto of_a = priced_line(3, 1, 0);
    of_a.supplier_id = 1;
    auto of_b = priced_line(2, 1, 0);
    of_b.product_code_snapshot = "P0-old";
    of_b.product_name_snapshot = "Old name";
    of_b.supplier_name_snapshot = "Kept";
    db->unit_of_work([&](Tx& tx) {
        repo->replace_order_lines(tx, a, {of_a});
        repo->replace_order_lines(tx, b, {of_b});
    });
    auto rows = repo->get_order_details("1234");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["product_code"], "P0-old");
    EXPECT_EQ(rows[0]["product_name"], "Old name");
    EXPECT_EQ(rows[0]["supplier_name"], "Kept");
    // The line was given no manufacturer of its own, so the name is reached through its product.
    EXPECT_EQ(rows[0]["manufacturer_name"], "Maker");
    EXPECT_EQ(rows[1]["product_code"], "P3");
    EXPECT_EQ(rows[1]["product_name"], "Three");
    EXPECT_EQ(rows[1]["supplier_name"], "Supply");
    EXPECT_FALSE(rows[0].contains("order_quantity"));
}

// The number and branch together form the key. The failure must be recognisable as a uniqueness
// violation, so that callers can tell it from other database errors.
TEST_F(OrderStore, SecondOrderWithAKeyIsAUniqueFailure) {
    add("K", 1);
    try {
        add("K", 1);
        // Reached only if the second insert succeeds; without it the test would pass when nothing
        // is thrown.
        FAIL() << "a second order with the same key was inserted";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.is_unique_violation());
        EXPECT_NE(std::string(e.what()).find("UNIQUE"), std::string::npos);
    }
    EXPECT_TRUE(repo->get_order_by_number("K", 1));
    // Leaving out the branch does not mean any branch: K exists only at branch 1, so this lookup
    // finds nothing.
    EXPECT_FALSE(repo->get_order_by_number("K"));
}

// An invoice line that names the order blocks its deletion. The error has to leave the transaction
// body so that the whole unit is undone: the order and both lines are still there, and no
// transaction is left open on the connection.
TEST_F(OrderStore, DeleteRefusedByInvoiceLineLeavesEverything) {
    long long id = add("1234", 0, {}, {{1, 1}, {2, 2}});
    run("INSERT INTO invoices (invoice_number, customer_id, invoice_date) VALUES ('I1', 1, '2026-01-31')");
    run("INSERT INTO invoice_details (invoice_id, order_id, product_name) VALUES (1, ?, 'x')", {id});
    EXPECT_THROW(db->transaction([&](Tx& tx) { repo->delete_order(tx, id); }), DatabaseError);
    EXPECT_TRUE(repo->get_order_by_id(id));
    EXPECT_EQ(db->fetchone("SELECT COUNT(*) FROM order_details WHERE order_id = ?", {id}).value()[0], 2);
    EXPECT_FALSE(db->in_transaction());
}

// ---- the line-keeping save ----

class LineKeeping : public OrderStore {
protected:
    // The base setup comes first because `add` and `run` need the database and repository. The
    // order starts without lines, and the two invoices are the ones the cases below name by id: 1
    // is ordinary, 2 is cancelled.
    void SetUp() override {
        OrderStore::SetUp();
        order = add("L", 0);
        run("INSERT INTO invoices (invoice_number, customer_id, invoice_date) VALUES ('I1', 1, '2026-01-31')");
        run("INSERT INTO invoices (invoice_number, customer_id, invoice_date, status)"
            " VALUES ('I2', 1, '2026-01-31', '取消')");
    }
    // The amount follows the quantity at 10 apiece, so 5 pieces give 50. The snapshot repeats the
    // seeded product code, which is what the refusal messages are expected to quote, such as P2.
    static OrderLineValues line(long long product, long long qty) {
        OrderLineValues l;
        l.product_id = product;
        l.quantity = qty;
        l.order_quantity = qty;
        l.unit_price = 10;
        l.amount = 10.0 * static_cast<double>(qty);
        l.product_code_snapshot = "P" + std::to_string(product);
        return l;
    }
    // The list is the order's complete new content, so a stored line it does not mention counts as
    // dropped. A `LineRetentionError` passes through to the caller.
    void save(const std::vector<OrderLineValues>& lines) {
        db->unit_of_work([&](Tx& tx) { repo->replace_order_lines(tx, order, lines); });
    }
    // (id, product, quantity, remarks) of the stored lines in id order.
    std::vector<std::tuple<long long, long long, long long, std::string>> stored() {
        // Id order shows the sequence in which lines were created. A null remark reads as empty
        // text, so it can be compared as a string.
        std::vector<std::tuple<long long, long long, long long, std::string>> out;
        for (auto& r : db->fetchall("SELECT id, product_id, quantity, COALESCE(remarks, '') FROM order_details"
                                    " WHERE order_id = ? ORDER BY id",
                                    {order}))
            out.emplace_back(r[0].get<long long>(), r[1].get<long long>(), r[2].get<long long>(),
                             r[3].get<std::string>());
        return out;
    }
    // Reads the table afresh on each call, so an id to be compared later has to be taken before
    // the save that may change it.
    long long id_at(std::size_t i) { return std::get<0>(stored().at(i)); }

    long long order = 0;
};

// Product 1 appears twice, so matching by product alone would be ambiguous: the first stored line
// must pair with the first requested one and the third with the third. Putting the id into the
// remarks shows whether values stayed with their own row.
TEST_F(LineKeeping, MatchedLinesKeepIdsAndRecordedValues) {
    save({line(1, 1), line(2, 1), line(1, 2)});
    const long long first = id_at(0), second = id_at(1), third = id_at(2);
    run("UPDATE order_details SET remarks = 'r' || id, delivery_date = '2026-02-01', arrival_date = '2026-01-20',"
        " supplier_reply_date = '2026-01-15'");
    // Quantities change, a line is appended: all three stay in place.
    save({line(1, 5), line(2, 6), line(1, 7), line(3, 1)});
    auto s = stored();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0], std::make_tuple(first, 1LL, 5LL, "r" + std::to_string(first)));
    EXPECT_EQ(s[1], std::make_tuple(second, 2LL, 6LL, "r" + std::to_string(second)));
    EXPECT_EQ(s[2], std::make_tuple(third, 1LL, 7LL, "r" + std::to_string(third)));
    // The appended line matched nothing stored, so it starts without remarks.
    EXPECT_EQ(std::get<3>(s[3]), "");
    auto kept = db->fetchone("SELECT delivery_date, arrival_date, supplier_reply_date FROM order_details WHERE id = ?",
                             {second});
    EXPECT_EQ(json(*kept), json({"2026-02-01", "2026-01-20", "2026-01-15"}));
}

// Lines read back by id, so going from P1, P2, P3 to P1, P3, P2 cannot leave both later lines with
// their old ids. P1 is still in place and keeps its own. Remarks are built from the product here,
// since ids may change, so each value can be traced to the line it belongs to.
TEST_F(LineKeeping, ReorderRecreatesLaterLinesCarryingTheirValues) {
    save({line(1, 1), line(2, 2), line(3, 3)});
    const long long first = id_at(0);
    run("UPDATE order_details SET remarks = 'r' || product_id, delivery_date = '2026-02-01'");
    save({line(1, 1), line(3, 3), line(2, 2)});
    auto s = stored();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(std::get<0>(s[0]), first);
    // Read back in request order, each with its own recorded values.
    EXPECT_EQ(std::get<1>(s[1]), 3);
    EXPECT_EQ(std::get<3>(s[1]), "r3");
    EXPECT_EQ(std::get<1>(s[2]), 2);
    EXPECT_EQ(std::get<3>(s[2]), "r2");
    // The delivery date has to survive on all three lines, recreated or not.
    EXPECT_EQ(db->fetchone("SELECT COUNT(*) FROM order_details WHERE delivery_date = '2026-02-01'").value()[0], 3);
}

TEST_F(LineKeeping, RefusesToLoseProtectedLines) {
    struct Case {
        const char* name;
        const char* mark;  // SQL run on the stored lines [P1, P2, P3] with ids ?1 ?2 ?3
        std::vector<OrderLineValues> request;
        const char* message;  // empty: the save goes through
    };
    // A delivery date or an invoice line protects a stored line, and an invoice protects it even
    // when cancelled or when the invoice line names no order. A line billed by id may change its
    // quantity in place but not move. An invoice line naming only the order protects against
    // dropping, yet allows moving and adding: P3, P2, P1, P1 still covers each stored line.
    const std::vector<Case> cases = {
        {"delivered line dropped", "UPDATE order_details SET delivery_date = '2026-02-01' WHERE id = ?2",
         {line(1, 1), line(3, 1)}, "納品日が記録された明細（商品コード「P2」）は削除できません"},
        {"empty delivery date is no delivery", "UPDATE order_details SET delivery_date = '' WHERE id = ?2",
         {line(1, 1), line(3, 1)}, ""},
        {"invoiced line dropped",
         "INSERT INTO invoice_details (invoice_id, order_id, order_detail_id, product_name) VALUES (1, ?4, ?3, 'x')",
         {line(1, 1), line(2, 1)}, "請求済みの明細（商品コード「P3」）は削除できません"},
        {"invoiced line dropped, invoice line naming no order",
         "INSERT INTO invoice_details (invoice_id, order_id, order_detail_id, product_name) VALUES (1, NULL, ?3, 'x')",
         {line(1, 1), line(2, 1)}, "請求済みの明細（商品コード「P3」）は削除できません"},
        {"line of a cancelled invoice dropped",
         "INSERT INTO invoice_details (invoice_id, order_id, order_detail_id, product_name) VALUES (2, ?4, ?3, 'x')",
         {line(1, 1), line(2, 1)}, "請求済みの明細（商品コード「P3」）は削除できません"},
        {"invoiced line moved",
         "INSERT INTO invoice_details (invoice_id, order_id, order_detail_id, product_name) VALUES (1, ?4, ?2, 'x')",
         {line(1, 1), line(3, 1), line(2, 1)}, "請求済みの明細（商品コード「P2」）は並べ替えできません"},
        {"whole order billed, line dropped",
         "INSERT INTO invoice_details (invoice_id, order_id, product_name) VALUES (1, ?4, 'x')",
         {line(1, 1), line(2, 1)}, "請求済みの明細（商品コード「P3」）は削除できません"},
        {"whole order billed, lines moved and added",
         "INSERT INTO invoice_details (invoice_id, order_id, product_name) VALUES (1, ?4, 'x')",
         {line(3, 1), line(2, 1), line(1, 1), line(1, 1)}, ""},
        {"invoiced line edited in place",
         "INSERT INTO invoice_details (invoice_id, order_id, order_detail_id, product_name) VALUES (1, ?4, ?1, 'x')",
         {line(1, 9), line(2, 1)}, ""},
    };
    for (const auto& c : cases) {
        // Invoice lines go first because they may point at the order lines deleted next. Each case
        // then starts from three new lines with no marks on them.
        run("DELETE FROM invoice_details");
        run("DELETE FROM order_details");
        save({line(1, 1), line(2, 1), line(3, 1)});
        const auto before = stored();
        // The ids are read after the save because each case creates new lines. The order of the
        // values fixes what ?1 to ?4 mean in the marks.
        Params marks{std::get<0>(before[0]), std::get<0>(before[1]), std::get<0>(before[2]), order};
        // Bind exactly as many values as the highest ?N names.
        std::size_t used = 0;
        // For a mark holding ?4 and ?3 the highest number is 4, so all four values stay; one
        // holding only ?2 keeps two. Just the one digit after the question mark is read, so a mark
        // cannot use ?10 or contain a question mark as text.
        for (const char* p = c.mark; *p; ++p)
            if (*p == '?') used = std::max<std::size_t>(used, p[1] - '0');
        marks.resize(used);
        run(c.mark, marks);
        // Stays empty when the save goes through, which is how the cases mark success. Only
        // `LineRetentionError` is caught, so another kind of exception fails the test.
        std::string message;
        try {
            save(c.request);
        } catch (const LineRetentionError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message) << "case: " << c.name;
        if (!message.empty()) {
            // A refused save must change nothing: ids, quantities and remarks are all as before.
            EXPECT_EQ(stored(), before) << "case: " << c.name;
        } else {
            EXPECT_EQ(stored().size(), c.request.size()) << "case: " << c.name;
        }
    }
}

}  // namespace
}  // namespace quorvel::testing
