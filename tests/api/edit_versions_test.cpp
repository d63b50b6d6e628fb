// Saves that bring the version their edit view gave, through real HTTP: a
// save over someone else's save is refused and changes nothing, parallel
// saves of one version let exactly one through, and a save without a
// version behaves as it always did.
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// Tests optimistic locking: a screen reads a version with its edit view and sends it back when it
// saves, and the save is taken only while the stored data still has that version. order() and
// with_version() build the request, order_version() reads the current version, and sql() and one()
// go past HTTP straight to the tables to prove what was kept. Orders are created and updated by
// the same POST, quotations and invoices by POST and then PUT. A refusal is a 409 whose body
// carries exactly this text.
constexpr const char* STALE = "他の画面でこのデータが更新されています。開き直してから保存してください。";

class EditVersionsApi : public ::testing::Test {
protected:
    void SetUp() override {
        c = std::make_unique<ApiClient>(server.admin_client());
        ASSERT_FALSE(c->token().empty());
        sql("INSERT INTO customers (id, customer_code, customer_name) VALUES (1, 123, 'Alpha')");
        sql("INSERT INTO products (id, product_code, product_name, unit_price, purchase_price) "
            "VALUES (1, 'P1', 'One', 100, 60)");
    }
    void sql(const std::string& q) {
        server.context().db().unit_of_work([&](Tx& tx) { tx.execute(q); });
    }
    // First column of the first row, or JSON null without a row. The queries below often carry no
    // WHERE, which works because each test stores a single order with a single line.
    json one(const std::string& q) {
        auto row = server.context().db().fetchone(q);
        return row ? json((*row)[0]) : json();
    }
    // Number and branch are fixed, so every post aims at the same order; instruction and quantity
    // tell whose save was kept. The amounts follow the quantity: 3 gives sales of 300 and
    // purchases of 180.
    static json order(const std::string& instruction, long long quantity = 1) {
        return {{"order_number", "V1"}, {"branch_number", 0}, {"customer_code", "123"},
                {"order_date", "2026-03-01"}, {"instruction_number", instruction},
                {"details", {{{"product_code", "P1"}, {"product_name", "One"}, {"quantity", quantity},
                              {"order_quantity", quantity}, {"unit_price", 100}, {"purchase_price", 60},
                              {"sales_amount", 100 * quantity}, {"purchase_amount", 60 * quantity}}}}};
    }
    static json with_version(json body, const json& version) {
        body["version"] = version;
        return body;
    }
    std::string order_version() {
        auto r = c->get("/api/orders/V1/0/edit");
        // ASSERT macros need a void function, so a failure is only recorded here and the caller
        // goes on.
        EXPECT_TRUE(r.status == 200 && r.json["version"].is_string()) << r.body;
        return r.json.value("version", "");
    }

    // Declared before the client, so the server is built first and destroyed last.
    TestServer server;
    std::unique_ptr<ApiClient> c;
};

TEST_F(EditVersionsApi, OrderSaveOverAnotherSaveIsRefusedAndChangesNothing) {
    ASSERT_EQ(c->post("/api/orders", order("first")).status, 200);
    const std::string opened = order_version();
    EXPECT_EQ(opened.size(), 64u);
    EXPECT_EQ(order_version(), opened) << "reading does not change the version";

    // Another screen saves the order it opened at the same time.
    auto theirs = c->post("/api/orders", with_version(order("theirs", 2), opened));
    ASSERT_EQ(theirs.status, 200) << theirs.body;
    EXPECT_EQ(theirs.json["mode"], "updated");
    EXPECT_NE(order_version(), opened);

    // Counted after the other screen's save, so only an entry from the refused save could change
    // it.
    const long long entries = one("SELECT COUNT(*) FROM operation_logs").get<long long>();
    auto mine = c->post("/api/orders", with_version(order("mine", 3), opened));
    EXPECT_EQ(mine.status, 409);
    EXPECT_EQ(mine.json, json({{"detail", STALE}}));
    EXPECT_EQ(one("SELECT instruction_number FROM orders"), "theirs");
    // Header and line must both still be theirs: quantity 2, not 3.
    EXPECT_EQ(one("SELECT quantity FROM order_details"), 2);
    EXPECT_EQ(one("SELECT COUNT(*) FROM operation_logs").get<long long>(), entries) << "a refused save logs nothing";

    // Reopened, the save goes through.
    auto again = c->post("/api/orders", with_version(order("mine", 3), order_version()));
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(one("SELECT instruction_number FROM orders"), "mine");
}

TEST_F(EditVersionsApi, OrderSaveWithoutVersionSavesOverWhateverIsStored) {
    ASSERT_EQ(c->post("/api/orders", order("first")).status, 200);
    const std::string opened = order_version();
    ASSERT_EQ(c->post("/api/orders", order("second")).status, 200);
    // Null and an empty text count as no version, just as the missing key did in the save above.
    for (const json& none : {json(nullptr), json("")}) {
        auto r = c->post("/api/orders", with_version(order("third"), none));
        EXPECT_EQ(r.status, 200) << none << r.body;
        EXPECT_EQ(r.json["mode"], "updated");
    }
    EXPECT_EQ(one("SELECT instruction_number FROM orders"), "third");
    // A save without a version still changes it, so a screen holding the old one would be refused.
    EXPECT_NE(order_version(), opened);
}

TEST_F(EditVersionsApi, OrderOpenedThenDeletedElsewhereIsNotCreatedAgain) {
    auto saved = c->post("/api/orders", order("first"));
    ASSERT_EQ(saved.status, 200);
    const std::string opened = order_version();
    ASSERT_EQ(c->del("/api/orders/" + std::to_string(saved.json["order_id"].get<long long>())).status, 200);
    // The same POST would create a missing order, so a version sent for an order that is gone must
    // stop it instead of bringing the order back.
    auto r = c->post("/api/orders", with_version(order("mine"), opened));
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(one("SELECT COUNT(*) FROM orders"), 0);
}

TEST_F(EditVersionsApi, ParallelSavesOfOneVersionLetExactlyOneThrough) {
    ASSERT_EQ(c->post("/api/orders", order("first")).status, 200);
    const std::string opened = order_version();
    constexpr int SAVES = 8;
    std::vector<Reply> replies(SAVES);
    std::vector<std::thread> threads;
    // Holds the threads back until all have been started, so that their posts overlap as far as
    // possible.
    std::atomic<bool> go{false};
    for (int i = 0; i < SAVES; ++i)
        threads.emplace_back([&, i] {
            ApiClient client = server.client();
            client.set_token(c->token());
            while (!go) std::this_thread::yield();
            // Quantities run from 2 to 9, so none equals the stored 1 and each names its sender:
            // if tab3 wins, quantity 5 must be stored.
            replies[i] = client.post("/api/orders", with_version(order("tab" + std::to_string(i), i + 2), opened));
        });
    go = true;
    for (auto& t : threads) t.join();

    int saved = -1;
    for (int i = 0; i < SAVES; ++i) {
        if (replies[i].status == 200) {
            EXPECT_EQ(saved, -1) << "two saves of one version succeeded";
            saved = i;
        } else {
            EXPECT_EQ(replies[i].status, 409) << replies[i].body;
            EXPECT_EQ(replies[i].json, json({{"detail", STALE}}));
        }
    }
    // The loop rules out two winners, this rules out none.
    ASSERT_NE(saved, -1);
    EXPECT_EQ(one("SELECT instruction_number FROM orders"), "tab" + std::to_string(saved));
    EXPECT_EQ(one("SELECT quantity FROM order_details"), saved + 2);
}

// The quotation and the invoice keep their versions the same way.
TEST_F(EditVersionsApi, QuotationAndInvoiceUpdatesRefuseAStaleVersion) {
    const struct {
        const char* path;
        json body;
    } kinds[] = {
        {"/api/quotations",
         {{"customer_id", 1}, {"quotation_date", "2026-06-04"}, {"subject", "件名"},
          {"details", {{{"product_name", "品"}, {"amount", 500}}}}}},
        {"/api/invoices",
         {{"customer_id", 1}, {"invoice_date", "2026-06-30"}, {"details", {{{"product_name", "品"}, {"amount", 500}}}}}},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.path);
        auto created = c->post(k.path, k.body);
        ASSERT_EQ(created.status, 200) << created.body;
        const std::string at = std::string(k.path) + "/" + std::to_string(created.json["id"].get<long long>());
        const std::string opened = c->get(at).json["version"].get<std::string>();

        // Only the remarks change here, so the line amount stays 500 and the 900 of the refused
        // save would be noticed.
        json theirs = k.body;
        theirs["remarks"] = "theirs";
        theirs["version"] = opened;
        auto first = c->put(at, theirs);
        ASSERT_EQ(first.status, 200) << first.body;

        json mine = k.body;
        mine["remarks"] = "mine";
        mine["details"][0]["amount"] = 900;
        mine["version"] = opened;
        auto refused = c->put(at, mine);
        EXPECT_EQ(refused.status, 409);
        EXPECT_EQ(refused.json, json({{"detail", STALE}}));
        auto shown = c->get(at);
        EXPECT_EQ(shown.json["header"]["remarks"], "theirs");
        EXPECT_EQ(shown.json["details"][0]["amount"], 500);

        mine["version"] = shown.json["version"];
        EXPECT_EQ(c->put(at, mine).status, 200);
        // The save just before has changed the data, so this version is out of date; without the
        // key the update is accepted all the same.
        mine.erase("version");
        EXPECT_EQ(c->put(at, mine).status, 200) << "a save without a version is taken as before";
    }
}

}  // namespace
}  // namespace quorvel::testing
