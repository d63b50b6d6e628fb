// Rows that live under a parent (a product's supplier rows, an order's lines
// as the ledger and invoices name them) through real HTTP: a row is changed
// only through its own parent; any other address is a 404 that writes
// nothing and logs nothing.
#include "support/test_server.h"

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// Seeds a small set of parents and children in a fresh server, then sends writes over HTTP that
// name a child through some parent. The tests build lists of cases, send each one, and compare a
// snapshot of the affected tables taken before with one taken after. A refusal therefore has to
// give the right status and text and also leave the data alone. Ids and parent links in the seed
// data are what make a case foreign, missing or a duplicate, so changing them changes what the
// tests prove.
class ChildRowsApi : public ::testing::Test {
protected:
    // Products A and B; B has supplier row 20 (supplier 1, the default).
    // Orders O-A (lines 101, 102) and O-B (line 201) of customer 1;
    // invoice 5 bills line 101.
    void SetUp() override {
        c = std::make_unique<ApiClient>(server.admin_client());
        sql("INSERT INTO customers (id, customer_code, customer_name) VALUES (1, 1, '得意先')");
        sql("INSERT INTO suppliers (id, supplier_code, supplier_name) VALUES (1, 1, '一'), (2, 2, '二')");
        sql("INSERT INTO products (id, product_code, product_name, unit_price, default_supplier_id) VALUES"
            " (1, 'A', 'エー', 100, NULL), (2, 'B', 'ビー', 200, 1)");
        sql("INSERT INTO product_suppliers (id, product_id, supplier_id, purchase_price, unit_price, is_default)"
            " VALUES (20, 2, 1, 50, 210, 1)");
        // Both orders belong to the same customer, and the invoice helper bills that customer too.
        // A refused line can then only be due to its order, not to a customer mismatch.
        sql("INSERT INTO orders (id, order_number, branch_number, customer_id, order_date, status) VALUES"
            " (10, 'O-A', 0, 1, '2026-03-01', '受注'), (20, 'O-B', 0, 1, '2026-03-01', '受注')");
        sql("INSERT INTO order_details (id, order_id, product_id, quantity, order_quantity, unit_price,"
            " purchase_price, amount, purchase_amount, remarks) VALUES"
            " (101, 10, 1, 1, 1, 100, 0, 100, 0, 'a1'), (102, 10, 1, 1, 1, 100, 0, 100, 0, 'a2'),"
            " (201, 20, 2, 1, 1, 200, 0, 200, 0, 'b1')");
        sql("INSERT INTO invoices (id, invoice_number, customer_id, invoice_date) VALUES (5, 'INV-5', 1, '2026-03-31')");
        sql("INSERT INTO invoice_details (invoice_id, display_order, order_id, order_detail_id, product_name, amount)"
            " VALUES (5, 0, 10, 101, 'エー', 100)");
    }
    // Writes straight to the database in a unit of work of its own, so seeding does not pass
    // through the endpoints under test.
    void sql(const std::string& q) {
        server.context().db().unit_of_work([&](Tx& tx) { tx.execute(q); });
    }
    // Everything the writes below could touch, as one comparable value.
    json state() {
        // The result is an array with one entry per query, in this order, and tests index into it:
        // [0] is product_suppliers. Sorting by id keeps the row order stable, so two snapshots
        // differ only when data does. The log is compared by its row count alone.
        auto& db = server.context().db();
        return {db.fetchall("SELECT * FROM product_suppliers ORDER BY id"),
                db.fetchall("SELECT id, default_supplier_id FROM products ORDER BY id"),
                db.fetchall("SELECT id, order_id, remarks, arrival_date, delivery_date FROM order_details ORDER BY id"),
                db.fetchall("SELECT id, status, delivery_date FROM orders ORDER BY id"),
                db.fetchall("SELECT id, customer_id, total_amount FROM invoices ORDER BY id"),
                db.fetchall("SELECT invoice_id, order_id, order_detail_id FROM invoice_details ORDER BY id"),
                db.fetchall("SELECT COUNT(*) FROM operation_logs")};
    }
    static json invoice(json lines) {
        return {{"customer_id", 1},
                {"invoice_date", "2026-03-31"},
                {"billing_period_start", "2026-03-01"},
                {"billing_period_end", "2026-03-31"},
                {"details", std::move(lines)}};
    }
    // Both ids are taken as json rather than integers so that a case can pass null for the order.
    static json invoice_line(json order_id, json order_detail_id) {
        return {{"order_id", std::move(order_id)}, {"order_detail_id", std::move(order_detail_id)},
                {"product_name", "品"}, {"quantity", 1}, {"unit_price", 100}, {"amount", 100}};
    }
    static json ledger(json details) { return {{"order_number", "O-A"}, {"details", std::move(details)}}; }

    // One request and its expected error text; the name only labels a failure.
    struct Case {
        std::string name, method, path;
        json body;
        std::string detail;
    };
    // Whatever is not POST or PUT is sent as DELETE, without the body, which is why the delete
    // cases carry a null one.
    Reply send(const Case& cs) {
        if (cs.method == "POST") return c->post(cs.path, cs.body);
        if (cs.method == "PUT") return c->put(cs.path, cs.body);
        return c->del(cs.path);
    }
    // Each case answers 404 with its text and leaves every row, and the
    // operation log, as it was.
    void expect_refused_unchanged(const std::vector<Case>& cases) {
        for (const auto& cs : cases) {
            // Taken afresh for each case, so a case that does write something fails alone and does
            // not make the later ones fail with it.
            const json before = state();
            Reply r = send(cs);
            EXPECT_EQ(r.status, 404) << "case: " << cs.name << " " << r.body;
            EXPECT_EQ(r.json["detail"], cs.detail) << "case: " << cs.name;
            EXPECT_EQ(state(), before) << "case: " << cs.name;
            // A refusal must also end its transaction; equal rows alone would not show one left
            // open.
            EXPECT_FALSE(server.context().db().in_transaction()) << "case: " << cs.name;
        }
    }

    // Declared before the client so that it is destroyed after it.
    TestServer server;
    std::unique_ptr<ApiClient> c;
};

TEST_F(ChildRowsApi, AChildOfAnotherParentIsNotFoundAndStaysAsItWas) {
    const json row = {{"supplier_id", 2}, {"unit_price", 999}, {"is_default", true}};
    expect_refused_unchanged({
        {"supplier row changed through another product", "PUT", "/api/masters/products/A/suppliers/20", row,
         "商品仕入先が見つかりません"},
        {"supplier row deleted through another product", "DELETE", "/api/masters/products/A/suppliers/20", nullptr,
         "商品仕入先が見つかりません"},
        {"ledger line of another order, after one of its own", "POST", "/api/reports/purchase-ledger/save",
         ledger({{{"detail_id", 101}, {"remarks", "changed"}},
                 {{"detail_id", 201}, {"remarks", "foreign"}, {"delivery_date", "2026-03-09"}}}),
         "注文明細が見つかりません: 201"},
        {"new invoice billing a line under another order", "POST", "/api/invoices",
         invoice({invoice_line(10, 102), invoice_line(10, 201)}), "2行目の受注明細が見つかりません"},
        {"invoice update billing a line under another order", "PUT", "/api/invoices/5",
         invoice({invoice_line(20, 101)}), "1行目の受注明細が見つかりません"},
    });

    // Through its own parent the same row is still reached.
    ASSERT_EQ(c->put("/api/masters/products/B/suppliers/20", row).status, 200);
    // Table 0, first row, third column: the supplier_id of row 20. The body is the one refused
    // under product A, so the path alone made the difference.
    EXPECT_EQ(state()[0][0][2], 2) << "the row now names supplier 2";
    ASSERT_EQ(c->del("/api/masters/products/B/suppliers/20").status, 200);
    auto& db = server.context().db();
    // Row 20 was the only supplier row seeded, so deleting it empties the table.
    EXPECT_EQ((*db.fetchone("SELECT COUNT(*) FROM product_suppliers"))[0], 0);
    EXPECT_EQ((*db.fetchone("SELECT summary FROM operation_logs ORDER BY id DESC LIMIT 1"))[0],
              "product_suppliers「B」を削除");
}

TEST_F(ChildRowsApi, AMissingChildIsNotFoundAndLogsNothing) {
    expect_refused_unchanged({
        {"supplier row update", "PUT", "/api/masters/products/B/suppliers/424242", {{"supplier_id", 1}},
         "商品仕入先が見つかりません"},
        {"supplier row delete", "DELETE", "/api/masters/products/B/suppliers/424242", nullptr,
         "商品仕入先が見つかりません"},
        {"supplier row delete of an unknown product", "DELETE", "/api/masters/products/NONE/suppliers/20", nullptr,
         "商品が見つかりません"},
        {"ledger line", "POST", "/api/reports/purchase-ledger/save", ledger({{{"detail_id", 424242}, {"remarks", "x"}}}),
         "注文明細が見つかりません: 424242"},
        {"invoice line", "POST", "/api/invoices", invoice({invoice_line(10, 424242)}), "1行目の受注明細が見つかりません"},
        {"invoice line naming no order", "POST", "/api/invoices", invoice({invoice_line(nullptr, 102)}),
         "1行目の受注明細が見つかりません"},
    });
}

TEST_F(ChildRowsApi, ASupplierTheProductAlreadyHasIsAConflict) {
    // Product B now has supplier 1 in row 20 and supplier 2 in a new row, so each case below
    // collides with the other row or repeats one. The snapshot comes after this successful write,
    // and serves both cases because neither may change anything.
    ASSERT_EQ(c->post("/api/masters/products/B/suppliers", {{"supplier_id", 2}}).status, 200);
    const json before = state();
    const std::vector<Case> cases = {
        {"added twice", "POST", "/api/masters/products/B/suppliers", {{"supplier_id", 1}, {"is_default", true}}, ""},
        {"another row changed to it", "PUT", "/api/masters/products/B/suppliers/20", {{"supplier_id", 2}}, ""},
    };
    // Looped here rather than through the shared helper, which expects 404; both cases are held to
    // the same conflict text.
    for (const auto& cs : cases) {
        Reply r = send(cs);
        EXPECT_EQ(r.status, 409) << "case: " << cs.name << " " << r.body;
        EXPECT_EQ(r.json["detail"], "商品「B」には既にこの仕入先が登録されています") << "case: " << cs.name;
        EXPECT_EQ(state(), before) << "case: " << cs.name;
        EXPECT_FALSE(server.context().db().in_transaction()) << "case: " << cs.name;
    }
    // The same supplier on another product is a row of its own.
    EXPECT_EQ(c->post("/api/masters/products/A/suppliers", {{"supplier_id", 1}}).status, 200);
}

}  // namespace
}  // namespace quorvel::testing
