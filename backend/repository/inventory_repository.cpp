// InventoryRepository: the stock list, bookings and counted quantities with
// their history rows, the two valuations and the negative-stock alerts.
#include "repository/inventory_repository.h"

#include "repository/search_patterns.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <limits>

namespace quorvel {
namespace {

// These bounds are passed to adjust_inventory's guard as ?3 and ?4. SQLite integers are signed
// 64-bit like long long, so a sum that stays between them is still an exact integer.
constexpr long long QUANTITY_MAX = std::numeric_limits<long long>::max();
constexpr long long QUANTITY_MIN = std::numeric_limits<long long>::min();

// Shared by the count and the page query of get_inventory_list, so both look at the same products.
// The LEFT JOIN keeps products without a stock row; their i.quantity is NULL, which is why the
// queries read it through COALESCE(..., 0).
constexpr const char* LIST_FROM =
    " FROM products p LEFT JOIN inventory i ON i.product_id = p.id";

// The WHERE clause of the stock list and its parameters.
std::pair<std::string, Params> list_condition(DatabaseManager& db, const InventoryFilter& filter) {
    if (!filter.keyword.empty()) {
        auto match = indexed_keyword_condition(db, folded_index::Table::products, "p.id",
                                  {{"p.product_code", "product_code"}, {"p.product_name", "product_name"}}, filter.keyword);
        return {" WHERE " + match.sql, std::move(match.params)};
    }
    std::string where;
    if (!filter.show_zero) where += " AND COALESCE(i.quantity, 0) <> 0";
    if (filter.show_negative_only) where += " AND COALESCE(i.quantity, 0) < 0";
    if (!where.empty()) where.replace(0, 4, " WHERE");
    return {where, {}};
}

// The columns of a list row over the product p, its stock row i and its
// manufacturer m.
constexpr const char* LIST_COLUMNS =
    "SELECT COALESCE(p.product_code, '') AS product_code, COALESCE(p.product_name, '') AS product_name,"
    " COALESCE(m.manufacturer_name, '未設定') AS manufacturer_name, COALESCE(i.quantity, 0) AS quantity,"
    " COALESCE(i.updated_at, '未登録') AS updated_at, p.id AS product_id";
constexpr const char* LIST_MANUFACTURER = " LEFT JOIN manufacturers m ON m.id = p.manufacturer_id";

// One page of the list under `where`, in code order.
std::vector<Record> list_page(DatabaseManager& db, const std::string& where, Params params, long long limit,
                              long long offset) {
    params.push_back(limit);
    params.push_back(offset);
    return db.fetchall_dict(std::string(LIST_COLUMNS) + LIST_FROM + LIST_MANUFACTURER + where +
                                " ORDER BY p.product_code, p.id LIMIT ? OFFSET ?",
                            params);
}

// Valuation rows over `stock`, a row source of (product_id, quantity)
// named s.
std::string valuation_sql(const std::string& stock) {
    return "SELECT COALESCE(p.product_code, '') AS product_code, COALESCE(p.product_name, '') AS product_name,"
           " COALESCE(m.manufacturer_name, '未設定') AS manufacturer_name, s.quantity AS quantity,"
           " p.purchase_price AS purchase_price, s.quantity * p.purchase_price AS stock_value"
           " FROM " + stock + " JOIN products p ON p.id = s.product_id"
           " LEFT JOIN manufacturers m ON m.id = p.manufacturer_id"
           " WHERE s.quantity > 0 ORDER BY stock_value DESC, p.product_code";
}

// A missing row and a NULL both become 0, so callers cannot tell an unstocked product from one
// whose quantity is zero.
long long integer_of(const std::optional<Row>& row) {
    return row && (*row)[0].is_number() ? (*row)[0].get<long long>() : 0;
}

// Runs in the caller's unit, so the stock change and its history row commit or roll back together.
// get_inventory_valuation_at depends on that pairing.
void add_history(Tx& tx, long long product_id, const std::string& change_type, long long quantity_change,
                 const std::string& note) {
    tx.execute("INSERT INTO inventory_history (product_id, change_type, quantity_change, note) VALUES (?, ?, ?, ?)",
               {product_id, change_type, quantity_change, note});
}

}  // namespace

InventoryPage InventoryRepository::get_inventory_list(const InventoryFilter& filter, long long limit,
                                                      long long offset) {
    // The counts and the page are read from one state of the data.
    auto lock = db_.hold();
    if (auto page = list_from_index(filter, limit, offset)) return std::move(*page);
    const auto [where, params] = list_condition(db_, filter);
    InventoryPage page;
    if (auto counts = db_.fetchone(
            std::string("SELECT COUNT(*), COALESCE(SUM(COALESCE(i.quantity, 0) < 0), 0)") + LIST_FROM + where,
            params)) {
        page.total = (*counts)[0].get<long long>();
        page.negative_count = (*counts)[1].get<long long>();
    }
    page.items = list_page(db_, where, params, limit, offset);
    return page;
}

std::optional<InventoryPage> InventoryRepository::list_from_index(const InventoryFilter& filter, long long limit,
                                                                  long long offset) {
    if (!products_) return std::nullopt;
    const auto snapshot = products_->current(db_);
    if (!snapshot) return std::nullopt;
    const auto& s = *snapshot;
    // Counting the joined list reads every product; the stock rows that
    // count are few and found through their quantity's index, and the
    // copy tells which of them belong to a product (a row whose product is
    // gone is not listed) and where it stands in code order.
    const auto stocked = [&](const char* condition) {
        // Tens of thousands of ids: read straight off the statement, as a
        // value per row made the allocator the cost once several lists ran
        // at the same time.
        std::vector<std::size_t> positions;
        db_.each_row(std::string("SELECT product_id FROM inventory WHERE ") + condition, {}, [&](sqlite3_stmt* row) {
            if (sqlite3_column_type(row, 0) == SQLITE_INTEGER)
                if (auto at = s.position_of(sqlite3_column_int64(row, 0))) positions.push_back(*at);
        });
        std::sort(positions.begin(), positions.end());
        return positions;
    };
    const auto negative = stocked("quantity < 0");
    InventoryPage page;
    if (filter.keyword.empty()) {
        page.negative_count = static_cast<long long>(negative.size());
        page.total = filter.show_negative_only ? page.negative_count
                     : !filter.show_zero      ? static_cast<long long>(stocked("quantity <> 0").size())
                                              : static_cast<long long>(s.products.size());
        const auto [where, params] = list_condition(db_, filter);
        page.items = list_page(db_, where, params, limit, offset);
        return page;
    }
    const auto hits = ProductSearchIndex::matches(s, filter.keyword);
    page.total = static_cast<long long>(hits.size());
    // Both are positions in code order: the matches below 0 are the ones in both.
    std::vector<std::size_t> both;
    std::set_intersection(hits.begin(), hits.end(), negative.begin(), negative.end(), std::back_inserter(both));
    page.negative_count = static_cast<long long>(both.size());
    if (offset >= page.total) return page;
    const auto first = hits.begin() + offset;
    const auto last = limit >= page.total - offset ? hits.end() : first + limit;
    std::string ids = "[";
    for (auto it = first; it != last; ++it)
        fmt::format_to(std::back_inserter(ids), "{}{}", it == first ? "" : ",", s.products[*it].id);
    ids += ']';
    page.items = db_.fetchall_dict(std::string(LIST_COLUMNS) +
                                       " FROM json_each(?) j JOIN products p ON p.id = j.value"
                                       " LEFT JOIN inventory i ON i.product_id = p.id" +
                                       LIST_MANUFACTURER + " ORDER BY j.key",
                                   {ids});
    return page;
}

long long InventoryRepository::get_current_quantity(long long product_id) {
    return integer_of(db_.fetchone("SELECT quantity FROM inventory WHERE product_id = ?", {product_id}));
}

// Adds a signed change to the stock and returns the new quantity, or nullopt when the sum would
// leave the 64-bit range. A product without a stock row starts at quantity_change.
std::optional<long long> InventoryRepository::adjust_inventory(Tx& tx, long long product_id,
                                                              long long quantity_change,
                                                              const std::string& change_type,
                                                              const std::string& note) {
    // The sum is formed by the statement itself, so parallel bookings add up
    // whatever each read before. SQLite would turn an overflowing sum into
    // an inexact real; the guard leaves such a row untouched instead.
    const auto result = tx.execute(
        "INSERT INTO inventory (product_id, quantity, updated_at) VALUES (?1, ?2, CURRENT_TIMESTAMP)"
        " ON CONFLICT (product_id) DO UPDATE SET quantity = quantity + excluded.quantity,"
        " updated_at = CURRENT_TIMESTAMP"
        " WHERE (excluded.quantity >= 0 AND quantity <= ?3 - excluded.quantity)"
        " OR (excluded.quantity < 0 AND quantity >= ?4 - excluded.quantity)"
        " RETURNING quantity",
        {product_id, quantity_change, QUANTITY_MAX, QUANTITY_MIN});
    // When the guard rejects the update, RETURNING yields no row. Leaving here keeps a refused
    // booking out of the history.
    if (result.rows.empty()) return std::nullopt;
    add_history(tx, product_id, change_type, quantity_change, note);
    return result.rows[0][0].get<long long>();
}

// Overwrites the stock with a counted quantity. The old value is read through the same unit that
// writes the new one, so the recorded difference matches what was replaced.
std::optional<StockSetting> InventoryRepository::set_inventory(Tx& tx, long long product_id,
                                                              long long new_quantity, const std::string& note) {
    const long long old_quantity =
        integer_of(tx.fetchone("SELECT quantity FROM inventory WHERE product_id = ?", {product_id}));
    long long difference = 0;
    // Checked before anything is written: a count at the 64-bit maximum over a stock of -1 has no
    // representable difference, so stock and history stay untouched.
    if (__builtin_sub_overflow(new_quantity, old_quantity, &difference)) return std::nullopt;
    tx.execute(
        "INSERT INTO inventory (product_id, quantity, updated_at) VALUES (?, ?, CURRENT_TIMESTAMP)"
        " ON CONFLICT (product_id) DO UPDATE SET quantity = excluded.quantity, updated_at = CURRENT_TIMESTAMP",
        {product_id, new_quantity});
    // The history stores the difference, not the count, so its rows can be summed alike: 7 counted
    // as 4 is recorded as -3, with both quantities in the note.
    add_history(tx, product_id, STOCK_SET, difference,
                fmt::format("{}（{}→{}）", note, old_quantity, new_quantity));
    return StockSetting{old_quantity, new_quantity};
}

std::vector<Record> InventoryRepository::get_inventory_valuation() {
    // The stock rows are read in the table's order, which follows their
    // products', so the products are read page by page; through the index
    // on the quantity they would be reached in no order at all.
    return db_.fetchall_dict(valuation_sql("inventory s NOT INDEXED"));
}

std::vector<Record> InventoryRepository::get_inventory_valuation_at(const std::string& target_date) {
    // One pass over the history after the cut-off, grouped by product; the
    // stock rows in the table's order, as above.
    return db_.fetchall_dict(
        valuation_sql("(SELECT i.product_id, i.quantity - COALESCE(l.change, 0) AS quantity"
                      " FROM inventory i NOT INDEXED LEFT JOIN (SELECT product_id, SUM(quantity_change) AS change"
                      " FROM inventory_history WHERE created_at > ? GROUP BY product_id) l"
                      " ON l.product_id = i.product_id) s"),
        {target_date + " 23:59:59"});
}

// Newest first; the id orders entries that share a timestamp.
std::vector<Record> InventoryRepository::get_history(long long product_id, long long limit) {
    return db_.fetchall_dict(
        "SELECT created_at, change_type, quantity_change, note FROM inventory_history WHERE product_id = ?"
        " ORDER BY created_at DESC, id DESC LIMIT ?",
        {product_id, limit});
}

long long InventoryRepository::count_negative() {
    return integer_of(db_.fetchone("SELECT COUNT(*) FROM inventory WHERE quantity < 0"));
}

// The largest shortage comes first, so -9 precedes -2 and the limit cuts off the mildest cases.
std::vector<Record> InventoryRepository::get_negative_items(long long limit) {
    return db_.fetchall_dict(
        "SELECT i.product_id, p.product_code, p.product_name, COALESCE(m.manufacturer_name, '') AS manufacturer_name,"
        " i.quantity FROM inventory i JOIN products p ON p.id = i.product_id"
        " LEFT JOIN manufacturers m ON m.id = p.manufacturer_id"
        " WHERE i.quantity < 0 ORDER BY i.quantity ASC, p.product_code LIMIT ?",
        {limit});
}

}  // namespace quorvel
