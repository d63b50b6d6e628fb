// The folded product search against a plain scan of every product, in
// process over a copy of the bench data: for a few hundred keywords (pieces
// of stored codes and names, retyped in other scripts, widths and cases,
// and some wildcards) the product master's answer and the order-entry
// search's answer must equal what one SQL scan with the whole definition
// gives. Also times both and reports the memory of the in-memory copy.
//
//   quorvel_search_compare --db FILE [--keywords N] [--results FILE]
// FILE is brought up to the current schema: pass a copy.
#include "config.h"
#include "repository/database.h"
#include "repository/folded_index.h"
#include "repository/migration.h"
#include "repository/operation_log_repository.h"
#include "repository/order_repository.h"
#include "repository/partner_repository.h"
#include "repository/product_repository.h"
#include "repository/product_search_index.h"
#include "repository/search_repository.h"
#include "utils/log.h"
#include "utils/text_utils.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <iostream>
#include <random>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds as a fraction, so a search that takes under one millisecond still gives a usable
// figure. The clock is steady, so a change of the system time during the run cannot distort a
// measurement.
double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Takes its own copy, so sorting leaves the caller's measurements in the order they were made.
// With an even count it returns the upper of the two middle values: 1, 2, 3, 4 gives v[2], which
// is 3. No measurements give 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Code points of UTF-8 text (valid text only: the data is).
std::vector<std::string> characters(const std::string& s) {
    std::vector<std::string> out;
    // The index moves by the byte length of the decoded character, so a multi-byte character stays
    // whole in one element. Keywords are cut from this list, never from the raw bytes.
    for (std::size_t i = 0; i < s.size();) {
        const auto c = text_utils::decode_at(s, i);
        out.push_back(s.substr(i, c.length));
        i += c.length;
    }
    return out;
}

// Katakana to hiragana and letters to the other case: what a user types
// instead of what is stored.
std::string retyped(const std::string& s, int how) {
    // Kinds 0 and 1 are the two width forms, in the same order the comparisons below unpack them
    // as half and full. The callers draw the kind with rng() % 4, so a new kind needs that modulus
    // raised as well.
    if (how == 0) return text_utils::search_variants(s).first;
    if (how == 1) return text_utils::search_variants(s).second;
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = text_utils::decode_at(s, i);
        char32_t cp = c.cp;
        // The hiragana block lies 0x60 below the katakana one: ア, U+30A2, becomes あ, U+3042.
        // Characters outside the range, such as the long vowel mark ー at U+30FC, pass through as
        // they are.
        if (how == 2 && cp >= 0x30A1 && cp <= 0x30F6) cp -= 0x60;
        // Only capitals change, to small letters: A, 0x41, becomes a, 0x61. The next line does the
        // same for the full-width capitals, whose small forms also lie 0x20 higher. Text without
        // capitals comes back unchanged.
        if (how == 3 && cp >= 'A' && cp <= 'Z') cp += 0x20;
        if (how == 3 && cp >= 0xFF21 && cp <= 0xFF3A) cp += 0x20;
        text_utils::append_utf8(out, cp);
        i += c.length;
    }
    return out;
}

// The wildcards go into the LIKE patterns unescaped, so % stands for any run of characters and _
// for exactly one: 1_0 also finds a text holding 110. Both sides of the comparison have to agree
// on that reading.
const char* const FIXED_KEYWORDS[] = {"%", "_", "__", "a_", "_1", "%V", "ｰ%ﾙ", "1_0", "％", "＿Ｖ", "ﾞ", "゛"};

// Needs at least one product with text to cut from. The fixed keywords come first and are never
// cut short, so a wanted count below their twelve still gives all twelve.
std::vector<std::string> keywords(DatabaseManager& db, std::size_t wanted) {
    std::vector<std::string> texts;
    for (const auto& r : db.fetchall("SELECT product_code, product_name FROM products ORDER BY id"))
        for (const auto& v : r) texts.push_back(v.get<std::string>());
    // The seed is fixed and the texts are read in id order, so the same file and count give the
    // same keywords on every run, and a reported difference can be reproduced.
    std::mt19937 rng(20240401);
    std::vector<std::string> out(std::begin(FIXED_KEYWORDS), std::end(FIXED_KEYWORDS));
    while (out.size() < wanted) {
        const auto chars = characters(texts[rng() % texts.size()]);
        const std::size_t len = 1 + rng() % 3;
        // A text shorter than the drawn length is skipped and a new one drawn, so the loop ends by
        // the number of keywords kept, not by the number of draws.
        if (chars.size() < len) continue;
        // The + 1 lets the piece end on the last character: with five characters and a length of
        // three the start is 0, 1 or 2.
        const std::size_t at = rng() % (chars.size() - len + 1);
        std::string piece;
        for (std::size_t k = at; k < at + len; ++k) piece += chars[k];
        out.push_back(retyped(piece, static_cast<int>(rng() % 4)));
    }
    return out;
}

// The whole definition in one statement over every product: either width
// form as LIKE tests it, or the folded form; no shortcut of any kind.
constexpr const char* PLAIN_MATCH =
    "(p.product_code LIKE ?1 OR p.product_code LIKE ?2 OR search_fold(p.product_code) LIKE ?3 OR"
    " p.product_name LIKE ?1 OR p.product_name LIKE ?2 OR search_fold(p.product_name) LIKE ?3)";

std::vector<std::string> codes(const std::vector<Record>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
        auto code = r["product_code"].get<std::string>();
        // Collapses a run of rows with the same code into one entry: A, A, B gives A, B. Only
        // neighbours are compared, so the rows must arrive with equal codes side by side; the
        // order of the answer is kept, because the comparison checks it.
        if (out.empty() || out.back() != code) out.push_back(code);
    }
    return out;
}

// Reads the first column only, so the plain statements must select the product code first.
std::vector<std::string> column(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r[0].get<std::string>());
    return out;
}

// ---- the folded indexes of the other searches ----

// One search answered through the folded indexes, and the same search as
// one plain statement over its whole table: ids, in the answer's order.
struct IndexedSearch {
    // Also the key of the result maps in each round, so two searches must not share a name.
    const char* name;
    // Also the key under which the keywords are kept: searches over the same table run the same
    // keywords.
    const char* table;     // whose texts the keywords are taken from
    // Put into the SELECT as it stands. Where several searches share a table, the column of the
    // first one listed supplies the keywords for all of them.
    const char* texts;     // of that table, for the keywords
    std::function<std::vector<long long>(const std::string&)> answer;
    // Must return one integer column in the same order as the answer, since the two lists are
    // compared element by element.
    std::string plain;     // takes ?1 and ?2 (the width forms) and ?3 (the folded keyword)
};

// Builds one parenthesised OR over the columns, three tests for each: for a and b it gives (a LIKE
// ?1 OR a LIKE ?2 OR search_fold(a) LIKE ?3 OR b LIKE ?1 and so on. The parentheses let the caller
// add further conditions after it. At least one column is needed, as the first one opens the
// parenthesis.
std::string plain_match(std::initializer_list<const char*> columns) {
    std::string out;
    for (const char* c : columns)
        out += fmt::format("{0}{1} LIKE ?1 OR {1} LIKE ?2 OR search_fold({1}) LIKE ?3", out.empty() ? "(" : " OR ", c);
    return out + ")";
}

// The key lets the customer and supplier masters be compared by their code instead of the id; the
// plain statement must then select that same column.
std::vector<long long> ids(const std::vector<Record>& rows, const char* key = "id") {
    std::vector<long long> out;
    for (const auto& r : rows) out.push_back(r[key].get<long long>());
    return out;
}

// For the order list, whose plain statements sort by id: with both sides in id order the
// comparison checks which orders were found, not how the list arranges them.
std::vector<long long> sorted(std::vector<long long> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Pieces of one to six characters of the stored texts, trimmed, retyped.
std::vector<std::string> pieces_of(DatabaseManager& db, const std::string& texts_sql, std::size_t wanted,
                                   std::mt19937& rng) {
    // Null and empty texts are left out here, since some of the columns may hold no text and an
    // empty one yields no piece.
    std::vector<std::string> texts;
    for (const auto& r : db.fetchall(texts_sql))
        if (r[0].is_string() && !r[0].get<std::string>().empty()) texts.push_back(r[0].get<std::string>());
    std::vector<std::string> out = {"%", "_1", "1_0", "％"};
    // The bound on the tries ends the loop even when the stored texts are too short or too blank
    // to supply enough pieces; the list is then shorter than wanted. The four wildcards are in it
    // in any case.
    for (int tries = 0; out.size() < wanted && tries < 100000; ++tries) {
        const auto chars = characters(texts[rng() % texts.size()]);
        const std::size_t len = 1 + rng() % 6;
        if (chars.size() < len) continue;
        const std::size_t at = rng() % (chars.size() - len + 1);
        std::string piece;
        for (std::size_t k = at; k < at + len; ++k) piece += chars[k];
        // Trimmed before retyping, and a piece of nothing but spaces is dropped, so no keyword
        // here is blank or begins or ends with an ASCII or ideographic space.
        piece = text_utils::trim(piece, text_utils::Spaces::ascii_and_ideographic);
        if (piece.empty()) continue;
        out.push_back(retyped(piece, static_cast<int>(rng() % 4)));
    }
    return out;
}

// The keywords most rows of a table hold: its index's commonest pieces of
// three characters, their first two and their first character, and the
// texts of the bench's own common searches; the searches that walk the
// table in order and stop once the page is full depend on them.
std::vector<std::string> common_keywords(DatabaseManager& db, const std::string& table, std::mt19937& rng) {
    std::vector<std::string> out = {"商事", "ショウジ", "しょうじ", "おーだー", "オーダー", "を", "1", "00"};
    // Ties in doc are broken by the term itself, so the same six terms are chosen on every run
    // over the same data.
    for (const auto& r : db.fetchall(fmt::format("SELECT term FROM fold_{}_terms ORDER BY doc DESC, term LIMIT 6", table))) {
        const auto chars = characters(r[0].get<std::string>());
        std::string piece;
        for (const auto& c : chars) {
            // The piece grows by one character per step and is added each time: a term abc gives
            // a, ab and abc, each retyped on its own draw. Six such terms add 18 keywords to the
            // eight fixed ones.
            piece += c;
            out.push_back(retyped(piece, static_cast<int>(rng() % 4)));
        }
    }
    return out;
}

// Changes made on a connection of its own, with none of this program's
// functions, as an older version or a tool would: texts that hold keywords
// of the comparison and new log entries (the log only grows: its triggers
// refuse changes and deletions).
void write_as_another_program(const std::string& file, const std::map<std::string, std::vector<std::string>>& words,
                              std::mt19937& rng) {
    sqlite3* raw = nullptr;
    // Opened without the create flag, so a wrong path fails here instead of leaving a new empty
    // database behind.
    if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the file on a raw connection");
    // Runs one statement or throws. The message is copied before sqlite3_free releases it, and the
    // connection is closed before the throw, which rolls back the open transaction, so a failed
    // write leaves none of the changes in the file.
    auto run = [&](const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "?";
            sqlite3_free(error);
            sqlite3_close(raw);
            throw std::runtime_error("raw write failed: " + message + ": " + sql);
        }
    };
    // Makes an SQL text literal by doubling single quotes, the only character that needs it there:
    // O'B becomes 'O''B'.
    auto quoted = [](const std::string& t) {
        std::string out = "'";
        for (char c : t) out += c == '\'' ? std::string("''") : std::string(1, c);
        return out + "'";
    };
    // Draws from the same lists the comparison searches with, so the changed rows are ones the
    // later rounds look for. A table missing from the map makes at() throw.
    auto word = [&](const char* table) {
        const auto& list = words.at(table);
        return list[rng() % list.size()];
    };
    // Picks a row by position rather than by id, so gaps in the ids do not matter. If the offset
    // lies past the end of the table, the subquery gives NULL, id = NULL matches nothing and that
    // update changes no row.
    auto some_id = [&](const char* table, long long count) {
        return fmt::format("(SELECT id FROM {} ORDER BY id LIMIT 1 OFFSET {})", table, rng() % count);
    };
    // One transaction around all 320 statements, eight in each of the 40 passes: the program's own
    // connection sees either none of the changes or all of them.
    run("BEGIN");
    for (int i = 0; i < 40; ++i) {
        // Replaces the whole text, so the old one must stop matching, while the next statement
        // keeps the old text and extends it. The pass number keeps the new values apart when the
        // same keyword is drawn twice.
        run(fmt::format("UPDATE orders SET instruction_number = {} || '-{}' WHERE id = {}", quoted(word("orders")), i,
                        some_id("orders", 200000)));
        run(fmt::format("UPDATE orders SET order_number = order_number || {} WHERE id = {}", quoted(word("orders")),
                        some_id("orders", 200000)));
        // Puts a keyword into both searched columns, the target id and the summary, each drawn
        // separately.
        run(fmt::format("INSERT INTO operation_logs (action, target_type, target_id, summary) VALUES"
                        " ('update', 'order', {}, {} || 'を変更')",
                        quoted(word("operation_logs")), quoted(word("operation_logs"))));
        // The NULL target makes every LIKE on that column NULL, so this entry can match through
        // its summary alone; both sides have to handle that alike.
        run(fmt::format("INSERT INTO operation_logs (action, target_type, target_id, summary) VALUES"
                        " ('create', 'order', NULL, {})",
                        quoted(word("operation_logs"))));
        run(fmt::format("UPDATE customers SET customer_name = customer_name || {} WHERE id = {}",
                        quoted(word("customers")), some_id("customers", 2000)));
        run(fmt::format("UPDATE suppliers SET supplier_name = {} || '{}' WHERE id = {}", quoted(word("suppliers")), i,
                        some_id("suppliers", 500)));
        run(fmt::format("UPDATE products SET product_name = {} || product_name WHERE id = {}",
                        quoted(word("products")), some_id("products", 50000)));
        run(fmt::format("UPDATE invoices SET invoice_number = invoice_number || 'R' || {} WHERE id = {}",
                        quoted(word("invoices")), some_id("invoices", 20000)));
    }
    run("COMMIT");
    sqlite3_close(raw);
}

}  // namespace

int main(int argc, char** argv) {
    std::string file, results;
    std::size_t wanted = 300;
    // Arguments are read in pairs of flag and value. An unknown flag is skipped together with its
    // value, and a last flag without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--db") file = argv[i + 1];
        else if (a == "--keywords") wanted = std::stoul(argv[i + 1]);
        else if (a == "--results") results = argv[i + 1];
    }
    if (file.empty()) {
        std::cerr << "usage: quorvel_search_compare --db FILE [--keywords N] [--results FILE]\n";
        // Exit code 2 is kept for wrong usage; 1 means that an answer differed or the file could
        // not be compared, 0 that all answers were equal.
        return 2;
    }
    log::begin_capture();  // the migration's lines are not this tool's output
    ThreadSafeDatabaseManager db(file);
    migration::run_migrations(db, config::DB_SCHEMA_VERSION);
    log::end_capture();

    // An index apart from the one the repository builds for itself, made only to measure the time
    // to read the products and the memory they take.
    ProductSearchIndex index;
    auto t0 = Clock::now();
    std::size_t memory = 0, products = 0;
    {
        // The lock is held while the copy is read and its size taken, and released before the
        // searches below begin.
        auto lock = db.hold();
        auto snapshot = index.current(db);
        if (!snapshot) {
            std::cerr << "the file has no change counter\n";
            return 1;
        }
        memory = snapshot->memory_bytes();
        products = snapshot->products.size();
    }
    const double build_ms = ms_since(t0);

    ProductRepository repo(db);
    const auto words = keywords(db, wanted);
    std::vector<double> master_ms, entry_ms, plain_master_ms, plain_entry_ms;
    std::vector<std::string> differ;
    long long master_matches = 0;
    std::size_t width_only = 0;  // keywords where folding found more than the two width forms
    repo.search_products("xx", 20);  // the first call builds the repository's copy
    for (const auto& k : words) {
        const auto [half, full] = text_utils::search_variants(k);
        // Bound as ?1, ?2 and ?3 of the plain match. The pattern for ?3 is built from the folded
        // keyword because the statement folds the stored text too; folding one side alone would
        // lose matches.
        const Params params{"%" + half + "%", "%" + full + "%", "%" + text_utils::search_fold(k) + "%"};

        t0 = Clock::now();
        // The limit is far above the expected number of products, so one page holds the whole
        // answer and can be compared with the unlimited plain scan.
        const auto page = repo.list_products(k, std::nullopt, 1000000, 0);
        master_ms.push_back(ms_since(t0));
        t0 = Clock::now();
        const auto plain = column(db.fetchall(std::string("SELECT p.product_code FROM products p WHERE ") +
                                              PLAIN_MATCH + " ORDER BY p.product_code",
                                              params));
        plain_master_ms.push_back(ms_since(t0));
        const auto listed = codes(page.items);
        // Checks the codes, their order and the reported total. The total is tested separately
        // because it is a value of its own beside the listed rows. At most one message per keyword
        // is added here, and the report's count of equal answers relies on that.
        if (listed != plain || page.total != static_cast<long long>(plain.size()))
            differ.push_back(fmt::format("master «{}»: {} against {}", k, listed.size(), plain.size()));
        master_matches += page.total;
        const auto by_width = db.fetchone(
            "SELECT COUNT(*) FROM products p WHERE p.product_code LIKE ?1 OR p.product_code LIKE ?2 OR"
            " p.product_name LIKE ?1 OR p.product_name LIKE ?2",
            {params[0], params[1]});
        // A COUNT without GROUP BY always returns one row, so the result is read without a test. A
        // smaller count means that some products were found by folding alone.
        if ((*by_width)[0].get<long long>() < page.total) ++width_only;

        t0 = Clock::now();
        const auto entry = codes(repo.search_products(k, 20));
        entry_ms.push_back(ms_since(t0));
        t0 = Clock::now();
        Params ranked = params;
        // Added as ?4, the ranking prefix, in the half-width form only. For the keyword 12, code
        // 120 ranks 0, A12 ranks 1, and a product found only through its name ranks 2; equal ranks
        // go by code. The order matters doubly here, as it decides which 20 rows remain.
        ranked.push_back(half + "%");
        const auto plain_entry = column(db.fetchall(
            std::string("SELECT p.product_code FROM products p WHERE ") + PLAIN_MATCH +
                " ORDER BY CASE WHEN p.product_code LIKE ?4 THEN 0 WHEN p.product_code LIKE ?1 THEN 1 ELSE 2 END,"
                " p.product_code LIMIT 20",
            ranked));
        plain_entry_ms.push_back(ms_since(t0));
        if (entry != plain_entry) differ.push_back(fmt::format("entry «{}»: answers differ", k));
    }

    // The other searches, over the folded indexes: before another program
    // writes, after it wrote (its rows noted, not yet folded), and after
    // this program folded them.
    OrderRepository orders(db);
    OperationLogRepository logs(db);
    auto customers = PartnerRepository::customers(db);
    auto suppliers = PartnerRepository::suppliers(db);
    SearchRepository quick(db);
    // Orders and invoices are also found through their customer's name. The text starts with OR
    // because it follows a finished plain match, and it reuses ?1 to ?3, so the same three values
    // serve the whole statement.
    const std::string by_customer_name =
        " OR t.customer_id IN (SELECT id FROM customers WHERE " + plain_match({"customer_name"}) + ")";
    // The answers hold references to the repositories above, which must outlive this list. The
    // global searches are handed a finished pattern with % on both sides, while the others take
    // the bare keyword.
    const std::vector<IndexedSearch> searches = {
        {"order list, order number", "orders", "order_number",
         [&](const std::string& k) { return sorted(ids(orders.search_orders(OrderFilters{.order_number = k}))); },
         "SELECT id FROM orders o WHERE " + plain_match({"o.order_number"}) + " ORDER BY id"},
        {"order list, instruction number", "orders", "instruction_number",
         [&](const std::string& k) { return sorted(ids(orders.search_orders(OrderFilters{.instruction_number = k}))); },
         "SELECT id FROM orders o WHERE " + plain_match({"o.instruction_number"}) + " ORDER BY id"},
        {"operation log, keyword", "operation_logs", "summary",
         [&](const std::string& k) {
             LogFilter filter;
             filter.keyword = k;
             return ids(logs.get_logs(1000000, 0, filter).logs);
         },
         "SELECT id FROM operation_logs WHERE " + plain_match({"summary", "target_id"}) +
             " ORDER BY operated_at DESC, id DESC"},
        {"operation log, first page and total", "operation_logs", "summary",
         [&](const std::string& k) {
             // The total is appended to the ids so that one list checks both: 120 matching entries
             // give 50 ids followed by 120. The plain statement adds its count by UNION ALL in the
             // same place, and wraps the first part in a subquery because SQLite allows ORDER BY
             // and LIMIT only at the end of a compound statement.
             LogFilter filter;
             filter.keyword = k;
             const auto page = logs.get_logs(50, 0, filter);
             auto out = ids(page.logs);
             out.push_back(page.total);
             return out;
         },
         "SELECT * FROM (SELECT id FROM operation_logs WHERE " + plain_match({"summary", "target_id"}) +
             " ORDER BY operated_at DESC, id DESC LIMIT 50) UNION ALL SELECT COUNT(*) FROM operation_logs WHERE " +
             plain_match({"summary", "target_id"})},
        {"customer master, keyword", "customers", "customer_name",
         [&](const std::string& k) { return ids(customers.search(k), "customer_code"); },
         "SELECT customer_code FROM customers WHERE " + plain_match({"CAST(customer_code AS TEXT)", "customer_name"}) +
             " ORDER BY customer_code"},
        {"supplier master, keyword", "suppliers", "supplier_name",
         [&](const std::string& k) { return ids(suppliers.search(k), "supplier_code"); },
         "SELECT supplier_code FROM suppliers WHERE " + plain_match({"CAST(supplier_code AS TEXT)", "supplier_name"}) +
             " ORDER BY supplier_code"},
        {"global search, orders", "orders", "instruction_number",
         [&](const std::string& k) { return ids(quick.orders("%" + k + "%", 20)); },
         "SELECT t.id FROM orders t WHERE " + plain_match({"t.order_number", "t.instruction_number"}) +
             by_customer_name + " ORDER BY t.order_date DESC, t.id DESC LIMIT 20"},
        {"global search, customers", "customers", "customer_name",
         [&](const std::string& k) { return ids(quick.customers("%" + k + "%", 20)); },
         "SELECT t.id FROM customers t WHERE " + plain_match({"t.customer_name", "CAST(t.customer_code AS TEXT)"}) +
             " ORDER BY t.customer_name, t.id LIMIT 20"},
        {"global search, products", "products", "product_name",
         [&](const std::string& k) { return ids(quick.products("%" + k + "%", 20)); },
         "SELECT t.id FROM products t WHERE " + plain_match({"t.product_code", "t.product_name"}) +
             " ORDER BY t.product_name, t.id LIMIT 20"},
        {"global search, invoices", "invoices", "invoice_number",
         [&](const std::string& k) { return ids(quick.invoices("%" + k + "%", 20)); },
         "SELECT t.id FROM invoices t WHERE " + plain_match({"t.invoice_number"}) + by_customer_name +
             " ORDER BY t.invoice_date DESC, t.id DESC LIMIT 20"},
    };
    // One generator serves the pieces, the common keywords and the raw writes in turn, so adding
    // or moving a search that brings in a new table changes every later draw.
    std::mt19937 rng(20240402);
    std::map<std::string, std::vector<std::string>> words_of;
    // Only the first search of each table fills its list. The instruction number search therefore
    // runs on pieces of order numbers, since the order number search comes first. With 300
    // keywords wanted each table gets up to 60, and never fewer than 20 are asked for.
    for (const auto& s : searches)
        if (!words_of.count(s.table))
            words_of[s.table] = pieces_of(db, fmt::format("SELECT {} FROM {} ORDER BY id", s.texts, s.table),
                                          std::max<std::size_t>(20, wanted / 5), rng);
    std::size_t common_count = 0;
    for (auto& [table, list] : words_of) {
        const auto common = common_keywords(db, table, rng);
        // The largest number over the tables, since an index with few terms gives fewer; the
        // report therefore says "up to".
        common_count = std::max(common_count, common.size());
        list.insert(list.end(), common.begin(), common.end());
    }
    struct Round {
        const char* when;
        std::map<std::string, std::pair<std::size_t, std::size_t>> equal;  // search: equal, compared
        std::map<std::string, std::vector<double>> indexed_ms, plain_ms;
    };
    std::vector<Round> rounds;
    // Runs every search with every keyword of its table and stores the outcome as one round. It
    // can be called again after the data changed, because the plain statement is run afresh each
    // time and gives the expected answer for the present state.
    auto compare_all = [&](const char* when) {
        Round r{when, {}, {}, {}};
        for (const auto& s : searches) {
            for (const auto& k : words_of.at(s.table)) {
                const auto [half, full] = text_utils::search_variants(k);
                t0 = Clock::now();
                const auto got = s.answer(k);
                r.indexed_ms[s.name].push_back(ms_since(t0));
                // The plain time includes turning the rows into a list of numbers, as the indexed
                // time includes the same work inside the answer.
                t0 = Clock::now();
                std::vector<long long> want;
                for (const auto& row : db.fetchall(s.plain, {"%" + half + "%", "%" + full + "%",
                                                             "%" + text_utils::search_fold(k) + "%"}))
                    want.push_back(row[0].get<long long>());
                r.plain_ms[s.name].push_back(ms_since(t0));
                // The map creates the pair as 0 and 0 on first use. Both are references into it,
                // so the increments below count directly in the round.
                auto& [equal, compared] = r.equal[s.name];
                ++compared;
                if (got == want) ++equal;
                else differ.push_back(fmt::format("{}, {} «{}»: {} against {}", s.name, when, k, got.size(), want.size()));
            }
        }
        rounds.push_back(std::move(r));
    };
    compare_all("as generated");
    // Uses the file by its path, on a second connection, while the program's own stays open; its
    // transaction is finished and closed before the next round reads.
    write_as_another_program(file, words_of, rng);
    // Read before the rows are folded, so the report can say how many were waiting during the
    // second round.
    const long long noted = folded_index::queued_rows(db);
    compare_all("written by another program");
    // Done in one unit of work, after the second round and before the third: run any earlier, the
    // second round would no longer test rows that are noted but not folded.
    db.unit_of_work([](Tx& tx) { folded_index::refold_queued(tx); });
    compare_all("folded again");

    std::string md = "\n## Folded product search against a plain scan\n\n";
    // The piece lengths in this text are written out by hand, so a change to the drawing of the
    // keywords above must be repeated here.
    md += fmt::format(
        "In process over the bench file ({} products), {} keywords: pieces of one to three characters of stored "
        "codes and names, retyped half-width, full-width, in hiragana or in the other letter case, and {} fixed "
        "ones (wildcards of both widths, lone sound marks). The plain scan is one SQL statement per keyword over every product with the whole "
        "definition (either width form by LIKE, or the folded form). Folding found more than the two width "
        "forms for {} keywords; the master answers held {} products in all.\n\n",
        products, words.size(), std::size(FIXED_KEYWORDS), width_only, master_matches);
    md += "| search | answers equal | median ms, in-memory copy | median ms, plain scan |\n|---|---:|---:|---:|\n";
    // Counts the messages that begin with the prefix and subtracts them from the number of
    // keywords: 300 keywords and 2 messages give 298. The prefixes must match the first word of
    // the messages above, and no name of an indexed search may begin with either of them.
    const auto equal_count = [&](const char* prefix) {
        return words.size() - static_cast<std::size_t>(std::count_if(differ.begin(), differ.end(), [&](const std::string& d) {
                   return d.rfind(prefix, 0) == 0;
               }));
    };
    md += fmt::format("| product master, whole answer | {} of {} | {:.2f} | {:.2f} |\n", equal_count("master"),
                      words.size(), median(master_ms), median(plain_master_ms));
    md += fmt::format("| order-entry search, first 20 | {} of {} | {:.2f} | {:.2f} |\n", equal_count("entry"),
                      words.size(), median(entry_ms), median(plain_entry_ms));
    md += fmt::format("\nThe in-memory copy of {} products holds {:.1f} MiB and took {:.0f} ms to read; it is read "
                      "again after any change to a product's code, name or manufacturer, whoever made it, and "
                      "after a restore.\n",
                      products, static_cast<double>(memory) / (1024.0 * 1024.0), build_ms);
    md += "\n## Folded indexes against a plain scan\n\n";
    // The limits of 20 and 50, the piece lengths and the four wildcards are fixed text here as
    // well, and the keyword count repeats the expression used to fill the lists; they have to
    // change together.
    md += fmt::format(
        "In process over the same file: each search's whole answer (the global search's first 20, the log's first "
        "page of 50 and its total) against one SQL "
        "statement over the whole table with the whole definition, for {} keywords per table (pieces of one to six "
        "characters of its stored texts, retyped as above, and four wildcards) and up to {} that most of its rows hold "
        "(the commonest pieces of its index and their first one or two characters, and the bench's own). Then a connection without this "
        "program's functions changed {} rows (texts given keywords of the comparison, new log entries) "
        "and the searches ran again on the rows noted but not yet folded, and once more after this program folded "
        "them.\n\n",
        std::max<std::size_t>(20, wanted / 5), common_count,
        noted);
    md += "| search | round | answers equal | median ms, indexed | median ms, plain scan |\n|---|---|---:|---:|---:|\n";
    // Grouped by search, then by round, so the three states of one search stand below each other.
    // at() is enough because every round has run every search.
    for (const auto& s : searches)
        for (const auto& r : rounds) {
            const auto [equal, compared] = r.equal.at(s.name);
            md += fmt::format("| {} | {} | {} of {} | {:.2f} | {:.2f} |\n", s.name, r.when, equal, compared,
                              median(r.indexed_ms.at(s.name)), median(r.plain_ms.at(s.name)));
        }
    // Each difference is listed with its keyword after the tables, so a failed run shows what to
    // search for by hand.
    for (const auto& d : differ) md += "- differs: " + d + "\n";
    std::cout << md;
    // Appended, so the sections land after whatever the results file already holds; the empty line
    // at the start of the text keeps the heading apart from it.
    if (!results.empty()) std::ofstream(results, std::ios::app) << md;
    return differ.empty() ? 0 : 1;
}
