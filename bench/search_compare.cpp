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
#include "repository/migration.h"
#include "repository/product_repository.h"
#include "repository/product_search_index.h"
#include "utils/log.h"
#include "utils/text_utils.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <iostream>
#include <random>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The vector is taken by value, so sorting leaves the caller's timings in their order. With an
// even count the upper of the two middle values is returned: four values give the one at index 2.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Code points of UTF-8 text (valid text only: the data is).
std::vector<std::string> characters(const std::string& s) {
    // One entry per code point. A half-width sound mark is a code point of its own, so ｶﾞ becomes
    // two entries and a piece cut from them can begin with a lone mark.
    std::vector<std::string> out;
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
    // The pair holds the half-width form first and the full-width form second; main unpacks it in
    // the same order.
    if (how == 0) return text_utils::search_variants(s).first;
    if (how == 1) return text_utils::search_variants(s).second;
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = text_utils::decode_at(s, i);
        char32_t cp = c.cp;
        // The two blocks lie 0x60 apart: ア (0x30A2) becomes あ (0x3042). Half-width katakana and
        // the long vowel mark are outside the range and stay as they are.
        if (how == 2 && cp >= 0x30A1 && cp <= 0x30F6) cp -= 0x60;
        // Only capitals change: A (0x41) becomes a (0x61), and full-width Ａ (0xFF21) becomes ａ
        // (0xFF41) by the next test. Small letters pass unchanged.
        if (how == 3 && cp >= 'A' && cp <= 'Z') cp += 0x20;
        if (how == 3 && cp >= 0xFF21 && cp <= 0xFF3A) cp += 0x20;
        text_utils::append_utf8(out, cp);
        i += c.length;
    }
    return out;
}

// Tried in every run, before the drawn pieces. Wildcards are not escaped on their way into the
// plain scan's LIKE patterns, so the searches have to treat them as LIKE does.
const char* const FIXED_KEYWORDS[] = {"%", "_", "__", "a_", "_1", "%V", "ｰ%ﾙ", "1_0", "％", "＿Ｖ", "ﾞ", "゛"};

// Fixed keywords come first, then random pieces until the list holds `wanted` entries; a smaller
// `wanted` still gives all the fixed ones. Reading by id and seeding with a constant makes the
// same data yield the same pieces again, so a reported difference can be reproduced.
std::vector<std::string> keywords(DatabaseManager& db, std::size_t wanted) {
    std::vector<std::string> texts;
    for (const auto& r : db.fetchall("SELECT product_code, product_name FROM products ORDER BY id"))
        for (const auto& v : r) texts.push_back(v.get<std::string>());
    std::mt19937 rng(20240401);
    std::vector<std::string> out(std::begin(FIXED_KEYWORDS), std::end(FIXED_KEYWORDS));
    while (out.size() < wanted) {
        const auto chars = characters(texts[rng() % texts.size()]);
        const std::size_t len = 1 + rng() % 3;
        // A text shorter than the piece is dropped and another drawn. This also keeps the unsigned
        // subtraction below from wrapping round.
        if (chars.size() < len) continue;
        // Every start that leaves room for the whole piece is possible: 5 characters and length 3
        // give 0, 1 or 2.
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

// Neighbouring rows with the same code count as one product: A, A, B gives A, B. A code that comes
// back later is kept, so a wrongly ordered answer still shows up as a difference.
std::vector<std::string> codes(const std::vector<Record>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
        auto code = r["product_code"].get<std::string>();
        if (out.empty() || out.back() != code) out.push_back(code);
    }
    return out;
}

std::vector<std::string> column(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r[0].get<std::string>());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string file, results;
    std::size_t wanted = 300;
    // Arguments are read as name and value pairs. An unknown name is skipped with its value, and a
    // last name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--db") file = argv[i + 1];
        else if (a == "--keywords") wanted = std::stoul(argv[i + 1]);
        else if (a == "--results") results = argv[i + 1];
    }
    if (file.empty()) {
        std::cerr << "usage: quorvel_search_compare --db FILE [--keywords N] [--results FILE]\n";
        return 2;
    }
    log::begin_capture();  // the migration's lines are not this tool's output
    ThreadSafeDatabaseManager db(file);
    migration::run_migrations(db, config::DB_SCHEMA_VERSION);
    log::end_capture();

    // This index serves only to measure build time and memory; the repository below builds its own
    // copy.
    ProductSearchIndex index;
    auto t0 = Clock::now();
    std::size_t memory = 0, products = 0;
    {
        // The hold and the snapshot both end with this block, before the repository starts to use
        // the database.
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
        // The order fixes the numbers in PLAIN_MATCH: ?1 half-width, ?2 full-width, ?3 folded. The
        // outer % signs make each LIKE a search for the text anywhere, so 1_0 becomes %1_0% and
        // finds a 1 and a 0 with any one character between them.
        const Params params{"%" + half + "%", "%" + full + "%", "%" + text_utils::search_fold(k) + "%"};

        t0 = Clock::now();
        // The large page size asks for the whole answer at once, so that it can be compared with
        // the scan row by row.
        const auto page = repo.list_products(k, std::nullopt, 1000000, 0);
        master_ms.push_back(ms_since(t0));
        t0 = Clock::now();
        const auto plain = column(db.fetchall(std::string("SELECT p.product_code FROM products p WHERE ") +
                                              PLAIN_MATCH + " ORDER BY p.product_code",
                                              params));
        plain_master_ms.push_back(ms_since(t0));
        const auto listed = codes(page.items);
        // The vectors are compared in order, so the right products in the wrong order also count
        // as a difference. The total is checked apart from the list; when only the order or the
        // total is off, the two numbers in the message can be equal.
        if (listed != plain || page.total != static_cast<long long>(plain.size()))
            differ.push_back(fmt::format("master «{}»: {} against {}", k, listed.size(), plain.size()));
        master_matches += page.total;
        // COUNT(*) gives one row even when nothing matches, so the result is dereferenced without
        // a test.
        const auto by_width = db.fetchone(
            "SELECT COUNT(*) FROM products p WHERE p.product_code LIKE ?1 OR p.product_code LIKE ?2 OR"
            " p.product_name LIKE ?1 OR p.product_name LIKE ?2",
            {params[0], params[1]});
        // The count leaves out the folded form. If it finds 3 products and the master answer has
        // 5, folding added 2 and the keyword is counted once.
        if ((*by_width)[0].get<long long>() < page.total) ++width_only;

        t0 = Clock::now();
        // The 20 here and the LIMIT 20 in the statement below have to stay equal, or the answers
        // differ through their length alone.
        const auto entry = codes(repo.search_products(k, 20));
        entry_ms.push_back(ms_since(t0));
        t0 = Clock::now();
        Params ranked = params;
        // This becomes ?4, the pattern for codes that begin with the keyword. For V1, code V10
        // ranks 0, AV1 ranks 1 and a product found by its name alone ranks 2. Because of the
        // limit, this order also decides which products are in the answer.
        ranked.push_back(half + "%");
        const auto plain_entry = column(db.fetchall(
            std::string("SELECT p.product_code FROM products p WHERE ") + PLAIN_MATCH +
                " ORDER BY CASE WHEN p.product_code LIKE ?4 THEN 0 WHEN p.product_code LIKE ?1 THEN 1 ELSE 2 END,"
                " p.product_code LIMIT 20",
            ranked));
        plain_entry_ms.push_back(ms_since(t0));
        if (entry != plain_entry) differ.push_back(fmt::format("entry «{}»: answers differ", k));
    }

    std::string md = "\n## Folded product search against a plain scan\n\n";
    md += fmt::format(
        "In process over the bench file ({} products), {} keywords: pieces of one to three characters of stored "
        "codes and names, retyped half-width, full-width, in hiragana or in the other letter case, and {} fixed "
        "ones (wildcards of both widths, lone sound marks). The plain scan is one SQL statement per keyword over every product with the whole "
        "definition (either width form by LIKE, or the folded form). Folding found more than the two width "
        "forms for {} keywords; the master answers held {} products in all.\n\n",
        products, words.size(), std::size(FIXED_KEYWORDS), width_only, master_matches);
    md += "| search | answers equal | median ms, in-memory copy | median ms, plain scan |\n|---|---:|---:|---:|\n";
    // Each keyword adds at most one line per search to `differ`, and the line begins with that
    // search's name. Subtracting the lines with the prefix therefore gives the equal answers: 300
    // keywords and 2 master lines give 298. Changing the message texts means changing the prefixes
    // too.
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
    for (const auto& d : differ) md += "- differs: " + d + "\n";
    std::cout << md;
    // Appending keeps what the results file already holds; the text starts with an empty line and
    // its own heading for that reason.
    if (!results.empty()) std::ofstream(results, std::ios::app) << md;
    // The exit status is 0 only if every answer was equal, so a script can use the run as a check.
    return differ.empty() ? 0 : 1;
}
