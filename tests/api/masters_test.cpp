// The five code-and-name masters and the drop-down lists, through HTTP.
#include "api/master_fixture.h"
#include "support/db_write.h"

#include "utils/log.h"

#include <thread>
#include <vector>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// One row drives the shared tests for one master: path ends the URL, label begins the Japanese
// messages, target_type is what the operation log stores and table is where rows are counted.
// partner marks the masters whose list items also carry address, phone and postal code.
struct Kind {
    std::string path, label, target_type, table, code_column;
    bool partner;
};
const std::vector<Kind> KINDS = {
    {"manufacturers", "メーカー", "manufacturer", "manufacturers", "manufacturer_code", false},
    {"customers", "得意先", "customer", "customers", "customer_code", true},
    {"suppliers", "仕入先", "supplier", "suppliers", "supplier_code", true},
    {"delivery-destinations", "納品先", "delivery_destination", "delivery_destinations", "delivery_code", false},
    {"sales-destinations", "売上先", "sales_destination", "sales_destinations", "sales_code", false},
};

using MastersApi = MasterApiTest;

// Each kind goes through one full cycle, 101 created, changed to 102, then deleted, so its list is
// empty again at the end. ASSERT stops the test at the first refused write, because the log checks
// that follow would otherwise read an older entry.
TEST_F(MastersApi, EveryKindCreatesListsUpdatesAndDeletesWithLogEntries) {
    for (const auto& k : KINDS) {
        const std::string base = "/api/masters/" + k.path;
        ASSERT_EQ(c.post(base, {{"code", 101}, {"name", "山田商店"}}).status, 200) << k.path;
        // The log keeps the code as text, so target_id is "101" although the request sent the
        // number 101.
        EXPECT_EQ(last_log(), json({{"action", "create"}, {"target_type", k.target_type}, {"target_id", "101"},
                                    {"summary", k.label + "「山田商店」を登録"}}))
            << k.path;

        // The path names the record by its present code and the body carries the new one. The log
        // entry then takes both code and name from the body: 102 and 山田商事, not 101 and 山田商店.
        ASSERT_EQ(c.put(base + "/101", {{"code", 102}, {"name", "山田商事"}}).status, 200) << k.path;
        EXPECT_EQ(last_log()["target_id"], "102") << k.path;
        EXPECT_EQ(last_log()["summary"], k.label + "「山田商事」を更新") << k.path;

        json expected = {{"code", 102}, {"name", "山田商事"}};
        // Optional fields left out on creation come back as empty strings for partners, while the
        // four customer terms added below come back as null. Objects in ordered_json compare as
        // sequences, so the order in which keys are appended here is part of the expected value.
        if (k.partner) expected.update({{"address", ""}, {"phone", ""}, {"postal_code", ""}});
        if (k.path == "customers")
            expected.update({{"closing_day", nullptr}, {"payment_month_offset", nullptr}, {"payment_day", nullptr},
                             {"invoice_form", nullptr}});
        EXPECT_EQ(c.get(base).json, json::array({expected})) << k.path;

        ASSERT_EQ(c.del(base + "/102").status, 200) << k.path;
        // A delete request carries no name, and its summary quotes the code instead: 「102」, where
        // create and update quote the name.
        EXPECT_EQ(last_log()["summary"], k.label + "「102」を削除") << k.path;
        EXPECT_EQ(c.get(base).json, json::array()) << k.path;
    }
}

TEST_F(MastersApi, PartnersKeepTheirAddressPhoneAndPostalCode) {
    // The postal code starts with a space, the phone ends with one and the address holds a line
    // break. The list must return all three unchanged, so trimming or joining lines on the way in
    // or out would fail here. Keys are sent in a different order from the one expected back.
    post_ok("/api/masters/suppliers", {{"code", 7},
                                       {"name", "仕入先A"},
                                       {"postal_code", " 100-0001"},
                                       {"address", "東京都千代田区\n1-1"},
                                       {"phone", "03-0000-0000 "}});
    EXPECT_EQ(c.get("/api/masters/suppliers").json,
              json::array({{{"code", 7}, {"name", "仕入先A"}, {"address", "東京都千代田区\n1-1"}, {"phone", "03-0000-0000 "}, {"postal_code", " 100-0001"}}}));
}

TEST_F(MastersApi, DuplicateCodeIsRefusedWithTheKindsMessageAndNoLogEntry) {
    for (const auto& k : KINDS) {
        const std::string base = "/api/masters/" + k.path;
        ASSERT_EQ(c.post(base, {{"code", 101}, {"name", "一件目"}}).status, 200);
        // Taken after the first create, which writes an entry of its own, so equality below means
        // that only the refused second create added nothing.
        const auto logs = count("operation_logs");
        auto r = c.post(base, {{"code", 101}, {"name", "二件目"}});
        EXPECT_EQ(r.status, 409) << k.path;
        EXPECT_EQ(r.json["detail"], k.label + "コード「101」は既に登録されています") << k.path;
        EXPECT_EQ(count("operation_logs"), logs) << k.path;
        EXPECT_EQ(count(k.table), 1) << k.path;
    }
}

// Eight clients race to create code 555. Whichever order they run in, one must get 200 and the
// other seven 409; a 500 from a lost race would break the second count.
TEST_F(MastersApi, ConcurrentCreatesOfOneCodeLeaveOneRow) {
    constexpr int N = 8;
    // Sized before the threads start, so each one writes only its own element and the vector never
    // reallocates under them.
    std::vector<int> statuses(N);
    std::vector<std::thread> threads;
    for (int i = 0; i < N; ++i)
        threads.emplace_back([&, i] {
            // Each thread sends through its own client and borrows only the session token from the
            // fixture's, so the requests don't share one client object.
            ApiClient own = server.client();
            own.set_token(c.token());
            statuses[i] = own.post("/api/masters/customers", {{"code", 555}, {"name", "同時" + std::to_string(i)}}).status;
        });
    // All threads must be joined before statuses is read, and a std::thread destroyed while still
    // joinable would terminate the program.
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), N - 1);
    EXPECT_EQ(count("customers"), 1);
}

TEST_F(MastersApi, CodesThatAreNotIntegersAre422) {
    struct Case {
        std::string name, method, path;
        json body;
        std::string field;
    };
    // Several values begin with a valid number, such as 1.5, 12a and "1 OR 1=1" once %20 is
    // decoded. A parser that stops at the first bad character would accept them as 1 or 12, so the
    // whole text has to be an integer. The prefix in field tells whether the path or the body was
    // at fault.
    const std::vector<Case> cases = {
        {"path text", "PUT", "/api/masters/customers/abc", {{"code", 1}, {"name", "x"}}, "path.code"},
        {"path fraction", "DELETE", "/api/masters/manufacturers/1.5", nullptr, "path.code"},
        {"path sql", "DELETE", "/api/masters/suppliers/1%20OR%201=1", nullptr, "path.code"},
        {"body text", "POST", "/api/masters/sales-destinations", {{"code", "12a"}, {"name", "x"}}, "body.code"},
        {"body fraction", "POST", "/api/masters/customers", {{"code", 1.5}, {"name", "x"}}, "body.code"},
        {"body null", "POST", "/api/masters/manufacturers", {{"code", nullptr}, {"name", "x"}}, "body.code"},
        {"body missing", "POST", "/api/masters/delivery-destinations", {{"name", "x"}}, "body.code"},
        {"name missing", "POST", "/api/masters/delivery-destinations", {{"code", 1}}, "body.name"},
        {"put body text", "PUT", "/api/masters/suppliers/1", {{"code", "一"}, {"name", "x"}}, "body.code"},
    };
    for (const auto& cs : cases) {
        // Any method other than POST or PUT is sent as DELETE, which ignores the body; a new case
        // with another verb needs its own branch.
        Reply r = cs.method == "POST"  ? c.post(cs.path, cs.body)
                  : cs.method == "PUT" ? c.put(cs.path, cs.body)
                                       : c.del(cs.path);
        EXPECT_EQ(r.status, 422) << "case: " << cs.name;
        // Comparing the whole list also proves that no second field is reported: the PUT to /abc
        // has a valid body, so path.code must stand alone.
        EXPECT_EQ(r.failing_fields(), std::vector<std::string>{cs.field}) << "case: " << cs.name;
    }
    // Login entries are the only ones allowed, which shows that none of the rejected requests was
    // logged.
    EXPECT_EQ(count("operation_logs"), scalar("SELECT COUNT(*) FROM operation_logs WHERE action = 'login'"));
}

TEST_F(MastersApi, DeletionStillReferencedIs409AndKeepsTheRecord) {
    // The helpers take a code and return the row id. Ids link the records in the request bodies
    // below, while the delete URLs use the codes 1, 20 and 101.
    const long long maker = manufacturer(1);
    const long long sup = supplier(20, "仕入先");
    const long long cust = customer(101);
    const long long prod = product("P-1", {{"manufacturer_id", maker}, {"default_supplier_id", sup}});
    // The product holds on to the manufacturer and the supplier; the customer is referenced only
    // through this price.
    post_ok("/api/masters/customer-prices", {{"customer_id", cust}, {"product_id", prod}, {"unit_price", 900}});
    struct Case {
        std::string path, label, table;
    };
    for (const Case& k : std::vector<Case>{{"manufacturers/1", "メーカー", "manufacturers"},
                                           {"suppliers/20", "仕入先", "suppliers"},
                                           {"customers/101", "得意先", "customers"}}) {
        auto r = c.del("/api/masters/" + k.path);
        EXPECT_EQ(r.status, 409) << k.path;
        EXPECT_EQ(r.json["detail"], "この" + k.label +
                                        "は商品や受注で使用されているため削除できません。"
                                        "先に関連する商品・受注を削除または変更してから再度お試しください。")
            << k.path;
        EXPECT_EQ(count(k.table), 1) << k.path;
    }
    // A refused delete must not leave its transaction open, or later work on the database would
    // run inside it.
    EXPECT_FALSE(db().in_transaction());
}

// Taking a code already in use is answered differently on update than on create: the general
// update failure with 500, not the 409 that names the duplicate.
TEST_F(MastersApi, UpdateToACodeAnotherRecordHoldsIs500AndChangesNothing) {
    supplier(20, "二十");
    supplier(21, "二十一");
    auto r = c.put("/api/masters/suppliers/20", {{"code", 21}, {"name", "変更"}});
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.json["detail"], "更新に失敗しました");
    // Finding the old name under code 20 shows that neither half of the update was kept.
    EXPECT_EQ(scalar("SELECT supplier_name FROM suppliers WHERE supplier_code = 20"), "二十");
}

TEST_F(MastersApi, CodeChangeKeepsReferencesAttached) {
    const long long cust = customer(101);
    const long long prod = product("P-1");
    post_ok("/api/masters/customer-prices", {{"customer_id", cust}, {"product_id", prod}, {"unit_price", 5}});
    ASSERT_EQ(c.put("/api/masters/customers/101", {{"code", 102}, {"name", "新"}}).status, 200);
    // The row keeps its id when its code goes from 101 to 102. The price refers to that id, so it
    // is still found without being rewritten.
    EXPECT_EQ(id_of("customers", "customer_code", 102), cust);
    EXPECT_EQ(c.get("/api/masters/customer-prices/customer/" + std::to_string(cust)).json.size(), 1u);
}

// An update or delete that matches no row still answers 200 and writes a log entry, so an entry
// does not prove that a record existed.
TEST_F(MastersApi, UnknownCodesUpdateAndDeleteNothingButSucceedAndLog) {
    EXPECT_EQ(c.put("/api/masters/manufacturers/9", {{"code", 9}, {"name", "無"}}).status, 200);
    EXPECT_EQ(last_log()["summary"], "メーカー「無」を更新");
    EXPECT_EQ(c.del("/api/masters/sales-destinations/9").status, 200);
    EXPECT_EQ(last_log()["summary"], "売上先「9」を削除");
    // The update of code 9 must not insert the record it failed to find.
    EXPECT_EQ(count("manufacturers"), 0);
}

// Keywords are data: they reach SQL only as bound LIKE patterns, where the
// user's % and _ keep their wildcard meaning.
TEST_F(MastersApi, KeywordsAreBoundDataWithWildcardsKept) {
    customer(15, "ABC商事");
    customer(20, "O'Brien 商会");
    customer(30, "株式会社　東京");  // ideographic space inside
    customer(40, "C:\\path");
    customer(50, "100%増量");
    struct Case {
        std::string keyword;
        std::vector<long long> codes;
    };
    // Both code and name are searched: "５" becomes 5 and finds codes 15 and 50, though neither
    // name contains that digit. In "0%増" the percent sign stands for any run of characters, and
    // 100%増量 fits because a 0 comes before 増. The last three keywords are plain text that no
    // record contains.
    const std::vector<Case> cases = {
        {"５", {15, 50}},                      // full-width digit matches the code's text and 100%
        {"abc", {15}},                        // ASCII case folds
        {"ＡＢＣ", {15}},                      // full-width keyword finds the half-width name
        {"%", {15, 20, 30, 40, 50}},          // wildcard
        {"％", {15, 20, 30, 40, 50}},          // its half-width form is the wildcard too
        {"_", {15, 20, 30, 40, 50}},          // any one character
        {"O'Brien", {20}},
        {"\\", {40}},
        {" ", {20, 30}},                      // space or ideographic space
        {"0%増", {50}},
        {"' OR '1'='1", {}},
        {"'; DROP TABLE customers; --", {}},
        {"\") OR 1=1 --", {}},
    };
    for (const auto& cs : cases) {
        // The keyword is encoded before it goes into the URL, so that %, quotes, spaces and
        // Japanese text reach the server as one parameter value.
        httplib::Params q{{"keyword", cs.keyword}};
        auto r = c.get("/api/masters/customers?" + httplib::detail::params_to_query_str(q));
        ASSERT_EQ(r.status, 200) << "case: " << cs.keyword;
        std::vector<long long> codes;
        for (auto& item : r.json) codes.push_back(item["code"].get<long long>());
        // Vector equality checks order as well, so matches must arrive by ascending code.
        EXPECT_EQ(codes, cs.codes) << "case: " << cs.keyword;
    }
    // The table still exists with all five rows after the keywords that contain SQL text.
    EXPECT_EQ(count("customers"), 5);
}

// Code 2 is inserted before code 1, so a list in insertion or id order would fail.
TEST_F(MastersApi, DropDownListsAreSortedByCodeWithIdCodeName) {
    const long long m2 = manufacturer(2, "二");
    const long long m1 = manufacturer(1, "一");
    const long long s9 = supplier(9, "九");
    EXPECT_EQ(c.get("/api/masters/manufacturers-list").json,
              json::array({{{"id", m1}, {"code", 1}, {"name", "一"}}, {{"id", m2}, {"code", 2}, {"name", "二"}}}));
    EXPECT_EQ(c.get("/api/masters/suppliers-list").json, json::array({{{"id", s9}, {"code", 9}, {"name", "九"}}}));
}

TEST_F(MastersApi, EndpointsNeedASession) {
    ApiClient anonymous = server.client();
    EXPECT_EQ(anonymous.get("/api/masters/customers").status, 401);
    // The body is valid, leaving the missing session as the only ground for refusal; the count
    // below confirms that nothing was stored.
    EXPECT_EQ(anonymous.post("/api/masters/manufacturers", {{"code", 1}, {"name", "x"}}).status, 401);
    EXPECT_EQ(count("manufacturers"), 0);
}

}  // namespace
}  // namespace quorvel::testing

namespace quorvel::testing {
namespace {

// Lists of the master screens answer an empty result instead of an error,
// and log what went wrong.
TEST_F(MasterApiTest, FailingListReadsAnswerEmptyResultsAndLogTheError) {
    // The schema is broken underneath the running server so that its queries fail. customer_prices
    // itself is left alone, so the price list can fail only through one of the tables changed
    // here.
    db().unit_of_work([](Tx& tx) {
        tx.execute("DROP TABLE sales_destinations");
        tx.execute("ALTER TABLE products RENAME TO products_gone");
        tx.execute("ALTER TABLE manufacturers RENAME TO manufacturers_gone");
    });
    // empty differs by endpoint: the product list answers an object with total 0 and no items, the
    // others a bare array. log_line is only the fixed start of the message, since the error text
    // after it may vary.
    struct Case {
        std::string path;
        nlohmann::ordered_json empty;
        std::string log_line;
    };
    const std::vector<Case> cases = {
        {"/api/masters/sales-destinations", nlohmann::ordered_json::array(), "売上先取得エラー: "},
        {"/api/masters/sales-destinations?keyword=a", nlohmann::ordered_json::array(), "売上先取得エラー: "},
        {"/api/masters/manufacturers-list", nlohmann::ordered_json::array(), "メーカー一覧取得エラー: "},
        {"/api/masters/products?keyword=a", {{"total", 0}, {"items", nlohmann::ordered_json::array()}}, "商品取得エラー: "},
        {"/api/masters/customer-prices/customer/1", nlohmann::ordered_json::array(), "得意先別単価取得エラー: "},
    };
    for (const auto& cs : cases) {
        // Capture covers a single request. The first two cases expect the same line, so a shared
        // capture would let the first satisfy the second.
        log::begin_capture();
        auto r = c.get(cs.path);
        const std::string logged = log::end_capture();
        EXPECT_EQ(r.status, 200) << "case: " << cs.path;
        EXPECT_EQ(r.json, cs.empty) << "case: " << cs.path;
        EXPECT_NE(logged.find("[ERROR] " + cs.log_line), std::string::npos) << "case: " << cs.path << "\n" << logged;
    }
    // The detail of one product does not follow the lists' rule: its failure reaches the client as
    // a 500 with a message.
    auto detail = c.get("/api/masters/products/P/detail");
    EXPECT_EQ(detail.status, 500);
    EXPECT_EQ(detail.json["detail"], "取得に失敗しました");
}

}  // namespace
}  // namespace quorvel::testing

namespace quorvel::testing {
namespace {

// Writes that fail for a reason other than a duplicate or a reference answer
// their operation's fixed message, log "{context}エラー: ..." and write no
// operation-log entry.
TEST_F(MasterApiTest, FailingWritesAnswerTheirFixedMessageAndLogTheError) {
    // The records must be created before the tables are removed, since these calls need them and
    // post_ok expects success.
    const long long sup = supplier(1, "仕入先");
    const long long prod = product("P");
    const long long cust = customer(1);
    post_ok("/api/masters/products/P/suppliers", {{"supplier_id", sup}});
    post_ok("/api/masters/customer-prices", {{"customer_id", cust}, {"product_id", prod}, {"unit_price", 1}});
    db().unit_of_work([](Tx& tx) {
        tx.execute("DROP TABLE customer_prices");
        tx.execute("DROP TABLE product_suppliers");
        tx.execute("ALTER TABLE delivery_destinations RENAME TO delivery_destinations_gone");
    });
    // Counted after the setup, so entries written by it belong to the baseline.
    const auto logs = count("operation_logs");
    const nlohmann::ordered_json row = {{"supplier_id", sup}};
    const nlohmann::ordered_json price = {{"customer_id", cust}, {"product_id", prod}, {"unit_price", 2}};
    // The three bodies are well formed, so the requests pass validation and fail in the database
    // with 500, not earlier with 422.
    const nlohmann::ordered_json dest = {{"code", 5}, {"name", "納品先"}};
    struct Case {
        std::string method, path;
        nlohmann::ordered_json body;
        std::string detail, log_line;
    };
    // Deleting product P fails although its own table is intact, because the delete also depends
    // on tables dropped above. The supplier list of a product is a read, yet it answers 500 here,
    // unlike the lists that fall back to an empty result.
    const std::vector<Case> cases = {
        {"POST", "/api/masters/delivery-destinations", dest, "登録に失敗しました", "納品先登録エラー: "},
        {"PUT", "/api/masters/delivery-destinations/5", dest, "更新に失敗しました", "納品先更新エラー: "},
        {"DELETE", "/api/masters/delivery-destinations/5", nullptr, "削除に失敗しました", "納品先削除エラー: "},
        {"DELETE", "/api/masters/products/P", nullptr, "削除に失敗しました", "商品削除エラー: "},
        {"GET", "/api/masters/products/P/suppliers", nullptr, "取得に失敗しました", "商品仕入先取得エラー: "},
        {"POST", "/api/masters/products/P/suppliers", row, "追加に失敗しました", "商品仕入先追加エラー: "},
        {"PUT", "/api/masters/products/P/suppliers/1", row, "更新に失敗しました", "商品仕入先更新エラー: "},
        {"DELETE", "/api/masters/products/P/suppliers/1", nullptr, "削除に失敗しました", "商品仕入先削除エラー: "},
        {"POST", "/api/masters/customer-prices", price, "登録に失敗しました", "得意先別単価登録エラー: "},
        {"DELETE", "/api/masters/customer-prices/1", nullptr, "削除に失敗しました", "得意先別単価削除エラー: "},
    };
    for (const auto& cs : cases) {
        const std::string name = cs.method + " " + cs.path;
        log::begin_capture();
        Reply r = cs.method == "POST"  ? c.post(cs.path, cs.body)
                  : cs.method == "PUT" ? c.put(cs.path, cs.body)
                  : cs.method == "GET" ? c.get(cs.path)
                                       : c.del(cs.path);
        const std::string logged = log::end_capture();
        EXPECT_EQ(r.status, 500) << "case: " << name;
        EXPECT_EQ(r.json["detail"], cs.detail) << "case: " << name;
        EXPECT_NE(logged.find("[ERROR] " + cs.log_line), std::string::npos) << "case: " << name << "\n" << logged;
        // Checked after every case, because a transaction left open by one failure would affect
        // the requests that follow.
        EXPECT_FALSE(db().in_transaction()) << "case: " << name;
    }
    EXPECT_EQ(count("operation_logs"), logs);
    // The failed delete of P must leave the product in place, with no part of its work kept.
    EXPECT_EQ(count("products"), 1);
}

}  // namespace
}  // namespace quorvel::testing
