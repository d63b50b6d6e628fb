// The quotation endpoints through real HTTP against a real server and a
// fresh database file: the store's round trip, numbering past 999, the list,
// the transfer view, bad input, and parallel creates.
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// Drives the quotation endpoints over HTTP and compares the answers with the rows left in the
// database. The framework builds a new fixture for each test, so a test starts on its own server,
// which SetUp fills with customers, makers, suppliers and products. Tests build request bodies
// with quotation() and line() and send them through the client c. They use sql() and count() to
// prepare or check stored rows past the endpoints. Numbers are counted per date, so the expected
// ones depend on the order of creates within a test.
class QuotationsApi : public ::testing::Test {
protected:
    // Rows go in by order of reference: makers and suppliers before the products that name them,
    // products before their supplier rows. The ids are fixed because later bodies and SQL name
    // them directly.
    void SetUp() override {
        c = std::make_unique<ApiClient>(server.admin_client());
        sql("INSERT INTO customers (id, customer_code, customer_name) VALUES (1, 123, 'Alpha'), (2, 7, 'Beta')");
        sql("INSERT INTO manufacturers (id, manufacturer_code, manufacturer_name) VALUES (1, 1, 'Maker'), (2, 2, 'Own')");
        sql("INSERT INTO suppliers (id, supplier_code, supplier_name) VALUES (1, 1, 'Supply'), (2, 2, 'Other')");
        // P1 names maker 2 and supplier 2, P2 names neither. Both have a purchase price of 0, so
        // any other purchase price in a transfer of P1 must come from product_suppliers.
        sql("INSERT INTO products (id, product_code, product_name, unit_price, purchase_price, manufacturer_id, default_supplier_id)"
            " VALUES (1, 'P1', 'One', 0, 0, 2, 2), (2, 'P2', 'Two', 0, 0, NULL, NULL)");
        // The default row names supplier 1 while the product's own reference names 2: the row wins.
        sql("INSERT INTO product_suppliers (product_id, supplier_id, purchase_price, is_default)"
            " VALUES (1, 2, 70, 0), (1, 1, 55.5, 1)");
    }
    // Writes through the server's own database object in one unit of work. This skips the HTTP
    // validation, so a test can store rows the endpoints might number or refuse differently.
    void sql(const std::string& q) {
        server.context().db().unit_of_work([&](Tx& tx) { tx.execute(q); });
    }
    // The table name is pasted into the SQL, so pass a literal. Dereferencing the row without a
    // check works because COUNT(*) returns one row even for an empty table.
    long long count(const std::string& table) {
        return (*server.context().db().fetchone("SELECT COUNT(*) FROM " + table))[0].get<long long>();
    }
    // Leaves out the number and the tax rate, so the server picks both unless a test adds them.
    // The default for details is an empty array, which is accepted; a body without the key at all
    // is refused, as the bad input cases show.
    static json quotation(json details = json::array(), const std::string& date = "2026-06-04") {
        return {{"customer_id", 1}, {"quotation_date", date}, {"subject", "件名"}, {"details", std::move(details)}};
    }
    // The amount is sent as given and not worked out from quantity and price: line(500) has a unit
    // price of 0 and still adds 500 to the subtotal.
    static json line(double amount, double quantity = 1, double unit_price = 0) {
        return {{"product_name", "品"}, {"amount", amount}, {"quantity", quantity}, {"unit_price", unit_price}};
    }

    // Declared before the client, so it is destroyed after it: members go in reverse order, and
    // the client never outlives the server it talks to.
    TestServer server;
    std::unique_ptr<ApiClient> c;
};

TEST_F(QuotationsApi, CreateReadUpdateDeleteRoundTrip) {
    // The subtotal is the sum of the amounts, 500 + 499 = 999. With no rate in the body the tax
    // comes out at 10 %, 99.9, rounded to 100.
    auto created = c->post("/api/quotations", quotation({line(500), line(499, 2.5, 199.6)}));
    ASSERT_EQ(created.status, 200) << created.body;
    EXPECT_EQ(created.json["quotation_number"], "20260604-001");
    const auto id = created.json["id"].get<long long>();

    auto got = c->get("/api/quotations/" + std::to_string(id));
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.json["header"]["customer_name"], "Alpha");
    EXPECT_EQ(got.json["header"]["subtotal"], 999.0);
    EXPECT_EQ(got.json["header"]["tax_amount"], 100.0);
    EXPECT_EQ(got.json["header"]["status"], "作成済み");
    EXPECT_TRUE(got.json["header"]["valid_until"].is_null());
    ASSERT_EQ(got.json["details"].size(), 2u);
    EXPECT_EQ(got.json["details"][1]["quantity"], 2.5);
    // display_order counts from 0 in the order sent, so the second line has 1.
    EXPECT_EQ(got.json["details"][1]["display_order"], 1);
    // The line was sent without a unit and gets this default. The update below sends an explicit
    // null instead, and that is stored as null: a missing key and a null are different input.
    EXPECT_EQ(got.json["details"][1]["unit"], "個");

    // The number of the body is ignored; the lines are replaced; tax at 8 %.
    auto body = quotation({line(500), line(499)});
    body["quotation_number"] = "OTHER";
    body["tax_rate"] = 8;
    body["details"][0]["unit"] = nullptr;
    ASSERT_EQ(c->put("/api/quotations/" + std::to_string(id), body).status, 200);
    got = c->get("/api/quotations/" + std::to_string(id));
    EXPECT_EQ(got.json["header"]["quotation_number"], "20260604-001");
    // 8 % of 999 is 79.92, rounded to 80, which makes the total 1079.
    EXPECT_EQ(got.json["header"]["tax_amount"], 80.0);
    EXPECT_EQ(got.json["header"]["total_amount"], 1079.0);
    EXPECT_TRUE(got.json["details"][0]["unit"].is_null());

    // Read before the delete, so just the create and the update are expected.
    auto logs = server.context().db().fetchall("SELECT action, summary FROM operation_logs WHERE target_type = 'quotation' ORDER BY id");
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[1][1], "見積書を更新: 20260604-001");

    EXPECT_EQ(c->del("/api/quotations/" + std::to_string(id)).json, json({{"status", "deleted"}}));
    // Deleting the header must take its lines along; no request deletes them separately.
    EXPECT_EQ(count("quotation_details"), 0);
    // The braced list runs its requests from left to right before the loop body starts. The body
    // sent to PUT was accepted earlier, so the 404 can come only from the missing quotation and
    // not from validation.
    for (auto r : {c->get("/api/quotations/" + std::to_string(id)), c->del("/api/quotations/" + std::to_string(id)),
                   c->put("/api/quotations/" + std::to_string(id), body),
                   c->get("/api/quotations/" + std::to_string(id) + "/transfer")}) {
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.json["detail"], "見積書が見つかりません");
    }
}

// The greatest number by text stops at 999 of a day; the numeric suffix does not.
TEST_F(QuotationsApi, NumberingGoesOnPastTheNineHundredNinetyNinth) {
    // Month and day without leading zeros are read as the same date, and the number is written
    // with the padded form.
    EXPECT_EQ(c->get("/api/quotations/number/next?date=2026-6-4").json["quotation_number"], "20260604-001");
    // Two of these rows must not decide the next number of 4 June: 12x has a suffix that is not a
    // number, and 5000 belongs to the next day. That leaves 999, so 1000 follows.
    sql("INSERT INTO quotations (quotation_number, customer_id, quotation_date) VALUES"
        " ('20260604-999', 1, '2026-06-04'), ('20260604-12x', 1, '2026-06-04'), ('20260605-5000', 1, '2026-06-05')");
    EXPECT_EQ(c->get("/api/quotations/number/next?date=2026-06-04").json["quotation_number"], "20260604-1000");
    // Asking for the next number reserves nothing: the create after it still receives the 1000
    // that was just announced, and the second create moves on to 1001.
    auto first = c->post("/api/quotations", quotation());
    auto second = c->post("/api/quotations", quotation());
    EXPECT_EQ(first.json["quotation_number"], "20260604-1000") << first.body;
    EXPECT_EQ(second.json["quotation_number"], "20260604-1001") << second.body;
    EXPECT_EQ(second.json["quotation_number"].get<std::string>() > "20260604-1000", true);

    // A date with slashes is not taken as 4 June: the answer is the first number of a different
    // day.
    const auto today = c->get("/api/quotations/number/next?date=2026/06/04").json["quotation_number"].get<std::string>();
    EXPECT_TRUE(today.ends_with("-001")) << today;
    EXPECT_NE(today, "20260604-001");

    // A create does honour a number in the body, unlike the update in the round trip test, so a
    // number already in use has to be refused.
    auto taken = quotation();
    taken["quotation_number"] = "20260604-999";
    auto dup = c->post("/api/quotations", taken);
    EXPECT_EQ(dup.status, 400);
    EXPECT_EQ(dup.json["detail"], "見積番号が重複しています: 20260604-999");
}

TEST_F(QuotationsApi, ListFiltersAndPages) {
    // One quotation on each of three days for customer 1, then a second one on 2 June for customer
    // 2, which therefore becomes 20260602-002. The list runs from the newest date down, with the
    // greater number first within a day: 0603-001, 0602-002, 0602-001, 0601-001.
    for (const char* date : {"2026-06-01", "2026-06-02", "2026-06-03"}) ASSERT_EQ(c->post("/api/quotations", quotation(json::array(), date)).status, 200);
    auto other = quotation(json::array(), "2026-06-02");
    other["customer_id"] = 2;
    other["subject"] = "100%_off";
    other["status"] = "提出済み";
    ASSERT_EQ(c->post("/api/quotations", other).status, 200);

    // total counts the matches before paging, and first is the number heading the returned page,
    // empty when the page has no items. A customer_id of 0 filters nothing. Page 2 of size 2
    // starts at the third row, 20260602-001, and page 9 is empty but still reports 4.
    struct Case {
        std::string query;
        long long total;
        std::string first;
    } cases[] = {
        {"", 4, "20260603-001"},
        {"?customer_id=0", 4, "20260603-001"},
        {"?customer_id=2", 1, "20260602-002"},
        {"?status=%E6%8F%90%E5%87%BA%E6%B8%88%E3%81%BF", 1, "20260602-002"},
        {"?date_from=2026-06-02&date_to=2026-06-02", 2, "20260602-002"},
        {"?quotation_number=0601", 1, "20260601-001"},
        {"?subject=_off", 1, "20260602-002"},
        {"?per_page=2&page=2", 4, "20260602-001"},
        {"?per_page=2&page=9", 4, ""},
    };
    for (const auto& k : cases) {
        auto r = c->get("/api/quotations" + k.query);
        ASSERT_EQ(r.status, 200) << "case: " << k.query;
        EXPECT_EQ(r.json["total"], k.total) << "case: " << k.query;
        EXPECT_EQ(r.json["items"].empty() ? "" : r.json["items"][0]["quotation_number"].get<std::string>(), k.first)
            << "case: " << k.query;
    }
    auto paged = c->get("/api/quotations?per_page=3");
    // Four rows at three a page round up to two pages. With no match at all the count of pages is
    // 1, not 0, as the last check of this test shows.
    EXPECT_EQ(paged.json["total_pages"], 2);
    EXPECT_EQ(paged.json["items"][0]["customer_name"], "Alpha");
    EXPECT_EQ(c->get("/api/quotations?customer_id=99").json["total_pages"], 1);
}

TEST_F(QuotationsApi, TransferPricesFromTheDefaultSupplierRow) {
    // In these nested braces a list of pairs that each start with a string becomes a JSON object,
    // and the list around them becomes the array of lines. The third line has no product code,
    // quantity or price, and only its name is given.
    auto body = quotation({{{"product_code", "P1"}, {"product_name", "One"}, {"quantity", 3}, {"unit_price", 333.5}},
                           {{"product_code", "P2"}, {"product_name", "Two"}, {"quantity", 2.5}, {"unit_price", 10},
                            {"manufacturer_id", 1}},
                           {{"product_code", nullptr}, {"product_name", "手入力"}}});
    const auto id = c->post("/api/quotations", body).json["id"].get<long long>();
    auto t = c->get("/api/quotations/" + std::to_string(id) + "/transfer");
    ASSERT_EQ(t.status, 200) << t.body;
    EXPECT_EQ(t.json["customer_code"], 123);
    EXPECT_EQ(t.json["quotation_number"], "20260604-001");
    const auto& d = t.json["details"];
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0]["supplier_name"], "Supply");
    EXPECT_EQ(d[0]["manufacturer_name"], "Own");  // the product's maker, as the line names none
    EXPECT_EQ(d[0]["purchase_price"], 55.5);
    // 3 × 333.5 = 1000.5 and 3 × 55.5 = 166.5 both lie exactly halfway, so they tell rounding to
    // even from rounding up, which would give 1001 and 167.
    EXPECT_EQ(d[0]["sales_amount"], 1000);  // 1000.5 to even
    EXPECT_EQ(d[0]["purchase_amount"], 166);  // 166.5 to even
    EXPECT_EQ(d[1]["order_quantity"], 2.5);
    // The maker named on the line is used; the product P2 has none of its own.
    EXPECT_EQ(d[1]["manufacturer_name"], "Maker");
    EXPECT_EQ(d[1]["supplier_name"], "");
    EXPECT_EQ(d[1]["purchase_amount"], 0);
    // A null product code comes back as empty text, and the quantity left out of the request as 1.
    EXPECT_EQ(d[2]["product_code"], "");
    EXPECT_EQ(d[2]["quantity"], 1.0);
}

// Without a flagged supplier row the product's standard supplier and its own
// purchase price fill the line; a product naming no supplier at all still
// brings its price and maker, and leaves the supplier for the user to choose.
TEST_F(QuotationsApi, TransferFallsBackToTheProductsStandardSupplier) {
    sql("INSERT INTO products (id, product_code, product_name, unit_price, purchase_price, manufacturer_id, default_supplier_id)"
        " VALUES (3, 'P3', 'Three', 0, 40, 1, 2), (4, 'P4', 'Four', 0, 12.5, 2, NULL)");
    // An unflagged row of another supplier is not the standard supplier.
    sql("INSERT INTO product_suppliers (product_id, supplier_id, purchase_price, is_default) VALUES (3, 1, 70, 0)");
    auto body = quotation({{{"product_code", "P3"}, {"product_name", "Three"}, {"quantity", 2}, {"unit_price", 100}},
                           {{"product_code", "P4"}, {"product_name", "Four"}, {"quantity", 2}, {"unit_price", 100}}});
    const auto id = c->post("/api/quotations", body).json["id"].get<long long>();
    auto t = c->get("/api/quotations/" + std::to_string(id) + "/transfer");
    ASSERT_EQ(t.status, 200) << t.body;
    // Amounts are quantity times the product's own price: 2 × 40 = 80 and 2 × 12.5 = 25. Taking
    // the unflagged row for P3 would give Supply and 140 instead.
    struct Want {
        std::string supplier, maker;
        double purchase_price;
        long long purchase_amount;
    } want[] = {{"Other", "Maker", 40, 80}, {"", "Own", 12.5, 25}};
    const auto& d = t.json["details"];
    ASSERT_EQ(d.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(d[i]["supplier_name"], want[i].supplier) << i;
        EXPECT_EQ(d[i]["manufacturer_name"], want[i].maker) << i;
        EXPECT_EQ(d[i]["purchase_price"], want[i].purchase_price) << i;
        EXPECT_EQ(d[i]["purchase_amount"], want[i].purchase_amount) << i;
    }
}

// An order saved from a quotation marks the quotation ordered in the same
// save, and each names the other; a later save without the link keeps it, and
// a quotation that does not exist refuses the save with nothing written.
TEST_F(QuotationsApi, AnOrderTakenFromAQuotationMarksAndLinksIt) {
    const auto id = c->post("/api/quotations", quotation({line(100)})).json["id"].get<long long>();
    const auto path = "/api/quotations/" + std::to_string(id);
    // Posts the same order number and branch on every call, so a second successful call saves over
    // the first order. With a null argument the quotation_id key is left out of the body
    // altogether, rather than sent as null.
    auto order = [&](const json& quotation_id, const std::string& remarks) {
        json body = {{"order_number", "Q-1"}, {"branch_number", 0}, {"customer_code", "123"},
                     {"order_date", "2026-06-05"}, {"remarks", remarks},
                     {"details", {{{"product_code", "P1"}, {"product_name", "One"}, {"supplier_name", "Supply"},
                                   {"quantity", 1}, {"order_quantity", 1}, {"unit_price", 100},
                                   {"purchase_price", 55}, {"sales_amount", 100}, {"purchase_amount", 55}}}}};
        if (!quotation_id.is_null()) body["quotation_id"] = quotation_id;
        return c->post("/api/orders", body);
    };

    // No quotation has the id after the one just created. A bad reference inside an order is a 400
    // here, while asking for a missing quotation by its path is a 404.
    auto unknown = order(id + 1, "件名");
    EXPECT_EQ(unknown.status, 400) << unknown.body;
    EXPECT_EQ(unknown.json["detail"], "見積書が見つかりません");
    EXPECT_EQ(count("orders"), 0);

    ASSERT_EQ(order(id, "件名").status, 200);
    auto q = c->get(path).json;
    EXPECT_EQ(q["header"]["status"], "受注済み");
    EXPECT_EQ(q["orders"], json::parse(R"([{"order_number":"Q-1","branch_number":0}])"));
    auto edit = c->get("/api/orders/Q-1/0/edit").json["header"];
    EXPECT_EQ(edit["quotation_id"], id);
    EXPECT_EQ(edit["quotation_number"], "20260604-001");
    EXPECT_EQ(edit["remarks"], "件名");
    EXPECT_EQ(edit["instruction_number"], "");

    ASSERT_EQ(order(nullptr, "").status, 200);
    edit = c->get("/api/orders/Q-1/0/edit").json["header"];
    EXPECT_EQ(edit["quotation_id"], id);
    // The remarks were sent as empty text and are overwritten, while the link, which was not sent,
    // stays.
    EXPECT_EQ(edit["remarks"], "");

    // Deleting the quotation leaves the order in place and clears its link.
    ASSERT_EQ(c->del(path).status, 200);
    EXPECT_EQ(c->get("/api/orders/Q-1/0/edit").json["header"]["quotation_id"], nullptr);
}

TEST_F(QuotationsApi, BadInputIsRefusedWithNothingWritten) {
    // The 422 cases fail validation and name the field by its path, with the line's index from 0.
    // The two 500 cases are well formed but name a customer or product that does not exist, so
    // they fail later, with a general message. The small lambdas change one field of an otherwise
    // good body.
    struct Case {
        std::string name;
        json body;
        int status;
        std::string field;  // the failing field of a 422, or the detail
    } cases[] = {
        {"text quantity", quotation({{{"product_name", "x"}, {"quantity", "3"}}}), 422, "body.details.0.quantity"},
        {"text price", quotation({{{"product_name", "x"}, {"unit_price", "abc"}}}), 422, "body.details.0.unit_price"},
        {"no product name", quotation({{{"amount", 1}}}), 422, "body.details.0.product_name"},
        {"negative rate", [] { auto b = quotation(); b["tax_rate"] = -1; return b; }(), 422, "body.tax_rate"},
        {"rate above 100", [] { auto b = quotation(); b["tax_rate"] = 100.5; return b; }(), 422, "body.tax_rate"},
        {"no customer", json{{"quotation_date", "2026-06-04"}, {"details", json::array()}}, 422, "body.customer_id"},
        {"no lines", json{{"customer_id", 1}, {"quotation_date", "2026-06-04"}}, 422, "body.details"},
        {"amount beyond the bound", quotation({line(1), line(1.7e308)}), 422, "body.details.1.amount"},
        {"unknown customer", [] { auto b = quotation({line(1)}); b["customer_id"] = 99; return b; }(), 500,
         "見積書の登録に失敗しました"},
        {"unknown product", quotation({{{"product_name", "x"}, {"product_id", 99}}}), 500, "見積書の登録に失敗しました"},
    };
    for (const auto& k : cases) {
        auto r = c->post("/api/quotations", k.body);
        EXPECT_EQ(r.status, k.status) << "case: " << k.name << " " << r.body;
        if (k.status == 422) {
            const auto fields = r.failing_fields();
            EXPECT_NE(std::find(fields.begin(), fields.end(), k.field), fields.end()) << "case: " << k.name << " " << r.body;
        } else {
            EXPECT_EQ(r.json["detail"], k.field) << "case: " << k.name;
        }
    }
    // Several refused bodies also held a good line, so these zeros show that no part of a failed
    // create stays behind.
    EXPECT_EQ(count("quotations"), 0);
    EXPECT_EQ(count("quotation_details"), 0);

    // Negative, fractional and the largest numbers within the bounds are stored as sent.
    auto ok = c->post("/api/quotations",
                      quotation({line(-100, -1.5, 99'999'999'999), line(99'999'999'999, 999'999'999, 0.001)}));
    EXPECT_EQ(ok.status, 200) << ok.body;
    // A failing update changes nothing either.
    const auto id = std::to_string(ok.json["id"].get<long long>());
    // An update replaces the lines, so a failure on the unknown maker must also bring back the two
    // old ones.
    EXPECT_EQ(c->put("/api/quotations/" + id, quotation({{{"product_name", "x"}, {"manufacturer_id", 99}}})).status, 500);
    EXPECT_EQ(c->get("/api/quotations/" + id).json["details"].size(), 2u);
    EXPECT_EQ(c->get("/api/quotations/abc").status, 422);
    EXPECT_EQ(c->get("/api/quotations?per_page=201").status, 422);
}

// Forty creates for one date compete for the same sequence; reading the greatest number and
// inserting the next must not interleave between requests.
TEST_F(QuotationsApi, ParallelCreatesGetDistinctNumbers) {
    constexpr int CLIENTS = 8, EACH = 5;
    // Sized before the threads start, so the outer vector never moves. Each thread appends to its
    // own inner vector, and no lock is needed.
    std::vector<std::vector<Reply>> replies(CLIENTS);
    std::vector<std::thread> threads;
    for (int t = 0; t < CLIENTS; ++t)
        threads.emplace_back([&, t] {
            // One client per thread, sharing just the login token of c.
            ApiClient client(server.port());
            client.set_token(c->token());
            for (int k = 0; k < EACH; ++k) replies[t].push_back(client.post("/api/quotations", quotation({line(1)})));
        });
    for (auto& t : threads) t.join();
    std::set<std::string> numbers;
    for (auto& rs : replies)
        for (auto& r : rs) {
            ASSERT_EQ(r.status, 200) << r.body;
            numbers.insert(r.json["quotation_number"].get<std::string>());
        }
    // Forty distinct numbers whose greatest is 040 leave no gap from 001 on. The set sorts as
    // text, which agrees with numeric order while the suffixes have three digits.
    EXPECT_EQ(numbers.size(), static_cast<std::size_t>(CLIENTS * EACH));
    EXPECT_EQ(*numbers.rbegin(), "20260604-040");
    EXPECT_EQ(count("quotation_details"), CLIENTS * EACH);
}

}  // namespace
}  // namespace quorvel::testing
