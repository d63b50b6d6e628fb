// The monthly billing endpoints through real HTTP against a real server and
// a fresh database file: the draft with its coverage marks, the unbilled
// list, the store's round trip and status moves, numbering, bad input and
// parallel creates.
#include "support/test_server.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <thread>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// Customers, orders and lines have fixed ids, and a line's id begins with that of its order: 101
// to 103 belong to order 10. The helpers `draft`, `save` and `unbilled_orders` go through HTTP;
// `sql` and `count` work on the server's database directly.
class InvoicesApi : public ::testing::Test {
protected:
    // Customer 1 has order 10 (three lines delivered 06-10, 06-25, 07-03),
    // order 11 (one of two lines delivered, shipped in June), a cancelled
    // order 12 and order 13 (two June lines); customer 2 has order 20.
    void SetUp() override {
        c = std::make_unique<ApiClient>(server.admin_client());
        sql("INSERT INTO customers (id, customer_code, customer_name) VALUES (1, 1, 'Alpha'), (2, 2, 'Beta')");
        // The product's own prices are 0, so an amount that turns up in a draft can only come from
        // the order line.
        sql("INSERT INTO products (id, product_code, product_name, unit_price, purchase_price) VALUES (1, 'P1', 'One', 0, 0)");
        // Order 11 alone carries a name of its own for the customer; the empty ones fall back to
        // the customer's present name. Order 12 is delivered in June as well, so only its status
        // can keep it out of a draft.
        sql("INSERT INTO orders (id, order_number, branch_number, customer_id, order_date, status, shipping_date,"
            " delivery_date, instruction_number, customer_name_snapshot) VALUES"
            " (10, 'A10', 0, 1, '2026-05-30', '完了', '2026-06-09', '2026-07-03', 'S1', ''),"
            " (11, 'A11', 1, 1, '2026-06-01', '出荷済', '2026-06-20', NULL, NULL, 'Alpha old'),"
            " (12, 'A12', 0, 1, '2026-06-01', 'キャンセル', '2026-06-05', '2026-06-06', NULL, ''),"
            " (13, 'A13', 0, 1, '2026-06-01', '完了', '2026-06-01', '2026-06-02', NULL, ''),"
            " (20, 'B20', 0, 2, '2026-06-01', '完了', '2026-06-01', '2026-06-01', NULL, '')");
        sql("INSERT INTO order_details (id, order_id, product_id, quantity, order_quantity, unit_price, purchase_price,"
            " amount, purchase_amount, delivery_date) VALUES"
            " (101, 10, 1, 1, 1, 100, 0, 100, 0, '2026-06-10'), (102, 10, 1, 2, 2, 100, 0, 200, 0, '2026-06-25'),"
            " (103, 10, 1, 3, 3, 100, 0, 300, 0, '2026-07-03'), (111, 11, 1, 1, 1, 50, 0, 50, 0, '2026-06-30'),"
            " (112, 11, 1, 1, 1, 50, 0, 50, 0, NULL), (121, 12, 1, 1, 1, 9, 0, 9, 0, '2026-06-06'),"
            " (131, 13, 1, 1, 1, 7, 0, 7, 0, '2026-06-02'), (132, 13, 1, 1, 1, 8, 0, 8, 0, '2026-06-03'),"
            " (201, 20, 1, 1, 1, 5, 0, 5, 0, '2026-06-01')");
    }
    void sql(const std::string& q) {
        server.context().db().unit_of_work([&](Tx& tx) { tx.execute(q); });
    }
    // The table name is pasted into the statement, so it must be a fixed name from the test
    // itself.
    long long count(const std::string& table) {
        return (*server.context().db().fetchone("SELECT COUNT(*) FROM " + table))[0].get<long long>();
    }
    // Asks for customer 1. A null closing day bills the calendar month, a number ends the period
    // on that day; an invoice id in `editing` keeps that invoice's own lines available. The status
    // is checked with EXPECT because ASSERT cannot be used in a function that returns a value.
    json draft(const std::string& month, json closing_day = nullptr, json editing = nullptr) {
        auto r = c->post("/api/invoices/draft", {{"customer_id", 1}, {"period_month", month},
                                                 {"closing_day", closing_day}, {"editing_invoice_id", editing}});
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json;
    }
    // Keeps the order of the draft, so the tests check the sorting together with the selection.
    static std::vector<long long> detail_ids(const json& d) {
        std::vector<long long> out;
        for (auto& l : d["details"]) out.push_back(l["order_detail_id"].get<long long>());
        return out;
    }
    // Saves the draft's lines (or `lines`) as an invoice; returns its id.
    long long save(const json& d, const std::string& number = "", json lines = nullptr) {
        // The draft's period, dates and lines are sent back as they came, which checks that a
        // draft can be stored unchanged. An empty number leaves the numbering to the server, and
        // neither status nor tax rate is sent, so the defaults apply.
        json body = {{"customer_id", 1}, {"invoice_date", d["invoice_date"]}, {"invoice_number", number},
                     {"billing_period_start", d["billing_period_start"]},
                     {"billing_period_end", d["billing_period_end"]}, {"payment_due_date", d["payment_due_date"]},
                     {"details", lines.is_null() ? d["details"] : lines}};
        auto r = c->post("/api/invoices", body);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json["id"].get<long long>();
    }
    // The ids in the order of the list, over all customers and without any limit to a month.
    std::vector<long long> unbilled_orders() {
        std::vector<long long> out;
        auto r = c->get("/api/invoices/unbilled");
        EXPECT_EQ(r.status, 200) << r.body;
        for (auto& i : r.json["items"]) out.push_back(i["order_id"].get<long long>());
        return out;
    }

    TestServer server;
    std::unique_ptr<ApiClient> c;
};

// A line belongs to the month of its own delivery date, not to that of its order, so order 10 is
// split between June and July.
TEST_F(InvoicesApi, DraftHoldsTheDeliveredUnbilledLinesOfThePeriod) {
    auto june = draft("2026-06");
    EXPECT_EQ(june["billing_period_start"], "2026-06-01");
    EXPECT_EQ(june["invoice_date"], "2026-06-30");
    // Payment is due at the end of the month after the period's end.
    EXPECT_EQ(june["payment_due_date"], "2026-07-31");
    // By delivery date, then order, then line; the cancelled order never.
    EXPECT_EQ(detail_ids(june), (std::vector<long long>{131, 132, 101, 102, 111}));
    const auto& first = june["details"][0];
    EXPECT_EQ(first["order_number"], "A13");
    EXPECT_EQ(first["product_code"], "P1");
    // This line was stored without a unit and its order without an instruction number; the draft
    // fills in a default unit and an empty text rather than null.
    EXPECT_EQ(first["unit"], "個");
    EXPECT_EQ(first["instruction_number"], "");
    ASSERT_EQ(june["shipped_pending"].size(), 1u);
    EXPECT_EQ(june["shipped_pending"][0]["order_id"], 11);
    EXPECT_TRUE(june["already_billed"].empty());

    EXPECT_EQ(detail_ids(draft("2026-07")), (std::vector<long long>{103}));
    // The period end is inclusive, the day after is not.
    EXPECT_EQ(detail_ids(draft("2026-06", 2)), (std::vector<long long>{131}));
    // Closing on the 20th, January 2027 runs from 2026-12-21 to 2027-01-20, so the start falls in
    // the year before. The due date is the last day of a short February.
    auto empty = draft("2027-01", 20);
    EXPECT_TRUE(empty["details"].empty());
    EXPECT_EQ(empty["billing_period_start"], "2026-12-21");
    EXPECT_EQ(empty["payment_due_date"], "2027-02-28");
}

// Invoice lines cover order lines in two ways: by the line's id, or by the order's id with no line
// id, which covers the whole order. The test follows both through editing, cancelling and
// deleting.
TEST_F(InvoicesApi, CoverageByLineByOrderCancellationAndEditing) {
    auto june = draft("2026-06");
    // Invoice A bills lines 101 and 102 by id; invoice B bills order 13 as a whole.
    const auto a = save(june, "INV202605-003", json::array({june["details"][2], june["details"][3]}));
    json whole_order = {{"order_id", 13}, {"order_detail_id", nullptr}, {"product_name", "一式"}, {"amount", 15}};
    const auto b = save(june, "", json::array({whole_order}));

    auto again = draft("2026-06");
    EXPECT_EQ(detail_ids(again), (std::vector<long long>{111}));
    ASSERT_EQ(again["already_billed"].size(), 2u);  // order 10 once though two of its lines are billed
    // Order 13 comes first because its lines were delivered earlier than those of order 10.
    EXPECT_EQ(again["already_billed"][0]["order_id"], 13);
    EXPECT_EQ(again["already_billed"][1]["order_id"], 10);
    EXPECT_EQ(again["already_billed"][1]["billed_invoice_number"], "INV202605-003");
    EXPECT_EQ(again["already_billed"][1]["instruction_number"], "S1");

    // Editing A takes its own lines back.
    EXPECT_EQ(detail_ids(draft("2026-06", nullptr, a)), (std::vector<long long>{101, 102, 111}));
    EXPECT_EQ(unbilled_orders(), (std::vector<long long>{20, 11, 10}));

    // Cancelling A frees its lines; another status covers them again.
    ASSERT_EQ(c->patch("/api/invoices/" + std::to_string(a) + "/status", {{"status", "取消"}}).json,
              json({{"status", "updated"}}));
    EXPECT_EQ(detail_ids(draft("2026-06")), (std::vector<long long>{101, 102, 111}));
    auto unbilled = c->get("/api/invoices/unbilled").json;
    EXPECT_EQ(unbilled["count"], 3);
    EXPECT_EQ(unbilled["items"][1]["order_id"], 10);
    EXPECT_EQ(unbilled["items"][1]["delivery_date"], "2026-06-10");  // the earliest of its unbilled lines
    // 100 + 200 + 300: the July line counts too, because this list is not bound to a billing
    // period.
    EXPECT_EQ(unbilled["items"][1]["total_amount"], 600.0);
    // The name stored with the order wins over the customer's present name, Alpha.
    EXPECT_EQ(unbilled["items"][2]["customer_name"], "Alpha old");
    // A cancelled invoice can be given a live status again, and its lines are then covered as
    // before without being sent anew.
    ASSERT_EQ(c->patch("/api/invoices/" + std::to_string(a) + "/status", {{"status", "入金済み"}}).status, 200);
    EXPECT_EQ(detail_ids(draft("2026-06")), (std::vector<long long>{111}));
    auto log = server.context().db().fetchone("SELECT summary FROM operation_logs ORDER BY id DESC LIMIT 1");
    EXPECT_EQ((*log)[0], "請求書ステータス変更: INV202605-003 → 入金済み");

    // Deleting B makes order 13 billable again.
    EXPECT_EQ(c->del("/api/invoices/" + std::to_string(b)).json, json({{"status", "deleted"}}));
    EXPECT_EQ(detail_ids(draft("2026-06")), (std::vector<long long>{131, 132, 111}));
}

// The unbilled list by its definition, computed afresh from every delivered
// line: what the kept summary must answer after any write.
constexpr const char* UNBILLED_BY_DEFINITION =
    "SELECT o.id AS order_id, o.order_number AS order_number, o.branch_number AS branch_number,"
    " CASE WHEN typeof(o.customer_name_snapshot) = 'text' AND o.customer_name_snapshot <> ''"
    " THEN o.customer_name_snapshot ELSE COALESCE(c.customer_name, '') END AS customer_name,"
    " MIN(d.delivery_date) AS delivery_date, COALESCE(o.instruction_number, '') AS instruction_number,"
    " SUM(d.amount) AS total_amount"
    " FROM order_details d JOIN orders o ON o.id = d.order_id LEFT JOIN customers c ON c.id = o.customer_id"
    " WHERE o.status IS NOT 'キャンセル' AND typeof(d.delivery_date) = 'text' AND d.delivery_date <> ''"
    " AND NOT EXISTS (SELECT 1 FROM invoice_details x JOIN invoices i ON i.id = x.invoice_id"
    "   WHERE i.status IS NOT '取消' AND (x.order_detail_id = d.id"
    "   OR (x.order_detail_id IS NULL AND x.order_id = d.order_id)))"
    " GROUP BY o.id ORDER BY MIN(d.delivery_date), o.id";

// After every step the list is compared with the definition above, computed anew from the tables.
// The steps build on one another, so moving or dropping one changes what the later ones test.
TEST_F(InvoicesApi, UnbilledListFollowsEveryWritePath) {
    // The fatal check returns only from this lambda, so the test goes on with its next step. Items
    // are compared with their order and keys, and `step` names the write that led to a difference.
    auto expect_by_definition = [&](const std::string& step) {
        auto r = c->get("/api/invoices/unbilled");
        ASSERT_EQ(r.status, 200) << r.body;
        const json expected = server.context().db().fetchall_dict(UNBILLED_BY_DEFINITION);
        EXPECT_EQ(r.json["items"], expected) << "after: " << step;
        EXPECT_EQ(r.json["count"], expected.size()) << "after: " << step;
    };
    expect_by_definition("start");
    auto june = draft("2026-06");
    const auto by_line = save(june, "", json::array({june["details"][2], june["details"][3]}));
    expect_by_definition("an invoice of two lines of order 10");
    json whole_order = {{"order_id", 13}, {"order_detail_id", nullptr}, {"product_name", "一式"}, {"amount", 15}};
    const auto by_order = save(june, "", json::array({whole_order}));
    expect_by_definition("an invoice of order 13 as a whole");

    json moved = {{"customer_id", 1}, {"invoice_date", "2026-06-30"},
                  {"details", json::array({june["details"][4]})}};
    ASSERT_EQ(c->put("/api/invoices/" + std::to_string(by_line), moved).status, 200);
    expect_by_definition("the first invoice's lines replaced by order 11's");
    // Cancels, revives and cancels again. The invoice has to end up cancelled, because the next
    // step brings it back by a full save instead of a status change.
    for (const char* status : {"取消", "発行済み", "取消"}) {
        ASSERT_EQ(c->patch("/api/invoices/" + std::to_string(by_order) + "/status", {{"status", status}}).status, 200);
        expect_by_definition(std::string("status ") + status);
    }
    // Works on a copy, so `moved` stays as it is. The same request sets a live status and replaces
    // the lines, and order 13 must be covered again afterwards.
    ASSERT_EQ(c->put("/api/invoices/" + std::to_string(by_order), [&] {
                  auto b = moved;
                  b["status"] = "未発行";
                  b["details"] = json::array({whole_order});
                  return b;
              }()).status, 200);
    expect_by_definition("a cancelled invoice saved again as live");
    ASSERT_EQ(c->del("/api/invoices/" + std::to_string(by_line)).status, 200);
    expect_by_definition("an invoice deleted");

    // A delivery note dates the last open line of order 11, which no invoice
    // covers; order 13's later line is covered by its whole-order invoice.
    ASSERT_EQ(c->post("/api/reports/delivery-note",
                      {{"orders", {{{"order_number", "A11"}, {"branch_number", 1}, {"selected_detail_ids", {112}}}}},
                       {"date", "2026-06-28"}})
                  .status,
              200);
    expect_by_definition("a delivery note");
    // Covering a whole order includes lines added to it later, so this line must not bring order
    // 13 back to the list.
    sql("INSERT INTO order_details (id, order_id, quantity, unit_price, amount, delivery_date)"
        " VALUES (133, 13, 1, 4, 4, '2026-06-04')");
    expect_by_definition("a line added to an order billed as a whole");

    // Writes of any program on the file: line edits, moves and deletes,
    // order status moves and deletes, an invoice line retargeted.
    const char* writes[] = {
        "UPDATE order_details SET amount = 250 WHERE id = 102",
        "UPDATE order_details SET delivery_date = '' WHERE id = 101",
        "UPDATE order_details SET delivery_date = '2026-05-31' WHERE id = 101",
        "UPDATE order_details SET order_id = 20 WHERE id = 103",
        "UPDATE order_details SET id = 199 WHERE id = 111",
        "DELETE FROM order_details WHERE id = 102",
        "UPDATE orders SET status = 'キャンセル' WHERE id = 20",
        "UPDATE orders SET status = '完了' WHERE id = 12",
        "UPDATE invoice_details SET order_id = 10 WHERE order_id = 13",
        "UPDATE orders SET customer_name_snapshot = 'Renamed' WHERE id = 10",
        "UPDATE customers SET customer_name = 'Alpha new' WHERE id = 1",
        "UPDATE orders SET order_number = 'A13b', branch_number = 2, instruction_number = 'S9' WHERE id = 13",
        "UPDATE orders SET instruction_number = NULL, branch_number = NULL WHERE id = 13",
        "UPDATE orders SET customer_name_snapshot = '' WHERE id = 11",
        "UPDATE orders SET customer_id = 2 WHERE id = 11",
        "UPDATE customers SET customer_name = 'Beta new' WHERE id = 2",
        "DELETE FROM order_details WHERE order_id = 10",
    };
    for (const char* w : writes) {
        sql(w);
        // Pointing the invoice line at another order changes two orders at once: order 10 becomes
        // covered, and order 13 opens with 7 + 8 + 4 = 19.
        expect_by_definition(w);
    }
    // A program that does not enforce the foreign keys may move a customer
    // away from its orders, bring it back, or delete it.
    const char* unchecked[] = {
        "UPDATE customers SET id = 3 WHERE id = 2",
        "INSERT INTO customers (id, customer_code, customer_name) VALUES (2, 22, 'Beta again')",
        "DELETE FROM customers WHERE id = 2",
    };
    for (const char* w : unchecked) {
        // Foreign keys are switched off just around the statement. Order 11 belongs to customer 2
        // by now and has no name of its own, so its name must become empty, then 'Beta again',
        // then empty once more.
        server.context().db().unit_of_work([&](Tx& tx) { tx.with_foreign_keys_off([&](Tx& off) { off.execute(w); }); });
        expect_by_definition(w);
    }
    // Another program's own connection on the file: the list kept from the
    // request before is not answered again.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2((server.dir() / "quorvel.db").string().c_str(), &other, SQLITE_OPEN_READWRITE,
                              nullptr),
              SQLITE_OK);
    // The result is kept and checked only after the connection is closed, so a failed write does
    // not leave it open. Orders 12 and 13 have no name of their own and therefore show the change.
    const int renamed =
        sqlite3_exec(other, "UPDATE customers SET customer_name = 'Alpha by hand' WHERE id = 1", nullptr, nullptr,
                     nullptr);
    sqlite3_close(other);
    ASSERT_EQ(renamed, SQLITE_OK);
    expect_by_definition("another program's write");

    // Order 13 has been open since its invoice line was pointed at order 10, so deleting it must
    // take a visible entry off the list, this time through the API.
    ASSERT_EQ(c->del("/api/orders/13").status, 200);
    expect_by_definition("order 13 deleted");
}

TEST_F(InvoicesApi, StoreRoundTripListAndNumbering) {
    // Asking for the next number does not reserve it: the invoice saved below still gets 001.
    EXPECT_EQ(c->get("/api/invoices/number/next?date=2026-06-30").json["invoice_number"], "INV202606-001");
    auto june = draft("2026-06", 20);
    const auto id = save(june);
    auto got = c->get("/api/invoices/" + std::to_string(id));
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.json["header"]["invoice_number"], "INV202606-001");
    EXPECT_EQ(got.json["header"]["status"], "未発行");
    EXPECT_EQ(got.json["header"]["subtotal"], 115.0);
    EXPECT_EQ(got.json["header"]["tax_amount"], 12.0);  // 11.5 to even
    EXPECT_EQ(got.json["header"]["customer_name"], "Alpha");
    EXPECT_EQ(got.json["details"].size(), june["details"].size());
    // A month without its leading zero is accepted and leads to the same series.
    EXPECT_EQ(c->get("/api/invoices/number/next?date=2026-6-30").json["invoice_number"], "INV202606-002");

    sql("INSERT INTO invoices (invoice_number, customer_id, invoice_date, billing_period_start) VALUES"
        " ('INV202606-999', 2, '2026-06-01', '2026-06-01')");
    // The next number follows the highest one in the month, not the number of invoices, of which
    // there are two. Past 999 it simply grows to four digits.
    EXPECT_EQ(c->get("/api/invoices/number/next?date=2026-06-01").json["invoice_number"], "INV202606-1000");

    // Update keeps the number and replaces the lines.
    json body = {{"customer_id", 1}, {"invoice_date", "2026-06-20"}, {"invoice_number", "X"}, {"tax_rate", 8.5},
                 {"billing_period_start", "2026-05-21"},
                 {"details", json::array({{{"product_name", "手入力"}, {"amount", 1000}, {"quantity", 0.5}}})}};
    ASSERT_EQ(c->put("/api/invoices/" + std::to_string(id), body).status, 200);
    got = c->get("/api/invoices/" + std::to_string(id));
    EXPECT_EQ(got.json["header"]["invoice_number"], "INV202606-001");
    EXPECT_EQ(got.json["header"]["tax_amount"], 85.0);
    EXPECT_EQ(got.json["header"]["tax_rate"], 8.5);
    EXPECT_EQ(got.json["details"][0]["quantity"], 0.5);

    // Customer id 0 means no filter. The month is matched against the start of the billing period,
    // which is why the updated invoice is found under May though dated in June. A part of the
    // number is enough, and the row inserted without a status is expected under the same one as
    // the saved invoice.
    struct Case {
        std::string query;
        long long total;
    } cases[] = {{"", 2}, {"?customer_id=2", 1}, {"?customer_id=0", 2}, {"?period_month=2026-05", 1},
                 {"?period_month=2026-06", 1}, {"?invoice_number=999", 1}, {"?status=%E6%9C%AA%E7%99%BA%E8%A1%8C", 2},
                 {"?date_from=2026-06-02", 1}, {"?date_to=2026-06-01", 1}};
    for (const auto& k : cases)
        EXPECT_EQ(c->get("/api/invoices" + k.query).json["total"], k.total) << "case: " << k.query;
    auto first = c->get("/api/invoices?per_page=1");
    EXPECT_EQ(first.json["total_pages"], 2);
    EXPECT_EQ(first.json["items"][0]["invoice_number"], "INV202606-001");  // the later invoice date first

    // The body sent to the missing invoice is a valid one, so the answer is about the id and not
    // about the input.
    for (auto r : {c->get("/api/invoices/999"), c->put("/api/invoices/999", body),
                   c->patch("/api/invoices/999/status", {{"status", "取消"}}), c->del("/api/invoices/999")}) {
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.json["detail"], "請求書が見つかりません");
    }
}

// Input that breaks the rules for the body gets 422, what fails during the operation gets 500 with
// that operation's message, and a number already taken gets 400.
TEST_F(InvoicesApi, BadInputGetsItsAnswerWithNothingWritten) {
    // The month is not checked along with the body, so a bad one surfaces as a failed draft and
    // not as a field error.
    for (const char* month : {"2026-13", "2026/03", "text"}) {
        auto r = c->post("/api/invoices/draft", {{"customer_id", 1}, {"period_month", month}});
        EXPECT_EQ(r.status, 500) << "case: " << month;
        EXPECT_EQ(r.json["detail"], "請求ドラフトの作成に失敗しました") << "case: " << month;
    }
    auto negative = c->post("/api/invoices/draft", {{"customer_id", 1}, {"period_month", "2026-06"}, {"closing_day", -1}});
    EXPECT_EQ(negative.status, 422);
    EXPECT_EQ(negative.failing_fields(), std::vector<std::string>{"body.closing_day"});
    // An unknown customer simply has nothing to bill; the draft does not report it.
    EXPECT_TRUE(c->post("/api/invoices/draft", {{"customer_id", 99}, {"period_month", "2026-06"}}).json["details"].empty());

    // The defaults make a valid request around the lines, so each case below departs from it in
    // one place.
    auto body = [](json lines, json customer = 1, json rate = 10) {
        return json{{"customer_id", customer}, {"invoice_date", "2026-06-30"}, {"tax_rate", rate}, {"details", lines}};
    };
    json good = {{"product_name", "x"}, {"amount", 1}};
    // The unknown order stands in the second line, after a good one, so the empty tables checked
    // later show that the header and first line were not kept either. Two amounts of 1e308 are
    // valid alone, but their sum of 2e308 is more than a double can hold.
    struct Case {
        std::string name;
        json body;
        int status;
    } cases[] = {
        {"text quantity", body(json::array({{{"product_name", "x"}, {"quantity", "1"}}})), 422},
        {"text price", body(json::array({{{"product_name", "x"}, {"unit_price", true}}})), 422},
        {"rate above 100", body(json::array({good}), 1, 101), 422},
        {"negative rate", body(json::array({good}), 1, -0.5), 422},
        {"fractional order id", body(json::array({{{"product_name", "x"}, {"order_id", 1.5}}})), 422},
        {"unknown customer", body(json::array({good}), 99), 500},
        {"unknown order", body(json::array({good, {{"product_name", "x"}, {"order_id", 999}}})), 500},
        {"sum beyond a double", body(json::array({{{"product_name", "x"}, {"amount", 1e308}}, {{"product_name", "y"}, {"amount", 1e308}}})), 422},
    };
    for (const auto& k : cases) {
        auto r = c->post("/api/invoices", k.body);
        EXPECT_EQ(r.status, k.status) << "case: " << k.name << " " << r.body;
        if (k.status == 500) {
            EXPECT_EQ(r.json["detail"], "請求書の登録に失敗しました") << "case: " << k.name;
        }
    }
    // A number beyond a double never reaches the rules.
    EXPECT_EQ(c->post_raw("/api/invoices", R"({"customer_id": 1, "invoice_date": "2026-06-30",)"
                                           R"( "details": [{"product_name": "x", "quantity": 1e400}]})")
                  .status,
              422);
    // Checked once after all the refusals, so it holds for the raw request as well.
    EXPECT_EQ(count("invoices"), 0);
    EXPECT_EQ(count("invoice_details"), 0);

    // The first invoice of June gets INV202606-001 from the server, the very number the next
    // request asks for.
    ASSERT_EQ(c->post("/api/invoices", body(json::array({good}))).status, 200);
    auto dup = c->post("/api/invoices", [&] { auto b = body(json::array({good})); b["invoice_number"] = "INV202606-001"; return b; }());
    EXPECT_EQ(dup.status, 400);
    EXPECT_EQ(dup.json["detail"], "請求番号が重複しています: INV202606-001");
}

// A status outside the invoice statuses would be stored yet never free the
// lines the way the cancelled one does: it is refused, naming the allowed
// ones, with nothing written.
TEST_F(InvoicesApi, UnknownStatusIsRefusedNamingTheAllowedOnes) {
    const long long id = save(draft("2026-06"));
    // The time of change is read with the status, so a rewrite of the row can show even if the
    // status came out the same.
    const auto stored = [&] {
        return (*server.context().db().fetchone_dict("SELECT status, updated_at FROM invoices WHERE id = ?", {id}));
    };
    const auto before = stored();
    const auto unbilled = unbilled_orders();
    // Taken after the invoice was saved, so only entries made by the refused requests would raise
    // it.
    const long long entries = count("operation_logs");
    const json refusal = json::array(
        {{{"loc", {"body", "status"}}, {"msg", "「未発行」「発行済み」「入金済み」「取消」のいずれかを指定してください"},
          {"type", "enum"}}});
    // The refusal is compared whole, so the status must be the only complaint about this request;
    // the empty list of lines may not add another.
    json invoice = {{"customer_id", 1}, {"invoice_date", "2026-06-30"}, {"details", json::array()}};
    // The first is the cancelled status of orders, which invoices do not share. The second has a
    // trailing blank, which must not be trimmed away to make it valid.
    for (const char* status : {"キャンセル", "取消 ", "", "cancelled"}) {
        auto patched = c->patch("/api/invoices/" + std::to_string(id) + "/status", {{"status", status}});
        EXPECT_EQ(patched.status, 422) << "case: " << status;
        EXPECT_EQ(patched.json["detail"], refusal) << "case: " << status;
        invoice["status"] = status;
        auto created = c->post("/api/invoices", invoice);
        EXPECT_EQ(created.status, 422) << "case: " << status;
        EXPECT_EQ(created.json["detail"], refusal) << "case: " << status;
        EXPECT_EQ(c->put("/api/invoices/" + std::to_string(id), invoice).status, 422) << "case: " << status;
    }
    EXPECT_EQ(stored(), before);
    // Only the invoice saved at the start; the refused creates added none.
    EXPECT_EQ(count("invoices"), 1);
    EXPECT_EQ(count("operation_logs"), entries);
    EXPECT_EQ(unbilled_orders(), unbilled) << "the lines stay billed";
}

// Each request leaves the number to the server, so choosing the next one and storing the invoice
// must not overlap between clients. Otherwise two would pick the same number.
TEST_F(InvoicesApi, ParallelCreatesGetDistinctNumbers) {
    constexpr int CLIENTS = 8, EACH = 5;
    // One list per thread, created in advance: every thread appends only to its own, so no lock is
    // needed.
    std::vector<std::vector<Reply>> replies(CLIENTS);
    std::vector<std::thread> threads;
    const json body = {{"customer_id", 1}, {"invoice_date", "2026-06-30"},
                       {"details", json::array({{{"product_name", "x"}, {"amount", 1}}})}};
    for (int t = 0; t < CLIENTS; ++t)
        threads.emplace_back([&, t] {
            ApiClient client(server.port());
            client.set_token(c->token());
            for (int k = 0; k < EACH; ++k) replies[t].push_back(client.post("/api/invoices", body));
        });
    // The replies are read only after all threads have finished, so the checks run in the test's
    // own thread.
    for (auto& t : threads) t.join();
    std::set<std::string> numbers;
    for (auto& rs : replies)
        for (auto& r : rs) {
            ASSERT_EQ(r.status, 200) << r.body;
            numbers.insert(r.json["invoice_number"].get<std::string>());
        }
    // A set keeps equal numbers once, so any duplicate among the 8 x 5 = 40 invoices would make it
    // smaller.
    EXPECT_EQ(numbers.size(), static_cast<std::size_t>(CLIENTS * EACH));
    // Each invoice has a single line, so 40 lines show that none was lost or stored twice.
    EXPECT_EQ(count("invoice_details"), CLIENTS * EACH);
}

}  // namespace
}  // namespace quorvel::testing
