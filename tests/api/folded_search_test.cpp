// The keyword searches through HTTP with folding: letter case in both widths
// and hiragana against katakana (half-width and voiced kana included); what
// the two width forms find is still found, in the same order; the product
// search never answers from a stale copy after a write, an import, a write
// of another program or a restore.
#include "api/master_fixture.h"
#include "repository/folded_index.h"
#include "support/db_write.h"
#include "utils/text_utils.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

#include <sqlite3.h>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// Percent-encodes byte by byte, so a kana becomes three escapes: ぐ is sent as %E3%81%90. `_` and
// `%` are escaped too, as %5F and %25, so a keyword's wildcards reach the server as characters of
// the keyword and do not break the query string. The loop variable is unsigned because
// std::isalnum is undefined for negative values, which the bytes of UTF-8 text could be as plain
// char.
std::string enc(const std::string& s) {
    std::string out;
    for (unsigned char ch : s) {
        if (std::isalnum(ch) || ch == '-' || ch == '.' || ch == '~') out += static_cast<char>(ch);
        else out += fmt::format("%{:02X}", ch);
    }
    return out;
}

// Seeds rows whose texts are each stored in one spelling, then reads them back over HTTP with
// keywords in other spellings. The two helpers turn a product reply into a list of codes, so a
// test compares both content and order. The client, the server and the database come from the base
// fixture; writes made through sql() use the program's own database manager, which matters in the
// tests that set it against a foreign connection.
class FoldedSearch : public MasterApiTest {
protected:
    void SetUp() override {
        // Each product carries a different difficulty: full-width letters, katakana, hiragana,
        // half-width kana with separate voicing marks, ASCII beside katakana in one name, a
        // literal underscore, and a half-width kana in the code itself. G-1 and Z-1 hold the same
        // word in katakana and in hiragana, so a search for either spelling has to return both.
        sql("INSERT INTO products (product_code, product_name, unit_price) VALUES"
            " ('L-1', 'ＬＥＤ照明', 1), ('X-1', 'ＸＹＺ部品', 1), ('G-1', 'グリス', 1), ('S-1', 'ｻﾝﾌﾟﾙ品', 1),"
            " ('K-1', 'ｶﾞｽ管', 1), ('B-1', 'ABCカブ', 1), ('P-1', 'パッキン', 1), ('U-1', 'a_b', 1),"
            " ('Z-1', 'ぐりす缶', 1), ('ｶ-2', '部品', 1)");
        sql("INSERT INTO customers (customer_code, customer_name) VALUES (1, 'ＬＥＤ商事'), (2, 'ぐりす工業'),"
            " (3, 'ｻﾝﾌﾟﾙ商店'), (4, 'Alpha')");
        // The orders refer to customer_id 4, the fourth customer inserted above, and the line-sum
        // test refers to these orders as 1, 2 and 3. Rows added or reordered here would shift
        // those ids. q-3 has no instruction number, so no instruction case expects it.
        sql("INSERT INTO orders (order_number, branch_number, instruction_number, customer_id, order_date) VALUES"
            " ('ABC-1', 0, 'ｼｼﾞ-1', 4, '2026-01-03'), ('ＸＹＺ-2', 0, 'しじ-2', 4, '2026-01-02'),"
            " ('q-3', 0, '', 4, '2026-01-01')");
        // The first entry has ＸＹＺ in target_id and not in its summary, so finding it by "xyz"
        // proves that the log search reads both columns.
        sql("INSERT INTO operation_logs (action, target_type, target_id, summary) VALUES"
            " ('create', 'product', 'ＸＹＺ', 'ＬＥＤ照明を登録'), ('update', 'product', 'G-1', 'グリスを更新')");
    }
    void sql(const std::string& q, const Params& p = {}) { exec(db(), q, p); }

    // The product codes of the order-entry search, one per product (the
    // answer has a row per supplier).
    std::vector<std::string> entry_search(const std::string& keyword) {
        auto r = c.get("/api/products/search?keyword=" + enc(keyword));
        EXPECT_EQ(r.status, 200) << keyword << " " << r.body;
        std::vector<std::string> out;
        for (const auto& row : r.json) {
            const auto code = row["product_code"].get<std::string>();
            // Drops a repeat only when it directly follows the same code. This relies on the rows
            // of one product standing together; a product whose rows were scattered through the
            // answer would appear twice here and fail the comparison.
            if (out.empty() || out.back() != code) out.push_back(code);
        }
        return out;
    }
    std::vector<std::string> master_search(const std::string& keyword) {
        // The high limit keeps the whole answer on one page. That is what allows the total to be
        // compared with the number of items received, so a count that used another condition than
        // the list would be noticed.
        auto r = c.get("/api/masters/products?limit=1000&keyword=" + enc(keyword));
        EXPECT_EQ(r.status, 200) << keyword << " " << r.body;
        std::vector<std::string> out;
        for (const auto& item : r.json["items"]) out.push_back(item["product_code"]);
        EXPECT_EQ(r.json["total"], out.size()) << keyword;
        return out;
    }
};

// Collects one field from each item of a reply. Values that are not strings are dumped as JSON
// text, so a null name comes out as "null" and shows up as a mismatch with the expected list
// instead of throwing in the conversion.
std::vector<std::string> texts(const json& list, const char* key) {
    std::vector<std::string> out;
    for (const auto& item : list) out.push_back(item[key].is_string() ? item[key].get<std::string>() : item[key].dump());
    return out;
}

// Runs one table of keywords against eight readers, each of which turns a different endpoint, or a
// different part of the global search reply, into a list of strings. Every row expects at least
// one hit, so an empty answer never passes.
TEST_F(FoldedSearch, EverySearchMatchesAcrossCaseWidthAndKana) {
    using Read = std::function<std::vector<std::string>(const std::string&)>;
    // The readers are named objects because the table stores pointers to them, and the loop below
    // compares those pointers to decide which answers to sort. They have to outlive the table.
    const Read entry = [&](const std::string& k) { return entry_search(k); };
    const Read master = [&](const std::string& k) { return master_search(k); };
    const Read customers = [&](const std::string& k) {
        return texts(c.get("/api/masters/customers?keyword=" + enc(k)).json, "name");
    };
    const Read order_number = [&](const std::string& k) {
        return texts(c.get("/api/orders?order_number=" + enc(k)).json["items"], "order_number");
    };
    const Read instruction = [&](const std::string& k) {
        return texts(c.get("/api/orders?instruction_number=" + enc(k)).json["items"], "order_number");
    };
    const Read logs = [&](const std::string& k) {
        return texts(c.get("/api/operation-logs?keyword=" + enc(k)).json["logs"], "summary");
    };
    const Read global_products = [&](const std::string& k) {
        return texts(c.get("/api/search/global?q=" + enc(k)).json["products"], "product_code");
    };
    const Read global_customers = [&](const std::string& k) {
        return texts(c.get("/api/search/global?q=" + enc(k)).json["customers"], "customer_name");
    };
    struct Case {
        const char* search;
        const Read* read;
        std::string keyword;
        std::vector<std::string> found;
    };
    // The wildcard rows depend on B-1 (ABCカブ) and U-1 (a_b). For "a_b" exactly one character must
    // stand between a and b, so B-1 is out; for "a%b" the run may be empty, so B-1 is in. "か" also
    // expects K-1, since its ｶﾞ is stored as ｶ followed by a separate mark.
    const std::vector<Case> cases = {
        {"entry", &entry, "led", {"L-1"}},
        {"entry", &entry, "xyz", {"X-1"}},
        {"entry", &entry, "ぐりす", {"G-1", "Z-1"}},
        {"entry", &entry, "グリス", {"G-1", "Z-1"}},
        {"entry", &entry, "さんぷる", {"S-1"}},
        {"entry", &entry, "がす", {"K-1"}},
        {"entry", &entry, "ぱっ", {"P-1"}},
        {"entry", &entry, "ABCカブ", {"B-1"}},  // the width forms cannot find a mixed text
        {"entry", &entry, "a_b", {"U-1"}},      // `_` is still one character
        {"entry", &entry, "か-", {"ｶ-2"}},
        {"entry", &entry, "ｶ-", {"ｶ-2"}},
        {"master", &master, "led", {"L-1"}},
        {"master", &master, "ぐりす", {"G-1", "Z-1"}},
        {"master", &master, "ｸﾞﾘｽ", {"G-1", "Z-1"}},
        {"master", &master, "ｻﾝﾌﾟﾙ", {"S-1"}},
        {"master", &master, "か", {"B-1", "K-1", "ｶ-2"}},
        {"master", &master, "a%b", {"B-1", "U-1"}},  // `%` still any run
        {"customers", &customers, "led", {"ＬＥＤ商事"}},
        {"customers", &customers, "グリス", {"ぐりす工業"}},
        {"customers", &customers, "さんぷる", {"ｻﾝﾌﾟﾙ商店"}},
        {"customers", &customers, "ALPHA", {"Alpha"}},
        {"order number", &order_number, "abc", {"ABC-1"}},
        {"order number", &order_number, "xyz", {"ＸＹＺ-2"}},
        {"order number", &order_number, "Q", {"q-3"}},
        {"instruction", &instruction, "しじ", {"ABC-1", "ＸＹＺ-2"}},
        {"instruction", &instruction, "ｼｼﾞ-2", {"ＸＹＺ-2"}},
        {"log", &logs, "led", {"ＬＥＤ照明を登録"}},
        {"log", &logs, "xyz", {"ＬＥＤ照明を登録"}},
        {"log", &logs, "ぐりす", {"グリスを更新"}},
        {"global products", &global_products, "ぐりす", {"G-1", "Z-1"}},
        {"global products", &global_products, "ｌｅｄ", {"L-1"}},
        {"global customers", &global_customers, "さんぷる", {"ｻﾝﾌﾟﾙ商店"}},
    };
    for (const auto& k : cases) {
        auto got = (*k.read)(k.keyword);
        // For these three readers the test fixes only which rows are found, so both sides are
        // sorted before comparing. For the others the order of the answer is part of the
        // expectation, and the table lists the hits in that order.
        if (k.read == &global_products || k.read == &customers || k.read == &global_customers)
            std::sort(got.begin(), got.end());
        auto want = k.found;
        if (k.read == &global_products || k.read == &customers || k.read == &global_customers)
            std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << k.search << ": " << k.keyword;
    }
}

// For keywords of every kind (both widths, wildcards, marks, kana), the
// products the two width forms find are all in the answer and keep their
// order among themselves; the order-entry search ranks as before.
TEST_F(FoldedSearch, NothingTheWidthFormsFindIsLost) {
    // These rows add spellings the seed lacks: a full-width voicing mark standing apart from its
    // kana (カ゛ス), a full-width percent sign, the rare kana ヷ and ゔ, and codes beginning with the
    // same letters in upper case, lower case and full width.
    sql("INSERT INTO products (product_code, product_name, unit_price) VALUES"
        " ('ＡＢＣ-9', 'ｶﾞｽ', 1), ('abc-8', 'カ゛ス', 1), ('ab_c', '％引き', 1), ('ガ-3', 'ﾊﾟﾝ', 1),"
        " ('ヷ-1', 'ゔ', 1), ('AB', 'ABCカブ', 1)");
    for (const std::string keyword : {"ab", "AB", "ＡＢ", "ab_", "a%", "_c", "ｶﾞ", "ガ", "カ゛", "ｶ", "パン", "ﾊﾟ",
                                      "-1", "－１", "％", "%", "__", "ヷ", "ヴ", "abcカ", "c-", "品"}) {
        // Rebuilds the two-form search in plain SQL as a reference. Neither form is escaped, so a
        // `_` or `%` in it works as a LIKE wildcard here, and keywords such as "%" or "__" give
        // very broad reference lists.
        const auto [half, full] = text_utils::search_variants(keyword);
        const std::string h = "%" + half + "%", f = "%" + full + "%";
        std::vector<std::string> width_forms;
        for (const auto& r : db().fetchall("SELECT product_code FROM products WHERE product_code LIKE ?1 OR"
                                           " product_code LIKE ?2 OR product_name LIKE ?1 OR product_name LIKE ?2"
                                           " ORDER BY product_code",
                                           {h, f}))
            width_forms.push_back(r[0]);
        // Same rows, ranked: 0 when the code starts with the half-width form, 1 when the code
        // holds it further in, 2 for the rest, then by code. For "AB", the codes AB, ab_c and
        // abc-8 rank 0, because LIKE ignores ASCII case, while B-1 (found by name) and ＡＢＣ-9
        // (found by the full-width form) rank 2. For "-1", L-1 ranks 1.
        std::vector<std::string> ranked;
        for (const auto& r : db().fetchall("SELECT product_code FROM products WHERE product_code LIKE ?1 OR"
                                           " product_code LIKE ?2 OR product_name LIKE ?1 OR product_name LIKE ?2"
                                           " ORDER BY CASE WHEN product_code LIKE ?3 THEN 0 WHEN product_code"
                                           " LIKE ?1 THEN 1 ELSE 2 END, product_code",
                                           {h, f, half + "%"}))
            ranked.push_back(r[0]);
        // Reduces an answer to the wanted codes without changing their order. Comparing the result
        // with the wanted list therefore fails on a lost, misplaced or repeated code, while the
        // additional hits that folding brings are ignored.
        auto kept = [](const std::vector<std::string>& answer, const std::vector<std::string>& wanted) {
            std::vector<std::string> out;
            for (const auto& code : answer)
                if (std::find(wanted.begin(), wanted.end(), code) != wanted.end()) out.push_back(code);
            return out;
        };
        EXPECT_EQ(kept(master_search(keyword), width_forms), width_forms) << keyword;
        // The length is counted in characters and not in bytes: "ｶ" takes three bytes but is one
        // character and is skipped, whereas "ｶﾞ" is two characters, kana and mark, and is
        // searched.
        if (text_utils::utf8_length(keyword) >= 2) {  // the shortest keyword the search takes
            EXPECT_EQ(kept(entry_search(keyword), ranked), ranked) << keyword;
        }
    }
}

// Changes products by one route after another and searches straight after each change. The steps
// build on each other: every expected list is the state left by all the writes before it, so a
// step cannot be moved or removed alone.
TEST_F(FoldedSearch, ProductSearchSeesEveryChange) {
    // Searching before the first write matters: if the server keeps a copy of the products, it
    // exists from here on, and the later searches show whether it is renewed. The backup that
    // follows is taken while G-1 and Z-1 are still unchanged, which the last step relies on.
    ASSERT_EQ(entry_search("ぐりす"), (std::vector<std::string>{"G-1", "Z-1"}));
    const std::string backup = c.post("/api/backup/create", json::object()).json.value("backup_name", "");
    ASSERT_FALSE(backup.empty());

    // Through the master screens.
    auto renamed = c.put("/api/masters/products/G-1", {{"product_code", "G-1"}, {"product_name", "オイル"},
                                                         {"unit_price", 1}});
    ASSERT_EQ(renamed.status, 200) << renamed.body;
    // The old name must stop matching and the new one must start to. G-1 drops out of ぐりす and is
    // found by おいる, the hiragana spelling of its new name オイル.
    EXPECT_EQ(entry_search("ぐりす"), std::vector<std::string>{"Z-1"});
    EXPECT_EQ(master_search("おいる"), std::vector<std::string>{"G-1"});
    product("N-1", {{"product_name", "ｸﾞﾘｽ大"}});
    EXPECT_EQ(master_search("ぐりす"), (std::vector<std::string>{"N-1", "Z-1"}));
    ASSERT_EQ(c.del("/api/masters/products/Z-1").status, 200);
    EXPECT_EQ(entry_search("ぐりす"), std::vector<std::string>{"N-1"});

    // A CSV import.
    const std::string boundary = "----quorvel-test-boundary";
    // Eight columns, of which the row fills three: the code, the name and the sales price. The
    // other five stay empty, and the import is still expected to succeed.
    const std::string csv =
        "商品コード,品名,メーカー名,仕入単価,売上単価,標準仕入先名,発注ロット,リードタイム（日）\n"
        "I-1,グリス缶,,,1,,,\n";
    // The header names the boundary as it is, while each delimiter in the body puts two more
    // dashes in front of it and the closing one adds two at the end as well. The lines end in
    // CRLF, and a blank line separates the part's headers from its content.
    auto imported = c.post_raw("/api/import/products",
                               "--" + boundary +
                                   "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"p.csv\"\r\n"
                                   "Content-Type: text/csv\r\n\r\n" + csv + "\r\n--" + boundary + "--\r\n",
                               "multipart/form-data; boundary=" + boundary);
    ASSERT_EQ(imported.status, 200) << imported.body;
    EXPECT_EQ(entry_search("ぐりす"), (std::vector<std::string>{"I-1", "N-1"}));

    // Another program writing the file on a connection of its own.
    {
        // A second manager on the same file, so the first one does not carry out these statements
        // itself. One row comes into the result by an update (X-1) and one leaves it by a deletion
        // (N-1), so noticing only one kind of change would not be enough.
        DatabaseManager other(db().path());
        exec(other, "UPDATE products SET product_name = 'ｸﾞﾘｽ' WHERE product_code = 'X-1'");
        exec(other, "DELETE FROM products WHERE product_code = 'N-1'");
    }
    EXPECT_EQ(entry_search("ぐりす"), (std::vector<std::string>{"I-1", "X-1"}));

    // A restore puts the older file back.
    auto restored = c.post("/api/backup/restore/" + backup, json::object());
    ASSERT_EQ(restored.status, 200) << restored.body;
    c = server.admin_client();  // the restore ended every session
    // The backup predates every step above: G-1 is グリス again, Z-1 exists again, and I-1 and the
    // renamed X-1 must no longer show. おいる then finds nothing, since that name was given after the
    // backup.
    EXPECT_EQ(entry_search("ぐりす"), (std::vector<std::string>{"G-1", "Z-1"}));
    EXPECT_EQ(master_search("おいる"), std::vector<std::string>{});
}

// Every keyword search over the folded indexes, against texts changed by a
// program that has none of this program's functions (a bare connection):
// a changed row is found by its new text at once and no longer by its old
// one, before and after this program's next commit folds it again.
TEST_F(FoldedSearch, IndexedSearchesFollowWritesOfAnotherProgram) {
    sql("INSERT INTO suppliers (supplier_code, supplier_name) VALUES (1, 'グリス電材'), (2, '東京電材')");
    sql("INSERT INTO quotations (quotation_number, customer_id, quotation_date, subject) VALUES"
        " ('Q-0001', 4, '2026-01-01', 'グリス見積'), ('Q-0002', 4, '2026-01-02', '配管')");
    sql("INSERT INTO invoices (invoice_number, customer_id, invoice_date) VALUES ('INV-001', 4, '2026-01-31')");
    using Read = std::function<std::vector<std::string>(const std::string&)>;
    // Builds a reader for one endpoint. If no list name is given, the reply itself is taken as the
    // array. Path, list and key are captured by copy because the reader is called long after this
    // function has returned. The answers are sorted, so the expected lists below have to be in
    // byte order, with ASCII before full-width letters and those before half-width kana.
    auto listed = [&](std::string path, const char* list, const char* key) -> Read {
        return [=, this](const std::string& k) {
            auto r = c.get(path + enc(k));
            EXPECT_EQ(r.status, 200) << path << k << " " << r.body;
            auto got = texts(list[0] ? r.json[list] : r.json, key);
            std::sort(got.begin(), got.end());
            return got;
        };
    };
    // The names in this table are the keys by which the cases pick their reader. The global search
    // appears five times, once for each list in its reply.
    const std::vector<std::pair<const char*, Read>> searches = {
        {"order number", listed("/api/orders?order_number=", "items", "order_number")},
        {"instruction", listed("/api/orders?instruction_number=", "items", "order_number")},
        {"log", listed("/api/operation-logs?keyword=", "logs", "summary")},
        {"customers", listed("/api/masters/customers?keyword=", "", "name")},
        {"suppliers", listed("/api/masters/suppliers?keyword=", "", "name")},
        {"inventory", listed("/api/inventory?keyword=", "items", "product_code")},
        {"summary products", listed("/api/summary/product-search?keyword=", "", "product_code")},
        {"summary instruction", listed("/api/summary/instruction-search?instruction_number=", "", "order_number")},
        {"global orders", listed("/api/search/global?q=", "orders", "order_number")},
        {"global customers", listed("/api/search/global?q=", "customers", "customer_name")},
        {"global products", listed("/api/search/global?q=", "products", "product_code")},
        {"global quotations", listed("/api/search/global?q=", "quotations", "quotation_number")},
        {"global invoices", listed("/api/search/global?q=", "invoices", "invoice_number")},
    };
    using List = std::vector<std::string>;
    // Keywords long enough for the indexes, with a wildcard between pieces
    // and a piece too short to narrow anything.
    const std::vector<std::tuple<const char*, std::string, List, List>> cases = {
        // search, keyword, found before the writes, found after them
        {"order number", "ぱっきん", {}, {"ﾊﾟｯｷﾝ-7"}},
        {"order number", "abc-", {"ABC-1"}, {}},
        {"instruction", "ＬＥＤ%9", {}, {"XBC-1"}},
        {"instruction", "ｼｼﾞ-", {"ABC-1", "ＸＹＺ-2"}, {"ＸＹＺ-2"}},
        {"log", "ぱっきん", {}, {"パッキンを交換"}},
        // The log takes no deletion from any program; a removed row is followed on the suppliers.
        {"log", "ぐりす", {"グリスを更新"}, {"グリスを更新"}},
        {"customers", "ぱっきん", {}, {"ﾊﾟｯｷﾝ販売"}},
        {"customers", "alpha", {"Alpha"}, {}},
        {"suppliers", "ぐりす", {"グリス電材"}, {"ぐりす電材"}},
        {"suppliers", "東京", {"東京電材"}, {}},
        {"inventory", "ぱっきん", {"P-1"}, {"G-1", "P-1"}},
        {"summary products", "ぐりす", {"G-1", "Z-1"}, {"Z-1"}},
        {"summary instruction", "led-9", {}, {"XBC-1"}},
        // Also by the current name of their customer.
        {"global orders", "ぱっきん", {}, {"XBC-1", "ＸＹＺ-2", "ﾊﾟｯｷﾝ-7"}},
        {"global customers", "ﾊﾟｯｷﾝ", {}, {"ﾊﾟｯｷﾝ販売"}},
        {"global products", "ﾊﾟｯｷﾝ", {"P-1"}, {"G-1", "P-1"}},
        {"global quotations", "ぱっきん", {}, {"Q-0002", "Q-0003"}},
        {"global quotations", "q-0001", {"Q-0001"}, {}},
        {"global invoices", "inv-", {"INV-001"}, {"INV-ﾊﾟｯｷﾝ"}},
    };
    // Runs every case and compares with the list for the given stage. It is called three times:
    // before the foreign writes, after them while they are still queued, and after folding. The
    // last two share one expected list, because folding must not change what is found.
    auto check = [&](const char* when, bool after) {
        for (const auto& [search, keyword, before_writes, after_writes] : cases) {
            // One side is made a std::string so that the texts are compared; two const char
            // pointers would be compared by address. A case naming no known search ends the check
            // at the assertion below, before the iterator is used.
            const auto read = std::find_if(searches.begin(), searches.end(),
                                           [&](const auto& s) { return std::string(s.first) == search; });
            ASSERT_NE(read, searches.end()) << search;
            EXPECT_EQ(read->second(keyword), after ? after_writes : before_writes)
                << when << ", " << search << ": " << keyword;
        }
    };
    check("before the writes", false);

    // A bare SQLite handle has none of the functions that the program registers on its own
    // connections. If a trigger on these tables called such a function, the statements below would
    // fail, so their success is part of the test. Opening without the create flag makes a wrong
    // path an error instead of a new empty file.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db().path().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* error = nullptr;
    // The statements run in order and stop at the first error. Foreign key enforcement is a
    // setting of each connection, so it is switched on here before the supplier is deleted. ABC-1
    // becomes XBC-1 so that "abc-" loses its only hit, and renaming Alpha brings all three orders
    // into the global search through their customer.
    const int rc = sqlite3_exec(
        other,
        "PRAGMA foreign_keys = ON;"
        "UPDATE orders SET order_number = 'ﾊﾟｯｷﾝ-7' WHERE order_number = 'q-3';"
        "UPDATE orders SET order_number = 'XBC-1', instruction_number = 'ＬＥＤ-9' WHERE order_number = 'ABC-1';"
        "INSERT INTO operation_logs (action, target_type, target_id, summary) VALUES"
        " ('update', 'product', 'P-1', 'パッキンを交換');"
        "UPDATE customers SET customer_name = 'ﾊﾟｯｷﾝ販売' WHERE customer_name = 'Alpha';"
        "UPDATE suppliers SET supplier_name = 'ぐりす電材' WHERE supplier_code = 1;"
        "DELETE FROM suppliers WHERE supplier_code = 2;"
        "UPDATE products SET product_name = 'ぱっきん大' WHERE product_code = 'G-1';"
        "UPDATE quotations SET subject = 'パッキン見積' WHERE quotation_number = 'Q-0002';"
        "UPDATE quotations SET quotation_number = 'Q-0003' WHERE quotation_number = 'Q-0001';"
        "UPDATE invoices SET invoice_number = 'INV-ﾊﾟｯｷﾝ';",
        nullptr, nullptr, &error);
    // The message is copied before its buffer is freed, and the handle is closed before the
    // assertion, which would otherwise leave the test with the connection still open.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(other);
    ASSERT_EQ(rc, SQLITE_OK) << message;
    // Shows that the foreign changes are still waiting to be folded. Without this the next check
    // might run on indexes already brought up to date and prove nothing about the state in
    // between.
    ASSERT_GT(folded_index::queued_rows(db()), 0);
    check("noted, not yet folded", true);

    // The statement touches none of the searched tables, so what empties the queue is the commit
    // as such and not a write to the rows concerned.
    sql("UPDATE company_settings SET company_name = 'x'");  // any commit of this program
    EXPECT_EQ(folded_index::queued_rows(db()), 0);
    check("folded again", true);
    // Each index holds exactly the folded texts of its table's rows.
    for (const auto& [table, index, texts] : std::vector<std::tuple<const char*, const char*, const char*>>{
             {"orders", "fold_orders", "order_number, instruction_number"},
             {"customers", "fold_customers", "CAST(customer_code AS TEXT), customer_name"},
             {"suppliers", "fold_suppliers", "CAST(supplier_code AS TEXT), supplier_name"},
             {"products", "fold_products", "product_code, product_name"},
             {"quotations", "fold_quotations", "quotation_number, subject"},
             {"invoices", "fold_invoices", "invoice_number"},
             {"operation_logs", "fold_operation_logs", "summary, target_id"}}) {
        // The columns are listed in the order in which the index holds them, because the rows are
        // compared as a whole with `SELECT rowid, *`. The numeric codes are cast to text to match
        // the index, where a number would not equal its text.
        const std::string rows = fmt::format("SELECT id, {} FROM {}", texts, table);
        std::vector<Row> want;
        for (auto r : db().fetchall(rows + " ORDER BY id")) {
            // Starts at 1 because column 0 is the id, which has to equal the index's rowid. Only
            // strings are folded; a NULL stays NULL and must be NULL in the index too.
            for (std::size_t i = 1; i < r.size(); ++i)
                if (r[i].is_string()) r[i] = text_utils::search_fold(r[i].get<std::string>());
            want.push_back(r);
        }
        // Equality in both directions: a row missing from the index fails, and so does one left
        // behind, such as the deleted supplier 2.
        EXPECT_EQ(db().fetchall(fmt::format("SELECT rowid, * FROM {} ORDER BY rowid", index)), want) << index;
    }
}

// The unfiltered list's line sums stay the sums over the lines, whoever
// writes them; the sort by them follows.
TEST_F(FoldedSearch, ListLineSumsFollowEveryWriteOfTheLines) {
    const auto orders = [&] {
        return db().fetchall("SELECT id FROM orders ORDER BY id");
    };
    // Compares each order's two totals with sums taken directly from the lines, and checks that
    // the sales totals never rise down the list. The page size is well above the number of orders
    // here, and the size check confirms that none is missing.
    auto check = [&](const char* when) {
        auto r = c.get("/api/orders?per_page=200&sort_by=total_sales&sort_dir=desc");
        ASSERT_EQ(r.status, 200) << r.body;
        ASSERT_EQ(r.json["items"].size(), orders().size()) << when;
        json previous;
        for (const auto& item : r.json["items"]) {
            // SUM over no rows is NULL, hence the COALESCE: an order without lines must show 0. An
            // aggregate without GROUP BY returns exactly one row, so the result can be
            // dereferenced.
            const auto sums = db().fetchone(
                "SELECT COALESCE(SUM(amount), 0), COALESCE(SUM(purchase_amount), 0) FROM order_details"
                " WHERE order_id = ?",
                {item["id"]});
            // The list shows whole yen.
            EXPECT_EQ(item["total_sales"].get<double>(), std::trunc((*sums)[0].get<double>())) << when << item.dump();
            EXPECT_EQ(item["total_purchase"].get<double>(), std::trunc((*sums)[1].get<double>())) << when << item.dump();
            // `previous` is null only for the first item. Equal neighbours are allowed, as in the
            // first check, where every total is 0.
            if (!previous.is_null()) {
                EXPECT_GE(previous.get<double>(), item["total_sales"].get<double>()) << when;
            }
            previous = item["total_sales"];
        }
    };
    check("orders without lines");
    // Order 1 gets 100.5 + 0.25 = 100.75, shown as 100, with purchases of 50.5, shown as 50.
    // Orders 2 and 3 get 300 and 7, so the expected sequence is 2, 1, 3.
    sql("INSERT INTO order_details (order_id, product_id, quantity, unit_price, amount, purchase_amount)"
        " VALUES (1, 1, 1, 1, 100.5, 50), (1, 2, 1, 1, 0.25, 0.5), (2, 1, 1, 1, 300, 1), (3, 1, 1, 1, 7, 7)");
    check("lines added");
    sql("UPDATE order_details SET amount = 1000 WHERE order_id = 3");
    // Moving a line has to correct two orders at once: order 1 falls to 100.5 and order 2 rises to
    // 300.25. Together with the update before it, order 3 now leads with 1000.
    sql("UPDATE order_details SET order_id = 2 WHERE order_id = 1 AND amount = 0.25");
    check("lines changed and moved");
    // Leaves order 2 with the moved line of 0.25 alone, which the list shows as 0.
    sql("DELETE FROM order_details WHERE order_id = 2 AND amount = 300");
    check("a line deleted");
    {
        // Through a second manager an order arrives with its line, and order 3 loses its lines
        // before it is deleted itself. Its id must then be gone from the list as well, which the
        // size check covers.
        DatabaseManager other(db().path());
        exec(other, "INSERT INTO orders (order_number, customer_id, order_date) VALUES ('OLD', 4, '2026-02-01')");
        exec(other, "INSERT INTO order_details (order_id, product_id, quantity, unit_price, amount, purchase_amount)"
                    " SELECT id, 1, 1, 1, 5000, 10 FROM orders WHERE order_number = 'OLD'");
        exec(other, "DELETE FROM order_details WHERE order_id = 3");
        exec(other, "DELETE FROM orders WHERE id = 3");
    }
    check("another program's writes");
    // With one item per page, OLD comes first only if the sort is applied to all orders before the
    // page is cut: its 5000 is now the largest sum.
    EXPECT_EQ(c.get("/api/orders?per_page=1&sort_by=total_sales&sort_dir=desc").json["items"][0]["order_number"],
              "OLD");
    // The same check for an order saved through the API, whose 9999 has to place it above OLD.
    ASSERT_EQ(c.post("/api/orders", {{"order_number", "NEW"}, {"branch_number", 0}, {"customer_code", "4"},
                                    {"order_date", "2026-03-01"},
                                    {"details", json::array({{{"product_code", "L-1"}, {"product_name", "x"},
                                                              {"manufacturer_name", ""}, {"supplier_name", ""},
                                                              {"quantity", 1}, {"order_quantity", 1},
                                                              {"unit_price", 1}, {"purchase_price", 1},
                                                              {"sales_amount", 9999}, {"purchase_amount", 1}}})}})
                  .status,
              200);
    check("an order saved");
}

}  // namespace
}  // namespace quorvel::testing
