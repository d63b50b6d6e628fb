// The order entry endpoints through real HTTP against a real server and a
// fresh database file: list paging and filters, the save with its checks and
// line keeping, delete, product candidates, the small lists, failure answers
// and parallel saves.
#include "support/test_server.h"
#include "support/db_write.h"
#include "utils/log.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// Percent-encodes a text for use as one path segment: unreserved characters stay, all other bytes
// become % and two hex digits, so 注 turns into %E6%B3%A8 and a slash cannot split the segment. The
// loop variable is unsigned because std::isalnum is undefined for the negative values a plain char
// can have for UTF-8 bytes.
std::string enc(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
        else out += fmt::format("%{:02X}", c);
    }
    return out;
}

// Gives each test a real server on a new database, an admin client and a small set of masters.
// Tests build request bodies with order and line, send them through the client, and check the
// result through the API or directly with one. Orders can also be inserted or altered with sql
// where a state is needed that the save would not produce. The tests rely on the row ids that the
// inserts in SetUp hand out, so new master rows belong after the existing ones.
class OrdersApi : public ::testing::Test {
protected:
    void SetUp() override {
        c = std::make_unique<ApiClient>(server.admin_client());
        ASSERT_FALSE(c->token().empty());
        // The ids follow the order of insertion: Alpha has id 1 and code 123, Beta id 2 and code
        // 2. Id and code differ for Alpha, so mixing them up shows.
        sql("INSERT INTO customers (customer_code, customer_name) VALUES (123, 'Alpha'), (2, 'Beta')");
        sql("INSERT INTO manufacturers (manufacturer_code, manufacturer_name) VALUES (1, 'Maker')");
        sql("INSERT INTO suppliers (supplier_code, supplier_name) VALUES (1, 'Supply'), (2, 'Other')");
        // The products differ where the candidate search has to choose. P1 has a default supplier,
        // P2 has none but an order lot of 12, and P3 has a default supplier without a row in
        // product_suppliers.
        sql("INSERT INTO products (product_code, product_name, unit_price, purchase_price, manufacturer_id,"
            " default_supplier_id, order_lot, lead_time) VALUES ('P1', 'One', 100, 60, 1, 1, 1, 9),"
            " ('P2', 'Two', 200, 120, 1, NULL, 12, 0), ('P3', 'Three', 300, 0, NULL, 1, NULL, 0)");
        // Both rows belong to P1. Supplier 1 records a unit price of 0 and supplier 2 one of 90,
        // which tests the fallback to the product's own price. The purchase prices and lead times
        // differ from the product's 60 and 9, so the source of a value can be told.
        sql("INSERT INTO product_suppliers (product_id, supplier_id, purchase_price, unit_price, lead_time, is_default)"
            " VALUES (1, 1, 55, 0, 3, 1), (1, 2, 50, 90, 5, 0)");
    }

    // Runs the statement in a unit of work of its own, so the change is finished before the test
    // sends its next request.
    void sql(const std::string& q, const Params& p = {}) {
        server.context().db().unit_of_work([&](Tx& tx) { tx.execute(q, p); });
    }
    // Returns the first row as a json array, or null when there is none. A null equals no expected
    // row, so a missing row fails the comparison instead of being read.
    json one(const std::string& q, const Params& p = {}) {
        auto row = server.context().db().fetchone(q, p);
        return row ? json(*row) : json();
    }

    // The amounts are not worked out from quantity and price: sales is 100 unless given and
    // purchase is always 50. A test can therefore predict an order's total by adding the amounts
    // it passed.
    static json line(const std::string& code, long long qty, double amount = 100) {
        return {{"product_code", code}, {"product_name", code + " name"}, {"manufacturer_name", "Maker"},
                {"supplier_name", "Supply"}, {"quantity", qty}, {"order_quantity", qty},
                {"unit_price", 10}, {"purchase_price", 5}, {"sales_amount", amount}, {"purchase_amount", 50}};
    }
    // The customer code is a string here, as the endpoint demands, and names Alpha. Tests change
    // single members of the returned body to get their variants.
    static json order(const std::string& number, long long branch, json details) {
        return {{"order_number", number}, {"branch_number", branch}, {"customer_code", "123"},
                {"order_date", "2026-03-01"}, {"order_delivery_date", "2026-03-20"}, {"details", std::move(details)}};
    }
    // Product codes and quantities of an order's lines, as the edit view shows them.
    std::vector<std::string> lines_of(const std::string& number, long long branch) {
        // The number goes through enc because some tests use spaces, quotes and percent signs in
        // it. If the view answers an error there is no details member, the loop runs zero times,
        // and the comparison fails on an empty list.
        auto r = c->get("/api/orders/" + enc(number) + "/" + std::to_string(branch) + "/edit");
        std::vector<std::string> out;
        for (auto& d : r.json["details"])
            out.push_back(d["product_code"].get<std::string>() + "x" + std::to_string(d["quantity"].get<int>()));
        return out;
    }

    // Must stay before c, so that the client is destroyed while its server still exists.
    TestServer server;
    std::unique_ptr<ApiClient> c;
};

// ---- the list ----

TEST_F(OrdersApi, ListPagingTable) {
    // An empty list still counts as one page, so total_pages is 1 and not 0.
    auto empty = c->get("/api/orders");
    EXPECT_EQ(empty.json, json({{"items", json::array()}, {"total", 0}, {"page", 1}, {"per_page", 50},
                                {"total_pages", 1}}));
    // Makes N001 to N101, all with the same date, so the default order depends on how ties are
    // broken: the last one stored comes first. 101 is one more than two pages of 50, which leaves
    // a single row on page 3.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 101)"
        " INSERT INTO orders (order_number, branch_number, customer_id, order_date, total_amount)"
        " SELECT printf('N%03d', i), 0, 1, '2026-01-01', i FROM n");
    struct Case {
        const char* query;
        int status;
        std::size_t items;
        json first;  // order number of the first item, or null
    };
    // A page past the end is an empty success, not an error. With the largest 64-bit page number
    // and 200 rows a page, the row offset would overflow if it were simply multiplied out; the
    // answer must still be an empty page. per_page may run from 1 to 200, and numbers that do not
    // parse are refused even in the filters.
    const std::vector<Case> cases = {
        {"", 200, 50, "N101"},
        {"?per_page=50&page=3", 200, 1, "N001"},
        {"?per_page=50&page=4", 200, 0, nullptr},
        {"?page=9223372036854775807&per_page=200", 200, 0, nullptr},
        {"?per_page=200", 200, 101, "N101"},
        {"?per_page=1&page=2&sort_by=order_number&sort_dir=asc", 200, 1, "N002"},
        {"?page=0", 422, 0, nullptr},
        {"?per_page=0", 422, 0, nullptr},
        {"?per_page=201", 422, 0, nullptr},
        {"?page=x", 422, 0, nullptr},
        {"?customer_id=1.5", 422, 0, nullptr},
        {"?amount_from=abc", 422, 0, nullptr},
    };
    for (const auto& k : cases) {
        auto r = c->get(std::string("/api/orders") + k.query);
        EXPECT_EQ(r.status, k.status) << "case: " << k.query;
        // A refused request has neither total nor items, so the remaining checks are for
        // successful answers.
        if (r.status != 200) continue;
        // The total stays 101 even on pages past the end, so it cannot come from counting the
        // returned rows.
        EXPECT_EQ(r.json["total"], 101) << "case: " << k.query;
        EXPECT_EQ(r.json["items"].size(), k.items) << "case: " << k.query;
        if (!k.first.is_null()) {
            EXPECT_EQ(r.json["items"][0]["order_number"], k.first) << "case: " << k.query;
        }
    }
    auto page3 = c->get("/api/orders?per_page=50&page=3");
    // 101 rows at 50 a page round up to 3.
    EXPECT_EQ(page3.json["total_pages"], 3);
    EXPECT_EQ(page3.json["page"], 3);
    EXPECT_EQ(c->get("/api/orders?per_page=0").failing_fields(), std::vector<std::string>{"query.per_page"});
}

TEST_F(OrdersApi, ListTotalsAndTheFilteredSwitch) {
    // Stored totals deliberately disagree with the line sums.
    sql("INSERT INTO orders (order_number, customer_id, order_date, total_amount, customer_name_snapshot)"
        " VALUES ('A', 1, '2026-01-02', 7.9, ''), ('B', 2, '2026-01-01', 900, 'Old Beta')");
    // A's line sum of 1234.9 is far from its stored total of 7.9, and B's 10 far from 900, so each
    // figure in an answer tells which source it came from.
    sql("INSERT INTO order_details (order_id, product_id, quantity, unit_price, amount, purchase_amount)"
        " VALUES (1, 1, 1, 1, 1234.9, -5.5), (2, 1, 1, 1, 10, 0)");
    auto plain = c->get("/api/orders");
    ASSERT_EQ(plain.json["items"].size(), 2u);
    const auto& a = plain.json["items"][0];
    EXPECT_EQ(a["order_number"], "A");
    EXPECT_EQ(a["total_sales"], 1234);
    // -5.5 becomes -5: the fraction is cut off toward zero, whereas rounding down would give -6.
    EXPECT_EQ(a["total_purchase"], -5);
    EXPECT_EQ(a["customer_name"], "Alpha");
    // A snapshot that is filled wins over the master, where this customer is now called Beta.
    EXPECT_EQ(plain.json["items"][1]["customer_name"], "Old Beta");
    // Empty snapshots fall back to the masters, the customer code as text.
    auto edit = c->get("/api/orders/A/0/edit");
    EXPECT_EQ(edit.json["header"]["customer_code"], "123");
    EXPECT_EQ(edit.json["header"]["customer_name"], "Alpha");
    EXPECT_EQ(edit.json["details"][0]["product_code"], "P1");
    EXPECT_EQ(edit.json["details"][0]["manufacturer_name"], "Maker");
    // The line has neither a supplier nor a snapshot. The product's default supplier, Supply, is
    // not filled in for it.
    EXPECT_EQ(edit.json["details"][0]["supplier_name"], "");

    struct Case {
        const char* query;
        std::vector<std::string> numbers;
        std::vector<long long> sales;
    };
    // The mere presence of a filter parameter switches from line sums to stored totals, even if it
    // sets no condition, as customer_id=0 and a blank status do. Sorting follows the same source:
    // A leads with 1234 unfiltered, but B leads with 900 once the switch is on. The amount range 0
    // to 8 finds A by its stored 7.9. SQL in the order number is matched as text and finds
    // nothing, while a lone percent sign matches both orders although neither number contains one.
    const std::vector<Case> cases = {
        {"?sort_by=total_sales", {"A", "B"}, {1234, 10}},                  // line sums, desc by default
        {"?customer_id=0", {"A", "B"}, {7, 900}},                          // filtered, no condition
        {"?customer_id=0&sort_by=total_sales", {"B", "A"}, {900, 7}},      // stored totals
        {"?status=%20&sort_by=total_sales&sort_dir=ASC", {"A", "B"}, {7, 900}},
        {"?amount_from=0&amount_to=8", {"A"}, {7}},
        {"?order_number=%27%3B%20DROP%20TABLE%20orders%3B--", {}, {}},
        {"?order_number=%25", {"A", "B"}, {7, 900}},
    };
    for (const auto& k : cases) {
        auto r = c->get(std::string("/api/orders") + k.query);
        std::vector<std::string> numbers;
        std::vector<long long> sales;
        for (auto& i : r.json["items"]) {
            numbers.push_back(i["order_number"]);
            sales.push_back(i["total_sales"]);
        }
        EXPECT_EQ(numbers, k.numbers) << "case: " << k.query;
        EXPECT_EQ(sales, k.sales) << "case: " << k.query;
    }
    // Both orders are still there after the query that carried a DROP TABLE as its order number.
    EXPECT_EQ(one("SELECT COUNT(*) FROM orders")[0], 2);
}

// Totals are truncated toward zero; one beyond the range of a 64-bit integer
// must stay a whole number of its own size rather than wrap.
TEST_F(OrdersApi, ListTotalsBeyondIntegerRange) {
    struct Case {
        const char* number;
        double amount;
        double shown;
    };
    // The edge value cannot be held exactly by a double: 9223372036854775807.0 is stored as 2 to
    // the power of 63, one more than the largest signed 64-bit integer, so a plain conversion
    // would already be out of range.
    const std::vector<Case> cases = {
        {"big", 1e20, 1e20},
        {"neg", -3.5e300, -3.5e300},
        {"edge", 9223372036854775807.0, 9223372036854775808.0},
    };
    for (const auto& k : cases) {
        sql("INSERT INTO orders (order_number, customer_id, order_date, total_amount) VALUES (?, 1, '2026-01-01', ?)",
            {k.number, k.amount});
        // ?2 is used twice, so sales and purchase get the same amount and both totals can be
        // checked against one expected value.
        sql("INSERT INTO order_details (order_id, product_id, quantity, unit_price, amount, purchase_amount)"
            " SELECT id, 1, 1, 1, ?2, ?2 FROM orders WHERE order_number = ?1",
            {k.number, k.amount});
    }
    // The first query shows line sums and the second, through the filter switch, stored totals.
    // Each path has its own conversion to cover.
    for (const char* query : {"/api/orders", "/api/orders?customer_id=0"}) {
        auto r = c->get(query);
        // The loop below skips items with another number, so a missing order would go unnoticed
        // without this count.
        ASSERT_EQ(r.json["items"].size(), cases.size()) << query;
        for (const auto& k : cases) {
            for (const auto& item : r.json["items"]) {
                if (item["order_number"] != k.number) continue;
                EXPECT_EQ(item["total_sales"].get<double>(), k.shown) << query << " case: " << k.number;
                EXPECT_EQ(item["total_purchase"].get<double>(), k.shown) << query << " case: " << k.number;
            }
        }
    }
}

// ---- the save ----

TEST_F(OrdersApi, SaveCreatesThenUpdatesKeepingStatus) {
    // P2 is sent before P1 although its product id is higher, so the edit view's order can be told
    // from an order by product.
    auto created = c->post("/api/orders", order("1234", 2, {line("P2", 1), line("P1", 2, 50.5)}));
    ASSERT_EQ(created.status, 200) << created.body;
    EXPECT_EQ(created.json["mode"], "created");
    EXPECT_EQ(created.json["success"], true);
    EXPECT_EQ(created.json["order_number"], "1234");
    EXPECT_EQ(created.json["branch_number"], 2);
    const auto id = created.json["order_id"];
    // The total is the sum of the line amounts, 100 + 50.5, stored with its fraction. A new order
    // starts with the status 受注.
    EXPECT_EQ(one("SELECT status, total_amount, customer_code_snapshot FROM orders WHERE id = ?", {id}),
              json({"受注", 150.5, "123"}));
    EXPECT_EQ(lines_of("1234", 2), (std::vector<std::string>{"P2x1", "P1x2"}));

    // Both changes are made behind the save's back, to see which one the next save keeps and which
    // one it takes over.
    sql("UPDATE orders SET status = '完了'");
    sql("UPDATE customers SET customer_name = 'Alpha Renamed'");
    auto updated = c->post("/api/orders", order("1234", 2, {line("P3", 3), line("P1", 2)}));
    ASSERT_EQ(updated.status, 200) << updated.body;
    EXPECT_EQ(updated.json["mode"], "updated");
    EXPECT_EQ(updated.json["order_id"], id);
    // P1 already had a line and P3 is new, yet P3 comes first: the view follows the order of the
    // latest request, not the age of the lines.
    EXPECT_EQ(lines_of("1234", 2), (std::vector<std::string>{"P3x3", "P1x2"}));
    auto edit = c->get("/api/orders/1234/2/edit");
    // An update leaves the status alone, but takes the customer's name from the master again, so
    // the new name appears on the order.
    EXPECT_EQ(edit.json["header"]["status"], "完了");
    EXPECT_EQ(edit.json["header"]["customer_name"], "Alpha Renamed");
    EXPECT_EQ(edit.json["header"]["customer_code"], "123");
    // The line keeps the product name that was sent, not the master's name for P3, which is Three.
    EXPECT_EQ(edit.json["details"][0]["product_name"], "P3 name");

    auto logs = server.context().db().fetchall(
        "SELECT action, target_type, target_id, summary FROM operation_logs WHERE target_type = 'order' ORDER BY id");
    // One entry for each save, with the order named by number and branch and not by its row id.
    EXPECT_EQ(json(logs), json({{"create", "order", "1234-2", "オーダー1234-2を登録"},
                                {"update", "order", "1234-2", "オーダー1234-2を更新"}}));
}

TEST_F(OrdersApi, SaveRefusesBadBodiesBeforeAnyWork) {
    struct Case {
        const char* name;
        json body;
        std::string field;
    };
    // Starts from a body that is otherwise valid and replaces one member, so a refusal can be put
    // down to that member. with_line does the same for a member of the only line.
    auto with = [](const char* key, json value) {
        json b = order("9", 0, {line("P1", 1)});
        b[key] = std::move(value);
        return b;
    };
    auto with_line = [](const char* key, json value) {
        json l = line("P1", 1);
        l[key] = std::move(value);
        return order("9", 0, {l});
    };
    json missing = order("9", 0, {line("P1", 1)});
    missing.erase("order_number");
    // Types are checked strictly: a number where text is expected is refused just like text where
    // a number is expected, and whole numbers may have no fraction. The field path counts lines
    // from 0, so a bad quantity in the first line is body.details.0.quantity.
    const std::vector<Case> cases = {
        {"missing order number", missing, "body.order_number"},
        {"fractional branch", with("branch_number", 1.5), "body.branch_number"},
        {"customer code as number", with("customer_code", 123), "body.customer_code"},
        {"details not a list", with("details", json::object()), "body.details"},
        {"detail not an object", with("details", json::array({1})), "body.details.0"},
        {"quantity as text", with_line("quantity", "3"), "body.details.0.quantity"},
        {"fractional order quantity", with_line("order_quantity", 2.5), "body.details.0.order_quantity"},
        {"price as text", with_line("unit_price", "10"), "body.details.0.unit_price"},
        {"missing sales amount", [] { json l = line("P1", 1); l.erase("sales_amount"); return order("9", 0, {l}); }(),
         "body.details.0.sales_amount"},
        {"supplier as number", with_line("supplier_name", 5), "body.details.0.supplier_name"},
        {"if_absent as text", with("if_absent", "yes"), "body.if_absent"},
    };
    for (const auto& k : cases) {
        auto r = c->post("/api/orders", k.body);
        EXPECT_EQ(r.status, 422) << "case: " << k.name;
        auto fields = r.failing_fields();
        // Looks for the expected field among those named and does not demand that it be the only
        // one. The status alone would not show that the right member was refused.
        EXPECT_NE(std::find(fields.begin(), fields.end(), k.field), fields.end()) << "case: " << k.name << r.body;
    }
    // A body that is not JSON at all gets the same status as one with wrong members.
    EXPECT_EQ(c->post_raw("/api/orders", "{not json").status, 422);
    EXPECT_EQ(one("SELECT COUNT(*) FROM orders")[0], 0);
}

TEST_F(OrdersApi, SaveRefusalsLeaveNothing) {
    ASSERT_EQ(c->post("/api/orders", order("E", 0, {line("P1", 1), line("P2", 2)})).status, 200);
    // Holds the line ids as well as their contents, so the comparison at the end also notices
    // lines that were deleted and written again with the same values.
    const json before = one("SELECT json_group_array(json_array(id, product_id, quantity)) FROM order_details");
    // Breaks two rules at once, an unknown customer and no lines. The customer is the one that
    // must be reported.
    json unknown_customer = order("N", 0, json::array());
    unknown_customer["customer_code"] = "999";
    // The first two lines are good and the third is not, so a save that wrote lines as it went
    // would leave two behind.
    json bad_third = order("N", 0, {line("P1", 1), line("P2", 1), line("NOPE'%", 1)});
    // Also changes the instruction number of an existing order, to show that the header is left as
    // it was when a line is refused.
    json bad_third_existing = order("E", 0, {line("P3", 9), line("P1", 1), line("NOPE", 1)});
    bad_third_existing["instruction_number"] = "changed";
    struct Case {
        const char* name;
        json body;
        int status;
        std::string detail;
    };
    // 0x7B is 123 in hexadecimal, so a lenient number parser would find Alpha; the code must be
    // decimal. Nor is a full-width space trimmed. That literal is split in two because a hex
    // escape in C++ runs on through all hex digits that follow and would otherwise swallow the
    // 123.
    const std::vector<Case> cases = {
        {"unknown customer before empty lines", unknown_customer, 400, "得意先コード「999」が見つかりません"},
        {"no lines", order("N", 0, json::array()), 400, "受注明細を入力してください"},
        {"customer code that is no number",
         [] { json b = order("N", 0, {line("P1", 1)}); b["customer_code"] = "12a"; return b; }(), 400,
         "得意先コード「12a」が見つかりません"},
        {"customer code in hex is no decimal number",
         [] { json b = order("N", 0, {line("P1", 1)}); b["customer_code"] = "0x7B"; return b; }(), 400,
         "得意先コード「0x7B」が見つかりません"},
        {"customer code after a full-width space",
         [] { json b = order("N", 0, {line("P1", 1)}); b["customer_code"] = "\xE3\x80\x80" "123"; return b; }(), 400,
         "得意先コード「\xE3\x80\x80" "123」が見つかりません"},
        {"customer code inf is no decimal number",
         [] { json b = order("N", 0, {line("P1", 1)}); b["customer_code"] = "inf"; return b; }(), 400,
         "得意先コード「inf」が見つかりません"},
        {"unknown third product, new order", bad_third, 400, "商品コード「NOPE'%」が見つかりません"},
        {"unknown third product, existing order", bad_third_existing, 400, "商品コード「NOPE」が見つかりません"},
    };
    for (const auto& k : cases) {
        auto r = c->post("/api/orders", k.body);
        EXPECT_EQ(r.status, k.status) << "case: " << k.name;
        EXPECT_EQ(r.json["detail"], k.detail) << "case: " << k.name;
    }
    // Just the order E saved at the start. The checks after it show that its header and lines are
    // unchanged and that no transaction was left open.
    EXPECT_EQ(one("SELECT COUNT(*) FROM orders")[0], 1);
    EXPECT_TRUE(one("SELECT instruction_number FROM orders")[0] == "");
    EXPECT_EQ(one("SELECT json_group_array(json_array(id, product_id, quantity)) FROM order_details"), before);
    EXPECT_FALSE(server.context().db().in_transaction());
}

TEST_F(OrdersApi, SaveResolvesCustomerCodeAndSuppliersByExactName) {
    json body = order("S", 0, {line("P1", 1), line("P2", 1), line("P3", 1), line("P1", 1)});
    // 0123, 123.0 and the padded form further down all mean customer 123: the code is compared as
    // a number, and ASCII blanks, tabs and line ends around it are ignored.
    body["customer_code"] = "0123";
    json decimal = order("S2", 0, {line("P1", 1)});
    decimal["customer_code"] = "123.0";
    EXPECT_EQ(c->post("/api/orders", decimal).status, 200);
    json padded = order("S3", 0, {line("P1", 1)});
    padded["customer_code"] = " 123\t\n";
    EXPECT_EQ(c->post("/api/orders", padded).status, 200);
    // Supplier names must match exactly, case included. The four lines cover a match, a wrong
    // case, a name no supplier has, and null.
    body["details"][0]["supplier_name"] = "Other";
    body["details"][1]["supplier_name"] = "other";
    body["details"][2]["supplier_name"] = "未設定";
    body["details"][3]["supplier_name"] = nullptr;
    ASSERT_EQ(c->post("/api/orders", body).status, 200);
    auto rows = server.context().db().fetchall(
        "SELECT supplier_id, supplier_name_snapshot FROM order_details d JOIN orders o ON o.id = d.order_id"
        " WHERE o.order_number = 'S' ORDER BY d.id");
    // A name that matches no supplier does not stop the save. The line gets no supplier id but
    // keeps the text as typed, and null becomes an empty text.
    EXPECT_EQ(json(rows), json({{2, "Other"}, {nullptr, "other"}, {nullptr, "未設定"}, {nullptr, ""}}));
    auto details = c->get("/api/orders/S/details");
    ASSERT_EQ(details.json.size(), 4u);
    EXPECT_EQ(details.json[0]["product_code"], "P1");
    // P3 was saved third but comes last here, so this endpoint does not keep the entry order that
    // the edit view shows.
    EXPECT_EQ(details.json[3]["product_code"], "P3");
}

// Lines that later documents wrote on keep their ids and values; a save that
// would drop a delivered or billed line is refused as a whole.
TEST_F(OrdersApi, SaveKeepsRecordedLinesAndRefusesToDropThem) {
    ASSERT_EQ(c->post("/api/orders", order("K", 0, {line("P1", 1), line("P2", 2), line("P3", 3)})).status, 200);
    // Lists the line ids in ascending order. SQLite returns the array as text, so it is parsed
    // before ids can be counted or picked out.
    auto line_ids = [&] {
        return json::parse(one("SELECT json_group_array(id) FROM (SELECT id FROM order_details ORDER BY id)")[0]
                               .get<std::string>());
    };
    const json ids = line_ids();
    ASSERT_EQ(ids.size(), 3u);
    // Plays the part of a later document that recorded a delivery on the P2 line. Neither column
    // is part of what the order save sends.
    sql("UPDATE order_details SET delivery_date = '2026-03-25', remarks = 'checked' WHERE product_id = 2");

    auto edited = c->post("/api/orders", order("K", 0, {line("P1", 5), line("P2", 6), line("P3", 7)}));
    ASSERT_EQ(edited.status, 200);
    // Only quantities changed, so each line is updated in place. New ids would cut the link from
    // documents that refer to a line by its id.
    EXPECT_EQ(line_ids(), ids);
    EXPECT_EQ(one("SELECT quantity, delivery_date, remarks FROM order_details WHERE product_id = 2"),
              json({6, "2026-03-25", "checked"}));

    auto dropped = c->post("/api/orders", order("K", 0, {line("P1", 5), line("P3", 7)}));
    EXPECT_EQ(dropped.status, 409);
    EXPECT_EQ(dropped.json["detail"], "納品日が記録された明細（商品コード「P2」）は削除できません");
    // The refused request would have dropped P2 and kept the rest. All three lines are still there
    // with the quantities of the save before.
    EXPECT_EQ(lines_of("K", 0), (std::vector<std::string>{"P1x5", "P2x6", "P3x7"}));

    sql("INSERT INTO invoices (invoice_number, customer_id, invoice_date) VALUES ('I1', 1, '2026-03-31')");
    // ids is ascending and the lines were saved as P1, P2, P3, so ids[2] is the P3 line.
    sql("INSERT INTO invoice_details (invoice_id, order_id, order_detail_id, product_name) VALUES (1, 1, ?, 'x')",
        {ids[2]});
    // P2 is sent again this time, so its delivery date cannot be the reason for the refusal and
    // the message has to be about the billed P3.
    auto billed = c->post("/api/orders", order("K", 0, {line("P1", 5), line("P2", 6)}));
    EXPECT_EQ(billed.status, 409);
    EXPECT_EQ(billed.json["detail"], "請求済みの明細（商品コード「P3」）は削除できません");
    // Two saves succeeded and two were refused. The refused ones leave no entry.
    EXPECT_EQ(one("SELECT COUNT(*) FROM operation_logs WHERE target_id = 'K-0'")[0], 2);
}

// ---- delete ----

TEST_F(OrdersApi, DeleteAnswersAndLogs) {
    // A well-formed id that no order has gets a message, while a path that is not a number already
    // fails validation with 422.
    EXPECT_EQ(c->del("/api/orders/77").json["detail"], "受注が見つかりません");
    EXPECT_EQ(c->del("/api/orders/abc").status, 422);
    auto saved = c->post("/api/orders", order("1234", 2, {line("P1", 1)}));
    const auto id = saved.json["order_id"].get<long long>();
    auto kept = c->post("/api/orders", order("1234", 3, {line("P1", 1)}));
    const auto kept_id = kept.json["order_id"].get<long long>();
    sql("INSERT INTO invoices (invoice_number, customer_id, invoice_date) VALUES ('I1', 1, '2026-03-31')");
    // This invoice line names just the order and no order line. That is enough to hold the order.
    sql("INSERT INTO invoice_details (invoice_id, order_id, product_name) VALUES (1, ?, 'x')", {kept_id});

    auto r = c->del("/api/orders/" + std::to_string(id));
    EXPECT_EQ(r.json, json({{"success", true}}));
    // The order was addressed by its row id, but the entry names it by number and branch, which
    // have to be read before the row is gone.
    EXPECT_EQ(one("SELECT target_id, summary FROM operation_logs WHERE action = 'delete'"),
              json({"1234-2", "オーダー1234-2を削除"}));
    EXPECT_EQ(one("SELECT COUNT(*) FROM order_details WHERE order_id = ?", {id})[0], 0);

    // A refusal names what holds the order, so the user knows what to undo.
    auto refused = c->del("/api/orders/" + std::to_string(kept_id));
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.json["detail"], "請求書 I1 で請求済みのため、オーダー1234-3は削除できません。先に請求書を削除してください");
    EXPECT_EQ(one("SELECT COUNT(*) FROM order_details WHERE order_id = ?", {kept_id})[0], 1);

    auto adjusted = c->post("/api/orders", order("1234", 4, {line("P1", 1)}));
    const auto adjusted_id = adjusted.json["order_id"].get<long long>();
    // An expense in the purchase adjustment holds the order too, and its refusal has a message of
    // its own. The status is asserted because the deletion below would succeed without it.
    ASSERT_EQ(c->put("/api/adjustment/1234/4", {{"delivery_fee", 500}}).status, 200);
    auto held = c->del("/api/orders/" + std::to_string(adjusted_id));
    EXPECT_EQ(held.status, 409);
    EXPECT_EQ(held.json["detail"], "仕入調整の経費が登録されているため、オーダー1234-4は削除できません");
    EXPECT_EQ(one("SELECT COUNT(*) FROM orders WHERE id = ?", {adjusted_id})[0], 1);
    // One deletion went through. The unknown id, the bad path and the two refusals wrote nothing.
    EXPECT_EQ(one("SELECT COUNT(*) FROM operation_logs WHERE action = 'delete'")[0], 1);
}

// ---- product candidates ----

TEST_F(OrdersApi, ProductCandidatesAndPrices) {
    // One character is too short for a keyword. Leaving it out or sending a customer id that is
    // not a number is refused as well.
    EXPECT_EQ(c->get("/api/products/search?keyword=P").status, 422);
    EXPECT_EQ(c->get("/api/products/search").status, 422);
    EXPECT_EQ(c->get("/api/products/search?keyword=P1&customer_id=x").status, 422);

    auto plain = c->get("/api/products/search?keyword=P1");
    // P1 has two suppliers and so gives two candidates, the default one first.
    ASSERT_EQ(plain.json.size(), 2u) << plain.body;
    const auto& d = plain.json[0];
    // The default supplier records unit price 0: the product's own price stands.
    EXPECT_EQ(d["standard_unit_price"], 100.0);
    EXPECT_EQ(d["unit_price"], 100.0);
    // The supplier's 55 is used and not the product's 60, and likewise its lead time of 3 and not
    // 9.
    EXPECT_EQ(d["purchase_price"], 55.0);
    EXPECT_EQ(d["is_customer_price"], false);
    EXPECT_EQ(d["is_default"], true);
    EXPECT_EQ(d["supplier_name"], "Supply");
    EXPECT_EQ(d["lead_time"], 3);
    // Null although the product itself has an order lot of 1, since the supplier's row records
    // none. P2, which has no supplier, does show its own lot below.
    EXPECT_TRUE(d["order_lot"].is_null());
    const auto& other = plain.json[1];
    EXPECT_EQ(other["supplier_name"], "Other");
    EXPECT_EQ(other["unit_price"], 90.0);
    EXPECT_EQ(other["purchase_price"], 50.0);
    EXPECT_EQ(other["is_default"], false);

    auto none = c->get("/api/products/search?keyword=P2");
    ASSERT_EQ(none.json.size(), 1u);
    // A product without suppliers still gives one candidate, with a fixed name, a null supplier id
    // and the product's own values.
    EXPECT_EQ(none.json[0]["supplier_name"], "仕入先未設定");
    EXPECT_TRUE(none.json[0]["supplier_id"].is_null());
    EXPECT_EQ(none.json[0]["order_lot"], 12);
    EXPECT_EQ(none.json[0]["purchase_price"], 120.0);

    // Zero is tried as well because it counts as a real price when agreed with a customer, unlike
    // a supplier's 0, which means that the product's price applies. The row of the previous round
    // is deleted first.
    for (double price : {800.0, 0.0}) {
        sql("DELETE FROM customer_prices");
        sql("INSERT INTO customer_prices (customer_id, product_id, unit_price) VALUES (1, 1, ?)", {price});
        auto r = c->get("/api/products/search?keyword=P1&customer_id=1");
        ASSERT_EQ(r.json.size(), 2u);
        for (auto& cand : r.json) {
            EXPECT_EQ(cand["unit_price"], price) << "price " << price;
            EXPECT_EQ(cand["is_customer_price"], true) << "price " << price;
        }
        // The customer's price replaces unit_price for both suppliers, but the standard price next
        // to it stays the supplier's 90.
        EXPECT_EQ(r.json[1]["standard_unit_price"], 90.0);
    }
}

// Several candidates at once: each product excludes its own default supplier
// from its other suppliers, and only the asking customer's prices apply.
TEST_F(OrdersApi, ProductCandidatesOfSeveralProducts) {
    // These get the product ids 4, 5 and 6 after the three of SetUp, which the next two inserts
    // depend on. QX1 and QX2 have opposite default suppliers, so an exclusion shared by all
    // products would lose a row.
    sql("INSERT INTO products (product_code, product_name, unit_price, purchase_price, default_supplier_id)"
        " VALUES ('QX1', 'A', 10, 5, 2), ('QX2', 'B', 20, 8, 1), ('QX3', 'C', 30, 9, NULL)");
    sql("INSERT INTO product_suppliers (product_id, supplier_id, purchase_price, unit_price)"
        " VALUES (4, 1, 4, 11), (4, 2, 3, 0), (5, 1, 7, 0), (5, 2, 6, 25), (6, 2, 2, 0)");
    // The price of 99 is for the asking customer and QX2. The price of 1 for QX1 belongs to
    // customer 2 and must not appear.
    sql("INSERT INTO customer_prices (customer_id, product_id, unit_price) VALUES (1, 5, 99), (2, 4, 1)");
    auto r = c->get("/api/products/search?keyword=QX&customer_id=1");
    std::vector<std::string> rows;
    for (auto& cand : r.json)
        rows.push_back(fmt::format("{} {} {} unit={} standard={} purchase={}{}", cand["product_code"].get<std::string>(),
                                   cand["supplier_name"].get<std::string>(), cand["is_default"] ? "default" : "other",
                                   cand["unit_price"].get<double>(), cand["standard_unit_price"].get<double>(),
                                   cand["purchase_price"].get<double>(), cand["is_customer_price"] ? " customer" : ""));
    // Each product's default comes first and its supplier is not listed again as another one.
    // QX1's default records a price of 0 and shows the product's 10, while Supply shows its own
    // 11. QX3 has no default, so it starts with the placeholder row at its own purchase price of
    // 9, followed by Other at 2.
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "QX1 Other default unit=10 standard=10 purchase=3",
                        "QX1 Supply other unit=11 standard=11 purchase=4",
                        "QX2 Supply default unit=99 standard=20 purchase=7 customer",
                        "QX2 Other other unit=99 standard=25 purchase=6 customer",
                        "QX3 仕入先未設定 default unit=30 standard=30 purchase=9",
                        "QX3 Other other unit=30 standard=30 purchase=2",
                    }))
        << r.body;
}

// ---- next number, branches, statuses, drop-downs ----

TEST_F(OrdersApi, NextNumberTable) {
    struct Case {
        std::vector<std::string> stored;
        std::string next;
    };
    // The trailing digits are counted up as a number: 1000 beats 999, which would win as text, and
    // leading zeros are dropped, so A0100 leads to A101. B10 is continued although A77 has the
    // larger number. The prefix may hold pattern characters such as * and [, and 受注*[1x is passed
    // over since it does not end in digits. Numbers without trailing digits give an empty
    // suggestion. The last case has more digits than a 64-bit integer holds and still carries
    // correctly.
    const std::vector<Case> cases = {
        {{}, ""},
        {{"A0099", "A0100"}, "A101"},
        {{"1234"}, "1235"},
        {{"999", "1000"}, "1001"},
        {{"B9", "B10", "A77"}, "B11"},
        {{"0099", "100", "42"}, "101"},
        {{"受注*[9", "受注*[10", "受注*[1x"}, "受注*[11"},
        {{"12B"}, ""},
        {{"ABC"}, ""},
        {{"X99999999999999999999"}, "X100000000000000000000"},
    };
    for (const auto& k : cases) {
        // Each case needs the table to itself, because the suggestion depends on all stored
        // orders.
        sql("DELETE FROM orders");
        for (const auto& n : k.stored)
            sql("INSERT INTO orders (order_number, order_date) VALUES (?, '2026-01-01')", {n});
        EXPECT_EQ(c->get("/api/orders/next-number").json, json({{"next_number", k.next}}))
            << "case: " << (k.stored.empty() ? "none" : k.stored.back());
    }
}

// The new-order screen saves the suggested number with if_absent: a number
// that is taken must be refused, never turned into an update of that order.
TEST_F(OrdersApi, SaveIfAbsentNeverReplacesAStoredOrder) {
    ASSERT_EQ(c->post("/api/orders", order("999", 0, {line("P1", 1)})).status, 200);
    ASSERT_EQ(c->post("/api/orders", order("1000", 0, {line("P2", 2), line("P3", 3)})).status, 200);
    const json before = one("SELECT json_group_array(json_array(id, product_id, quantity)) FROM order_details");
    // This is what the screen would offer. The test then sends the taken 1000 instead, as if the
    // user had typed over it.
    EXPECT_EQ(c->get("/api/orders/next-number").json["next_number"], "1001");

    json taken = order("1000", 0, {line("P1", 9)});
    taken["if_absent"] = true;
    // A change in the header, so the check below would notice if the refused save touched the
    // order without touching its lines.
    taken["instruction_number"] = "typed over";
    auto refused = c->post("/api/orders", taken);
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.json, json({{"detail", "このオーダーNoは既に登録されています。別の番号にするか、既存の受注を開いてください。"}}));
    EXPECT_EQ(lines_of("1000", 0), (std::vector<std::string>{"P2x2", "P3x3"}));
    EXPECT_EQ(one("SELECT json_group_array(json_array(id, product_id, quantity)) FROM order_details"), before);
    EXPECT_TRUE(one("SELECT instruction_number FROM orders WHERE order_number = '1000'")[0] == "");
    // Just the entry of the first save; the refused one is not logged.
    EXPECT_EQ(one("SELECT COUNT(*) FROM operation_logs WHERE target_id = '1000-0'")[0], 1);

    // A free key is created; another branch of a taken number is a free key.
    for (auto [number, branch] : {std::pair{"1001", 0}, std::pair{"1000", 1}}) {
        json fresh = order(number, branch, {line("P1", 4)});
        fresh["if_absent"] = true;
        auto created = c->post("/api/orders", fresh);
        ASSERT_EQ(created.status, 200) << "case: " << number << "-" << branch << created.body;
        EXPECT_EQ(created.json["mode"], "created") << "case: " << number << "-" << branch;
        EXPECT_EQ(lines_of(number, branch), std::vector<std::string>{"P1x4"}) << "case: " << number;
    }
    // 1001 is now taken, so 1002 follows. The new branch of 1000 does not move the number on.
    EXPECT_EQ(c->get("/api/orders/next-number").json["next_number"], "1002");

    // Without the member, or with it false, a save of a stored key updates it.
    json upsert = order("999", 0, {line("P3", 5)});
    upsert["if_absent"] = false;
    auto updated = c->post("/api/orders", upsert);
    EXPECT_EQ(updated.json["mode"], "updated") << updated.body;
    EXPECT_EQ(lines_of("999", 0), std::vector<std::string>{"P3x5"});
}

TEST_F(OrdersApi, BranchesStatusesAndDropDowns) {
    // Saved out of order on purpose, so the ascending branches below come from the query and not
    // from the sequence of the saves.
    for (int b : {2, 0, 1}) c->post("/api/orders", order("1234", b, {line("P1", 1)}));
    sql("UPDATE orders SET status = '発注済' WHERE branch_number = 1");
    EXPECT_EQ(c->get("/api/orders/1234/branches").json,
              json::parse(R"([{"branch_number":0,"status":"受注"},{"branch_number":1,"status":"発注済"},)"
                          R"({"branch_number":2,"status":"受注"}])"));
    // Three branches share one order number, and the next number goes up by one, not by three.
    EXPECT_EQ(c->get("/api/orders/next-number").json["next_number"], "1235");
    auto statuses = c->get("/api/statuses").json;
    ASSERT_EQ(statuses.size(), 6u);
    EXPECT_EQ(statuses[0], json({{"name", "受注"}, {"color", "#5294E2"}, {"completes", false}}));
    // Of the three statuses checked here, only 完了 completes an order; a cancelled one does not
    // count as completed.
    EXPECT_EQ(statuses[4], json({{"name", "完了"}, {"color", "#95A5A6"}, {"completes", true}}));
    EXPECT_EQ(statuses[5], json({{"name", "キャンセル"}, {"color", "#E74C3C"}, {"completes", false}}));

    // S5 is inserted first and gets id 1, so the answer shows that the list is sorted by code and
    // not by id.
    sql("INSERT INTO sales_destinations (sales_code, sales_name) VALUES (5, 'S5'), (1, 'S1')");
    EXPECT_EQ(c->get("/api/sales-destinations").json,
              json::parse(R"([{"id":2,"code":1,"name":"S1"},{"id":1,"code":5,"name":"S5"}])"));
    EXPECT_EQ(c->get("/api/delivery-destinations").json, json::array());
    auto customers = c->get("/api/customers").json;
    ASSERT_EQ(customers.size(), 2u);
    // Beta, code 2, comes before Alpha, code 123, although Alpha was stored first.
    EXPECT_EQ(customers[0]["customer_code"], 2);
    EXPECT_EQ(c->get("/api/suppliers").json[1]["supplier_name"], "Other");
    EXPECT_EQ(c->get("/api/orders/1234/9/edit").json["detail"], "受注が見つかりません");
    // Order numbers in paths are data, whatever they hold.
    const std::string odd = "注 5%_'; --";
    ASSERT_EQ(c->post("/api/orders", order(odd, 4, {line("P2", 3)})).status, 200);
    EXPECT_EQ(lines_of(odd, 4), std::vector<std::string>{"P2x3"});
    EXPECT_EQ(c->get("/api/orders/" + enc(odd) + "/branches").json.size(), 1u);
    EXPECT_EQ(c->get("/api/orders/" + enc(odd) + "/details").json.size(), 1u);
    // A leading part of a stored number finds nothing: the lookup wants the whole number, unlike a
    // search.
    EXPECT_EQ(c->get("/api/orders/" + enc("注 5") + "/details").json, json::array());
    // The same list asked for without a token is refused.
    EXPECT_EQ(server.client().get("/api/orders").status, 401);
    EXPECT_EQ(c->get("/api/orders/1234/x/edit").status, 422);
}

// The entry screen's reads answer empty results when the store fails; the
// edit view and the save answer their fixed 500 messages.
TEST_F(OrdersApi, FailingStoreAnswers) {
    // Saved while the tables still have their names, so an order F really exists and the empty
    // answers below come from the failure and not from a lack of data.
    c->post("/api/orders", order("F", 0, {line("P1", 1)}));
    // Renaming the tables makes the queries on them fail while the database itself keeps working.
    sql("ALTER TABLE orders RENAME TO orders_away");
    sql("ALTER TABLE products RENAME TO products_away");
    log::begin_capture();
    // The fallback answer keeps the requested per_page of 7 but goes back to page 1, as there is
    // just one empty page.
    EXPECT_EQ(c->get("/api/orders?per_page=7&page=2").json,
              json({{"items", json::array()}, {"total", 0}, {"page", 1}, {"per_page", 7}, {"total_pages", 1}}));
    EXPECT_EQ(c->get("/api/orders/F/details").json, json::array());
    EXPECT_EQ(c->get("/api/orders/F/branches").json, json::array());
    EXPECT_EQ(c->get("/api/orders/next-number").json, json({{"next_number", ""}}));
    EXPECT_EQ(c->get("/api/products/search?keyword=P1").json, json::array());
    auto edit = c->get("/api/orders/F/0/edit");
    EXPECT_EQ(edit.status, 500);
    EXPECT_EQ(edit.json["detail"], "受注データの取得に失敗しました");
    auto save = c->post("/api/orders", order("F", 0, {line("P1", 1)}));
    EXPECT_EQ(save.status, 500);
    EXPECT_EQ(save.json["detail"], "受注の保存に失敗しました");
    // The masters too: the drop-downs answer empty lists, and a save whose
    // customer cannot even be looked up answers the save's own message.
    for (const char* table : {"customers", "suppliers", "sales_destinations", "delivery_destinations"})
        sql(fmt::format("ALTER TABLE {0} RENAME TO {0}_away", table));
    for (const char* path : {"/api/customers", "/api/suppliers", "/api/sales-destinations", "/api/delivery-destinations"})
        EXPECT_EQ(c->get(path).json, json::array()) << path;
    // The second failing save, this time stopped at the customer lookup. Its message must be the
    // save's own again and not one about a missing customer.
    auto no_customers = c->post("/api/orders", order("F", 0, {line("P1", 1)}));
    EXPECT_EQ(no_customers.status, 500);
    EXPECT_EQ(no_customers.json["detail"], "受注の保存に失敗しました");
    const std::string logged = log::end_capture();
    // The empty answers hide the failure from the user, so each read must at least leave its own
    // line in the log. The text after the prefix is the cause and is not compared.
    for (const char* context : {"受注一覧取得エラー: ", "受注明細取得エラー: ", "枝番取得エラー: ", "次番取得エラー: ",
                                "商品検索エラー: ", "受注編集データ取得エラー: ", "受注保存エラー: ",
                                "得意先一覧取得エラー: ", "仕入先一覧取得エラー: ", "売上先一覧取得エラー: ",
                                "納品先一覧取得エラー: "})
        EXPECT_NE(logged.find(std::string("[ERROR] ") + context), std::string::npos) << context;
    std::size_t save_errors = 0;
    for (auto at = logged.find("受注保存エラー: "); at != std::string::npos; at = logged.find("受注保存エラー: ", at + 1))
        ++save_errors;
    // One line for each of the two failing saves, so a failure is neither logged twice nor lost.
    EXPECT_EQ(save_errors, 2u);
    EXPECT_FALSE(server.context().db().in_transaction());
}

// ---- concurrency ----

TEST_F(OrdersApi, ParallelSavesOfOneNewKeyMakeOneOrder) {
    constexpr int THREADS = 8;
    // Atomic because all threads count in them. The threads only count, and the expectations are
    // checked after the joins.
    std::atomic<int> created{0}, updated{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // t is captured by value, as the loop changes it while the threads are already running.
        threads.emplace_back([&, t] {
            ApiClient mine = server.client();
            // Each thread has its own client but uses the token from SetUp, so no further logins
            // take part in the race.
            mine.set_token(c->token());
            // Both lines carry the thread's own quantity, t + 1, which later shows whose save a
            // stored line came from.
            auto r = mine.post("/api/orders", order("RACE", 0, {line("P1", t + 1), line("P2", t + 1)}));
            if (r.status != 200) ++failed;
            else if (r.json["mode"] == "created") ++created;
            else ++updated;
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failed, 0);
    // Whoever comes first creates the order and the other seven update it. A check for the key
    // made apart from the insert would let several create it, or make some of them fail.
    EXPECT_EQ(created, 1);
    EXPECT_EQ(updated, THREADS - 1);
    EXPECT_EQ(one("SELECT COUNT(*) FROM orders")[0], 1);
    // The lines are those of exactly one of the saves.
    auto lines = lines_of("RACE", 0);
    ASSERT_EQ(lines.size(), 2u);
    // Cutting off the first three characters, such as P1x, leaves the quantity. Both must be the
    // same; 5 and 7, for example, would mean that the lines of two saves were mixed.
    EXPECT_EQ(lines[0].substr(3), lines[1].substr(3));
}

TEST_F(OrdersApi, ParallelSavesOfDifferentKeysNeverMixLines) {
    constexpr int THREADS = 6, ROUNDS = 5;
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            ApiClient mine = server.client();
            mine.set_token(c->token());
            for (int round = 0; round < ROUNDS; ++round) {
                // Each key carries its own quantity on every line, and a line count that changes per round.
                json lines = json::array();
                // Between one and three lines, with P1 and P2 in turn. As the count changes from
                // round to round, an update has to add lines at one time and remove them at
                // another.
                for (int i = 0; i <= (round + t) % 3; ++i) lines.push_back(line(i % 2 ? "P2" : "P1", 100 + t));
                if (mine.post("/api/orders", order("K" + std::to_string(t), 0, lines)).status != 200) ++failed;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failed, 0);
    for (int t = 0; t < THREADS; ++t) {
        auto lines = lines_of("K" + std::to_string(t), 0);
        // What remains is the last round, number 4: key K0 ends with (4 + 0) % 3 + 1 = 2 lines and
        // K2 with one. More would mean that lines of an earlier round were left behind.
        EXPECT_EQ(lines.size(), static_cast<std::size_t>((ROUNDS - 1 + t) % 3 + 1)) << "key " << t;
        // Quantities are 100 + t, so a line that ended up on another thread's order shows at once.
        for (auto& l : lines) EXPECT_EQ(l.substr(3), std::to_string(100 + t)) << "key " << t;
    }
    // The join drops lines whose order does not exist, so equal counts mean that no save left a
    // line without an order.
    EXPECT_EQ(one("SELECT COUNT(*) FROM order_details")[0],
              one("SELECT COUNT(*) FROM order_details d JOIN orders o ON o.id = d.order_id")[0]);
}

}  // namespace
}  // namespace quorvel::testing
