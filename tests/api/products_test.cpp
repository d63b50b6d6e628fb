// The product master and its suppliers through HTTP, and the order-entry
// product search against the real database.
#include "api/master_fixture.h"

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// Adds readers for the product list to the shared master fixture: listed() for looking up fields
// by code, codes() for checking the order in which the server returns items.
class ProductsApi : public MasterApiTest {
protected:
    // Items of the product list keyed by product code.
    std::map<std::string, json> listed(const std::string& query = "") {
        auto r = c.get("/api/masters/products" + query);
        EXPECT_EQ(r.status, 200) << r.body;
        std::map<std::string, json> out;
        // A repeated code would overwrite its earlier entry, so the size of the map counts
        // distinct codes, and the server's order is lost.
        for (auto& item : r.json["items"]) out[item["product_code"].get<std::string>()] = item;
        return out;
    }
    // Keeps the server's order. Use it only for queries that succeed: the reply is const, so
    // "items" must be present, and the status is not checked here.
    std::vector<std::string> codes(const std::string& query) {
        std::vector<std::string> out;
        const Reply r = c.get("/api/masters/products" + query);
        for (auto& item : r.json["items"])
            out.push_back(item["product_code"].get<std::string>());
        return out;
    }
    // The code goes into the path unescaped, so this suits only codes without slashes, percent
    // signs or other characters that need encoding.
    json suppliers_of(const std::string& code) { return c.get("/api/masters/products/" + code + "/suppliers").json; }
};

// The fallback works separately for each price. A's supplier row has unit price 0 and purchase
// price 550, so the list shows the product's own 1000 next to the supplier's 550.
TEST_F(ProductsApi, ListTakesDefaultSupplierPricesAndFallsBackToTheProducts) {
    const long long maker = manufacturer(1, "東芝");
    const long long s1 = supplier(1, "仕入先一");
    const long long s2 = supplier(2, "仕入先二");
    product("A", {{"unit_price", 1000}, {"purchase_price", 600}, {"default_supplier_id", s1}});
    product("B", {{"unit_price", 500}, {"purchase_price", 300}, {"manufacturer_id", maker}});
    product("C", {{"unit_price", 800}, {"purchase_price", 400}, {"default_supplier_id", s2}});
    product("D", {{"unit_price", 700}, {"purchase_price", 350}, {"default_supplier_id", s2}});
    // A's default row records no unit price; C's row has both; D has rows, none for its default.
    post_ok("/api/masters/products/A/suppliers", {{"supplier_id", s1}, {"unit_price", 0}, {"purchase_price", 550}});
    post_ok("/api/masters/products/C/suppliers", {{"supplier_id", s2}, {"unit_price", 900}, {"purchase_price", 700}});
    // The row belongs to s1 while D's default is s2. If the list took prices from just any
    // supplier row, D would show 1 instead of 700.
    post_ok("/api/masters/products/D/suppliers", {{"supplier_id", s1}, {"unit_price", 1}, {"purchase_price", 1}});

    auto items = listed();
    ASSERT_EQ(items.size(), 4u);
    // ordered_json compares objects as sequences, so this fixes the order of the fields as well as
    // their values.
    EXPECT_EQ(items["A"], json({{"product_code", "A"}, {"product_name", "Aの名前"}, {"manufacturer_name", "未設定"},
                                {"unit_price", 1000.0}, {"purchase_price", 550.0}, {"supplier_name", "仕入先一"}}));
    EXPECT_EQ(items["B"]["manufacturer_name"], "東芝");
    // B has no default supplier: the name becomes a placeholder and the price stays the product's
    // own 500.
    EXPECT_EQ(items["B"]["supplier_name"], "未設定");
    EXPECT_EQ(items["B"]["unit_price"], 500.0);
    // Both of C's prices come from the supplier row: 900 replaces 800, and 700 replaces 400.
    EXPECT_EQ(items["C"]["unit_price"], 900.0);
    EXPECT_EQ(items["C"]["purchase_price"], 700.0);
    EXPECT_EQ(items["D"]["unit_price"], 700.0);
    // The supplier name comes from the product's default supplier even though D has no supplier
    // row for it.
    EXPECT_EQ(items["D"]["supplier_name"], "仕入先二");
}

TEST_F(ProductsApi, ListPagesCountsAndFilters) {
    const long long maker = manufacturer(3);
    // Created out of order, so the sorted result below cannot simply be insertion order.
    for (const char* code : {"P-03", "P-01", "Q-02", "P-02"}) product(code);
    c.put("/api/masters/products/Q-02", {{"product_code", "Q-02"}, {"product_name", "q"}, {"unit_price", 1},
                                         {"manufacturer_id", maker}});
    EXPECT_EQ(codes(""), (std::vector<std::string>{"P-01", "P-02", "P-03", "Q-02"}));
    // Offset 1 skips P-01 and limit 2 then takes P-02 and P-03.
    EXPECT_EQ(codes("?limit=2&offset=1"), (std::vector<std::string>{"P-02", "P-03"}));
    // An offset past the last row is not an error: the items are empty while total still counts
    // all four products.
    auto beyond = c.get("/api/masters/products?offset=10");
    EXPECT_EQ(beyond.json, json({{"total", 4}, {"items", json::array()}}));
    // The total counts matches before paging, so it is 3 although limit=1 returns a single item.
    // The lower-case keyword also shows that case is ignored.
    EXPECT_EQ(c.get("/api/masters/products?keyword=p-0&limit=1").json["total"], 3);
    EXPECT_EQ(c.get("/api/masters/products?keyword=p-0&offset=3").json, json({{"total", 3}, {"items", json::array()}}));
    EXPECT_EQ(codes("?keyword=%EF%BC%B0"), (std::vector<std::string>{"P-01", "P-02", "P-03"}));  // full-width P
    EXPECT_EQ(codes("?manufacturer_id=" + std::to_string(maker)), std::vector<std::string>{"Q-02"});
    // Zero means no filter, not "products without a manufacturer": Q-02, which has one, is
    // returned too.
    EXPECT_EQ(codes("?manufacturer_id=0").size(), 4u);
}

TEST_F(ProductsApi, ListParametersOutOfRangeAre422) {
    struct Case {
        std::string query, field;
    };
    // The accepted limits run from 1 to 1000. Text that is not a number is refused with the same
    // 422 as a number out of range.
    for (const Case& cs : std::vector<Case>{{"limit=0", "query.limit"},
                                            {"limit=1001", "query.limit"},
                                            {"limit=ten", "query.limit"},
                                            {"offset=-1", "query.offset"},
                                            {"manufacturer_id=x", "query.manufacturer_id"}}) {
        auto r = c.get("/api/masters/products?" + cs.query);
        EXPECT_EQ(r.status, 422) << "case: " << cs.query;
        // Comparing the whole list shows that the bad parameter is the one field reported.
        EXPECT_EQ(r.failing_fields(), std::vector<std::string>{cs.field}) << "case: " << cs.query;
    }
    // The upper bound is inclusive: 1000 passes where 1001 was refused above.
    EXPECT_EQ(c.get("/api/masters/products?limit=1000").status, 200);
}

TEST_F(ProductsApi, ListKeywordIsBoundDataWithWildcardsKept) {
    product("A_1", {{"product_name", "10% off"}});
    product("AB1", {{"product_name", "it's"}});
    // The C++ literal holds a single backslash, so the stored code is three characters long.
    product("C\\D", {{"product_name", "x"}});
    // The name is in half-width katakana, where the voicing mark is a character of its own. The
    // full-width keyword ガス below must still find it, although it has fewer characters.
    product("G", {{"product_name", "ｶﾞｽ管"}});
    struct Case {
        std::string keyword;
        std::vector<std::string> codes;
    };
    // An underscore matches any one character, so A_1 also finds AB1, and a percent sign matches
    // any run, so 0% finds whatever contains a 0. Quotes, backslashes and SQL text are matched
    // literally, and full-width １ finds the plain digit.
    for (const Case& cs : std::vector<Case>{{"A_1", {"AB1", "A_1"}},  // text order: B before _
                                            {"%", {"AB1", "A_1", "C\\D", "G"}},
                                            {"１", {"AB1", "A_1"}},
                                            {"ガス", {"G"}},
                                            {"ab1", {"AB1"}},
                                            {"0%", {"A_1"}},
                                            {"it's", {"AB1"}},
                                            {"\\", {"C\\D"}},
                                            {"' OR 1=1 --", {}},
                                            {"x'); DELETE FROM products; --", {}}}) {
        // Encoding the keyword keeps %, quotes, spaces and multi-byte characters intact through
        // the query string, so the server receives exactly cs.keyword.
        httplib::Params q{{"keyword", cs.keyword}};
        EXPECT_EQ(codes("?" + httplib::detail::params_to_query_str(q)), cs.codes) << "case: " << cs.keyword;
    }
    // All four products remain, so the DELETE in the last keyword was searched for and not run.
    EXPECT_EQ(count("products"), 4);
}

TEST_F(ProductsApi, CreateRefusesADuplicateCodeAndUnknownIdsWriteNothing) {
    product("P1");
    // Taken after the first product is created, because a successful create writes a log entry of
    // its own.
    const auto logs = count("operation_logs");
    auto dup = c.post("/api/masters/products", {{"product_code", "P1"}, {"product_name", "x"}, {"unit_price", 1}});
    EXPECT_EQ(dup.status, 409);
    EXPECT_EQ(dup.json["detail"], "商品コード「P1」は既に登録されています");
    // Each reference is tried alone, so both are shown to be checked. Unlike the duplicate code,
    // which gets a 409 naming the code, an unknown id gives a 500 with a general message.
    for (const char* field : {"manufacturer_id", "default_supplier_id"}) {
        auto r = c.post("/api/masters/products",
                        {{"product_code", "P2"}, {"product_name", "x"}, {"unit_price", 1}, {field, 999}});
        EXPECT_EQ(r.status, 500) << field;
        EXPECT_EQ(r.json["detail"], "登録に失敗しました") << field;
    }
    EXPECT_EQ(count("products"), 1);
    EXPECT_EQ(count("operation_logs"), logs);
    // A failed write must also close its transaction, or later writes on this connection would
    // land inside it.
    EXPECT_FALSE(db().in_transaction());
}

TEST_F(ProductsApi, CreateLogsAndStoresExplicitNulls) {
    // With an empty product name, the log summary below shows the code in its place.
    product("P1", {{"product_name", ""}, {"order_lot", nullptr}, {"lead_time", nullptr}});
    EXPECT_EQ(last_log(), json({{"action", "create"}, {"target_type", "product"}, {"target_id", "P1"},
                                {"summary", "商品「P1」を登録"}}));
    // The null is stored as NULL, not replaced on the way in. The defaults appear on reading: the
    // detail below turns order_lot into 1 and lead_time into 0.
    EXPECT_TRUE(scalar("SELECT order_lot FROM products").is_null());
    auto detail = c.get("/api/masters/products/P1/detail").json;
    EXPECT_EQ(detail["order_lot"], 1);
    EXPECT_EQ(detail["lead_time"], 0);
    // The detail gives an empty string for a missing manufacturer, where the list gives the
    // placeholder 未設定.
    EXPECT_EQ(detail["manufacturer_name"], "");
    EXPECT_EQ(detail["suppliers"], json::array());
}

TEST_F(ProductsApi, UpdateRenamesKeepingEverythingAttached) {
    const long long s = supplier(1, "仕入先");
    const long long cust = customer(1);
    const long long id = product("OLD");
    post_ok("/api/masters/products/OLD/suppliers", {{"supplier_id", s}, {"purchase_price", 10}});
    post_ok("/api/masters/customer-prices", {{"customer_id", cust}, {"product_id", id}, {"unit_price", 5}});
    // The path names the product by its old code and the body carries the new one.
    auto r = c.put("/api/masters/products/OLD", {{"product_code", "NEW"}, {"product_name", "新名"}, {"unit_price", 2}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(last_log()["summary"], "商品「新名」を更新");
    // The log entry is filed under the new code, and its summary uses the new name.
    EXPECT_EQ(last_log()["target_id"], "NEW");
    // The row keeps its id through the rename. The customer price was added by that id, so it
    // stays attached, as does the supplier row.
    EXPECT_EQ(id_of("products", "product_code", "NEW"), id);
    EXPECT_EQ(suppliers_of("NEW").size(), 1u);
    EXPECT_EQ(count("customer_prices"), 1);
}

TEST_F(ProductsApi, UpdateFailures) {
    product("A");
    product("B");
    auto missing = c.put("/api/masters/products/NOPE", {{"product_code", "X"}, {"product_name", "x"}, {"unit_price", 1}});
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.json["detail"], "商品が見つかりません");
    // Renaming A to B's code hits the uniqueness rule. An update reports this as a general 500,
    // whereas a create answers 409 for a duplicate code.
    auto taken = c.put("/api/masters/products/A", {{"product_code", "B"}, {"product_name", "x"}, {"unit_price", 1}});
    EXPECT_EQ(taken.status, 500);
    EXPECT_EQ(taken.json["detail"], "更新に失敗しました");
    // The refused rename left A under its own code.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM products WHERE product_code = 'A'"), 1);
}

// A code written before control characters were refused may hold a NUL; the
// path code must be matched as the whole text, never cut at the NUL (which
// would reach "a").
TEST_F(ProductsApi, PathCodeWithANulMatchesOnlyThatWholeCode) {
    // This is the product that a code cut short at the NUL would hit by mistake.
    const long long plain = product("a");
    auto body = [](const std::string& code) { return json{{"product_code", code}, {"product_name", "x"}, {"unit_price", 1}}; };
    // No product has the code a-NUL-b yet, so the only right answer is 404.
    auto missing = c.put("/api/masters/products/a%00b", body("renamed"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.json["detail"], "商品が見つかりません");

    // The length must be given: built from the literal alone, the string would end at the NUL and
    // hold just "a".
    const std::string nul_code("a\0b", 3);
    // Written straight to the database, since the API no longer accepts such a code.
    db().unit_of_work([&](Tx& tx) {
        tx.execute("INSERT INTO products (product_code, product_name, unit_price) VALUES (?, 'x', 1)", {nul_code});
    });
    const long long with_nul = id_of("products", "product_code", nul_code);
    EXPECT_EQ(c.get("/api/masters/products/a%00b/detail").json["product_code"], nul_code);
    ASSERT_EQ(c.put("/api/masters/products/a%00b", body("renamed")).status, 200);
    // Comparing ids shows which row was renamed: the one with the NUL in its code, while "a" keeps
    // its own id.
    EXPECT_EQ(id_of("products", "product_code", "renamed"), with_nul);
    EXPECT_EQ(id_of("products", "product_code", "a"), plain);
    // Renaming onto a code another product holds is the uniqueness failure.
    auto taken = c.put("/api/masters/products/renamed", body("a"));
    EXPECT_EQ(taken.status, 500);
    EXPECT_EQ(taken.json["detail"], "更新に失敗しました");
}

// An encoded slash is part of the code: it never routes the request
// elsewhere, here onto another product's supplier row.
TEST_F(ProductsApi, CodeWithASlashIsOneSegment) {
    const long long s = supplier(1, "仕入");
    product("Q");
    post_ok("/api/masters/products/Q/suppliers", {{"supplier_id", s}});
    const long long row = scalar("SELECT id FROM product_suppliers").get<long long>();
    // Built from the real id of Q's supplier row. With row 1 the code is P/suppliers/1, so a path
    // decoded before routing would look like the request that deletes supplier row 1.
    const std::string code = "P/suppliers/" + std::to_string(row);
    const long long slashed = product(code);
    const std::string path = "/api/masters/products/P%2Fsuppliers%2F" + std::to_string(row);

    EXPECT_EQ(c.get(path + "/detail").json["id"], slashed);
    EXPECT_EQ(c.get(path + "%1F/detail").status, 404) << "encoded separator and slash cannot be told apart";
    // The dangerous request: routed wrongly, this DELETE would remove Q's supplier row instead of
    // the product.
    ASSERT_EQ(c.del(path).status, 200);
    EXPECT_EQ(last_log()["summary"], "商品「" + code + "」を削除");
    EXPECT_EQ(count("product_suppliers"), 1) << "the supplier row of Q is untouched";
    // Only Q is left, so the product with the slashes in its code is the one that was deleted.
    EXPECT_EQ(count("products"), 1);
}

TEST_F(ProductsApi, DeleteRemovesSupplierRowsOrRollsBackWholeWhenReferenced) {
    const long long s1 = supplier(1, "一");
    const long long s2 = supplier(2, "二");
    const long long cust = customer(1);
    product("FREE");
    const long long used = product("USED");
    // Two suppliers for each of two products make four rows, so the counts below can tell removed
    // rows from restored ones.
    for (const char* code : {"FREE", "USED"})
        for (long long s : {s1, s2})
            post_ok(std::string("/api/masters/products/") + code + "/suppliers", {{"supplier_id", s}});
    // This reference is what blocks the deletion of USED; FREE has only supplier rows, which go
    // with it.
    post_ok("/api/masters/customer-prices", {{"customer_id", cust}, {"product_id", used}, {"unit_price", 1}});

    EXPECT_EQ(c.del("/api/masters/products/FREE").status, 200);
    EXPECT_EQ(last_log()["summary"], "商品「FREE」を削除");
    auto refused = c.del("/api/masters/products/USED");
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.json["detail"], "この商品は商品や受注で使用されているため削除できません。"
                                      "先に関連する商品・受注を削除または変更してから再度お試しください。");
    EXPECT_EQ(count("products"), 1);
    // USED still has both of its supplier rows, so the refused delete took none of them. The total
    // of 2 on the next line shows that FREE's two are gone.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM product_suppliers WHERE product_id = ?", {used}), 2);
    EXPECT_EQ(count("product_suppliers"), 2);
    EXPECT_FALSE(db().in_transaction());

    // Deleting a code that does not exist still answers 200 and is logged, unlike an update of
    // one, which gives 404.
    EXPECT_EQ(c.del("/api/masters/products/NONE").status, 200);
    EXPECT_EQ(last_log()["summary"], "商品「NONE」を削除");
}

TEST_F(ProductsApi, AddingADefaultSupplierMovesTheFlagAndTheProductsDefault) {
    const long long s1 = supplier(1, "B仕入");
    const long long s2 = supplier(2, "A仕入");
    const long long id = product("P");
    post_ok("/api/masters/products/P/suppliers", {{"supplier_id", s1}, {"is_default", true}});
    // Adding a flagged row also writes the supplier into the product itself, which started without
    // a default.
    EXPECT_EQ(scalar("SELECT default_supplier_id FROM products"), s1);
    post_ok("/api/masters/products/P/suppliers", {{"supplier_id", s2}, {"is_default", true}, {"lead_time", 3}});
    // The entry is filed under the product's code, not under the id of the new supplier row.
    EXPECT_EQ(last_log(), json({{"action", "create"}, {"target_type", "product_suppliers"}, {"target_id", "P"},
                                {"summary", "product_suppliers「P」を登録"}}));
    EXPECT_EQ(scalar("SELECT default_supplier_id FROM products WHERE id = ?", {id}), s2);
    auto rows = suppliers_of("P");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["supplier_id"], s2);  // flagged first
    EXPECT_EQ(rows[0]["is_default"], 1);
    EXPECT_EQ(rows[0]["lead_time"], 3);
    EXPECT_EQ(rows[1]["supplier_id"], s1);
    // The earlier default lost its flag when the new one was added, so only one row of the product
    // is flagged.
    EXPECT_EQ(rows[1]["is_default"], 0);
}

TEST_F(ProductsApi, UnflaggingTheDefaultRowKeepsTheProductsDefaultAndItsPrices) {
    const long long s = supplier(1, "仕入");
    product("P", {{"unit_price", 100}});
    post_ok("/api/masters/products/P/suppliers", {{"supplier_id", s}, {"is_default", true}, {"unit_price", 150}});
    const long long ps = id_of("product_suppliers", "supplier_id", s);
    // One request both clears the flag and changes the price, so the list below shows which of the
    // two it follows.
    auto r = c.put("/api/masters/products/P/suppliers/" + std::to_string(ps),
                   {{"supplier_id", s}, {"is_default", false}, {"unit_price", 160}});
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(last_log()["summary"], "product_suppliers「P」を更新");
    EXPECT_EQ(scalar("SELECT SUM(is_default) FROM product_suppliers"), 0);
    EXPECT_EQ(scalar("SELECT default_supplier_id FROM products"), s);
    // The list finds the supplier row through the product's default_supplier_id, not through
    // is_default. It therefore shows the new 160, neither the old 150 nor the product's own 100.
    EXPECT_EQ(listed()["P"]["unit_price"], 160.0);
}

TEST_F(ProductsApi, SupplierRowFailures) {
    const long long s = supplier(1, "仕入");
    product("P");
    post_ok("/api/masters/products/P/suppliers", {{"supplier_id", s}});
    // The baseline is one row; no case below may change it.
    const auto rows = count("product_suppliers");
    struct Case {
        std::string name, method, path;
        json body;
        int status;
        std::string detail;
    };
    // The last case addresses supplier row 1, which is the row added above, the first in a fresh
    // table. The unknown supplier is sent with is_default set, so that a half-finished add would
    // show up in the product's default.
    const std::vector<Case> cases = {
        {"same supplier twice", "POST", "/api/masters/products/P/suppliers", {{"supplier_id", s}}, 409, "商品「P」には既にこの仕入先が登録されています"},
        {"unknown supplier", "POST", "/api/masters/products/P/suppliers", {{"supplier_id", 999}, {"is_default", true}}, 500, "追加に失敗しました"},
        {"unknown product add", "POST", "/api/masters/products/NO/suppliers", {{"supplier_id", s}}, 404, "商品が見つかりません"},
        {"unknown product update", "PUT", "/api/masters/products/NO/suppliers/1", {{"supplier_id", s}}, 404, "商品が見つかりません"},
        {"unknown product list", "GET", "/api/masters/products/NO/suppliers", nullptr, 404, "商品が見つかりません"},
        {"unknown product detail", "GET", "/api/masters/products/NO/detail", nullptr, 404, "商品が見つかりません"},
        {"update to unknown supplier", "PUT", "/api/masters/products/P/suppliers/1", {{"supplier_id", 999}}, 500, "更新に失敗しました"},
    };
    for (const auto& cs : cases) {
        // The body is used for POST and PUT only; the GET cases carry a null one.
        Reply r = cs.method == "POST" ? c.post(cs.path, cs.body) : cs.method == "PUT" ? c.put(cs.path, cs.body) : c.get(cs.path);
        EXPECT_EQ(r.status, cs.status) << "case: " << cs.name;
        EXPECT_EQ(r.json["detail"], cs.detail) << "case: " << cs.name;
    }
    EXPECT_EQ(count("product_suppliers"), rows);
    EXPECT_EQ(scalar("SELECT default_supplier_id FROM products"), nullptr);  // the failed default left no trace
    // A row id that is not a number is refused as a parameter error, with the field reported under
    // path rather than query.
    auto bad = c.put("/api/masters/products/P/suppliers/x", {{"supplier_id", s}});
    EXPECT_EQ(bad.status, 422);
    EXPECT_EQ(bad.failing_fields(), std::vector<std::string>{"path.ps_id"});
    // Deleting a missing supplier row gives 404, whereas deleting a missing product gives 200.
    EXPECT_EQ(c.del("/api/masters/products/ANY/suppliers/424242").status, 404);
}

// The order-entry search: code prefix, then code contains, then the rest.
TEST_F(ProductsApi, OrderEntrySearchRanksCodeMatchesFirst) {
    const long long s = supplier(1, "既定仕入");
    // Created ahead of AB-1, so insertion order would give the wrong ranking.
    product("XAB-2");
    product("Z-9", {{"product_name", "ABC-handle"}});
    product("AB-1", {{"default_supplier_id", s}, {"order_lot", nullptr}});
    product("ＡＢ-3");  // only the full-width form matches: third group
    product("CD-1");
    post_ok("/api/masters/products/AB-1/suppliers", {{"supplier_id", s}, {"lead_time", 4}, {"unit_price", 1200}, {"purchase_price", 700}});

    // Calls the repository directly, without HTTP. For "AB", AB-1 starts with the text, XAB-2
    // contains it, and Z-9 matches only through its name, so it falls into the last group.
    auto rows = server.context().repos().product.search_products("AB");
    std::vector<std::string> got;
    for (auto& r : rows) got.push_back(r["product_code"].get<std::string>());
    EXPECT_EQ(got, (std::vector<std::string>{"AB-1", "XAB-2", "Z-9", "ＡＢ-3"}));

    EXPECT_EQ(rows[0]["supplier_name"], "既定仕入");
    EXPECT_EQ(rows[0]["default_supplier_id"], s);
    EXPECT_EQ(rows[0]["lead_time"], 4);
    // The product was created with a null order_lot, which the search reads as 1.
    EXPECT_EQ(rows[0]["order_lot"], 1);
    // The supplier's price has a field of its own here, while the product list puts it in place of
    // the product's price.
    EXPECT_EQ(rows[0]["supplier_unit_price"], 1200.0);
    EXPECT_EQ(rows[0]["manufacturer_name"], "メーカー未設定");
    EXPECT_EQ(rows[1]["supplier_name"], "仕入先未設定");
    // Without a default supplier, its lead time and prices stay null rather than becoming 0,
    // though the name gets a placeholder.
    EXPECT_TRUE(rows[1]["lead_time"].is_null());
    EXPECT_TRUE(rows[1]["supplier_purchase_price"].is_null());

    // The second argument caps the number of rows: four products match and two are returned.
    EXPECT_EQ(server.context().repos().product.search_products("AB", 2).size(), 2u);
    EXPECT_EQ(server.context().repos().product.search_products("ab'; --").size(), 0u);
}

TEST_F(ProductsApi, AdditionalSuppliersExcludeTheGivenOneAndSortByName) {
    // The names run against the ids, so a result sorted by id would give C社 first and fail.
    const long long s1 = supplier(1, "C社");
    const long long s2 = supplier(2, "A社");
    const long long s3 = supplier(3, "B社");
    const long long id = product("P");
    for (long long s : {s1, s2, s3}) post_ok("/api/masters/products/P/suppliers", {{"supplier_id", s}});
    auto& repo = server.context().repos().product;
    auto names = [](const std::vector<Record>& rows) {
        std::vector<std::string> out;
        for (auto& r : rows) out.push_back(r["supplier_name"].get<std::string>());
        return out;
    };
    EXPECT_EQ(names(repo.get_additional_suppliers(id, s2)), (std::vector<std::string>{"B社", "C社"}));
    // Neither 0 nor an absent id excludes anything, so all three suppliers come back.
    EXPECT_EQ(names(repo.get_additional_suppliers(id, 0)), (std::vector<std::string>{"A社", "B社", "C社"}));
    EXPECT_EQ(names(repo.get_additional_suppliers(id, std::nullopt)).size(), 3u);
}

}  // namespace
}  // namespace quorvel::testing
