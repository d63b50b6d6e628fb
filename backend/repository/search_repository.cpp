// Queries of the quick search.
//
// A pattern with a leading wildcard can use no index to filter, so the cost
// of a kind is the number of rows its LIKE conditions are tried on. Two ways
// serve, and neither alone serves both kinds of text: walking the index of
// the sort order stops at the limit after a few rows for a common text but,
// for a rare one (a single order number), visits every row through the index,
// about twice the cost of reading the table straight and sorting the few
// matches. So each kind first walks its newest (or first by name)
// RECENT_ROWS rows through the index, bounded by the sort key of the last of
// them and stopping as soon as the page is full; when they hold a whole page
// of matches, that page is the answer (any other match sorts after all of
// them), else the table is read straight. A customer name is matched once
// per query against the customers, as a set of ids, rather than once per row.
// The products are tested first in their in-memory folded copy, which also
// answers at once a text that no product holds.
//
// Each text is matched as typed (?1) and by its folded search form (?3), so
// case, width and hiragana against katakana do not matter. The folded test
// finds everything the typed one does unless the text holds `_`; otherwise
// ?1 is bound to null and only the folded test runs.
//
// The folded indexes name the rows that hold the keyword's pieces (and those
// changed since they were folded), and only those are tested: at once when
// few rows hold the rarest piece, else when the recent rows were not enough.
// A keyword too short for the indexes, with `_`, or common enough that the
// index would name a good part of the table reads the table straight.
#include "repository/search_repository.h"

#include "repository/search_patterns.h"
#include "utils/byte_search.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <shared_mutex>
#include <vector>

namespace quorvel {
namespace {

constexpr int RECENT_ROWS = 1000;
constexpr int RECENT_CUSTOMERS = 10;

// One kind of record. Every member is a fixed identifier or expression of
// this file; `t` is the kind's table.
struct Kind {
    const char* table;
    const char* columns;  // of t and the joined rows
    const char* joins;
    std::vector<const char*> texts;    // t's own searched texts
    folded_index::Table folded;        // the folded index of them
    std::vector<std::string_view> indexed;  // their columns in it
    const char* order;    // a total order: ends with t.id
    const char* key;      // its first column, NOT NULL, before t.id
    bool descending;      // the direction of both
    // Also matched by, and answering, the current name of its customer.
    bool of_a_customer = false;
};

// The statements of a kind: the sort key of its RECENT_ROWS-th row, its
// rows in sort order up to that key (?8) and id (?9), the whole table, and
// the candidates of the folded indexes (?4 to ?7); all but the first take
// the pattern and the limit (?2).
struct Statements {
    std::string boundary, recent, all, indexed, by_ids;
    const Kind* kind;
};

Statements statements(const Kind& k) {
    std::string columns = k.columns, joins = k.joins, matched;
    auto match = [](const std::string& text) { return fmt::format("{0} LIKE ?1 OR search_match({0}, ?3)", text); };
    for (const char* text : k.texts) matched += (matched.empty() ? "" : " OR ") + match(text);
    std::string candidates = folded_index::candidates_sql(k.folded, "t.id", 4);
    if (k.of_a_customer) {
        columns += ", COALESCE(c.customer_name, '') AS customer_name";
        joins = "LEFT JOIN customers c ON c.id = t.customer_id " + joins;
        matched += " OR t.customer_id IN (SELECT id FROM customers WHERE " + match("customer_name") + ")";
        candidates += " OR t.customer_id IN (SELECT id FROM customers WHERE " +
                      folded_index::candidates_sql(folded_index::Table::customers, "id", 6) + ")";
    }
    // The rows up to the boundary, walked in sort order through the key's
    // index, so that the walk stops as soon as the page is full.
    const std::string up_to = k.descending
                                  ? fmt::format("t.{0} >= ?8 AND (t.{0} > ?8 OR t.id >= ?9)", k.key)
                                  : fmt::format("t.{0} <= ?8 AND (t.{0} < ?8 OR t.id <= ?9)", k.key);
    // The rows the copies of the folded texts name (?4, and ?6 for the
    // customers), and those noted since they were folded (?5, ?7).
    std::string named = "t.id IN (SELECT value FROM json_each(?4)) OR t.id IN (SELECT row_id FROM fold_queue"
                        " WHERE table_name = ?5)";
    if (k.of_a_customer)
        named += " OR t.customer_id IN (SELECT value FROM json_each(?6)) OR t.customer_id IN (SELECT row_id FROM"
                 " fold_queue WHERE table_name = ?7)";
    return {fmt::format("SELECT t.{1}, t.id FROM {0} t ORDER BY {2} LIMIT 1 OFFSET {3}", k.table, k.key, k.order,
                        RECENT_ROWS - 1),
            fmt::format("SELECT {1} FROM {0} t {2} WHERE {5} AND ({3}) ORDER BY {4} LIMIT ?2", k.table, columns, joins,
                        matched, k.order, up_to),
            fmt::format("SELECT {1} FROM {0} t NOT INDEXED {2} WHERE {3} ORDER BY {4} LIMIT ?2", k.table, columns,
                        joins, matched, k.order),
            fmt::format("SELECT {1} FROM {0} t {2} WHERE ({5}) AND ({3}) ORDER BY {4} LIMIT ?2", k.table, columns,
                        joins, matched, k.order, candidates),
            fmt::format("SELECT {1} FROM {0} t {2} WHERE ({5}) AND ({3}) ORDER BY {4} LIMIT ?2", k.table, columns,
                        joins, matched, k.order, named),
            &k};
}

using folded_index::Table;

const Kind ORDER_KIND{"orders",
                      "t.id, t.order_number, t.branch_number,"
                      " COALESCE(t.instruction_number, '') AS instruction_number, t.order_date, t.status",
                      "",
                      {"t.order_number", "t.instruction_number"},
                      Table::orders,
                      {"order_number", "instruction_number"},
                      "t.order_date DESC, t.id DESC",
                      "order_date",
                      true,
                      true};
const Kind CUSTOMER_KIND{"customers", "t.id, t.customer_code, t.customer_name", "",
                         {"t.customer_name", "CAST(t.customer_code AS TEXT)"}, Table::customers,
                         {"customer_name", "customer_code"}, "t.customer_name, t.id", "customer_name", false};
const Kind PRODUCT_KIND{"products",
                        "t.id, t.product_code, t.product_name, COALESCE(m.manufacturer_name, '') AS manufacturer_name",
                        "LEFT JOIN manufacturers m ON m.id = t.manufacturer_id",
                        {"t.product_code", "t.product_name"},
                        Table::products,
                        {"product_code", "product_name"},
                        "t.product_name, t.id",
                        "product_name",
                        false};
const Kind QUOTATION_KIND{"quotations",
                          "t.id, t.quotation_number, t.quotation_date, COALESCE(t.subject, '') AS subject, t.status",
                          "",
                          {"t.quotation_number", "t.subject"},
                          Table::quotations,
                          {"quotation_number", "subject"},
                          "t.quotation_date DESC, t.id DESC",
                          "quotation_date",
                          true,
                          true};
const Kind INVOICE_KIND{"invoices",
                        "t.id, t.invoice_number, t.invoice_date, t.status, t.total_amount",
                        "",
                        {"t.invoice_number"},
                        Table::invoices,
                        {"invoice_number"},
                        "t.invoice_date DESC, t.id DESC",
                        "invoice_date",
                        true,
                        true};

const Statements ORDERS = statements(ORDER_KIND);
const Statements CUSTOMERS = statements(CUSTOMER_KIND);
const Statements PRODUCTS = statements(PRODUCT_KIND);
const Statements QUOTATIONS = statements(QUOTATION_KIND);
const Statements INVOICES = statements(INVOICE_KIND);

// The products kind's answer among the products of a JSON array of ids (?1).
const std::string PRODUCTS_OF_IDS =
    fmt::format("SELECT {1} FROM {0} t {2} WHERE t.id IN (SELECT value FROM json_each(?1)) ORDER BY {3} LIMIT ?2",
                PRODUCT_KIND.table, PRODUCT_KIND.columns, PRODUCT_KIND.joins, PRODUCT_KIND.order);

// A short keyword that the copies find in at most FEW_NAMED rows is read
// through them at once; in up to MOST_NAMED, once the recent rows held no
// whole page; in more, the table is read straight.
constexpr std::size_t FEW_NAMED = 2000;
constexpr std::size_t MOST_NAMED = 20000;

std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

// An in-memory copy of one table's folded texts as the file's index holds
// them, for keywords too short for the index's pieces: searching it costs a
// scan of a few megabytes instead of folding every row. It is of one count
// of the index's refolds, read in the same state of the data as the search,
// so it is used only by the reads that see that state; rows noted since they
// were folded are tested in SQL, as the index leaves them.
struct SearchRepository::FoldedCopy {
    std::shared_mutex mutex;
    std::uint64_t epoch = 0;
    long long refolds = -1;
    std::size_t columns = 0;
    std::vector<long long> ids;        // ascending
    std::vector<std::size_t> starts;   // of each row's texts
    std::string texts;                 // per row each column's text and a NUL
    std::array<std::size_t, 256> bytes{};

    // The ids of the rows whose texts in `wanted` columns hold `key`, up to
    // `most` + 1 of them.
    std::vector<long long> holding(std::string_view key, const std::vector<bool>& wanted, std::size_t most) const {
        std::vector<long long> out;
        const byte_search::RarestByteFinder find(key, bytes);
        const std::string_view text(texts);
        const char* base = texts.data();
        const std::size_t size = texts.size();
        std::size_t pos = 0;
        for (std::size_t at; out.size() <= most && (at = find.next(text, pos)) != byte_search::RarestByteFinder::npos;) {
            const auto row = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), at) -
                                                      starts.begin()) - 1;
            const auto column = static_cast<std::size_t>(
                std::count(base + starts[row], base + at, '\0'));
            const std::size_t next = row + 1 < starts.size() ? starts[row + 1] : size;
            if (column < wanted.size() && wanted[column]) {
                out.push_back(ids[row]);
                pos = next;
            } else {
                pos = at + 1;
            }
        }
        return out;
    }
};

std::shared_ptr<SearchRepository::FoldedCopy> SearchRepository::copy_of(folded_index::Table table) {
    std::lock_guard guard(copies_mutex_);
    auto& c = copies_[static_cast<std::size_t>(table)];
    if (!c) c = std::make_shared<FoldedCopy>();
    return c;
}

std::optional<std::vector<long long>> SearchRepository::named_by_copy(folded_index::Table table,
                                                                      const std::vector<bool>& wanted,
                                                                      const std::string& key, std::size_t most) {
    const auto refolds = folded_index::refolds(db_, table);
    if (!refolds) return std::nullopt;
    const std::uint64_t epoch = db_.connection_epoch();
    const auto copy = copy_of(table);
    {
        std::shared_lock reading(copy->mutex);
        if (copy->epoch == epoch && copy->refolds == *refolds) return copy->holding(key, wanted, most);
        // A copy of a later state than this read sees serves it no better.
        if (copy->epoch == epoch && copy->refolds > *refolds) return std::nullopt;
    }
    // Read without holding the copy, so that searches of its state go on.
    std::vector<long long> ids;
    std::vector<std::size_t> starts;
    std::string texts;
    std::array<std::size_t, 256> bytes{};
    std::size_t columns = 0;
    folded_index::each_folded(db_, table, [&](sqlite3_stmt* row) {
        columns = static_cast<std::size_t>(sqlite3_column_count(row)) - 1;
        ids.push_back(sqlite3_column_int64(row, 0));
        starts.push_back(texts.size());
        for (int i = 1; i <= static_cast<int>(columns); ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, i));
            if (text) texts.append(text, static_cast<std::size_t>(sqlite3_column_bytes(row, i)));
            texts += '\0';
        }
    });
    for (unsigned char ch : texts) ++bytes[ch];
    std::unique_lock adding(copy->mutex);
    if (!(copy->epoch == epoch && copy->refolds >= *refolds)) {
        copy->epoch = epoch;
        copy->refolds = *refolds;
        copy->columns = columns;
        copy->ids = std::move(ids);
        copy->starts = std::move(starts);
        copy->texts = std::move(texts);
        copy->bytes = bytes;
    }
    if (copy->refolds != *refolds) return std::nullopt;
    return copy->holding(key, wanted, most);
}

namespace {

// The ids as a JSON array.
std::string id_list(const std::vector<long long>& ids) {
    std::string out = "[";
    for (long long id : ids) fmt::format_to(std::back_inserter(out), "{}{}", out.size() > 1 ? "," : "", id);
    out += ']';
    return out;
}

}  // namespace

std::optional<std::vector<Record>> SearchRepository::short_matches(const void* statements, const std::string& pattern,
                                                                   long long limit, std::size_t most) {
    const Statements& s = *static_cast<const Statements*>(statements);
    // Only a keyword without wildcards inside, that the folded test alone
    // decides, and too short for the index's pieces of three characters.
    if (pattern.size() < 3 || pattern.front() != '%' || pattern.back() != '%' || !folded_test_suffices(pattern))
        return std::nullopt;
    const std::string inner = pattern.substr(1, pattern.size() - 2);
    if (inner.find_first_of(std::string_view("%\0", 2)) != std::string::npos) return std::nullopt;
    const std::string key = text_utils::search_fold(inner);
    // A full-width ％ or ＿ folds to the wildcard itself, which the folded
    // test then reads as one.
    if (key.empty() || code_points(key) >= 3 || key.find_first_of(std::string_view("%_\0", 3)) != std::string::npos)
        return std::nullopt;
    const Kind& k = *s.kind;
    // The kind's own texts are all its indexed columns.
    const auto own = named_by_copy(k.folded, std::vector<bool>(k.indexed.size(), true), key, most);
    if (!own || own->size() > most) return std::nullopt;
    Params params{Value(nullptr), limit, text_utils::search_fold(pattern), id_list(*own), k.table};
    if (k.of_a_customer) {
        // Customers are matched by their name, the second folded column.
        // Each customer brings a hundred records or so: before the recent
        // rows are walked, only a few customers are taken.
        const std::size_t customers = most == FEW_NAMED ? RECENT_CUSTOMERS : most;
        const auto names = named_by_copy(folded_index::Table::customers, {false, true}, key, customers);
        if (!names || names->size() > customers) return std::nullopt;
        params.push_back(id_list(*names));
        params.push_back("customers");
    }
    return db_.fetchall_dict(s.by_ids, params);
}

namespace {

std::vector<Record> first_matches(DatabaseManager& db, const Statements& s, const std::string& pattern,
                                  long long limit,
                                  const std::function<std::optional<std::vector<Record>>(std::size_t)>& short_keyword) {
    // Both reads see one state of the table.
    Params params{folded_test_suffices(pattern) ? Value(nullptr) : Value(pattern), limit,
                  text_utils::search_fold(pattern)};
    auto lock = db.hold();
    auto indexed = [&](std::optional<long long> most,
                       std::optional<long long> most_customers) -> std::optional<std::vector<Record>> {
        auto own = folded_index::candidates_params(db, s.kind->folded, s.kind->indexed, pattern, most);
        auto of_customer =
            s.kind->of_a_customer
                ? folded_index::candidates_params(db, Table::customers, {"customer_name"}, pattern, most_customers)
                : own;
        if (!own || !of_customer) return std::nullopt;
        Params all = params;
        all.insert(all.end(), own->begin(), own->end());
        if (s.kind->of_a_customer) all.insert(all.end(), of_customer->begin(), of_customer->end());
        return db.fetchall_dict(s.indexed, all);
    };
    // A text as rare as a single number is read through the index at once;
    // each customer whose name holds it brings a hundred orders or so.
    if (auto rows = indexed(RECENT_ROWS, RECENT_CUSTOMERS)) return std::move(*rows);
    if (auto named = short_keyword(FEW_NAMED)) return std::move(*named);
    // A table of fewer rows than RECENT_ROWS is read straight below.
    if (const auto boundary = db.fetchone(s.boundary)) {
        Params recent = params;
        recent.resize(7, Value(nullptr));
        recent.push_back((*boundary)[0]);
        recent.push_back((*boundary)[1]);
        auto rows = db.fetchall_dict(s.recent, recent);
        if (static_cast<long long>(rows.size()) >= limit) return rows;
    }
    if (auto more = indexed(std::nullopt, std::nullopt)) return std::move(*more);
    if (auto named = short_keyword(MOST_NAMED)) return std::move(*named);
    return db.fetchall_dict(s.all, params);
}

}  // namespace

std::vector<Record> SearchRepository::orders(const std::string& pattern, long long limit) {
    return first_matches(db_, ORDERS, pattern, limit, [&](std::size_t most) { return short_matches(&ORDERS, pattern, limit, most); });
}

std::vector<Record> SearchRepository::customers(const std::string& pattern, long long limit) {
    return first_matches(db_, CUSTOMERS, pattern, limit, [&](std::size_t most) { return short_matches(&CUSTOMERS, pattern, limit, most); });
}

std::vector<Record> SearchRepository::products(const std::string& pattern, long long limit) {
    auto lock = db_.hold();
    // The in-memory copy tests every product in a fraction of what folding
    // each row costs, and answers a keyword no product holds at once. It
    // tests the folded form only, so a pattern with `_` (whose typed form
    // must be tested too) is left to the table.
    const bool wrapped = pattern.size() >= 2 && pattern.front() == '%' && pattern.back() == '%';
    if (wrapped && folded_test_suffices(pattern)) {
        if (auto snapshot = products_->current(db_)) {
            const std::string keyword(std::string_view(pattern).substr(1, pattern.size() - 2));
            const auto hits = ProductSearchIndex::matches(*snapshot, keyword);
            // Many matches: the first rows by name hold the page, and sorting
            // every match would cost more.
            if (hits.size() <= static_cast<std::size_t>(RECENT_ROWS)) {
                if (hits.empty()) return {};
                std::string ids = "[";
                for (std::size_t i : hits)
                    ids += fmt::format("{}{}", ids.size() > 1 ? "," : "", snapshot->products[i].id);
                ids += "]";
                return db_.fetchall_dict(PRODUCTS_OF_IDS, {std::move(ids), limit});
            }
        }
    }
    return first_matches(db_, PRODUCTS, pattern, limit, [&](std::size_t most) { return short_matches(&PRODUCTS, pattern, limit, most); });
}

std::vector<Record> SearchRepository::quotations(const std::string& pattern, long long limit) {
    return first_matches(db_, QUOTATIONS, pattern, limit, [&](std::size_t most) { return short_matches(&QUOTATIONS, pattern, limit, most); });
}

std::vector<Record> SearchRepository::invoices(const std::string& pattern, long long limit) {
    return first_matches(db_, INVOICES, pattern, limit, [&](std::size_t most) { return short_matches(&INVOICES, pattern, limit, most); });
}

}  // namespace quorvel
