#include "repository/folded_index.h"

#include "utils/text_utils.h"

#include <fmt/format.h>

#include <array>
#include <climits>

namespace quorvel::folded_index {
namespace {

struct Column {
    const char* name;        // the index's column, named after the text
    const char* expression;  // the text as the searches read it
    const char* source;      // the table's column it comes from
};

// Every member is a fixed identifier or expression of this file.
struct Definition {
    Table table;
    const char* base;   // the table
    const char* index;  // its full-text table
    std::vector<Column> columns;
};

// Inside a function, since other files build their statements from it while
// the program starts.
const std::array<Definition, 7>& definitions() {
    static const std::array<Definition, 7> all{{
    {Table::orders, "orders", "fold_orders",
     {{"order_number", "order_number", "order_number"},
      {"instruction_number", "instruction_number", "instruction_number"}}},
    {Table::customers, "customers", "fold_customers",
     {{"customer_code", "CAST(customer_code AS TEXT)", "customer_code"},
      {"customer_name", "customer_name", "customer_name"}}},
    {Table::suppliers, "suppliers", "fold_suppliers",
     {{"supplier_code", "CAST(supplier_code AS TEXT)", "supplier_code"},
      {"supplier_name", "supplier_name", "supplier_name"}}},
    {Table::products, "products", "fold_products",
     {{"product_code", "product_code", "product_code"}, {"product_name", "product_name", "product_name"}}},
    {Table::quotations, "quotations", "fold_quotations",
     {{"quotation_number", "quotation_number", "quotation_number"}, {"subject", "subject", "subject"}}},
    {Table::invoices, "invoices", "fold_invoices", {{"invoice_number", "invoice_number", "invoice_number"}}},
    {Table::operation_logs, "operation_logs", "fold_operation_logs",
     {{"summary", "summary", "summary"}, {"target_id", "target_id", "target_id"}}},
    }};
    return all;
}

const Definition& definition(Table table) {
    for (const auto& d : definitions())
        if (d.table == table) return d;
    throw std::logic_error("unknown folded index");
}

// The queue's primary key keeps one note per row however often it changes
// before the next fold.
constexpr const char* QUEUE =
    "CREATE TABLE IF NOT EXISTS fold_queue (table_name TEXT NOT NULL, row_id INTEGER NOT NULL,"
    " PRIMARY KEY (table_name, row_id)) WITHOUT ROWID";

std::string note(const char* base, const char* row) {
    return fmt::format(" INSERT INTO fold_queue (table_name, row_id) VALUES ('{}', {}.id) ON CONFLICT DO NOTHING;",
                       base, row);
}

std::vector<std::string> statements(const Definition& d) {
    std::string names, sources;
    for (const auto& c : d.columns) {
        names += fmt::format("{}, ", c.name);
        sources += fmt::format(", {}", c.source);
    }
    // Case is left to the tokenizer as well: a candidate too many is tested
    // again by the whole condition, a candidate too few would be lost.
    return {
        fmt::format("CREATE VIRTUAL TABLE IF NOT EXISTS {} USING fts5({}tokenize = 'trigram')", d.index, names),
        // How many rows hold each piece, to tell a rare keyword from a common one.
        fmt::format("CREATE VIRTUAL TABLE IF NOT EXISTS {0}_terms USING fts5vocab({0}, row)", d.index),
        fmt::format("CREATE TRIGGER IF NOT EXISTS {0}_insert AFTER INSERT ON {1} BEGIN{2} END", d.index, d.base,
                    note(d.base, "NEW")),
        fmt::format("CREATE TRIGGER IF NOT EXISTS {0}_update AFTER UPDATE OF id{2} ON {1} BEGIN{3}{4} END", d.index,
                    d.base, sources, note(d.base, "OLD"), note(d.base, "NEW")),
        fmt::format("CREATE TRIGGER IF NOT EXISTS {0}_delete AFTER DELETE ON {1} BEGIN{2} END", d.index, d.base,
                    note(d.base, "OLD")),
    };
}

// Folds the rows of `d` chosen by `rows` (a condition on the table's id).
void fold_rows(Tx& tx, const Definition& d, const std::string& rows, const Params& params) {
    std::string names, folded;
    for (const auto& c : d.columns) {
        names += fmt::format(", {}", c.name);
        folded += fmt::format(", search_fold({})", c.expression);
    }
    tx.execute(fmt::format("DELETE FROM {} WHERE rowid {}", d.index, rows), params);
    tx.execute(fmt::format("INSERT INTO {0} (rowid{1}) SELECT id{2} FROM {3} WHERE id {4}", d.index, names, folded,
                           d.base, rows),
               params);
    // Counted in the same unit, so a copy of the folded texts knows whether
    // it is of the state a reader sees.
    tx.execute("INSERT INTO change_counts (table_name, changes) VALUES (?, 1)"
               " ON CONFLICT (table_name) DO UPDATE SET changes = changes + 1",
               {d.index});
}

constexpr const char* QUEUED = "IN (SELECT row_id FROM fold_queue WHERE table_name = ?)";

std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The pieces of three characters the index is made of, in lower case as
// the tokenizer keeps them (the text is folded already).
std::vector<std::string> trigrams(std::string_view piece) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < piece.size(); ++i)
        if ((static_cast<unsigned char>(piece[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(piece.size());
    std::vector<std::string> out;
    for (std::size_t k = 0; k + 3 < starts.size(); ++k)
        out.emplace_back(piece.substr(starts[k], starts[k + 3] - starts[k]));
    return out;
}

}  // namespace

void install(Tx& tx) {
    tx.execute(QUEUE);
    for (const auto& d : definitions()) {
        for (const auto& s : statements(d)) tx.execute(s);
        tx.execute(fmt::format("DELETE FROM {}", d.index));
        fold_rows(tx, d, "IN (SELECT id FROM " + std::string(d.base) + ")", {});
        tx.execute("DELETE FROM fold_queue WHERE table_name = ?", {d.base});
        // One segment per index: a search then reads one list per piece.
        tx.execute(fmt::format("INSERT INTO {0} ({0}) VALUES ('optimize')", d.index));
    }
}

void refold_queued(Tx& tx) {
    if (!tx.fetchone("SELECT 1 FROM fold_queue LIMIT 1")) return;
    for (const auto& d : definitions()) {
        if (!tx.fetchone("SELECT 1 FROM fold_queue WHERE table_name = ? LIMIT 1", {d.base})) continue;
        fold_rows(tx, d, QUEUED, {d.base});
        tx.execute("DELETE FROM fold_queue WHERE table_name = ?", {d.base});
    }
}

std::optional<long long> refolds(DatabaseManager& db, Table table) {
    if (!db.table_exists("change_counts")) return std::nullopt;
    const auto row = db.fetchone("SELECT changes FROM change_counts WHERE table_name = ?", {definition(table).index});
    if (!row) return 0;
    if (!(*row)[0].is_number_integer()) return std::nullopt;
    return (*row)[0].get<long long>();
}

std::size_t each_folded(DatabaseManager& db, Table table, const std::function<void(sqlite3_stmt*)>& on_row) {
    // The index keeps its texts in a table of its own beside it, id and one
    // column per indexed column: read straight, far cheaper than a scan of
    // the full-text table.
    const Definition& d = definition(table);
    std::string columns;
    for (std::size_t i = 0; i < d.columns.size(); ++i) columns += fmt::format(", c{}", i);
    return db.each_row(fmt::format("SELECT id{} FROM {}_content ORDER BY id", columns, d.index), {}, on_row);
}

long long queued_rows(DatabaseManager& db) {
    const auto row = db.fetchone("SELECT COUNT(*) FROM fold_queue");
    return row ? (*row)[0].get<long long>() : 0;
}

std::string candidates_sql(Table table, std::string_view id_column, int first) {
    const auto number = [&](int k) { return first > 0 ? fmt::format("?{}", first + k) : std::string("?"); };
    return fmt::format("{0} IN (SELECT rowid FROM {1} WHERE {1} MATCH {2} UNION ALL SELECT row_id FROM"
                       " fold_queue WHERE table_name = {3})",
                       id_column, definition(table).index, number(0), number(1));
}

std::optional<Candidates> candidates(DatabaseManager& db, Table table, std::string_view id_column,
                                     const std::vector<std::string_view>& columns, const std::string& keyword) {
    auto params = candidates_params(db, table, columns, keyword);
    if (!params) return std::nullopt;
    return Candidates{candidates_sql(table, id_column, 0), std::move(*params)};
}

std::optional<Candidates> few_candidates(DatabaseManager& db, Table table, std::string_view id_column,
                                         const std::vector<std::string_view>& columns, const std::string& keyword,
                                         long long most) {
    // The pieces' row counts are not weighed: reading at most `most` + 1 of
    // the rows the expression names tells a rare keyword from a common one.
    auto params = candidates_params(db, table, columns, keyword, LLONG_MAX, false);
    if (!params) return std::nullopt;
    const Definition& d = definition(table);
    const auto found =
        db.fetchone(fmt::format("SELECT COUNT(*) FROM (SELECT rowid FROM {0} WHERE {0} MATCH ? LIMIT ?)", d.index),
                    {(*params)[0], most + 1});
    if ((*found)[0].get<long long>() > most) return std::nullopt;
    return Candidates{candidates_sql(table, id_column, 0), std::move(*params)};
}

std::optional<std::vector<std::string>> candidates_params(DatabaseManager& db, Table table,
                                                          const std::vector<std::string_view>& columns,
                                                          const std::string& keyword,
                                                          std::optional<long long> most, bool weigh) {
    if (keyword.find('_') != std::string::npos || keyword.find("\xEF\xBC\xBF") != std::string::npos)
        return std::nullopt;
    // Folding maps each character on its own, so a text whose fold matches
    // the folded keyword holds each piece between the wildcards as it is.
    const std::string folded = text_utils::search_fold(keyword);
    const Definition& d = definition(table);
    std::string phrases;
    std::optional<long long> rarest;
    for (std::size_t start = 0; start <= folded.size();) {
        std::size_t end = folded.find('%', start);
        if (end == std::string::npos) end = folded.size();
        const std::string_view piece(folded.data() + start, end - start);
        if (code_points(piece) >= 3) {
            phrases += phrases.empty() ? "\"" : " \"";
            for (char c : piece) phrases += c == '"' ? std::string("\"\"") : std::string(1, c);
            phrases += '"';
            for (const auto& t : weigh ? trigrams(piece) : std::vector<std::string>{}) {
                const auto row = db.fetchone(fmt::format("SELECT doc FROM {}_terms WHERE term = ?", d.index), {t});
                const long long rows = row ? (*row)[0].get<long long>() : 0;
                if (!rarest || rows < *rarest) rarest = rows;
            }
        }
        start = end + 1;
    }
    if (phrases.empty()) return std::nullopt;
    if (!most) {
        // A row reached through the index costs about what a few rows read
        // straight cost, folding included.
        const auto last = db.fetchone(fmt::format("SELECT COALESCE(MAX(id), 0) FROM {}", d.base));
        most = (*last)[0].get<long long>() / 8;
    }
    if (weigh && *rarest > *most) return std::nullopt;
    std::string filter;
    for (auto c : columns) {
        if (!filter.empty()) filter += ' ';
        filter += c;
    }
    return std::vector<std::string>{fmt::format("{{{}}} : ({})", filter, phrases), d.base};
}

}  // namespace quorvel::folded_index
