// Small requests that would make the server build or keep far more than
// they carry, through real HTTP against a real server: a body of empty
// lines, a print naming one order many times or too many lines, and an
// upload to a route its sender may not use.
#include "service/reports.h"
#include "support/db_write.h"
#include "support/raw_http.h"
#include "support/test_server.h"
#include "utils/pin_hash.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

// What a 30 KB body may make the process grow by: a few MiB of document and
// field readers, many times that under AddressSanitizer, which keeps freed
// memory aside for a while.
#if defined(__SANITIZE_ADDRESS__)
constexpr long MEMORY_BOUND_KIB = 128 * 1024;
#else
constexpr long MEMORY_BOUND_KIB = 32 * 1024;
#endif

// GoogleTest builds a new fixture object for each test, so every test starts its own TestServer
// and reseeds it. The helpers write rows straight into that server's database; the requests under
// test go through HTTP.
class RequestCost : public ::testing::Test {
protected:
    void SetUp() override {
        c = std::make_unique<ApiClient>(server.admin_client());
        // An empty token means the administrator did not get logged in. A fatal failure in SetUp
        // keeps the test body from running, so later failures are not mistaken for limit errors.
        ASSERT_FALSE(c->token().empty());
        sql("INSERT INTO customers (customer_code, customer_name) VALUES (1, 'Alpha')");
        sql("INSERT INTO suppliers (supplier_code, supplier_name) VALUES (1, 'Supply')");
        sql("INSERT INTO products (product_code, product_name, unit_price) VALUES ('P1', 'One', 100)");
    }
    void sql(const std::string& q, const Params& p = {}) { exec(server.context().db(), q, p); }
    // Gives the first column of the first row, or JSON null when no row matches. Converting that
    // null to a number throws, so a lookup such as the id in make_order fails loudly instead of
    // going on with 0.
    json one(const std::string& q, const Params& p = {}) {
        auto row = server.context().db().fetchone(q, p);
        return row ? json((*row)[0]) : json();
    }
    // An order in 受注 with `lines` lines, written in one statement.
    long long make_order(const std::string& number, long long lines) {
        sql("INSERT INTO orders (order_number, branch_number, customer_id, order_date, order_delivery_date, status)"
            " VALUES (?, 0, 1, '2026-03-01', '2026-03-20', '受注')",
            {number});
        const long long id = one("SELECT id FROM orders WHERE order_number = ?", {number});
        // The recursive query counts 1, 2, ... up to `lines`, and each number yields one detail
        // row. The starting 1 is always produced, so 0 lines would still write one. Product and
        // supplier 1 are the rows from SetUp, and the amounts follow from the quantity: 2 x 100 =
        // 200 and 2 x 60 = 120.
        sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
            " INSERT INTO order_details (order_id, product_id, supplier_id, quantity, unit_price, purchase_price,"
            " amount, purchase_amount) SELECT ?, 1, 1, 2, 100, 60, 200, 120 FROM n",
            {lines, id});
        return id;
    }
    static json named(const std::string& number, int times) {
        // Starting from an explicit array makes zero times yield [] and not null.
        json list = json::array();
        for (int i = 0; i < times; ++i) list.push_back({{"order_number", number}});
        return list;
    }

    // The server is declared before the client because members are destroyed in reverse order: the
    // client goes first, while the server still exists.
    TestServer server;
    std::unique_ptr<ApiClient> c;
};

TEST_F(RequestCost, ABodyOfEmptyLinesAnswersFiftyFailuresAndTheirRest) {
    std::string body = "{\"details\":[{}";
    // The opening text already holds one empty line, so counting from 1 adds 9,999 more for 10,000
    // in all, at three bytes each about 30 KB.
    for (int i = 1; i < 10000; ++i) body += ",{}";
    body += "]}";
    // The body is built before the peak is reset, so its own memory belongs to the baseline. The
    // server shares this process, which is why the process peak can measure its work.
    reset_peak_resident();
    const long before = peak_resident_kib();
    const Reply r = c->post_raw("/api/orders", body);
    const long grown_kib = peak_resident_kib() - before;
    ASSERT_EQ(r.status, 422) << r.body.substr(0, 300);
    // Each empty line fails several fields; every failure listed took
    // hundreds of bytes, so the list ran to megabytes.
    EXPECT_LT(r.body.size(), 16u * 1024) << "answer of " << r.body.size() << " bytes";
    EXPECT_LT(grown_kib, MEMORY_BOUND_KIB) << "the server grew by " << grown_kib << " KiB";
    const json& list = r.json["detail"];
    // Fifty listed failures plus one closing entry that counts the rest.
    ASSERT_EQ(list.size(), 51u);
    const json& last = list.back();
    EXPECT_EQ(last["type"], "too_many_errors");
    EXPECT_EQ(last["loc"], json::array());
    std::smatch m;
    // The match results point into this string, so it has to be a named copy that outlives them.
    const std::string msg = last["msg"];
    ASSERT_TRUE(std::regex_match(msg, m, std::regex("ほかに(\\d+)件のエラーがあります"))) << msg;
    // A lower bound: with at least one failure per line, 10,000 less the 50 listed leaves 9,950 or
    // more.
    EXPECT_GE(std::stol(m[1]), 10000 - 50);
    EXPECT_EQ(list[0]["type"], "missing");
}

TEST_F(RequestCost, AnOrderNamedManyTimesPrintsAsNamedOnce) {
    // The order sits exactly at the limit, so counting it even twice would turn the 200 below into
    // a 413.
    make_order("BIG", service::reports::PRINT_MAX_LINES);
    const Reply once = c->post("/api/reports/purchase-ledger", {{"orders", named("BIG", 1)}});
    ASSERT_EQ(once.status, 200) << once.body.substr(0, 300);
    const Reply many = c->post("/api/reports/purchase-ledger", {{"orders", named("BIG", 300)}});
    ASSERT_EQ(many.status, 200) << many.body.substr(0, 300);
    EXPECT_EQ(many.body.size(), once.body.size());
    EXPECT_EQ(many.body, once.body);
    // The newest print entry names the order once, as number and branch, although the request
    // named it 300 times.
    EXPECT_EQ(one("SELECT target_id FROM operation_logs WHERE action = 'print' ORDER BY id DESC LIMIT 1"), "BIG-0");

    // Selections of one order named twice are joined; a mention without a
    // selection prints every line.
    const long long small = make_order("SMALL", 3);
    std::vector<long long> ids;
    for (auto& row : server.context().db().fetchall("SELECT id FROM order_details WHERE order_id = ? ORDER BY id",
                                                    {small}))
        ids.push_back(row[0].get<long long>());
    // Prints the shipping notice and counts the cells holding the product code. A line may show up
    // in more than one cell, so callers compare multiples of a one-line print and not absolute
    // counts. The status check is an EXPECT because ASSERT cannot be used in a lambda that returns
    // a value.
    auto rows_printed = [&](const json& orders) {
        const Reply r = c->post("/api/reports/shipping-notice", {{"orders", orders}, {"date", "2026-03-10"}});
        EXPECT_EQ(r.status, 200) << r.body.substr(0, 300);
        std::size_t n = 0;
        for (std::size_t at = 0; (at = r.body.find(">P1</td>", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    const std::size_t one_line = rows_printed(json::array({{{"order_number", "SMALL"}, {"selected_detail_ids", {ids[0]}}}}));
    // With a baseline of zero, the multiples below would hold even if nothing were printed.
    ASSERT_GT(one_line, 0u);
    // Joining {first} with {third, first} gives two lines; adding the selections up would give
    // three.
    EXPECT_EQ(rows_printed(json::array({{{"order_number", "SMALL"}, {"selected_detail_ids", {ids[0]}}},
                                        {{"order_number", "SMALL"}, {"selected_detail_ids", {ids[2], ids[0]}}}})),
              2 * one_line);
    // The mention without a selection covers all three lines, and the first line must not be
    // printed a fourth time.
    EXPECT_EQ(rows_printed(json::array({{{"order_number", "SMALL"}, {"selected_detail_ids", {ids[0]}}},
                                        {{"order_number", "SMALL"}}})),
              3 * one_line);
}

TEST_F(RequestCost, PrintsBeyondTheLineLimitAre413AndWriteNothing) {
    const long long big = make_order("BIG", service::reports::PRINT_MAX_LINES);
    // Either order alone is within the limit. Together they are one line over, so only a check on
    // the sum can refuse them.
    make_order("ONE", 1);
    const long long logs_before = one("SELECT COUNT(*) FROM operation_logs");
    const json both = json::array({{{"order_number", "BIG"}}, {{"order_number", "ONE"}}});
    const struct {
        const char* path;
        json body;
    } cases[] = {
        {"/api/reports/purchase-order", {{"orders", both}}},
        {"/api/reports/shipping-notice", {{"orders", both}, {"date", "2026-03-10"}}},
        {"/api/reports/delivery-note", {{"orders", both}, {"date", "2026-03-10"}}},
        {"/api/reports/purchase-ledger", {{"orders", both}}},
        {"/api/reports/purchase-ledger?view=1", {{"orders", both}}},
    };
    for (const auto& k : cases) {
        const Reply r = c->post(k.path, k.body);
        EXPECT_EQ(r.status, 413) << k.path << " " << r.body.substr(0, 300);
        EXPECT_EQ(r.json.value("detail", ""), "印刷する明細が多すぎます（上限2000行）。分けて印刷してください")
            << k.path;
    }
    // The refusal has to come before any side effect: no view kept, no log entry, no change of
    // status or shipping date, and no delivery date on a line.
    EXPECT_EQ(server.context().print_views().entries.size(), 0u);
    EXPECT_EQ(one("SELECT COUNT(*) FROM operation_logs"), logs_before);
    EXPECT_EQ(one("SELECT COUNT(*) FROM orders WHERE status <> '受注' OR shipping_date IS NOT NULL"), 0);
    EXPECT_EQ(one("SELECT COUNT(*) FROM order_details WHERE delivery_date IS NOT NULL"), 0);

    // A selection counts as the lines it chooses.
    const json chosen = json::array({{{"order_number", "BIG"}, {"selected_detail_ids", {one("SELECT MIN(id) FROM order_details WHERE order_id = ?", {big})}}},
                                     {{"order_number", "ONE"}}});
    // The same two orders now pass, since one chosen line of BIG and the single line of ONE make
    // two.
    EXPECT_EQ(c->post("/api/reports/shipping-notice", {{"orders", chosen}, {"date", "2026-03-10"}}).status, 200);
}

TEST_F(RequestCost, AStoredDocumentBeyondTheLineLimitIs413) {
    sql("INSERT INTO quotations (quotation_number, customer_id, quotation_date) VALUES ('Q-1', 1, '2026-03-01')");
    const long long id = one("SELECT id FROM quotations WHERE quotation_number = 'Q-1'");
    // Replaces the quotation's lines with exactly n and prints it. Without the delete, the second
    // call would add to the first call's lines and no longer test one line over.
    const auto lines = [&](long long n) {
        sql("DELETE FROM quotation_details");
        sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
            " INSERT INTO quotation_details (quotation_id, product_name) SELECT ?, 'x' FROM n",
            {n, id});
        return c->post("/api/reports/quotation", {{"quotation_id", id}});
    };
    // The limit is inclusive: exactly that many lines still print, and one more is refused.
    EXPECT_EQ(lines(service::reports::PRINT_MAX_LINES).status, 200);
    const Reply over = lines(service::reports::PRINT_MAX_LINES + 1);
    EXPECT_EQ(over.status, 413) << over.body.substr(0, 300);
    EXPECT_EQ(over.json.value("detail", ""), "印刷する明細が多すぎます（上限2000行）。分けて印刷してください");
}

// Invoices printed together count their lines together: each alone is
// within the limit, the two are not.
TEST_F(RequestCost, InvoicesPrintedTogetherBeyondTheLineLimitAre413) {
    const auto invoice = [&](const std::string& number, long long lines) {
        sql("INSERT INTO invoices (invoice_number, customer_id, invoice_date) VALUES (?, 1, '2026-03-31')", {number});
        const long long id = one("SELECT id FROM invoices WHERE invoice_number = ?", {number});
        sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
            " INSERT INTO invoice_details (invoice_id, product_name) SELECT ?, 'x' FROM n",
            {lines, id});
        return id;
    };
    // Two halves fill the limit exactly only while it is even: 1000 + 1000 = 2000. With an odd
    // limit, the single line added later would not go over it.
    const long long half = service::reports::PRINT_MAX_LINES / 2;
    const long long a = invoice("I-1", half), b = invoice("I-2", half);
    const Reply within = c->post("/api/reports/invoices", {{"invoice_ids", {a, b}}});
    EXPECT_EQ(within.status, 200) << within.body.substr(0, 300);

    // Counted after the successful print, so anything that print logged stays out of the
    // comparison.
    const long long logs_before = one("SELECT COUNT(*) FROM operation_logs");
    // The second invoice now has 1001 lines, which brings the pair to 2001.
    sql("INSERT INTO invoice_details (invoice_id, product_name) VALUES (?, 'x')", {b});
    for (const char* path : {"/api/reports/invoices", "/api/reports/invoices?view=1"}) {
        const Reply over = c->post(path, {{"invoice_ids", {a, b}}});
        EXPECT_EQ(over.status, 413) << path << " " << over.body.substr(0, 300);
        EXPECT_EQ(over.json.value("detail", ""), "印刷する明細が多すぎます（上限2000行）。分けて印刷してください");
    }
    EXPECT_EQ(one("SELECT COUNT(*) FROM operation_logs"), logs_before);
    // The first invoice still prints by itself, so the refusal came from the sum.
    EXPECT_EQ(c->post("/api/reports/invoices", {{"invoice_ids", json::array({a})}}).status, 200);
}

TEST_F(RequestCost, APlainUsersUploadToTheImportsIsRefusedBeforeItsBodyIsRead) {
    sql("INSERT INTO users (username, display_name, pin_hash, role) VALUES ('sato', '佐藤', ?, 'user')",
        {pin_hash::_hash_pin("1111")});
    // Logging in as user 2 counts on the row just inserted getting that id, so a further user
    // seeded earlier would break this step.
    const Reply login = server.client().post("/api/auth/login", {{"user_id", 2}, {"pin", "1111"}});
    ASSERT_EQ(login.status, 200) << login.body;
    const std::string token = login.json["token"];
    for (const char* path : {"/api/import/products", "/api/import/customers"}) {
        // Each path gets its own connection, because one with an announced but unsent body cannot
        // carry another request.
        RawConnection conn(server.port());
        ASSERT_TRUE(conn.ok());
        // The header announces ten megabytes and none follow: an answer can
        // only come from a server that did not wait for them.
        conn.send_all(fmt::format("POST {} HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Session-Token: {}\r\n"
                                  "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 10485760\r\n\r\n",
                                  path, token));
        const std::string answer = conn.read_for(20s);
        EXPECT_EQ(status_of(answer), 403) << path << ": " << answer.substr(0, 300);
        // The message is checked as well as the status, to show that the refusal is about
        // administrator rights.
        EXPECT_NE(answer.find("この操作には管理者権限が必要です"), std::string::npos) << path;
    }
    // The administrator's upload is still read.
    const Reply admin = c->post_raw("/api/import/customers",
                                    "--x\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.csv\"\r\n\r\n"
                                    "得意先コード,得意先名\n7,七\n\r\n--x--\r\n",
                                    "multipart/form-data; boundary=x");
    EXPECT_EQ(admin.status, 200) << admin.body;
}

}  // namespace
}  // namespace quorvel::testing
