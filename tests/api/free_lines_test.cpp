// Free order lines (work or a charge, no product) through real HTTP against a
// real server and a fresh database file: taken over from a quotation whole,
// billed and printed where sales are, absent where purchases are unless a
// supplier provides them, and refused when they cannot be told apart.
#include "support/test_server.h"

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// Each test starts with its own server and the same small set of master data, builds JSON bodies
// with the static helpers, posts them, and then checks the replies as well as the stored rows. The
// reports are part of the flow and not just output: printing a purchase order, shipping notice or
// delivery note moves the order to its next status, so the order of the calls matters.
class FreeLines : public ::testing::Test {
protected:
    void SetUp() override {
        c = std::make_unique<ApiClient>(server.admin_client());
        // The ids are given explicitly, since the tests send customer_id 1 directly and the
        // product names supplier 1 as its default.
        sql("INSERT INTO customers (id, customer_code, customer_name) VALUES (1, 1, 'Alpha')");
        sql("INSERT INTO suppliers (id, supplier_code, supplier_name) VALUES (1, 1, 'Supply'), (2, 2, '工事店')");
        sql("INSERT INTO products (id, product_code, product_name, unit_price, purchase_price, default_supplier_id)"
            " VALUES (1, 'P1', 'ポンプ', 1000, 600, 1)");
    }
    void sql(const std::string& q, const Params& p = {}) {
        server.context().db().unit_of_work([&](Tx& tx) { tx.execute(q, p); });
    }
    // Returns the first column of the first row. No row and a NULL value both come back as null
    // JSON.
    json one(const std::string& q, const Params& p = {}) {
        auto row = server.context().db().fetchone(q, p);
        return row ? json((*row)[0]) : json();
    }
    // The empty product code makes the line free. Without a supplier, the supplier is sent as null
    // and both purchase figures are 0; with one, the purchase is 50000. The quantity is 1, so the
    // sales amount equals the price.
    static json free_line(const std::string& name, double price, const std::string& supplier = "") {
        return {{"product_code", ""}, {"product_name", name}, {"manufacturer_name", ""},
                {"supplier_name", supplier.empty() ? json() : json(supplier)}, {"quantity", 1},
                {"order_quantity", 1}, {"unit_price", price}, {"purchase_price", supplier.empty() ? 0 : 50000},
                {"sales_amount", price}, {"purchase_amount", supplier.empty() ? 0 : 50000}};
    }
    static json product_line() {
        return {{"product_code", "P1"}, {"product_name", "ポンプ"}, {"manufacturer_name", ""},
                {"supplier_name", "Supply"}, {"quantity", 2}, {"order_quantity", 2}, {"unit_price", 1000},
                {"purchase_price", 600}, {"sales_amount", 2000}, {"purchase_amount", 1200}};
    }
    // Sends no branch number; the tests read such an order back as branch 0. The delivery date of
    // 2026-06-10 is the day on which they query the arrival calendar.
    static json order(const std::string& number, json details) {
        return {{"order_number", number}, {"customer_code", "1"}, {"order_date", "2026-06-01"},
                {"purchase_delivery_date", "2026-06-10"}, {"details", std::move(details)}};
    }
    // The nested braces give an object whose "orders" is an array holding one object. Removing a
    // pair would change the shape, because the JSON library reads a list of string-and-value pairs
    // as an object.
    static json named(const std::string& number) { return {{"orders", {{{"order_number", number}}}}}; }
    // An unknown order number gives null, which does not convert to a string, so the call throws
    // instead of returning an empty status.
    std::string status_of(const std::string& number) {
        return one("SELECT status FROM orders WHERE order_number = ?", {number});
    }

    // Declared before the client so that it is destroyed after it; members go in reverse order of
    // declaration.
    TestServer server;
    std::unique_ptr<ApiClient> c;
};

TEST_F(FreeLines, QuotationLineBecomesOrderLineBilledAndPrintedButNeverOrdered) {
    // The second line has no product code. Its price of 85000.5 differs on purpose from its amount
    // of 85000, so the later checks can tell which of the two was carried over.
    auto q = c->post("/api/quotations",
                     {{"customer_id", 1}, {"quotation_date", "2026-06-01"}, {"subject", "改修"},
                      {"details",
                       {{{"product_code", "P1"}, {"product_name", "ポンプ"}, {"quantity", 2}, {"unit_price", 1000},
                         {"amount", 2000}},
                        {{"product_name", "取付工事一式"}, {"quantity", 1}, {"unit", "式"}, {"unit_price", 85000.5},
                         {"amount", 85000}}}}});
    ASSERT_EQ(q.status, 200) << q.body;
    const auto quotation_id = q.json["id"].get<long long>();
    auto t = c->get("/api/quotations/" + std::to_string(quotation_id) + "/transfer");
    ASSERT_EQ(t.status, 200) << t.body;
    const json free = t.json["details"][1];
    EXPECT_EQ(free["product_code"], "");
    EXPECT_EQ(free["product_name"], "取付工事一式");
    EXPECT_EQ(free["supplier_name"], "");
    EXPECT_EQ(free["unit_price"], 85000.5);
    EXPECT_EQ(free["unit"], "式");

    // The transferred lines are posted exactly as received, so this also shows that the transfer
    // reply is a valid order body. The total of 87000 adds the amounts and not the fractional
    // price.
    json body = order("F1", t.json["details"]);
    body["quotation_id"] = quotation_id;
    auto saved = c->post("/api/orders", body);
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(one("SELECT total_amount FROM orders WHERE order_number = 'F1'"), 2000 + 85000);
    EXPECT_TRUE(one("SELECT product_id FROM order_details WHERE product_name_snapshot = '取付工事一式'").is_null());

    auto edit = c->get("/api/orders/F1/0/edit");
    ASSERT_EQ(edit.status, 200) << edit.body;
    ASSERT_EQ(edit.json["details"].size(), 2u);
    EXPECT_EQ(edit.json["details"][1]["product_name"], "取付工事一式");
    // The editing view gives null for the missing code, where the transfer gave an empty string.
    // Code reading both has to accept either form.
    EXPECT_TRUE(edit.json["details"][1]["product_code"].is_null());
    EXPECT_EQ(edit.json["details"][1]["unit"], "式");

    // The purchase order holds the pump alone; the arrival calendar too.
    auto po = c->post("/api/reports/purchase-order", named("F1"));
    ASSERT_EQ(po.status, 200) << po.body;
    EXPECT_NE(po.body.find("ポンプ"), std::string::npos);
    EXPECT_EQ(po.body.find("取付工事一式"), std::string::npos);
    EXPECT_EQ(po.body.find("未設定仕入先"), std::string::npos);
    EXPECT_EQ(status_of("F1"), "発注済");
    auto arrivals = c->get("/api/calendar/arrivals?date=2026-06-10");
    ASSERT_EQ(arrivals.json.size(), 1u) << arrivals.body;
    EXPECT_EQ(arrivals.json[0]["product_code"], "P1");

    // Delivered, the order completes with its free line, which is billed in its unit.
    auto note = c->post("/api/reports/delivery-note", {{"orders", named("F1")["orders"]}, {"date", "2026-06-20"}});
    ASSERT_EQ(note.status, 200) << note.body;
    EXPECT_NE(note.body.find("取付工事一式"), std::string::npos);
    EXPECT_NE(note.body.find("85,000.50"), std::string::npos);
    EXPECT_EQ(status_of("F1"), "完了");
    // The delivery of 2026-06-20 falls in the requested month, so both lines are offered for
    // billing. The pump was quoted without a unit and comes out as 個, while the free line keeps
    // its 式.
    auto draft = c->post("/api/invoices/draft", {{"customer_id", 1}, {"period_month", "2026-06"}});
    ASSERT_EQ(draft.status, 200) << draft.body;
    ASSERT_EQ(draft.json["details"].size(), 2u) << draft.body;
    const json billed = draft.json["details"][1];
    EXPECT_EQ(billed["product_name"], "取付工事一式");
    EXPECT_EQ(billed["product_code"], "");
    EXPECT_EQ(billed["unit"], "式");
    EXPECT_EQ(billed["amount"], 85000.0);
    EXPECT_EQ(draft.json["details"][0]["unit"], "個");
    const json d = draft.json;
    // The dates and lines of the draft are sent back unchanged, with an empty invoice number,
    // which the server accepts. Once the invoice is stored, nothing may be left in the unbilled
    // list.
    auto invoice = c->post("/api/invoices", {{"customer_id", 1}, {"invoice_date", d["invoice_date"]}, {"invoice_number", ""},
                                             {"billing_period_start", d["billing_period_start"]},
                                             {"billing_period_end", d["billing_period_end"]},
                                             {"payment_due_date", d["payment_due_date"]}, {"details", d["details"]}});
    ASSERT_EQ(invoice.status, 200) << invoice.body;
    auto printed = c->post("/api/reports/invoice", {{"invoice_id", invoice.json["id"]}});
    ASSERT_EQ(printed.status, 200) << printed.body;
    EXPECT_NE(printed.body.find("取付工事一式"), std::string::npos);
    EXPECT_EQ(c->get("/api/invoices/unbilled").json["items"].size(), 0u);

    // Delivered and billed, the free line stays on the order, named by its name; saved
    // again as it is, it keeps its row.
    const json line_id = one("SELECT id FROM order_details WHERE product_id IS NULL");
    // Read again after the reports and the invoice, so that the save carries the current version.
    // The same version serves both saves below, since the refused one must leave the order as it
    // was.
    edit = c->get("/api/orders/F1/0/edit");
    body = order("F1", {t.json["details"][0]});
    body["version"] = edit.json["version"];
    auto dropped = c->post("/api/orders", body);
    EXPECT_EQ(dropped.status, 409) << dropped.body;
    EXPECT_EQ(dropped.json["detail"], "納品日が記録された明細（品名「取付工事一式」）は削除できません");
    body = order("F1", t.json["details"]);
    body["version"] = edit.json["version"];
    ASSERT_EQ(c->post("/api/orders", body).status, 200);
    // The same id shows that the line was matched with its existing row and not deleted and
    // inserted anew.
    EXPECT_EQ(one("SELECT id FROM order_details WHERE product_id IS NULL"), line_id);
}

TEST_F(FreeLines, OnlyAFreeLineWithASupplierIsOrdered) {
    // W1 has nothing to purchase, while W2 names a supplier. The two orders go through the same
    // reports below, and only W2 may ever take the status 発注済.
    ASSERT_EQ(c->post("/api/orders", order("W1", {free_line("据付作業", 30000)})).status, 200);
    ASSERT_EQ(c->post("/api/orders", order("W2", {free_line("外注工事", 80000, "工事店")})).status, 200);

    // Nothing to buy: no purchase order, and the order waits for no one.
    EXPECT_EQ(c->post("/api/reports/purchase-order", named("W1")).status, 404);
    EXPECT_EQ(status_of("W1"), "受注");
    EXPECT_EQ(c->get("/api/calendar/arrivals?date=2026-06-10").json.size(), 2u);  // W1 listed without lines

    // Asked for alone, W1 gives 404; together with W2 the request succeeds, prints W2's line only
    // and leaves W1's status alone.
    auto po = c->post("/api/reports/purchase-order", {{"orders", {{{"order_number", "W1"}}, {{"order_number", "W2"}}}}});
    ASSERT_EQ(po.status, 200) << po.body;
    EXPECT_NE(po.body.find("工事店 御中"), std::string::npos);
    EXPECT_NE(po.body.find("外注工事"), std::string::npos);
    EXPECT_EQ(po.body.find("据付作業"), std::string::npos);
    EXPECT_EQ(status_of("W1"), "受注");
    EXPECT_EQ(status_of("W2"), "発注済");

    auto notice = c->post("/api/reports/shipping-notice", {{"orders", named("W1")["orders"]}, {"date", "2026-06-15"}});
    ASSERT_EQ(notice.status, 200) << notice.body;
    EXPECT_NE(notice.body.find("据付作業"), std::string::npos);
    EXPECT_EQ(status_of("W1"), "出荷済");

    // Delivered, both count in the month's figures, which every tab agrees on.
    ASSERT_EQ(c->post("/api/reports/delivery-note",
                      {{"orders", {{{"order_number", "W1"}}, {{"order_number", "W2"}}}}, {"date", "2026-06-20"}})
                  .status,
              200);
    EXPECT_EQ(status_of("W1"), "完了");
    auto month = c->get("/api/summary/monthly?year=2026&month=6");
    ASSERT_EQ(month.status, 200) << month.body;
    // Sales are 30000 + 80000 = 110000. Only W2 has a purchase, 50000, which leaves a profit of
    // 60000.
    EXPECT_EQ(month.json["summary"], json({{"count", 2}, {"total_sales", 110000.0}, {"total_purchase", 50000.0},
                                           {"total_profit", 60000.0}}));
    auto suppliers = c->get("/api/summary/supplier-monthly?year=2026&month=6");
    ASSERT_EQ(suppliers.status, 200) << suppliers.body;
    // Adds up the figures per supplier. W1 has no supplier, so the sum reaches 110000 only if its
    // 30000 is listed somewhere among the items too.
    double sales = 0, purchase = 0;
    for (const auto& i : suppliers.json["items"]) {
        sales += i["total_sales"].get<double>();
        purchase += i["total_purchase"].get<double>();
    }
    EXPECT_EQ(sales, 110000.0);
    EXPECT_EQ(purchase, 50000.0);
    // Free lines move no stock, so the delivery of both orders leaves no entry in the history.
    EXPECT_EQ(one("SELECT COUNT(*) FROM inventory_history"), 0);
}

TEST_F(FreeLines, FreeLinesThatCannotBeToldApartAreRefused) {
    struct Case {
        const char* name;
        json line;
        const char* detail;
    };
    // The first name is a single ideographic space, which must count as empty. The second line has
    // a name, but its supplier is not among those in SetUp.
    const Case cases[] = {
        {"no name", free_line("\u3000", 100), "商品コードのない明細には品名を入力してください"},
        {"unknown supplier", free_line("工事", 100, "どこか"), "仕入先「どこか」が見つかりません"},
    };
    for (const auto& k : cases) {
        // The faulty line follows a valid product line, and the count after the loop is 0: one
        // refused line refuses the whole order, and nothing of it is stored.
        auto r = c->post("/api/orders", order("X1", {product_line(), k.line}));
        EXPECT_EQ(r.status, 400) << k.name << ": " << r.body;
        EXPECT_EQ(r.json["detail"], k.detail) << k.name;
    }
    EXPECT_EQ(one("SELECT COUNT(*) FROM orders"), 0);
    // Without a code field at all the line is free as well.
    json line = free_line("運賃", 1500);
    line.erase("product_code");
    EXPECT_EQ(c->post("/api/orders", order("X2", {line})).status, 200);
}

TEST_F(FreeLines, OrderExportCarriesRemarksAndQuotation) {
    auto q = c->post("/api/quotations", {{"customer_id", 1}, {"quotation_date", "2026-06-01"},
                                         {"details", {{{"product_name", "工事"}, {"amount", 1}}}}});
    ASSERT_EQ(q.status, 200) << q.body;
    json body = order("E1", {free_line("工事", 1)});
    body["remarks"] = "午前着";
    // The quotation is given by id, but the export shows its number. The server assigns that
    // number, so the expected row takes it from the reply.
    body["quotation_id"] = q.json["id"];
    ASSERT_EQ(c->post("/api/orders", body).status, 200);
    auto csv = c->get("/api/export/orders");
    ASSERT_EQ(csv.status, 200) << csv.body;
    // Searching with the line end included also fixes the position: remarks and quotation number
    // are the last two columns, in the header and in the row.
    EXPECT_NE(csv.body.find("売上金額,仕入金額,状態,備考,見積番号\r\n"), std::string::npos) << csv.body;
    EXPECT_NE(csv.body.find(",受注,午前着," + q.json["quotation_number"].get<std::string>() + "\r\n"),
              std::string::npos)
        << csv.body;
}

}  // namespace
}  // namespace quorvel::testing
