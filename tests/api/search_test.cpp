// The quick search through real HTTP: what each kind is found by and in what
// order, text used as typed (widths, case, wildcards, blanks at the ends),
// the limits, bad input and a failing store.
#include "support/db_write.h"
#include "support/test_server.h"
#include "utils/dates.h"
#include "utils/log.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// Works on bytes, so each byte of a UTF-8 character becomes its own %XX: "山" turns into
// "%E5%B1%B1". A typed "%" goes out as "%25" and reaches the search as the sign itself.
std::string url_encode(const std::string& s) {
    std::string out;
    // Unsigned, because isalnum is undefined for negative values, which the bytes of Japanese text
    // would be where char is signed.
    for (unsigned char ch : s) {
        if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.') out += static_cast<char>(ch);
        else out += fmt::format("%{:02X}", ch);
    }
    return out;
}

// Writes its records straight into the tables and reads them back through HTTP, so the tests can
// set up texts and gaps without going through the checks of the write routes.
class SearchApiTest : public ::testing::Test {
protected:
    // Must stay above the client, which is made from it: members are initialised in the order of
    // their declaration.
    TestServer server;
    ApiClient c = server.admin_client();

    DatabaseManager& db() { return server.context().db(); }
    long long insert(const std::string& sql, const Params& params) { return exec(db(), sql, params).last_insert_id; }

    long long customer(long long code, const std::string& name) {
        return insert("INSERT INTO customers (customer_code, customer_name) VALUES (?, ?)", {code, name});
    }
    // The instruction and the customer are JSON so that they can be null. The snapshot is a second
    // copy of the customer's name kept in the order, which lets a test make it differ from the
    // current name. Branch number and status are left to the table; the answers show them as 0 and
    // 受注.
    long long order(const std::string& number, const json& instruction, const std::string& date,
                    const json& customer_id, const std::string& snapshot = "") {
        return insert("INSERT INTO orders (order_number, instruction_number, order_date, customer_id,"
                      " customer_name_snapshot) VALUES (?, ?, ?, ?, ?)",
                      {number, instruction, date, customer_id, snapshot});
    }
    long long product(const std::string& code, const std::string& name, const json& manufacturer_id = nullptr) {
        return insert("INSERT INTO products (product_code, product_name, manufacturer_id, unit_price) VALUES (?, ?, ?, 1)",
                      {code, name, manufacturer_id});
    }
    long long quotation(const std::string& number, const json& subject, const std::string& date, long long customer_id) {
        return insert("INSERT INTO quotations (quotation_number, subject, quotation_date, customer_id) VALUES (?, ?, ?, ?)",
                      {number, subject, date, customer_id});
    }
    long long invoice(const std::string& number, const std::string& date, long long customer_id, double total = 0) {
        return insert("INSERT INTO invoices (invoice_number, invoice_date, customer_id, total_amount) VALUES (?, ?, ?, ?)",
                      {number, date, customer_id, total});
    }

    // The text is encoded here but extra is appended as it stands, so it has to begin with "&" and
    // be encoded already.
    Reply search(const std::string& q, const std::string& extra = "") {
        return c.get("/api/search/global?q=" + url_encode(q) + extra);
    }
    // Per kind, the identifying text of each record found, in answer order.
    json found(const std::string& q) {
        // Reduces an answer to one text for each record, so expectations can be written as short
        // lists that still check the order. A status other than 200 is recorded as a failure and
        // the function goes on, since an ASSERT cannot be used in a function that returns a value.
        auto r = search(q);
        EXPECT_EQ(r.status, 200) << q << " " << r.body;
        // The order of the kinds counts: an ordered_json compares its members in sequence, so this
        // table and lists() have to name them in the same order.
        const std::pair<const char*, const char*> keys[] = {{"orders", "order_number"},
                                                            {"customers", "customer_name"},
                                                            {"products", "product_code"},
                                                            {"quotations", "quotation_number"},
                                                            {"invoices", "invoice_number"}};
        json out = json::object();
        for (const auto& [kind, key] : keys) {
            out[kind] = json::array();
            for (const auto& rec : r.json[kind]) out[kind].push_back(rec[key]);
        }
        return out;
    }
};

// The five lists of an answer; `{}` stands for an empty list.
// A distinct order date for each i, later for a larger i.
std::string dates_of_day(int i) {
    // Day 1 is 2 January 2020 and day 1500 is 9 February 2024.
    return dates::to_text(dates::add_days({2020, 1, 1}, i));
}

json lists(json orders, json customers, json products, json quotations, json invoices) {
    // A `{}` argument arrives as null, which would not equal the empty array in an answer, so it
    // is turned into one.
    auto list = [](const json& j) { return j.is_null() ? json::array() : j; };
    return {{"orders", list(orders)}, {"customers", list(customers)}, {"products", list(products)},
            {"quotations", list(quotations)}, {"invoices", list(invoices)}};
}

// The records are chosen so that "12" meets each searched text in one place and near misses in
// others. Orders, quotations and invoices must come newest first, customers and products by name.
TEST_F(SearchApiTest, EachKindByItsTextsAndInItsOrder) {
    const long long yamada = customer(12, "山田商事");
    // Code 1200 contains "12" as code 12 does, yet this customer is expected first, which shows
    // that the name decides and not the code.
    const long long abc = customer(1200, "ABC工業");
    const long long suzuki = customer(345, "鈴木電機");
    const long long renamed = customer(77, "旧社名");
    const long long maker = insert("INSERT INTO manufacturers (manufacturer_code, manufacturer_name) VALUES (1, ?)",
                                   {"東洋電機"});
    // Found through its number, while the next one is found through its instruction number. The
    // later date puts X-100 before A-12 in the answer.
    const long long a12 = order("A-12", nullptr, "2026-01-05", suzuki);
    const long long x100 = order("X-100", "IN12", "2026-02-01", suzuki);
    order("ABC-1", "", "2026-03-01", nullptr);
    order("Z-9", nullptr, "2026-02-01", yamada);  // its customer's code is not an order's text
    // The snapshot holds the old name and the customer is renamed right after. The search must
    // find this order by 新社名 and no longer by 旧社名.
    order("Q-5", nullptr, "2026-02-10", renamed, "旧社名");
    exec(db(), "UPDATE customers SET customer_name = '新社名' WHERE id = ?", {renamed});
    const long long bolt = product("P-12", "ボルト", maker);
    // Its id is not kept; the expected answer takes it as bolt + 1, so no other product may be
    // inserted between the two.
    product("P-3", "ナット12型");
    product("ABC-9", "ＡＢＣ部品");
    const long long q12 = quotation("Q2026-012", "12月分", "2026-03-02", suzuki);
    // Holds no "12" itself but belongs to the customer with code 12, so it must stay out of the
    // answer to "12".
    quotation("Q2026-100", nullptr, "2026-03-03", yamada);
    const long long inv12 = invoice("INV-0012", "2026-03-31", suzuki, 1100.5);
    invoice("INV-0100", "2026-02-28", abc);

    auto r = search("12");
    ASSERT_EQ(r.status, 200) << r.body;
    // Compares the complete answer, including the order of members and records. It also fixes how
    // gaps are shown: a null instruction number and a missing manufacturer both come out as empty
    // texts.
    EXPECT_EQ(r.json, json({{"orders",
                             {{{"id", x100}, {"order_number", "X-100"}, {"branch_number", 0},
                               {"instruction_number", "IN12"}, {"order_date", "2026-02-01"}, {"status", "受注"},
                               {"customer_name", "鈴木電機"}},
                              {{"id", a12}, {"order_number", "A-12"}, {"branch_number", 0},
                               {"instruction_number", ""}, {"order_date", "2026-01-05"}, {"status", "受注"},
                               {"customer_name", "鈴木電機"}}}},
                            {"customers",
                             {{{"id", abc}, {"customer_code", 1200}, {"customer_name", "ABC工業"}},
                              {{"id", yamada}, {"customer_code", 12}, {"customer_name", "山田商事"}}}},
                            {"products",
                             {{{"id", bolt + 1}, {"product_code", "P-3"}, {"product_name", "ナット12型"},
                               {"manufacturer_name", ""}},
                              {{"id", bolt}, {"product_code", "P-12"}, {"product_name", "ボルト"},
                               {"manufacturer_name", "東洋電機"}}}},
                            {"quotations",
                             {{{"id", q12}, {"quotation_number", "Q2026-012"}, {"quotation_date", "2026-03-02"},
                               {"subject", "12月分"}, {"status", "作成済み"}, {"customer_name", "鈴木電機"}}}},
                            {"invoices",
                             {{{"id", inv12}, {"invoice_number", "INV-0012"}, {"invoice_date", "2026-03-31"},
                               {"status", "未発行"}, {"total_amount", 1100.5}, {"customer_name", "鈴木電機"}}}}}));

    // Each line gives the expected texts in answer order. "A%1" finds ABC-1 and A-12, both with a
    // 1 somewhere after an A, but not the customer ABC工業, whose name has none.
    const struct {
        const char* q;
        json expected;
    } cases[] = {
        // Customer names as they are now, on orders, quotations and invoices.
        {"新社名", lists({"Q-5"}, {"新社名"}, {}, {}, {})},
        {"旧社名", lists({}, {}, {}, {}, {})},
        {"鈴木", lists({"X-100", "A-12"}, {"鈴木電機"}, {}, {"Q2026-012"}, {"INV-0012"})},
        // Letters in either case and either width.
        {"abc", lists({"ABC-1"}, {"ABC工業"}, {"ABC-9"}, {}, {"INV-0100"})},
        {"ＡＢＣ", lists({"ABC-1"}, {"ABC工業"}, {"ABC-9"}, {}, {"INV-0100"})},
        // Blanks at the ends, ideographic ones included, are not part of the text.
        {"\u3000abc \u3000", lists({"ABC-1"}, {"ABC工業"}, {"ABC-9"}, {}, {"INV-0100"})},
        {"ab c", lists({}, {}, {}, {}, {})},
        // The wildcards typed by the user stay wildcards.
        {"A_C", lists({"ABC-1"}, {"ABC工業"}, {"ABC-9"}, {}, {"INV-0100"})},
        {"A%1", lists({"ABC-1", "A-12"}, {}, {}, {}, {})},
        {"Q2026", lists({}, {}, {}, {"Q2026-100", "Q2026-012"}, {})},
    };
    for (const auto& k : cases) EXPECT_EQ(found(k.q), k.expected) << "q: " << k.q;
}

// Seeds 25 matches for each kind, more than the largest limit of 20, so the length of each list is
// set by the limit and not by the data.
TEST_F(SearchApiTest, EachKindKeepsToItsLimit) {
    // One unit for the whole seed: the inserts join it and commit once.
    db().unit_of_work([&](Tx&) {
        for (int i = 1; i <= 25; ++i) {
            // Orders, quotations and invoices hang on these customers. The invoices have no text
            // of their own with 共通 and are found through the customer's name alone. Two-digit
            // numbers make the order of the names the same as the order of i.
            const long long id = customer(1000 + i, fmt::format("共通{:02d}", i));
            order(fmt::format("O{:02d}", i), "共通", fmt::format("2026-01-{:02d}", i), id);
            product(fmt::format("P{:02d}", i), fmt::format("共通品{:02d}", i));
            quotation(fmt::format("Q{:02d}", i), "共通", fmt::format("2026-02-{:02d}", i), id);
            invoice(fmt::format("I{:02d}", i), fmt::format("2026-03-{:02d}", i), id);
        }
    });
    auto sizes = [](const Reply& r) {
        std::vector<std::size_t> out;
        for (const char* kind : {"orders", "customers", "products", "quotations", "invoices"})
            out.push_back(r.json[kind].size());
        return out;
    };
    auto by_default = search("共通");
    ASSERT_EQ(by_default.status, 200) << by_default.body;
    // Five kinds with five records each: the first 5 is the number of lists, the second the limit
    // used when none is given.
    EXPECT_EQ(sizes(by_default), std::vector<std::size_t>(5, 5));
    EXPECT_EQ(found("共通")["orders"], json({"O25", "O24", "O23", "O22", "O21"}));
    EXPECT_EQ(found("共通")["customers"], json({"共通01", "共通02", "共通03", "共通04", "共通05"}));

    // The highest limit taken; 21 is refused in BadInputAndBlankText.
    EXPECT_EQ(sizes(search("共通", "&limit_per_type=20")), std::vector<std::size_t>(5, 20));
    EXPECT_EQ(sizes(search("共通", "&limit_per_type=1")), std::vector<std::size_t>(5, 1));
}

// More orders than the search first looks through: a rare text must still
// be found among the oldest, and a common one still answers the newest.
TEST_F(SearchApiTest, RareAndCommonTextsOverALongHistory) {
    db().unit_of_work([&](Tx&) {
        for (int i = 1; i <= 1500; ++i) {
            // The rare text sits in the three oldest orders. The other one falls on every
            // hundredth, which makes 15 matches spread over the whole history, so a search that
            // looked at the newest part alone would show too few or none.
            const char* instruction = i <= 3 ? "稀な指示" : i % 100 == 0 ? "百番目" : "";
            order(fmt::format("R{:04d}", i), instruction, dates_of_day(i), nullptr);
        }
    });
    EXPECT_EQ(found("稀な")["orders"], json({"R0003", "R0002", "R0001"}));
    EXPECT_EQ(found("百番目")["orders"], json({"R1500", "R1400", "R1300", "R1200", "R1100"}));
    // Matches R0001 to R0999 and none of the newest 501 orders, so the first hit lies well back in
    // the history.
    EXPECT_EQ(found("R0")["orders"], json({"R0999", "R0998", "R0997", "R0996", "R0995"}));
}

// A keyword of one or two characters, too short for the folded index, in
// records older than the first look: found through the copy of the folded
// texts, also after another program changed a record (not folded yet) and
// after this program folded a change of its own.
TEST_F(SearchApiTest, ShortKeywordsInOldRecordsFollowEveryWrite) {
    // Declared outside because the id is set within the unit of work and needed again for the
    // renaming at the end.
    long long rare = 0;
    db().unit_of_work([&](Tx&) {
        rare = customer(1, "稀指商店");
        for (int i = 1; i <= 1500; ++i)
            order(fmt::format("R{:04d}", i), i == 1 ? "稀指" : "", dates_of_day(i), i == 5 ? json(rare) : json(nullptr));
        invoice("INV-ゑ", dates_of_day(1), rare);
    });
    // Order 1 is found by its instruction number, order 5 and the invoice by the customer's name.
    // Both ways have to reach records this old.
    EXPECT_EQ(found("稀指"), lists({"R0005", "R0001"}, {"稀指商店"}, {}, {}, {"INV-ゑ"}));
    // The second character alone is in the invoice's number, so the keyword must match as a whole
    // and not by its single characters.
    EXPECT_EQ(found("ゐゑ"), lists({}, {}, {}, {}, {}));
    // The keyword is katakana and the stored number hiragana; the two are folded to the same text.
    EXPECT_EQ(found("ヱ"), lists({}, {}, {}, {}, {"INV-ゑ"}));
    // A full-width percent sign folds to the wildcard, which matches every record.
    EXPECT_EQ(found("％")["orders"], json({"R1500", "R1499", "R1498", "R1497", "R1496"}));

    // A connection of its own stands in for the other program, so the change does not pass through
    // the DatabaseManager of the server.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2((server.dir() / "quorvel.db").string().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    // Half-width kana stand before the keyword, so the new text has to be folded and then matched
    // in its middle.
    const int rc = sqlite3_exec(other, "UPDATE orders SET instruction_number = 'ｷｼ稀指' WHERE order_number = 'R0002'",
                                nullptr, nullptr, nullptr);
    // Closed before the result is checked, so the handle is released even when the ASSERT ends the
    // test.
    sqlite3_close(other);
    ASSERT_EQ(rc, SQLITE_OK);
    EXPECT_EQ(found("稀指")["orders"], json({"R0005", "R0002", "R0001"}));

    // Takes the text away from order 1 directly, and from order 5, the invoice and the customer
    // through the new name. Order 2 alone still holds the keyword, so a copy of the texts that was
    // not brought up to date would show here.
    exec(db(), "UPDATE orders SET instruction_number = NULL WHERE order_number = 'R0001'");
    exec(db(), "UPDATE customers SET customer_name = '普通商店' WHERE id = ?", {rare});
    EXPECT_EQ(found("稀指"), lists({"R0002"}, {}, {}, {}, {}));
}

// The same over more customers than the first look takes, by name and then
// by code (the customers are numbered in order), with a thousand sharing one
// name across its end.
TEST_F(SearchApiTest, CustomersSharingANameAcrossTheFirstLook) {
    db().unit_of_work([&](Tx&) {
        // Codes 1 to 1100 share one name and 1101 to 1200 have names of their own. With so many
        // equal names the order must fall back on the code, and no customer may be lost or
        // repeated where the first look ends.
        for (int i = 1; i <= 1200; ++i) customer(i, i <= 1100 ? "同名商店" : fmt::format("別名{}", i));
    });
    // Gives back the codes and not the names, since the shared name could not tell the customers
    // apart.
    auto codes = [&](const std::string& q, int limit) {
        auto r = search(q, fmt::format("&limit_per_type={}", limit));
        EXPECT_EQ(r.status, 200) << q << " " << r.body;
        std::vector<long long> out;
        for (const auto& rec : r.json["customers"]) out.push_back(rec["customer_code"].get<long long>());
        return out;
    };
    EXPECT_EQ(codes("同名", 3), (std::vector<long long>{1, 2, 3}));
    // Found by code: 100, 1000 to 1009 and 1100 are twelve matches, fewer than the limit of 20, so
    // the list has to be complete.
    EXPECT_EQ(codes("100", 20), (std::vector<long long>{100, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008,
                                                         1009, 1100}));
    // Code 1199 has its own name and comes first; the customers with the shared name follow by
    // code, cut off at four.
    EXPECT_EQ(codes("99", 4), (std::vector<long long>{1199, 99, 199, 299})) << "別 sorts before 同";
    EXPECT_EQ(codes("別名1199", 5), (std::vector<long long>{1199}));
}

TEST_F(SearchApiTest, BadInputAndBlankText) {
    // There is a record to find, so the empty lists below come from the blank text and not from an
    // empty store.
    customer(1, "山田商事");
    // A text of blanks is taken and finds nothing, with status 200, whereas the empty q in the
    // cases below is refused with 422.
    for (const char* blank : {" ", "\u3000", "\u3000 \t\u3000"}) {
        auto r = search(blank);
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.json, lists({}, {}, {}, {}, {})) << "q of blanks";
    }
    const struct {
        const char* path;
        std::vector<std::string> fields;
    } cases[] = {
        {"/api/search/global", {"query.q"}},
        {"/api/search/global?q=", {"query.q"}},
        {"/api/search/global?q=a&limit_per_type=0", {"query.limit_per_type"}},
        {"/api/search/global?q=a&limit_per_type=21", {"query.limit_per_type"}},
        {"/api/search/global?q=a&limit_per_type=x", {"query.limit_per_type"}},
    };
    for (const auto& k : cases) {
        // Sent as written and not through search(), which would add a q to each path.
        auto r = c.get(k.path);
        EXPECT_EQ(r.status, 422) << k.path;
        EXPECT_EQ(r.failing_fields(), k.fields) << k.path;
    }
    // The same kind of request from a client that has not been signed in.
    EXPECT_EQ(server.client().get("/api/search/global?q=a").status, 401);
}

TEST_F(SearchApiTest, AFailingStoreAnswersTheSearchMessage) {
    // Takes one table of five away. The search must then fail as a whole instead of answering with
    // the other four kinds.
    exec(db(), "ALTER TABLE invoices RENAME TO invoices_gone");
    // Started after the table is renamed and ended right after the request, so the captured text
    // is what was logged around the search.
    log::begin_capture();
    auto r = search("a");
    const std::string logged = log::end_capture();
    EXPECT_EQ(r.status, 500);
    // The answer holds the fixed message and nothing of the store's own error; the log is where
    // the cause belongs.
    EXPECT_EQ(r.json, json({{"detail", "検索に失敗しました"}}));
    // Checks the level and the beginning of the entry. The text after the colon is left open, as
    // it comes from the error itself.
    EXPECT_NE(logged.find("[ERROR] グローバル検索エラー: "), std::string::npos) << logged;
}

}  // namespace
}  // namespace quorvel::testing
