// What the printed documents say, through real HTTP against a real server:
// invoice lines as billed (decimals, model, branch), the mark on a cancelled
// invoice, the shipping notice's recorded date, and marks a user typed
// already (〒, 様, 御中) printed once.
#include "domain/vocabulary.h"
#include "support/test_server.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// Matches may overlap, because the search resumes one character after the last hit and not after
// its end: "aa" is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class DocumentTexts : public ::testing::Test {
protected:
    // The tests name these rows by the literal id 1, so each must be the first of its table. The
    // ASSERT ends a test here, before its body runs, when the login gave no token.
    void SetUp() override {
        c = std::make_unique<ApiClient>(server.admin_client());
        ASSERT_FALSE(c->token().empty());
        sql("UPDATE company_settings SET company_name = 'Our Co', postal_code = '100-0001' WHERE id = 1");
        sql("INSERT INTO customers (customer_code, customer_name) VALUES (1, 'Alpha')");
        sql("INSERT INTO suppliers (supplier_code, supplier_name) VALUES (1, 'Supply')");
        sql("INSERT INTO products (product_code, product_name, unit_price) VALUES ('P1', 'One', 100)");
    }
    void sql(const std::string& q, const Params& p = {}) {
        server.context().db().unit_of_work([&](Tx& tx) { tx.execute(q, p); });
    }
    // Stores an order with one line of 2 pieces, sold at 100 and bought at 60, hence the amounts
    // 200 and 120. It sets no shipping date, which the shipping notice test depends on.
    long long order(const std::string& number, long long branch) {
        sql("INSERT INTO orders (order_number, branch_number, customer_id, order_date, order_delivery_date, status)"
            " VALUES (?, ?, 1, '2026-03-01', '2026-03-20', '受注')",
            {number, branch});
        // The highest id is the order just inserted only while nothing else adds orders between
        // the two calls.
        const auto id = server.context().db().fetchone("SELECT MAX(id) FROM orders")->at(0).get<long long>();
        sql("INSERT INTO order_details (order_id, product_id, supplier_id, quantity, unit_price, purchase_price,"
            " amount, purchase_amount) VALUES (?, 1, 1, 2, 100, 60, 200, 120)",
            {id});
        return id;
    }
    // EXPECT and not ASSERT, since a fatal assertion can't stand in a function that returns a
    // value. After a failure the caller goes on to search the error body, so its own checks may
    // fail too.
    std::string print(const std::string& path, const json& body) {
        auto r = c->post("/api/reports/" + path, body);
        EXPECT_EQ(r.status, 200) << path << ": " << r.body;
        return r.body;
    }

    // Declared before the client, because members are destroyed in reverse order and the client
    // should go before the server it talks to.
    TestServer server;
    std::unique_ptr<ApiClient> c;
};

TEST_F(DocumentTexts, InvoiceLinesShowPriceDecimalsTheModelAndTheBranch) {
    const auto branch0 = order("1001", 0), branch1 = order("1001", 1);
    sql("INSERT INTO invoices (invoice_number, customer_id, invoice_date, status) VALUES ('INV-1', 1, '2026-03-31', '発行済み')");
    const std::string long_name(60 * 3, 'x');  // wraps in the name cell
    sql("INSERT INTO invoice_details (invoice_id, display_order, order_id, order_number, product_name, product_code,"
        " quantity, unit_price, amount) VALUES"
        " (1, 1, ?, '1001', ?, 'MODEL-A', 1, 1234.5, 1235),"
        " (1, 2, ?, '1001', 'Plain', 'MODEL-B', 3, 1000, 3000),"
        // A number typed over in the draft is printed as typed.
        " (1, 3, ?, '1001-9', 'Typed', '', 1, 10, 10),"
        // A line of no order: the stored number is all there is.
        " (1, 4, NULL, '2002', 'Free', '', 1, 10, 10)",
        {branch1, long_name, branch0, branch1});
    const std::string page = print("invoice", {{"invoice_id", 1}});
    EXPECT_NE(page.find("<td class=\"num\">1,234.50</td><td class=\"num\">1,235</td>"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"num\">1,000</td><td class=\"num\">3,000</td>"), std::string::npos);
    // The angle brackets pin the whole text of an element, so 1001 is not also counted inside
    // 1001-1. Branch 1 adds its suffix to the number, branch 0 adds none.
    for (const char* number : {">1001-1<", ">1001<", ">1001-9<", ">2002<"})
        EXPECT_EQ(count(page, number), 1u) << number;
    EXPECT_EQ(count(page, ">1001-1-"), 0u);
    // The model keeps a line of its own below a name cut to one line.
    EXPECT_NE(page.find("class=\"product with-model\" title=\"" + long_name + "\">" + long_name +
                        "</div><div class=\"model\" title=\"MODEL-A\">MODEL-A</div>"),
              std::string::npos);
    // With an empty product code the name has the plain class and the enclosing element closes
    // right after it, so no empty model line is left.
    EXPECT_NE(page.find("<div class=\"product\" title=\"Typed\">Typed</div></div>"), std::string::npos);
}

TEST_F(DocumentTexts, CancelledInvoiceIsMarkedOnEveryPage) {
    const std::string cancelled(text(InvoiceStatus::cancelled));
    sql("INSERT INTO invoices (invoice_number, customer_id, invoice_date, status) VALUES"
        " ('INV-1', 1, '2026-03-31', ?), ('INV-2', 1, '2026-03-31', ?)",
        {cancelled, text_value(InvoiceStatus::issued)});
    // 23 lines overflow one detail page, so the mark is tested on a continued page too. Both
    // invoices get the same lines and differ in number and status alone.
    for (int invoice : {1, 2})
        for (int i = 0; i < 23; ++i)
            sql("INSERT INTO invoice_details (invoice_id, product_name, quantity, unit_price, amount)"
                " VALUES (?, 'Item', 1, 10, 10)",
                {invoice});
    const std::string mark = "<div class=\"void-mark\">" + cancelled + "</div>";
    const std::string voided = print("invoice", {{"invoice_id", 1}});
    EXPECT_EQ(count(voided, "<div class=\"page-footer\">"), 3u);
    EXPECT_EQ(count(voided, mark), 3u) << "cover and both detail pages";
    // Searched without the status text, so a mark with other wording would be found as well.
    EXPECT_EQ(count(print("invoice", {{"invoice_id", 2}}), "void-mark\">"), 0u);
}

TEST_F(DocumentTexts, ShippingNoticePrintsTheRecordedShippingDay) {
    order("S1", 0);
    const auto dates = [](const char* shipped, const char* due) {
        return fmt::format("<b>出荷日:</b> {}&nbsp;&nbsp;<b>納期:</b> {}", shipped, due);
    };
    const json first = {{"orders", {{{"order_number", "S1"}}}}, {"date", "2026-03-05"}};
    EXPECT_EQ(count(print("shipping-notice", first), dates("2026年03月05日", "2026年03月20日")), 2u);
    // A reprint on another day shows the day on record, as billing reads it.
    const json again = {{"orders", {{{"order_number", "S1"}}}}, {"date", "2026-04-01"}};
    // The first print stored 2026-03-05 on the order, so the date sent with this one changes
    // neither the page nor the row.
    EXPECT_EQ(count(print("shipping-notice", again), dates("2026年03月05日", "2026年03月20日")), 2u);
    EXPECT_EQ(server.context().db().fetchone("SELECT shipping_date FROM orders")->at(0), "2026-03-05");
}

TEST_F(DocumentTexts, TypedPostalMarkAndHonorificsPrintOnce) {
    sql("UPDATE company_settings SET postal_code = '〒100-0001' WHERE id = 1");
    sql("UPDATE customers SET customer_name = '佐藤様'");
    sql("UPDATE suppliers SET supplier_name = '山田商店 御中'");
    order("A1", 0);
    sql("INSERT INTO quotations (quotation_number, customer_id, quotation_date, contact_person)"
        " VALUES ('Q-1', 1, '2026-03-01', '鈴木様')");
    // This contact is stored without an honorific, so the invoice has to add one after a space,
    // whereas the quotation's contact already ends in one and must stay as typed.
    sql("INSERT INTO invoices (invoice_number, customer_id, invoice_date, contact_person)"
        " VALUES ('INV-1', 1, '2026-03-31', '鈴木')");
    const json orders = {{"orders", {{{"order_number", "A1"}}}}};
    json dated = orders;
    dated["date"] = "2026-03-05";
    struct Case {
        const char* path;
        json body;
        std::vector<const char*> once;
    };
    const std::vector<Case> cases = {
        {"purchase-order", orders, {"山田商店 御中"}},
        {"shipping-notice", dated, {"佐藤様"}},
        {"delivery-note", dated, {"佐藤様"}},
        {"quotation", {{"quotation_id", 1}}, {"佐藤様", "鈴木様"}},
        {"invoice", {{"invoice_id", 1}}, {"佐藤様", "鈴木 様"}},
    };
    for (const auto& k : cases) {
        const std::string page = print(k.path, k.body);
        EXPECT_NE(page.find("〒100-0001"), std::string::npos) << k.path;
        // An added honorific follows a space, so doubling shows up as two marks with a space
        // between them; the postal mark would double without one. The names below are checked for
        // presence, and these pairs for repetition.
        for (const char* doubled : {"〒〒", "様 様", "様 御中", "御中 御中"})
            EXPECT_EQ(page.find(doubled), std::string::npos) << k.path << ": " << doubled;
        for (const char* name : k.once) EXPECT_NE(page.find(name), std::string::npos) << k.path << ": " << name;
    }
}

}  // namespace
}  // namespace quorvel::testing
