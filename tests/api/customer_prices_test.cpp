// Customer-specific prices through HTTP.
#include "api/master_fixture.h"
#include "support/db_write.h"

#include <thread>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// Checks the customer price endpoints over HTTP, then looks at the repository, the tables and the
// operation log to see what was really stored. The fixture gives each test one customer and one
// product, and price() builds a body for that pair, so repeated posts hit the same record.
// Creating and updating share one URL: a pair already on file is overwritten, not added.
class CustomerPricesApi : public MasterApiTest {
protected:
    long long cust = customer(101, "山田");
    long long prod = product("P-1", {{"unit_price", 1000}});
    json price(double unit_price) { return {{"customer_id", cust}, {"product_id", prod}, {"unit_price", unit_price}}; }
};

TEST_F(CustomerPricesApi, PostingAPairTwiceKeepsOneRecordWithTheFirstCreationTime) {
    post_ok("/api/masters/customer-prices", price(800));
    // Age the record so that the second post's renewal is visible.
    db().unit_of_work([](Tx& tx) {
        tx.execute("UPDATE customer_prices SET created_at = '2020-01-01 00:00:00', updated_at = '2020-01-01 00:00:00'");
    });
    post_ok("/api/masters/customer-prices", price(750));
    auto rec = server.context().repos().customer_price.get_by_customer_and_product(cust, prod);
    ASSERT_TRUE(rec);
    EXPECT_EQ(count("customer_prices"), 1);
    EXPECT_EQ((*rec)["unit_price"], 750.0);
    EXPECT_EQ((*rec)["created_at"], "2020-01-01 00:00:00");
    EXPECT_NE((*rec)["updated_at"], "2020-01-01 00:00:00");
    // Both posts log 'create', though the second only changed the price, and the entry is filed
    // under the product's id, not the price record's.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM operation_logs WHERE action = 'create' AND target_type = 'product'"
                     " AND target_id = ? AND summary = ?",
                     {std::to_string(prod), "商品「得意先別単価設定(得意先ID:" + std::to_string(cust) + ")」を登録"}),
              2);
}

TEST_F(CustomerPricesApi, ZeroIsAPriceNotAnAbsence) {
    auto& repo = server.context().repos().customer_price;
    EXPECT_EQ(repo.get_customer_price(cust, prod), std::nullopt);
    post_ok("/api/masters/customer-prices", price(0));
    // An engaged optional holding 0.0 is not equal to nullopt, so a lookup that treated a zero
    // price as missing would fail here.
    EXPECT_EQ(repo.get_customer_price(cust, prod), std::optional<double>(0.0));
}

TEST_F(CustomerPricesApi, ListsJoinTheOtherSideAndSortByItsCode) {
    const long long c9 = customer(9, "九");
    const long long p0 = product("A-0", {{"unit_price", 50}});
    post_ok("/api/masters/customer-prices", price(800));
    post_ok("/api/masters/customer-prices", {{"customer_id", c9}, {"product_id", prod}, {"unit_price", 900}});
    post_ok("/api/masters/customer-prices", {{"customer_id", cust}, {"product_id", p0}, {"unit_price", 40}});

    // Customer 101 was posted before customer 9 and also sorts first as text, so only a numeric
    // sort on the code gives this order.
    auto by_product = c.get("/api/masters/customer-prices/product/" + std::to_string(prod)).json;
    ASSERT_EQ(by_product.size(), 2u);
    EXPECT_EQ(by_product[0]["customer_code"], 9);  // numeric order: 9 before 101
    EXPECT_EQ(by_product[1]["customer_name"], "山田");
    std::vector<std::string> keys;
    for (auto& [k, v] : by_product[0].items()) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"customer_code", "customer_id", "customer_name", "id", "unit_price",
                                              "updated_at"}));

    auto by_customer = c.get("/api/masters/customer-prices/customer/" + std::to_string(cust)).json;
    ASSERT_EQ(by_customer.size(), 2u);
    EXPECT_EQ(by_customer[0]["product_code"], "A-0");
    // Row 1 is P-1, since A-0 sorts ahead of it although posted last: 1000 is the product's own
    // price, 800 the customer's.
    EXPECT_EQ(by_customer[1]["standard_price"], 1000.0);
    EXPECT_EQ(by_customer[1]["customer_price"], 800.0);
    EXPECT_EQ(by_customer[1].size(), 7u);

    EXPECT_EQ(c.get("/api/masters/customer-prices/customer/424242").json, json::array());
}

TEST_F(CustomerPricesApi, UnknownIdsAreRefusedByTheForeignKeysAndWriteNothing) {
    const auto logs = count("operation_logs");
    // Each body breaks one reference and keeps the other valid, so both foreign keys are tried
    // separately. The fields are well formed, hence a failed write and not a 422.
    for (const json& body : {json{{"customer_id", 999}, {"product_id", prod}, {"unit_price", 1}},
                             json{{"customer_id", cust}, {"product_id", 999}, {"unit_price", 1}}}) {
        auto r = c.post("/api/masters/customer-prices", body);
        EXPECT_EQ(r.status, 500) << body;
        EXPECT_EQ(r.json["detail"], "登録に失敗しました") << body;
    }
    EXPECT_EQ(count("customer_prices"), 0);
    EXPECT_EQ(count("operation_logs"), logs);
    // The failed insert must be rolled back, not left in an open transaction that later writes
    // would join.
    EXPECT_FALSE(db().in_transaction());
}

TEST_F(CustomerPricesApi, BadInputIs422) {
    struct Case {
        std::string name;
        Reply reply;
        std::string field;
    };
    // The requests are sent while this list is built; the loop below only inspects the stored
    // replies. 1e3 in a path must be refused, not read as 1 or 1000.
    const std::vector<Case> cases = {
        {"price text", c.post("/api/masters/customer-prices", {{"customer_id", cust}, {"product_id", prod}, {"unit_price", "安"}}), "body.unit_price"},
        {"customer fraction", c.post("/api/masters/customer-prices", {{"customer_id", 1.5}, {"product_id", prod}, {"unit_price", 1}}), "body.customer_id"},
        {"product missing", c.post("/api/masters/customer-prices", {{"customer_id", cust}, {"unit_price", 1}}), "body.product_id"},
        {"list path", c.get("/api/masters/customer-prices/product/x"), "path.product_id"},
        {"delete path", c.del("/api/masters/customer-prices/1e3"), "path.customer_price_id"},
    };
    for (const auto& cs : cases) {
        EXPECT_EQ(cs.reply.status, 422) << "case: " << cs.name;
        EXPECT_EQ(cs.reply.failing_fields(), std::vector<std::string>{cs.field}) << "case: " << cs.name;
    }
}

TEST_F(CustomerPricesApi, DeleteRemovesThePriceAndAnUnknownIdStillSucceeds) {
    post_ok("/api/masters/customer-prices", price(1));
    const auto id = id_of("customer_prices", "product_id", prod);
    // Taken after the post, so the equal count at the end shows that neither delete writes a log
    // entry.
    const auto logs = count("operation_logs");
    EXPECT_EQ(c.del("/api/masters/customer-prices/" + std::to_string(id)).status, 200);
    EXPECT_EQ(c.del("/api/masters/customer-prices/424242").json, json({{"success", true}}));
    EXPECT_EQ(count("customer_prices"), 0);
    EXPECT_EQ(count("operation_logs"), logs);
}

TEST_F(CustomerPricesApi, ConcurrentUpsertsOfOnePairLeaveOneRow) {
    constexpr int N = 8;
    // Each thread writes its own element and the vector is not resized, so no lock is needed; the
    // values are read after the joins.
    std::vector<int> statuses(N);
    std::vector<std::thread> threads;
    for (int i = 0; i < N; ++i)
        threads.emplace_back([&, i] {
            ApiClient own = server.client();
            own.set_token(c.token());
            statuses[i] = own.post("/api/masters/customer-prices", price(100 + i)).status;
        });
    for (auto& t : threads) t.join();
    // No request may lose the race with an error: the late ones must update the row. Which price
    // remains is not checked.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), N);
    EXPECT_EQ(count("customer_prices"), 1);
}

}  // namespace
}  // namespace quorvel::testing
