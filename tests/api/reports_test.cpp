// The document endpoints through real HTTP against a real server and a fresh
// database file: what each print writes (dates, statuses, log entries), what
// it refuses without writing, the ledger screen, and concurrent prints.
#include "support/test_server.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <thread>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// Fixture giving each test its own server and seeded rows. Requests go over HTTP through `c`; the
// sql and one helpers reach the same database directly through server.context(), so a test can set
// up state the API would not produce and check what a request stored. The tests count log entries
// and name ids such as 1, so they depend on starting from a fresh database.
class ReportsApi : public ::testing::Test {
protected:
    // Seeds the rows that the rest of the file refers to by fixed id: customer 1, supplier 1 and
    // product 1 are the first rows of their tables, and make_order writes those ids as literals.
    // Adding rows ahead of them would shift the ids.
    void SetUp() override {
        c = std::make_unique<ApiClient>(server.admin_client());
        // ASSERT and not EXPECT: a fatal failure in SetUp keeps the test body from running, so a
        // failed login shows up here and not as a string of refused requests.
        ASSERT_FALSE(c->token().empty());
        // An UPDATE, so the settings row with id 1 has to exist already in a new database.
        sql("UPDATE company_settings SET company_name = 'Our Co' WHERE id = 1");
        sql("INSERT INTO customers (customer_code, customer_name) VALUES (1, 'Alpha')");
        sql("INSERT INTO suppliers (supplier_code, supplier_name) VALUES (1, 'Supply'), (2, 'Other')");
        sql("INSERT INTO products (product_code, product_name, unit_price) VALUES ('P1', 'One', 100)");
    }

    // Each call is a separate unit of work, so two calls in a row are not atomic together.
    // Requests sent afterwards see the row already written.
    void sql(const std::string& q, const Params& p = {}) {
        server.context().db().unit_of_work([&](Tx& tx) { tx.execute(q, p); });
    }
    // Gives the first column of the first row, or JSON null when no row matches. A NULL column
    // also arrives as JSON null, so is_null() alone does not tell a missing row from an empty
    // column.
    json one(const std::string& q, const Params& p = {}) {
        auto row = server.context().db().fetchone(q, p);
        // Parentheses on purpose: with braces, nlohmann may take the value as a list and build a
        // one-element array.
        return row ? json((*row)[0]) : json();
    }
    // An order with `lines` lines (supplier 1) in `status`; answers its id.
    long long make_order(const std::string& number, long long branch, int lines, const std::string& status = "受注") {
        // The order's delivery_date and shipping_date are left out and stay NULL, which the tests
        // count on when they check that a print recorded nothing or recorded a first date.
        sql("INSERT INTO orders (order_number, branch_number, customer_id, order_date, order_delivery_date, status)"
            " VALUES (?, ?, 1, '2026-03-01', '2026-03-20', ?)",
            {number, branch, status});
        // Looks the id up by number and branch, so that pair must be unique within a test; with a
        // duplicate the first match would come back.
        const long long id = one("SELECT id FROM orders WHERE order_number = ? AND branch_number = ?", {number, branch});
        // The lines are identical: 2 x 100 = 200 in sales and 2 x 60 = 120 in purchases, with no
        // delivery date. Passing 0 lines makes an order that exists but has nothing to print.
        for (int i = 0; i < lines; ++i)
            sql("INSERT INTO order_details (order_id, product_id, supplier_id, quantity, unit_price, purchase_price,"
                " amount, purchase_amount) VALUES (?, 1, 1, 2, 100, 60, 200, 120)",
                {id});
        return id;
    }
    // Ordered by id, the same order delivery_dates uses, so ids[i] and the i-th date belong to the
    // same line.
    std::vector<long long> line_ids(long long order_id) {
        std::vector<long long> out;
        for (auto& r : server.context().db().fetchall("SELECT id FROM order_details WHERE order_id = ? ORDER BY id",
                                                      {order_id}))
            out.push_back(r[0].get<long long>());
        return out;
    }
    // Relies on the implicit conversion from JSON to string, which throws on null; an id that
    // matches no order therefore ends the test with an exception and not with an empty status.
    std::string status_of(long long id) { return one("SELECT status FROM orders WHERE id = ?", {id}); }
    // Counts the entries of one action over the whole test so far, not since the last request.
    // Compare against a total or take the count before and after.
    long long logs(const std::string& action) {
        return one("SELECT COUNT(*) FROM operation_logs WHERE action = ?", {action});
    }
    // Line delivery dates of an order, "-" for none.
    std::vector<std::string> delivery_dates(long long order_id) {
        // COALESCE in the query is needed because get<std::string>() throws on a JSON null.
        std::vector<std::string> out;
        for (auto& r : server.context().db().fetchall(
                 "SELECT COALESCE(delivery_date, '-') FROM order_details WHERE order_id = ? ORDER BY id", {order_id}))
            out.push_back(r[0].get<std::string>());
        return out;
    }
    // Wraps the orders in the body shape shared by the purchase order and ledger prints. The
    // shipping notice and delivery note need a date beside the list, so their tests build the body
    // by hand.
    static json orders(std::initializer_list<json> list) { return {{"orders", json(list)}}; }

    // Declared before the client, and so destroyed after it: members go in reverse order, and the
    // server outlives the connection made to it.
    TestServer server;
    std::unique_ptr<ApiClient> c;
};

// One request mixes an order in 受注, one already past it, one without lines and one that does not
// exist. The print succeeds as long as something is printable, and the status move applies to the
// named orders still in 受注.
TEST_F(ReportsApi, PurchaseOrderMovesOnlyOrdersInReceived) {
    const auto received = make_order("A1", 0, 2);
    const auto shipped = make_order("A2", 0, 1, "出荷済");
    const auto empty = make_order("A3", 0, 0);
    // NOPE is skipped and does not fail the request. Where branch_number is left out it counts as
    // 0, which is why the log below reads A1-0.
    auto r = c->post("/api/reports/purchase-order",
                     orders({{{"order_number", "A1"}}, {{"order_number", "A2"}}, {{"order_number", "A3"}},
                             {{"order_number", "NOPE"}, {"branch_number", 4}}}));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(r.body.find("<title>注文書</title>"), std::string::npos);
    EXPECT_NE(r.body.find("Supply 御中"), std::string::npos);
    EXPECT_EQ(status_of(received), "発注済");
    EXPECT_EQ(status_of(shipped), "出荷済");
    EXPECT_EQ(status_of(empty), "発注済");  // named, so moved, though it prints nothing
    // Exactly two moves are logged: A2 was already at 出荷済 and NOPE has no row to move.
    EXPECT_EQ(one("SELECT group_concat(summary, '|') FROM operation_logs WHERE action = 'status_change'"),
              "ステータス変更: 受注→発注済（A1-0）|ステータス変更: 受注→発注済（A3-0）");
    // The print entry lists the orders as requested, including A2, which did not move, and NOPE-4,
    // which was not found. Summary and target_id carry the same list.
    EXPECT_EQ(one("SELECT summary || '|' || target_id || '|' || target_type || '|' || user_name"
                  " FROM operation_logs WHERE action = 'print'"),
              "注文書を印刷: A1-0, A2-0, A3-0, NOPE-4|A1-0, A2-0, A3-0, NOPE-4|report|管理者");

    // Printing again moves nothing further.
    ASSERT_EQ(c->post("/api/reports/purchase-order", orders({{{"order_number", "A1"}}})).status, 200);
    // Still the two entries from the first print; A1 is at 発注済 by now, so the second print finds
    // nothing in 受注.
    EXPECT_EQ(logs("status_change"), 2);
}

// The line-less order shows the difference from the previous test: there A3 was moved because
// other orders printed, while E1 here stays in 受注 because the request as a whole has nothing to
// print.
TEST_F(ReportsApi, NothingPrintableAnswers404AndWritesNothing) {
    make_order("E1", 0, 0);
    make_order("S1", 0, 2);
    struct Case {
        const char* path;
        json body;
    };
    // The ways to end up with no lines: an empty list, an order without lines, an unknown number,
    // an empty selection, and a selection naming a line that S1 does not have. An empty
    // selected_detail_ids means no lines, whereas null or a missing key means all lines of the
    // order.
    const std::vector<Case> cases = {
        {"/api/reports/purchase-order", orders({})},
        {"/api/reports/purchase-order", orders({{{"order_number", "E1"}}, {{"order_number", "X"}}})},
        {"/api/reports/purchase-ledger", orders({{{"order_number", "X"}}})},
        {"/api/reports/shipping-notice", {{"orders", json::array()}, {"date", "2026-03-05"}}},
        {"/api/reports/shipping-notice",
         {{"orders", {{{"order_number", "S1"}, {"selected_detail_ids", json::array()}}}}, {"date", "2026-03-05"}}},
        {"/api/reports/delivery-note",
         {{"orders", {{{"order_number", "S1"}, {"selected_detail_ids", {999}}}}}, {"date", "2026-03-05"}}},
    };
    for (const auto& k : cases) {
        auto r = c->post(k.path, k.body);
        EXPECT_EQ(r.status, 404) << "case: " << k.body.dump();
        EXPECT_EQ(r.json["detail"], "有効な注文が見つかりません") << "case: " << k.body.dump();
    }
    // Covers both orders at once, since each was created in 受注 with no shipping date.
    EXPECT_EQ(one("SELECT COUNT(*) FROM orders WHERE status <> '受注' OR shipping_date IS NOT NULL"), 0);
    EXPECT_EQ(one("SELECT COUNT(*) FROM order_details WHERE delivery_date IS NOT NULL"), 0);
    EXPECT_EQ(one("SELECT COUNT(*) FROM operation_logs WHERE action IN ('print', 'status_change')"), 0);
}

// Separates two kinds of refusal: 422 for a body with a missing field or a wrong type, and 400 for
// a date that is present as text but is not a real date in the expected form.
TEST_F(ReportsApi, BadInputIsRefusedBeforeAnythingIsWritten) {
    make_order("S1", 0, 1);
    struct Case {
        const char* path;
        json body;
        int status;
    };
    // The outer braces matter: the inner pair makes an object and the extra level makes the
    // one-element array the route expects.
    const json one_order = {{{"order_number", "S1"}}};
    // 2026-02-30 has the right shape and fails on the calendar, 2026/03/05 is a real day with the
    // wrong separators, and leaving the date out is a 422 and not a 400. Ids must be an array of
    // numbers, so both the string "1,2" and the array ["a"] are refused.
    const std::vector<Case> cases = {
        {"/api/reports/shipping-notice", {{"orders", one_order}, {"date", "2026-02-30"}}, 400},
        {"/api/reports/shipping-notice", {{"orders", one_order}, {"date", "2026-13-01"}}, 400},
        {"/api/reports/delivery-note", {{"orders", one_order}, {"date", "tomorrow"}}, 400},
        {"/api/reports/delivery-note", {{"orders", one_order}, {"date", "2026/03/05"}}, 400},
        {"/api/reports/delivery-note", {{"orders", one_order}}, 422},
        {"/api/reports/shipping-notice",
         {{"orders", {{{"order_number", "S1"}, {"selected_detail_ids", "1,2"}}}}, {"date", "2026-03-05"}}, 422},
        {"/api/reports/shipping-notice",
         {{"orders", {{{"order_number", "S1"}, {"selected_detail_ids", {"a"}}}}}, {"date", "2026-03-05"}}, 422},
        {"/api/reports/purchase-order", {{"orders", {{{"branch_number", 0}}}}}, 422},
        {"/api/reports/purchase-order", {{"orders", "S1"}}, 422},
        {"/api/reports/purchase-ledger", json::object(), 422},
    };
    for (const auto& k : cases) {
        auto r = c->post(k.path, k.body);
        EXPECT_EQ(r.status, k.status) << "case: " << k.body.dump();
        // Only the date refusal has a fixed message to compare; for 422 the status is enough.
        if (k.status == 400) {
            EXPECT_EQ(r.json["detail"], "日付の形式が正しくありません（YYYY-MM-DD）");
        }
    }
    // S1 is the only order, so no WHERE is needed. COALESCE keeps the text readable, because in
    // SQL joining a string with NULL gives NULL.
    EXPECT_EQ(one("SELECT status || COALESCE(shipping_date, '-') FROM orders"), "受注-");
    EXPECT_EQ(one("SELECT COUNT(*) FROM order_details WHERE delivery_date IS NOT NULL"), 0);
    EXPECT_EQ(one("SELECT COUNT(*) FROM operation_logs WHERE action IN ('print', 'status_change')"), 0);
}

// Covers three rules together: which lines a selection prints, which orders get a shipping date,
// and which statuses move. S2 shows that the last two differ, since it moves to 出荷済 without
// receiving a date.
TEST_F(ReportsApi, ShippingNoticeRecordsTheFirstDateZeroPaddedAndMovesStatuses) {
    const auto a = make_order("S1", 0, 5);
    const auto b = make_order("S2", 0, 1);
    const auto done = make_order("S3", 0, 1, "完了");
    const auto ids = line_ids(a);
    // S1 selects two of its own five lines plus one belonging to S2, S2 selects none, and S3
    // passes null, which stands for all its lines.
    auto r = c->post("/api/reports/shipping-notice",
                     {{"orders",
                       {{{"order_number", "S1"}, {"selected_detail_ids", {ids[3], ids[1], line_ids(b)[0]}}},
                        {{"order_number", "S2"}, {"selected_detail_ids", json::array()}},
                        {{"order_number", "S3"}, {"selected_detail_ids", nullptr}}}},
                      {"date", "2026-3-5"}});
    ASSERT_EQ(r.status, 200) << r.body;
    // On both halves: two lines of S1 (the line of S2 named under S1 is
    // ignored) and the one line of S3.
    std::size_t printed = 0;
    // Counts product code cells, resuming one character past each hit so the same cell is not
    // found twice. The expected 6 is (2 lines of S1 + 1 of S3) x 2 halves.
    for (auto at = r.body.find(">P1<"); at != std::string::npos; at = r.body.find(">P1<", at + 1)) ++printed;
    EXPECT_EQ(printed, 6u);
    EXPECT_NE(r.body.find("<b>出荷日:</b> 2026年03月05日"), std::string::npos);
    // The request said 2026-3-5. Storing it padded keeps dates comparable as text.
    EXPECT_EQ(one("SELECT shipping_date FROM orders WHERE id = ?", {a}), "2026-03-05");
    // No line of S2 was printed, so no date is recorded for it, even though its status moves
    // below.
    EXPECT_TRUE(one("SELECT shipping_date FROM orders WHERE id = ?", {b}).is_null());
    EXPECT_EQ(status_of(a), "出荷済");
    EXPECT_EQ(status_of(b), "出荷済");  // named, though nothing of it printed
    EXPECT_EQ(status_of(done), "完了");

    // A later notice keeps the first date and prints it.
    r = c->post("/api/reports/shipping-notice", {{"orders", {{{"order_number", "S1"}}}}, {"date", "2026-04-01"}});
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("<b>出荷日:</b> 2026年03月05日"), std::string::npos);
    // The date asked for the second time must not appear anywhere on the page; the stored first
    // date wins over the request.
    EXPECT_EQ(r.body.find("2026年04月01日"), std::string::npos);
    EXPECT_EQ(one("SELECT shipping_date FROM orders WHERE id = ?", {a}), "2026-03-05");
}

// The order-level delivery date exists only while all lines have one, and it is the latest of
// them. The three prints trace this: 05, 05, none gives NULL; 05, 05, 09 gives 09 and completes
// the order; changing the last to 01 gives 05.
TEST_F(ReportsApi, DeliveryNoteSplitDeliveryCompletesOnTheLastLine) {
    const auto id = make_order("D1", 0, 3, "発注済");
    const auto ids = line_ids(id);
    // Prints D1 for the given lines. Without overwrite, a line that already has a date keeps it.
    auto print = [&](json selected, const std::string& date, bool overwrite = false) {
        return c->post("/api/reports/delivery-note",
                       {{"orders", {{{"order_number", "D1"}, {"selected_detail_ids", selected}}}},
                        {"date", date},
                        {"overwrite_delivery_date", overwrite}});
    };
    ASSERT_EQ(print({ids[0], ids[1]}, "2026-3-5").status, 200);
    EXPECT_EQ(delivery_dates(id), (std::vector<std::string>{"2026-03-05", "2026-03-05", "-"}));
    // The third line is still undated, so neither the order's date nor its status may change yet.
    EXPECT_TRUE(one("SELECT delivery_date FROM orders WHERE id = ?", {id}).is_null());
    EXPECT_EQ(status_of(id), "発注済");

    ASSERT_EQ(print({ids[2], ids[0]}, "2026-03-09").status, 200);  // the first keeps its date
    EXPECT_EQ(delivery_dates(id), (std::vector<std::string>{"2026-03-05", "2026-03-05", "2026-03-09"}));
    // The last open line is now dated, so the order takes the latest date, 2026-03-09, and moves
    // to 完了.
    EXPECT_EQ(one("SELECT delivery_date FROM orders WHERE id = ?", {id}), "2026-03-09");
    EXPECT_EQ(status_of(id), "完了");

    // With overwrite set, only the selected line changes. The single id in braces still becomes a
    // one-element array.
    ASSERT_EQ(print({ids[2]}, "2026-03-01", true).status, 200);  // a corrected note
    EXPECT_EQ(delivery_dates(id), (std::vector<std::string>{"2026-03-05", "2026-03-05", "2026-03-01"}));
    // Recomputed from the lines and not merely raised: the latest is now 2026-03-05, so the
    // order's date goes back from 2026-03-09.
    EXPECT_EQ(one("SELECT delivery_date FROM orders WHERE id = ?", {id}), "2026-03-05");
    // Three prints but one move, the completion; the first print left the status alone and the
    // third found the order already complete.
    EXPECT_EQ(one("SELECT COUNT(*) FROM operation_logs WHERE action = 'status_change'"), 1);
    EXPECT_EQ(one("SELECT summary FROM operation_logs WHERE action = 'print' ORDER BY id LIMIT 1"),
              "納品書を印刷: D1-0");
}

// The single line gets its date, which would complete an order in another open status. A cancelled
// one keeps its status while the delivery is still recorded.
TEST_F(ReportsApi, DeliveryNoteLeavesCancelledOrdersCancelled) {
    const auto id = make_order("D2", 0, 1, "キャンセル");
    ASSERT_EQ(c->post("/api/reports/delivery-note", {{"orders", {{{"order_number", "D2"}}}}, {"date", "2026-03-05"}})
                  .status,
              200);
    EXPECT_EQ(delivery_dates(id), std::vector<std::string>{"2026-03-05"});
    EXPECT_EQ(status_of(id), "キャンセル");
}

TEST_F(ReportsApi, PreviewsAndLedgerEditView) {
    // Branch 2 on purpose, so that the requests below without a branch look for V1-0 and find
    // nothing.
    const auto id = make_order("V1", 2, 2);
    // Fills in only the first line, leaving the second to show how unset columns are answered.
    sql("UPDATE order_details SET delivery_date = '2026-03-05', remarks = 'note' WHERE id = ?", {line_ids(id)[0]});
    auto r = c->get("/api/reports/delivery-note/preview?order_number=V1&branch_number=2");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json["customer_name"], "Alpha");
    ASSERT_EQ(r.json["details"].size(), 2u);
    EXPECT_EQ(r.json["details"][0]["delivery_date"], "2026-03-05");
    EXPECT_EQ(r.json["details"][1]["delivery_date"], "");
    EXPECT_EQ(r.json["details"][0]["product_code"], "P1");
    EXPECT_DOUBLE_EQ(r.json["details"][0]["amount"].get<double>(), 200);
    // The shipping notice preview leaves the key out altogether, unlike the delivery note preview,
    // which answers "" for an undated line.
    EXPECT_FALSE(c->get("/api/reports/shipping-notice/preview?order_number=V1&branch_number=2")
                     .json["details"][0]
                     .contains("delivery_date"));

    r = c->get("/api/reports/purchase-ledger/edit?order_number=V1&branch_number=2");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json["details"][0]["remarks"], "note");
    EXPECT_EQ(r.json["details"][1]["arrival_date"], "");
    EXPECT_EQ(r.json["instruction_number"], "");
    // The date on the first line was set by direct SQL, so nothing has derived an order-level date
    // from it; the unset column reads as "".
    EXPECT_EQ(r.json["delivery_date"], "");

    // The message repeats the number without a branch, even though the lookup used branch 0.
    for (const char* path : {"/api/reports/delivery-note/preview?order_number=V1",
                             "/api/reports/shipping-notice/preview?order_number=V1",
                             "/api/reports/purchase-ledger/edit?order_number=V1"}) {
        r = c->get(path);
        EXPECT_EQ(r.status, 404) << "case: " << path;
        EXPECT_EQ(r.json["detail"], "注文が見つかりません: V1") << "case: " << path;
    }
    // Without order_number the request is malformed, so it gets 422 and not the 404 of an unknown
    // order.
    EXPECT_EQ(c->get("/api/reports/purchase-ledger/edit").status, 422);
}

// Defines how a saved field is read: a missing key or null leaves the stored value, and "" is
// stored as an empty text. Screens can therefore send just the fields they changed.
TEST_F(ReportsApi, LedgerSaveStoresFieldsOfItsOwnLinesOnly) {
    const auto id = make_order("L1", 0, 2);
    const auto other = make_order("L2", 0, 1);
    const auto ids = line_ids(id);
    // No WHERE, so all lines of both orders start from the same values and any change is easy to
    // see.
    sql("UPDATE order_details SET remarks = 'keep', supplier_reply_date = 'soon'");
    auto save = [&](json body) { return c->post("/api/reports/purchase-ledger/save", body); };
    // On the first line arrival_date is new, remarks is null and supplier_reply_date is absent, so
    // the last two must keep 'keep' and 'soon'. On the second, "" replaces 'keep'.
    auto r = save({{"order_number", "L1"},
                   {"details",
                    {{{"detail_id", ids[0]}, {"arrival_date", "2026-03-02"}, {"remarks", nullptr}},
                     {{"detail_id", ids[1]}, {"remarks", ""}}}}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json, json({{"success", true}}));
    EXPECT_EQ(one("SELECT arrival_date || '|' || remarks || '|' || supplier_reply_date FROM order_details WHERE id = ?",
                  {ids[0]}),
              "2026-03-02|keep|soon");
    EXPECT_EQ(one("SELECT remarks FROM order_details WHERE id = ?", {ids[1]}), "");
    // L2 was not part of the save, so its line keeps the remark and has no arrival date.
    EXPECT_EQ(one("SELECT remarks || COALESCE(arrival_date, '-') FROM order_details WHERE order_id = ?", {other}),
              "keep-");
    // No delivery date touched: the order-level date and the status stay.
    EXPECT_EQ(status_of(id), "受注");
    EXPECT_EQ(one("SELECT summary || '|' || target_id FROM operation_logs WHERE action = 'update'"),
              "仕入帳を更新: L1-0|L1-0");
}

// The order's delivery date in the body fills lines that have none, a line's own date takes
// precedence, and the order's date and status are then derived from the lines as for a delivery
// note.
TEST_F(ReportsApi, LedgerSaveDeliveryDatesCompleteAndClear) {
    const auto id = make_order("L1", 0, 3, "出荷済");
    const auto ids = line_ids(id);
    // Later than both dates saved below, so the test can tell a derived order date from one copied
    // out of the request.
    sql("UPDATE order_details SET delivery_date = '2026-03-20' WHERE id = ?", {ids[0]});
    auto save = [&](json body) {
        // The body is taken by value, so adding the order number does not alter the caller's copy;
        // the failure messages below print the body without it.
        body["order_number"] = "L1";
        return c->post("/api/reports/purchase-ledger/save", body);
    };
    ASSERT_EQ(save({{"delivery_date", "2026-3-9"}, {"details", {{{"detail_id", ids[1]}, {"delivery_date", "2026-3-7"}}}}})
                  .status,
              200);
    // The first line keeps 03-20, the second takes its own 03-07, and the third, undated and not
    // listed, takes the order's 03-09. The latest is 03-20, so the order stores that and not the
    // 03-09 sent.
    EXPECT_EQ(delivery_dates(id), (std::vector<std::string>{"2026-03-20", "2026-03-07", "2026-03-09"}));
    EXPECT_EQ(one("SELECT delivery_date FROM orders WHERE id = ?", {id}), "2026-03-20");
    EXPECT_EQ(status_of(id), "完了");

    // An empty string clears a line's date. One line is then undated, so the order-level date goes
    // too.
    ASSERT_EQ(save({{"details", {{{"detail_id", ids[0]}, {"delivery_date", ""}}}}}).status, 200);
    EXPECT_TRUE(one("SELECT delivery_date FROM orders WHERE id = ?", {id}).is_null());
    EXPECT_EQ(status_of(id), "完了");  // completing is never undone

    // Bad dates, the order's or a line's, are refused before anything is written.
    for (const json& body : {json{{"delivery_date", "2026-02-30"}, {"details", {{{"detail_id", ids[0]}, {"remarks", "x"}}}}},
                             json{{"details", {{{"detail_id", ids[2]}, {"remarks", "x"}},
                                               {{"detail_id", ids[0]}, {"delivery_date", "3/5"}}}}}}) {
        auto r = save(body);
        EXPECT_EQ(r.status, 400) << "case: " << body.dump();
        EXPECT_EQ(r.json["detail"], "納品日の形式が正しくありません（YYYY-MM-DD）");
    }
    // Each refused body also held a valid remark, in the second case on a line before the bad one.
    // Finding no 'x' shows that all dates are checked before the first line is written.
    EXPECT_EQ(one("SELECT COUNT(*) FROM order_details WHERE remarks = 'x'"), 0);
    EXPECT_EQ(save({{"details", {{{"detail_id", "one"}}}}}).status, 422);
    auto missing = c->post("/api/reports/purchase-ledger/save", {{"order_number", "NOPE"}});
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.json["detail"], "注文が見つかりません: NOPE");
}

// The working list for a month holds open orders promised up to its last day, including overdue
// ones from earlier months, followed by those with no promised date. N5 is completed and N6
// cancelled, so both stay out.
TEST_F(ReportsApi, LedgerNavigationByMonth) {
    sql("INSERT INTO orders (order_number, branch_number, customer_id, order_date, order_delivery_date, status) VALUES"
        " ('N3', 0, 1, '2026-01-01', '2026-02-28', '受注'), ('N1', 0, 1, '2026-01-01', '2026-01-15', '出荷済'),"
        " ('N2', 0, 1, '2026-01-01', NULL, '受注'), ('N4', 0, 1, '2026-01-01', '2026-03-01', '受注'),"
        " ('N5', 0, 1, '2026-01-01', '2026-01-10', '完了'), ('N6', 0, 1, '2026-01-01', '', 'キャンセル'),"
        " ('N7', 0, 1, '2026-01-01', '2028-02-29', '受注')");
    // Puts the month from the answer in front of the order numbers, so the test also sees that
    // 2026-2 is normalised to 2026-02.
    auto numbers = [&](const std::string& query) {
        auto r = c->get("/api/reports/purchase-ledger/list" + query);
        std::string out = r.json.value("month", "?") + ":";
        for (auto& o : r.json["orders"]) out += o["order_number"].get<std::string>() + " ";
        return out;
    };
    // N1 from January is carried over, N3 falls on the last day of February and is included, N4 on
    // 1 March is not, and undated N2 comes last.
    EXPECT_EQ(numbers("?month=2026-02"), "2026-02:N1 N3 N2 ");
    EXPECT_EQ(numbers("?month=2026-2"), "2026-02:N1 N3 N2 ");
    // N7 is due on 29 February 2028, so the end of the month has to follow leap years.
    EXPECT_EQ(numbers("?month=2028-02"), "2028-02:N1 N3 N4 N7 N2 ");
    for (const char* bad : {"?month=2026-13", "?month=2026/02", "?month=x"}) {
        auto r = c->get(std::string("/api/reports/purchase-ledger/list") + bad);
        EXPECT_EQ(r.status, 400) << "case: " << bad;
        EXPECT_EQ(r.json["detail"], "month の形式が正しくありません（YYYY-MM）") << "case: " << bad;
    }
    // The month is optional; only the status is checked here, not which month gets chosen.
    EXPECT_EQ(c->get("/api/reports/purchase-ledger/list").status, 200);
}

// Completed orders stay out of the working list unless asked for; asked for, those
// of the month (by promised date, else by delivery date) join it in its order.
TEST_F(ReportsApi, LedgerNavigationWithCompletedOrders) {
    // The completed orders cover the ways to find their month: N9 and NA by promised date, N8 by
    // delivery date because its promised date is '', and NB by neither, so it is not listed. NA
    // was promised on 01-31 and delivered on 02-01, and counts for January. NC is cancelled and
    // stays out although it falls in February.
    sql("INSERT INTO orders (order_number, branch_number, customer_id, order_date, order_delivery_date, delivery_date,"
        " status) VALUES"
        " ('N1', 0, 1, '2026-01-01', '2026-01-15', NULL, '出荷済'), ('N2', 0, 1, '2026-01-01', NULL, NULL, '受注'),"
        " ('N5', 0, 1, '2026-01-01', '2026-01-10', '2026-01-12', '完了'),"
        " ('N8', 0, 1, '2026-01-01', '', '2026-02-05', '完了'), ('N9', 0, 1, '2026-01-01', '2026-02-20', NULL, '完了'),"
        " ('NA', 0, 1, '2026-01-01', '2026-01-31', '2026-02-01', '完了'),"
        " ('NB', 0, 1, '2026-01-01', NULL, NULL, '完了'), ('NC', 0, 1, '2026-01-01', '2026-02-03', NULL, 'キャンセル')");
    // Puts the HTTP status first. If an answer had no orders, the loop would run over a JSON null,
    // which is an empty range, and the mismatch would show in the status.
    auto numbers = [&](const std::string& query) {
        auto r = c->get("/api/reports/purchase-ledger/list" + query);
        std::string out = std::to_string(r.status) + ":";
        for (auto& o : r.json["orders"]) out += o["order_number"].get<std::string>() + " ";
        return out;
    };
    // Unlike open orders, completed ones are not carried forward: N9 from February is absent in
    // March, while N1 and N2 are still listed. Orders without a promised date, NULL or '', follow
    // the dated ones, hence N2 and N8 at the end.
    const std::pair<const char*, const char*> cases[] = {
        {"?month=2026-02", "200:N1 N2 "},
        {"?month=2026-02&completed=false", "200:N1 N2 "},
        {"?month=2026-02&completed=true", "200:N1 N9 N2 N8 "},
        {"?month=2026-01&completed=true", "200:N5 N1 NA N2 "},
        {"?month=2026-03&completed=true", "200:N1 N2 "},
    };
    for (const auto& [query, want] : cases) EXPECT_EQ(numbers(query), want) << "case: " << query;
    EXPECT_EQ(c->get("/api/reports/purchase-ledger/list?completed=maybe").status, 422);
}

// An order without lines still prints its ledger, where a purchase order for it would answer 404.
// The order itself is left as it was; the print is logged all the same.
TEST_F(ReportsApi, PurchaseLedgerPrintsWithoutWriting) {
    make_order("L1", 0, 0);
    auto r = c->post("/api/reports/purchase-ledger", orders({{{"order_number", "L1"}}}));
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("粗利: 0"), std::string::npos);
    EXPECT_EQ(status_of(one("SELECT id FROM orders")), "受注");
    EXPECT_EQ(one("SELECT summary FROM operation_logs WHERE action = 'print'"), "仕入帳を印刷: L1-0");
}

// A shipping notice racing a delivery note never moves a completed order
// back: each move reads and writes the status in one unit.
TEST_F(ReportsApi, ConcurrentPrintsNeverMoveAStatusBackwards) {
    // With one line and no selection, each delivery note dates the whole order and so completes
    // it.
    const auto id = make_order("C1", 0, 1);
    for (int round = 0; round < 20; ++round) {
        // Puts the status back by direct SQL, which writes no log entry. The line's date from the
        // first round stays, so later rounds complete an order whose line is already dated.
        sql("UPDATE orders SET status = '発注済' WHERE id = ?", {id});
        // Each thread has its own client and shares just the session token, so the two requests
        // travel independently and can overlap.
        std::thread ship([&] {
            ApiClient client = server.client();
            client.set_token(c->token());
            client.post("/api/reports/shipping-notice", {{"orders", {{{"order_number", "C1"}}}}, {"date", "2026-03-05"}});
        });
        std::thread deliver([&] {
            ApiClient client = server.client();
            client.set_token(c->token());
            client.post("/api/reports/delivery-note", {{"orders", {{{"order_number", "C1"}}}}, {"date", "2026-03-05"}});
        });
        ship.join();
        deliver.join();
        // Both orders of arrival must end the same way: shipping first gives 出荷済 and then 完了, and
        // delivery first gives 完了, which the shipping notice has to leave alone.
        ASSERT_EQ(status_of(id), "完了") << "round " << round;
    }
    // The final status could hide a step back that was later repaired, so the log is searched for
    // any move starting from 完了.
    EXPECT_EQ(one("SELECT COUNT(*) FROM operation_logs WHERE summary LIKE 'ステータス変更: 完了%'"), 0);
}


TEST_F(ReportsApi, QuotationAndInvoicePrintTheStoredRecordAndLogWithoutTouchingStatus) {
    sql("UPDATE company_settings SET invoice_registration_number = 'T1234567890123', bank_info = 'Bank' WHERE id = 1");
    // The sample figures need not agree with each other: the lines add up to 350 against a stored
    // total of 1085, and nothing below checks the total.
    sql("INSERT INTO quotations (quotation_number, customer_id, quotation_date, tax_rate, total_amount, status)"
        " VALUES ('Q-0001', 1, '2026-03-01', 8.5, 1085, '提出済み')");
    // Inserted in reverse, so that insertion order and display_order disagree and the order check
    // at the end means something.
    sql("INSERT INTO quotation_details (quotation_id, display_order, product_name, quantity, unit_price, amount)"
        " VALUES (1, 2, 'Second', 1, 100, 100), (1, 1, 'First', 2.5, 100, 250)");
    sql("INSERT INTO invoices (invoice_number, customer_id, invoice_date, tax_rate, total_amount, status)"
        " VALUES ('INV-0001', 1, '2026-03-31', 0, 1000, '発行済')");
    sql("INSERT INTO invoice_details (invoice_id, delivery_date, product_name, quantity, unit_price, amount)"
        " VALUES (1, '2026-03-05', 'Billed', 0.75, 1000, 750)");
    struct Case {
        const char* path;
        json body;
        const char* title;
        std::vector<const char*> texts;
        const char* table;
        const char* status;
        const char* summary;
    };
    // The texts pin number formatting as well as content: 8.5 and 0.75 without padding, a tax rate
    // of 0 printed as 0%, and the delivery date 2026-03-05 shortened to 3/5.
    const std::vector<Case> cases = {
        {"/api/reports/quotation", {{"quotation_id", 1}}, "<title>見積書 Q-0001</title>",
         {"消費税（8.5%）", ">2.5<", "Alpha 御中"}, "quotations", "提出済み", "見積書を印刷: Q-0001|Q-0001"},
        {"/api/reports/invoice", {{"invoice_id", 1}}, "<title>請求書 INV-0001</title>",
         {"標準税率（0%）対象です。", ">0.75<", "お振込先", "3/5"}, "invoices", "発行済", "請求書を印刷: INV-0001|INV-0001"},
    };
    for (const auto& k : cases) {
        auto r = c->post(k.path, k.body);
        ASSERT_EQ(r.status, 200) << k.path << r.body;
        EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(r.body.find(k.title), std::string::npos) << k.path;
        for (const char* t : k.texts) EXPECT_NE(r.body.find(t), std::string::npos) << k.path << ": " << t;
        // A table name cannot be bound as a parameter, so it is formatted into the query; it comes
        // from the fixed cases above.
        EXPECT_EQ(one(fmt::format("SELECT status FROM {} WHERE id = 1", k.table)), k.status) << k.path;
        // Takes the newest print entry, since entries from earlier cases remain in the table.
        EXPECT_EQ(one("SELECT summary || '|' || target_id || '|' || target_type FROM operation_logs"
                      " WHERE action = 'print' ORDER BY id DESC LIMIT 1"),
                  std::string(k.summary) + "|report")
            << k.path;
    }
    // Lines print in display order.
    const auto page = c->post("/api/reports/quotation", {{"quotation_id", 1}}).body;
    EXPECT_LT(page.find("First"), page.find("Second"));
}

// An unknown id is a 404 with the document's own message. Ids are not coerced: "1" and 1.5 are
// refused with 422, as is a body carrying the other document's key.
TEST_F(ReportsApi, QuotationAndInvoiceRefuseMissingRecordsAndBadBodies) {
    struct Case {
        const char* path;
        json body;
        int status;
        const char* detail;
    };
    const std::vector<Case> cases = {
        {"/api/reports/quotation", {{"quotation_id", 99}}, 404, "見積書が見つかりません"},
        {"/api/reports/invoice", {{"invoice_id", 99}}, 404, "請求書が見つかりません"},
        {"/api/reports/quotation", {{"quotation_id", "1"}}, 422, nullptr},
        {"/api/reports/quotation", json::object(), 422, nullptr},
        {"/api/reports/invoice", {{"invoice_id", 1.5}}, 422, nullptr},
        {"/api/reports/invoice", {{"quotation_id", 1}}, 422, nullptr},
    };
    for (const auto& k : cases) {
        auto r = c->post(k.path, k.body);
        EXPECT_EQ(r.status, k.status) << k.path << " " << k.body.dump();
        // A null detail marks the 422 cases, where only the status is compared.
        if (k.detail) {
            EXPECT_EQ(r.json["detail"], k.detail) << k.path;
        }
    }
    // A store that cannot be read answers the document's failure, unlogged.
    sql("INSERT INTO invoices (invoice_number, customer_id, invoice_date) VALUES ('INV-1', 1, '2026-03-31')");
    // Invoice 1 exists, so the request gets past the 404 check and fails on reading its lines.
    // Dropping the table is harmless to other tests, as each has its own database.
    sql("DROP TABLE invoice_details");
    auto broken = c->post("/api/reports/invoice", {{"invoice_id", 1}});
    EXPECT_EQ(broken.status, 500);
    EXPECT_EQ(broken.json["detail"], "請求書の生成に失敗しました");
    EXPECT_EQ(logs("print"), 0);
}

// With view=1 every page route keeps its page and answers the address; a tab
// opens that address without the session header (only the browser's session
// cookie) and gets the page under its own content policy, so its inline
// script and styles run.
TEST_F(ReportsApi, ViewAddressesAnswerThePageWithoutASessionHeaderUnderItsOwnPolicy) {
    // The order needs a line, otherwise the purchase order, shipping notice and delivery note
    // would answer 404.
    make_order("V1", 0, 1);
    sql("INSERT INTO quotations (quotation_number, customer_id, quotation_date, tax_rate, total_amount, status)"
        " VALUES ('Q-0001', 1, '2026-03-01', 10, 1100, '提出済み')");
    sql("INSERT INTO invoices (invoice_number, customer_id, invoice_date, tax_rate, total_amount, status)"
        " VALUES ('INV-0001', 1, '2026-03-31', 10, 1100, '発行済')");
    const json v1 = orders({{{"order_number", "V1"}}});
    const json dated = {{"orders", v1["orders"]}, {"date", "2026-03-05"}};
    // The order of the cases carries V1 forward, from 受注 through 発注済 and 出荷済 to 完了, as the check
    // after the loop expects.
    const std::vector<std::pair<const char*, json>> cases = {
        {"/api/reports/purchase-order", v1},      {"/api/reports/shipping-notice", dated},
        {"/api/reports/delivery-note", dated},    {"/api/reports/purchase-ledger", v1},
        {"/api/reports/quotation", {{"quotation_id", 1}}}, {"/api/reports/invoice", {{"invoice_id", 1}}},
    };
    ApiClient tab = server.client();  // no session header
    const httplib::Headers cookie = {{"Cookie", "quorvel.token=" + c->token()}};
    for (const auto& [path, body] : cases) {
        // Taken anew for each case, because the comparison print further down adds an entry of its
        // own.
        const long long printed = logs("print");
        auto r = c->post(std::string(path) + "?view=1", body);
        ASSERT_EQ(r.status, 200) << path << r.body;
        EXPECT_EQ(r.header("Content-Type"), "application/json") << path;
        const std::string url = r.json["url"];
        // rfind with position 0 tests for a prefix: it can match only at the start of the string.
        EXPECT_EQ(url.rfind("/api/print-views/", 0), 0u) << url;
        EXPECT_EQ(logs("print"), printed + 1) << path;  // the print happened as without view

        const auto page = tab.get(url, cookie);
        ASSERT_EQ(page.status, 200) << path << page.body;
        EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8") << path;
        // The page's own hashes, not the screens' policy.
        const auto policy = page.header("Content-Security-Policy");
        // Cuts out the script-src directive alone, up to the next semicolon, so that 'self' in
        // another directive does not count. If the directive were missing, substr would throw on
        // npos and the test would fail.
        const auto script_src = policy.substr(policy.find("script-src"));
        const auto scripts = script_src.substr(0, script_src.find(';'));
        EXPECT_NE(scripts.find("'sha256-"), std::string::npos) << path << ": " << policy;
        EXPECT_EQ(scripts.find("'self'"), std::string::npos) << path << ": " << policy;
        // The same page and policy the route answers without view (printing
        // again writes nothing new for an order already moved).
        const auto plain = c->post(path, body);
        // Equal pages also depend on dates already stored being kept: the second print sends the
        // same date and finds it recorded.
        EXPECT_EQ(page.body, plain.body) << path;
        EXPECT_EQ(policy, plain.header("Content-Security-Policy")) << path;
        EXPECT_EQ(tab.get(url, cookie).body, page.body) << path << ": a reload answers the page again";
    }
    EXPECT_EQ(status_of(one("SELECT id FROM orders")), "完了");

    // A well-formed but unknown key and a malformed one get the same answer, the one used for an
    // expired page.
    for (const std::string url : {"/api/print-views/00000000000000000000000000000000", "/api/print-views/x"}) {
        auto missing = tab.get(url, cookie);
        EXPECT_EQ(missing.status, 404) << url;
        EXPECT_EQ(missing.json["detail"], "印刷ページの有効期限が切れました。もう一度印刷してください。") << url;
    }
    // The clock moves before the new page is made as well as after. The first fetch shows that a
    // page's lifetime counts from its own print, and the second step of 601 takes it past the
    // limit. The session still holds, as the answer is 404 and not a login refusal.
    server.context().advance_time(601);
    const std::string kept = c->post("/api/reports/quotation?view=1", {{"quotation_id", 1}}).json["url"];
    EXPECT_EQ(tab.get(kept, cookie).status, 200);
    server.context().advance_time(601);
    EXPECT_EQ(tab.get(kept, cookie).status, 404);
}

// F1 is printable, so in the first request only the unreadable view value can cause the refusal,
// and it must come before the order is moved or the print logged.
TEST_F(ReportsApi, ViewRequestsThatFailKeepNothingAndWriteNothing) {
    make_order("F1", 0, 1);
    auto bad = c->post("/api/reports/purchase-order?view=maybe", orders({{{"order_number", "F1"}}}));
    EXPECT_EQ(bad.status, 422) << bad.body;
    auto none = c->post("/api/reports/purchase-order?view=1", orders({{{"order_number", "X"}}}));
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.json["detail"], "有効な注文が見つかりません");
    EXPECT_EQ(status_of(one("SELECT id FROM orders")), "受注");
    EXPECT_EQ(logs("print"), 0);
    // Looks into the store itself, because a failed request answers no address through which a
    // kept page could be noticed.
    EXPECT_TRUE(server.context().print_views().entries.empty());
}
}  // namespace
}  // namespace quorvel::testing
