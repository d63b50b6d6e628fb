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

#include <fmt/format.h>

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
    std::string boundary, recent, all, indexed;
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
    return {fmt::format("SELECT t.{1}, t.id FROM {0} t ORDER BY {2} LIMIT 1 OFFSET {3}", k.table, k.key, k.order,
                        RECENT_ROWS - 1),
            fmt::format("SELECT {1} FROM {0} t {2} WHERE {5} AND ({3}) ORDER BY {4} LIMIT ?2", k.table, columns, joins,
                        matched, k.order, up_to),
            fmt::format("SELECT {1} FROM {0} t NOT INDEXED {2} WHERE {3} ORDER BY {4} LIMIT ?2", k.table, columns,
                        joins, matched, k.order),
            fmt::format("SELECT {1} FROM {0} t {2} WHERE ({5}) AND ({3}) ORDER BY {4} LIMIT ?2", k.table, columns,
                        joins, matched, k.order, candidates),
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

std::vector<Record> first_matches(DatabaseManager& db, const Statements& s, const std::string& pattern,
                                  long long limit) {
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
    return db.fetchall_dict(s.all, params);
}

}  // namespace

std::vector<Record> SearchRepository::orders(const std::string& pattern, long long limit) {
    return first_matches(db_, ORDERS, pattern, limit);
}

std::vector<Record> SearchRepository::customers(const std::string& pattern, long long limit) {
    return first_matches(db_, CUSTOMERS, pattern, limit);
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
    return first_matches(db_, PRODUCTS, pattern, limit);
}

std::vector<Record> SearchRepository::quotations(const std::string& pattern, long long limit) {
    return first_matches(db_, QUOTATIONS, pattern, limit);
}

std::vector<Record> SearchRepository::invoices(const std::string& pattern, long long limit) {
    return first_matches(db_, INVOICES, pattern, limit);
}

}  // namespace quorvel
