// The validation layer through real requests: every failing field of body,
// path and query is named in one 422 answer.
#include "http/responses.h"
#include "http/router_server.h"
#include "http/validation.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// An order-like body: header fields, a list of line objects, a query and a
// path parameter. Answers what it read so the happy path can be checked.
void order_like_routes(http::Router& r) {
    r.post("/api/t/orders/{order_id}", [](http::Request& req, http::Response& res) {
        http::Validator v;
        // A failed read does not throw; it is noted in v and the handler carries on. That is how
        // one request to /api/t/orders/x?page=0 with a bad body can report path, query and body
        // fields in the same answer.
        const auto order_id = v.path_int(req, "order_id", {.min = 1});
        // The 1 after the name is the value used when the query has no page. Both bounds are
        // inclusive, and a page that is present but bad, such as 51 or 1.5, is a failure and does
        // not fall back to the default.
        const auto page = v.query_int(req, "page", 1, {.min = 1, .max = 50});
        // A body that is empty, not JSON or not an object counts as one failure named "body". The
        // reads below still run on it but must add nothing, since those cases expect that single
        // entry.
        auto body = v.body(req);
        // The value decides, not its spelling: 3.0 is taken as 3, while 1.5, true and "3" are
        // turned down.
        const auto customer_id = body.require_int("customer_id", {.min = 1});
        // Length is counted in characters, not bytes: five kana take 15 bytes in UTF-8 and still
        // fit a max_length of 5.
        const auto name = body.require_str("name", {.min_length = 1, .max_length = 5});
        // Absent and null both give an empty optional without a failure. A value that is present
        // must still pass, so 101 or 2.5 is reported.
        const auto quantity = body.optional_int("quantity", {.min = 0, .max = 100});
        const auto price = body.optional_number("price", {.min = 0});
        json lines = json::array();
        // Each item carries its index into the names of its failures, as in body.lines.2.quantity.
        // An item that is not an object, like "x" at index 1, is reported once as body.lines.1,
        // without entries for its fields.
        for (auto& line : body.require_list("lines")) {
            // With no max here, a general limit still applies: 9007199254740992, which is 2^53, is
            // refused. The product_code below likewise has no length of its own, yet 2001
            // characters are too many.
            const auto q = line.require_int("quantity", {.min = 1});
            const auto code = line.require_str("product_code");
            lines.push_back({{"quantity", q}, {"product_code", code}});
        }
        // Throws ValidationFailed if anything was noted. It has to come after the last read, or
        // later failures would go unreported, and before the values are used, because until here
        // they may come from failed reads, including those already copied into lines.
        v.check();
        http::send_json(res, {{"order_id", order_id},
                              {"page", page},
                              {"customer_id", customer_id},
                              {"name", name},
                              {"quantity", quantity ? json(*quantity) : json(nullptr)},
                              {"price", price ? json(*price) : json(nullptr)},
                              {"lines", lines}});
    });
}

// The base that most cases change in one place. The name sits exactly on the limit of five
// characters, so the plain valid case also checks that upper bound.
const json VALID = {{"customer_id", 3}, {"name", "あいうえお"}, {"lines", {{{"quantity", 2}, {"product_code", "A"}}}}};

// Takes base by value, so VALID stays unchanged between cases and calls can be nested to change
// several keys. Passing nullptr leaves the key present with a JSON null, which is not the same as
// without().
json with(json base, const std::string& key, json value) {
    base[key] = std::move(value);
    return base;
}
json without(json base, const std::string& key) {
    base.erase(key);
    return base;
}

TEST(Validation, FailingFieldsAreNamed) {
    RouterServer server(order_like_routes);
    auto c = server.client();
    struct Case {
        const char* name;
        std::string target;
        std::string body;
        std::vector<std::string> failing;  // empty: accepted
    } cases[] = {
        {"valid", "/api/t/orders/1", VALID.dump(), {}},
        {"integral float counts as an integer", "/api/t/orders/1", with(VALID, "customer_id", 3.0).dump(), {}},
        {"optional fields null", "/api/t/orders/1", with(with(VALID, "quantity", nullptr), "price", nullptr).dump(), {}},
        {"missing", "/api/t/orders/1", without(VALID, "customer_id").dump(), {"body.customer_id"}},
        {"null for a required integer", "/api/t/orders/1", with(VALID, "customer_id", nullptr).dump(), {"body.customer_id"}},
        {"text for an integer", "/api/t/orders/1", with(VALID, "customer_id", "3").dump(), {"body.customer_id"}},
        {"boolean for an integer", "/api/t/orders/1", with(VALID, "customer_id", true).dump(), {"body.customer_id"}},
        {"fraction for an integer", "/api/t/orders/1", with(VALID, "customer_id", 1.5).dump(), {"body.customer_id"}},
        {"integer below range", "/api/t/orders/1", with(VALID, "customer_id", 0).dump(), {"body.customer_id"}},
        {"integer above range", "/api/t/orders/1", with(VALID, "quantity", 101).dump(), {"body.quantity"}},
        {"huge integer", "/api/t/orders/1", R"({"customer_id": 99999999999999999999, "name": "a", "lines": []})", {"body.customer_id"}},
        {"number for text", "/api/t/orders/1", with(VALID, "name", 12).dump(), {"body.name"}},
        {"list for text", "/api/t/orders/1", with(VALID, "name", json::array({"a"})).dump(), {"body.name"}},
        {"text too short", "/api/t/orders/1", with(VALID, "name", "").dump(), {"body.name"}},
        {"text too long in characters", "/api/t/orders/1", with(VALID, "name", "あいうえおか").dump(), {"body.name"}},
        {"text for a number", "/api/t/orders/1", with(VALID, "price", "12").dump(), {"body.price"}},
        {"number below range", "/api/t/orders/1", with(VALID, "price", -0.5).dump(), {"body.price"}},
        // Without a bound of its own a body value still takes the widest one.
        {"text beyond the longest any field takes", "/api/t/orders/1",
         with(VALID, "lines", {{{"quantity", 1}, {"product_code", std::string(2001, 'a')}}}).dump(),
         {"body.lines.0.product_code"}},
        {"number beyond the largest amount", "/api/t/orders/1", with(VALID, "price", 1e11).dump(), {"body.price"}},
        {"integer beyond what a browser holds", "/api/t/orders/1",
         with(VALID, "lines", {{{"quantity", 9007199254740992LL}, {"product_code", "A"}}}).dump(),
         {"body.lines.0.quantity"}},
        {"object for a list", "/api/t/orders/1", with(VALID, "lines", json::object()).dump(), {"body.lines"}},
        {"nested list items", "/api/t/orders/1",
         with(VALID, "lines", json::array({{{"quantity", 0}, {"product_code", "A"}}, "x", {{"product_code", 5}}})).dump(),
         {"body.lines.0.quantity", "body.lines.1", "body.lines.2.quantity", "body.lines.2.product_code"}},
        {"not JSON", "/api/t/orders/1", "{customer_id: 3", {"body"}},
        {"empty body", "/api/t/orders/1", "", {"body"}},
        {"JSON but not an object", "/api/t/orders/1", "[1, 2]", {"body"}},
        {"JSON text", "/api/t/orders/1", "\"x\"", {"body"}},
        {"path parameter not a number", "/api/t/orders/abc", VALID.dump(), {"path.order_id"}},
        {"path parameter out of range", "/api/t/orders/0", VALID.dump(), {"path.order_id"}},
        {"query not a number", "/api/t/orders/1?page=x", VALID.dump(), {"query.page"}},
        {"query fraction", "/api/t/orders/1?page=1.5", VALID.dump(), {"query.page"}},
        {"query out of range", "/api/t/orders/1?page=51", VALID.dump(), {"query.page"}},
        {"all failures together", "/api/t/orders/x?page=0",
         json{{"name", 5}, {"quantity", 2.5}, {"lines", {{{"quantity", "1"}}}}}.dump(),
         {"path.order_id", "query.page", "body.customer_id", "body.name", "body.quantity", "body.lines.0.quantity",
          "body.lines.0.product_code"}},
    };
    // Expectations inside the loop do not stop the test, so one run shows every case that breaks,
    // each with its name and the answer's body.
    for (const auto& k : cases) {
        auto r = c.post_raw(k.target, k.body);
        if (k.failing.empty()) {
            EXPECT_EQ(r.status, 200) << "case: " << k.name << " " << r.body;
            continue;
        }
        EXPECT_EQ(r.status, 422) << "case: " << k.name << " " << r.body;
        auto got = r.failing_fields();
        auto want = k.failing;
        // Sorting both sides leaves the order of failures open. Duplicates still count: a field
        // reported twice makes the lists differ.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << "case: " << k.name << " " << r.body;
        for (const auto& e : r.json["detail"])
            EXPECT_TRUE(e["msg"].is_string() && !e["msg"].get<std::string>().empty()) << "case: " << k.name;
    }
}

TEST(Validation, FailuresBeyondFiftyAreCountedNotListed) {
    // 50 is the last count listed in full, 51 the first that is cut, and 120 shows that the
    // remainder is really counted.
    for (const std::size_t failures : {std::size_t{50}, std::size_t{51}, std::size_t{120}}) {
        http::Validator v;
        for (std::size_t i = 0; i < failures; ++i) v.fail(nlohmann::ordered_json::array({"body", "details", i}), "missing", "必須項目です");
        try {
            v.check();
            // Reached only when check() returns without throwing.
            ADD_FAILURE() << failures << " failures passed";
        } catch (const http::ValidationFailed& e) {
            const auto& list = e.errors();
            // At exactly 50 there is no summary entry, so the last entry is still an ordinary
            // failure.
            if (failures == 50) {
                EXPECT_EQ(list.size(), 50u);
                EXPECT_EQ(list.back()["type"], "missing");
                continue;
            }
            // Fifty failures plus one summary entry. ASSERT ends the test on a wrong size, which
            // keeps list[49] below within bounds.
            ASSERT_EQ(list.size(), 51u) << failures;
            // Index 49 is the fiftieth failure added, so the first ones are kept, in the order
            // they were added.
            EXPECT_EQ(list[49]["loc"], nlohmann::ordered_json::array({"body", "details", 49}));
            // The summary gives only what was left out: 1 for 51 failures, 70 for 120.
            EXPECT_EQ(list.back()["msg"], fmt::format("ほかに{}件のエラーがあります", failures - 50));
            EXPECT_EQ(list.back()["type"], "too_many_errors");
        }
    }
}

TEST(Validation, AcceptedValuesReachTheHandler) {
    RouterServer server(order_like_routes);
    auto c = server.client();
    auto r = c.post("/api/t/orders/7?page=2", with(with(VALID, "customer_id", 3.0), "price", 0));
    // Stops here on a refusal, whose body would not have the fields read below.
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["order_id"], 7);
    EXPECT_EQ(r.json["page"], 2);
    EXPECT_EQ(r.json["customer_id"], 3);
    // Needed besides the comparison above, because the JSON library treats 3 and 3.0 as equal.
    // This shows that the 3.0 sent reached the handler as an integer.
    EXPECT_TRUE(r.json["customer_id"].is_number_integer());
    EXPECT_EQ(r.json["name"], "あいうえお");
    // ordered_json compares objects with their key order, so the handler has to write quantity
    // before product_code, as VALID does.
    EXPECT_EQ(r.json["lines"], VALID["lines"]);
    EXPECT_EQ(c.post("/api/t/orders/7", VALID).json["page"], 1);
}

TEST(Validation, TextHelpers) {
    // The three characters take 1, 3 and 4 bytes. The last one also needs two UTF-16 units, so
    // counting either bytes or units would give a different result.
    EXPECT_EQ(http::utf8_length("aあ𠮷"), 3u);
    // The whole text must be a number: a space on either side, an exponent or a lone sign gives
    // nullopt. So does a value too large for 64 bits, which is not wrapped or clamped.
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {{"12", 12}, {"+3", 3}, {"-4", -4}, {"", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
                 {"1e3", std::nullopt}, {"+", std::nullopt}, {"99999999999999999999", std::nullopt}};
    for (const auto& k : cases) EXPECT_EQ(http::parse_int(k.text), k.value) << "case: " << k.text;
}

}  // namespace
}  // namespace quorvel::testing
