// Queries and writes of products and product_suppliers.
#include "repository/product_repository.h"

#include "repository/search_patterns.h"
#include "utils/text_utils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>

namespace quorvel {
namespace {

using json = nlohmann::ordered_json;

// Binds an absent number as SQL NULL rather than 0, which the COALESCE defaults and the left joins
// of the reads rely on.
Value nullable(const std::optional<long long>& v) { return v ? Value(*v) : Value(nullptr); }

// The keyword test of the table itself, for the searches the in-memory
// index cannot serve (inside a unit of work).
KeywordCondition match_code_or_name(DatabaseManager& db, const std::string& keyword) {
    // The condition names its columns through the alias p, so each statement that uses it must
    // select from `products p`.
    return indexed_keyword_condition(db, folded_index::Table::products, "p.id",
                                  {{"p.product_code", "product_code"}, {"p.product_name", "product_name"}}, keyword);
}

// The ids as one bound JSON array, joined in their order by `j.key`.
std::string id_array(const ProductSearchIndex::Snapshot& s, const std::vector<std::size_t>& positions) {
    // json_each numbers the elements from 0 in `key`, so sorting by it restores the order given
    // here: positions whose products have ids 17 and 9 give "[17,9]", and 17 is answered first.
    // One placeholder serves a list of any length, so the statement text stays the same.
    json ids = json::array();
    for (std::size_t i : positions) ids.push_back(s.products[i].id);
    return ids.dump();
}

// The master list's matches of the index, in code order.
std::vector<std::size_t> matching(const ProductSearchIndex::Snapshot& s, const std::string& keyword,
                                  const std::optional<long long>& manufacturer_id) {
    auto hits = ProductSearchIndex::matches(s, keyword);
    // An id of 0 means no manufacturer filter, as in list_filters(), so both routes of the list
    // agree.
    if (manufacturer_id && *manufacturer_id != 0)
        hits.erase(std::remove_if(hits.begin(), hits.end(),
                                  [&](std::size_t i) { return s.products[i].manufacturer_id != manufacturer_id; }),
                   hits.end());
    return hits;
}

// Filters of the product master list.
void list_filters(DatabaseManager& db, std::string& where, Params& params, const std::string& keyword,
                  const std::optional<long long>& manufacturer_id) {
    // Conditions and parameters are appended in step, the keyword's first, because the
    // placeholders are positional. `where` stays empty when neither filter applies, so it can be
    // joined to a statement as it is.
    if (!keyword.empty()) {
        auto m = match_code_or_name(db, keyword);
        where += " WHERE " + m.sql;
        params.insert(params.end(), m.params.begin(), m.params.end());
    }
    // Whether the keyword has already written a condition decides between WHERE and AND.
    if (manufacturer_id && *manufacturer_id != 0) {
        where += where.empty() ? " WHERE " : " AND ";
        where += "p.manufacturer_id = ?";
        params.push_back(*manufacturer_id);
    }
}

// The default supplier row is found through default_supplier_id (the pair
// product/supplier is unique, so the join adds at most one row).
constexpr const char* LIST_COLUMNS =
    "SELECT p.product_code, p.product_name,"
    " COALESCE(m.manufacturer_name, '未設定') AS manufacturer_name,"
    " CASE WHEN ps.unit_price IS NULL OR ps.unit_price = 0 THEN p.unit_price ELSE ps.unit_price END"
    " AS unit_price,"
    " CASE WHEN ps.purchase_price IS NULL OR ps.purchase_price = 0 THEN p.purchase_price"
    " ELSE ps.purchase_price END AS purchase_price,"
    " COALESCE(s.supplier_name, '未設定') AS supplier_name";
// Left joins keep products without a manufacturer or default supplier. A null key matches nothing,
// so the supplier's prices are then null and the product's own are shown; a supplier price of 0
// falls back too, so 0 with a product price of 500 shows 500.
constexpr const char* LIST_JOINS =
    " LEFT JOIN manufacturers m ON m.id = p.manufacturer_id"
    " LEFT JOIN suppliers s ON s.id = p.default_supplier_id"
    " LEFT JOIN product_suppliers ps ON ps.product_id = p.id AND ps.supplier_id = p.default_supplier_id";

// The order of these values is shared by add_product_supplier(), which puts the product id before
// them, and update_product_supplier(), which puts the row ids after them. A change here must be
// made in both statements.
Params supplier_params(const ProductSupplierData& d) {
    return {d.supplier_id, d.purchase_price, d.unit_price, d.lead_time, d.order_lot, d.is_default ? 1 : 0};
}

}  // namespace

std::optional<long long> ProductRepository::get_id_by_code(const std::string& product_code) {
    auto row = db_.fetchone("SELECT id FROM products WHERE product_code = ?", {product_code});
    if (!row) return std::nullopt;
    return (*row)[0].get<long long>();
}

namespace {

// The order-entry answer's columns over `p`, the chosen products.
constexpr const char* SEARCH_COLUMNS =
    "SELECT p.id, p.product_code, p.product_name,"
    " COALESCE(m.manufacturer_name, 'メーカー未設定') AS manufacturer_name,"
    " p.unit_price, p.purchase_price,"
    " COALESCE(s.supplier_name, '仕入先未設定') AS supplier_name,"
    " p.default_supplier_id, ps.lead_time AS lead_time, COALESCE(p.order_lot, 1) AS order_lot,"
    " ps.unit_price AS supplier_unit_price, ps.purchase_price AS supplier_purchase_price";
// The supplier's prices and lead time come from the default supplier's row and are null when there
// is none. Unlike the master list, this answer gives them beside the product's own prices without
// choosing between them.
constexpr const char* SEARCH_JOINS =
    " LEFT JOIN manufacturers m ON m.id = p.manufacturer_id"
    " LEFT JOIN suppliers s ON s.id = p.default_supplier_id"
    " LEFT JOIN product_suppliers ps ON ps.product_id = p.id AND ps.supplier_id = p.default_supplier_id";

}  // namespace

std::vector<Record> ProductRepository::search_products(const std::string& search_term, int limit) {
    // Only the half-width form ranks: code starts with it, code contains it,
    // the rest; then by code.
    const std::string half = text_utils::search_variants(search_term).first;
    // Held until the return, so that the index snapshot and the rows read by its ids belong to the
    // same state.
    auto lock = db_.hold();
    if (auto snapshot = index_->current(db_)) {
        // A negative limit means no cap, which is also how SQLite reads a negative LIMIT in the
        // query further down.
        const std::size_t cap = limit < 0 ? SIZE_MAX : static_cast<std::size_t>(limit);
        // The index has already ranked and cut the matches, so the statement only fetches those
        // rows and keeps their order through the array keys.
        const auto chosen = ProductSearchIndex::ranked(*snapshot, search_term, cap);
        if (chosen.empty()) return {};
        return db_.fetchall_dict(std::string(SEARCH_COLUMNS) + " FROM json_each(?) j JOIN products p ON p.id = j.value" +
                                     SEARCH_JOINS + " ORDER BY j.key",
                                 {id_array(*snapshot, chosen)});
    }
    auto m = match_code_or_name(db_, search_term);
    // Bound in the order the placeholders appear: the two ranking patterns, the keyword condition,
    // then the limit. For the half-width form AB, code AB1 falls in group 0, XAB1 in group 1, and
    // a product found by name alone in group 2. The order is stated again after the joins, since a
    // join does not promise to keep that of the inner query.
    Params params{half + "%", "%" + half + "%"};
    params.insert(params.end(), m.params.begin(), m.params.end());
    params.push_back(limit);
    // Rank and cut first, then join only the rows that are answered.
    return db_.fetchall_dict(
        "WITH hit AS ("
        " SELECT p.id, CASE WHEN p.product_code LIKE ? THEN 0 WHEN p.product_code LIKE ? THEN 1 ELSE 2 END AS grp"
        " FROM products p WHERE " +
            m.sql + " ORDER BY grp, p.product_code LIMIT ?) " + SEARCH_COLUMNS + " FROM hit JOIN products p ON p.id = hit.id" +
            SEARCH_JOINS + " ORDER BY hit.grp, p.product_code",
        params);
}

// Asks the batch form below for one product and drops the product_id column, which that form needs
// only for grouping.
std::vector<Record> ProductRepository::get_additional_suppliers(long long product_id,
                                                                std::optional<long long> exclude_supplier_id) {
    auto rows = get_additional_suppliers(std::vector<SupplierExclusion>{{product_id, exclude_supplier_id}});
    auto it = rows.find(product_id);
    // A product with no supplier left after the exclusion has no entry in the map, so the lookup
    // must allow for that.
    if (it == rows.end()) return {};
    for (auto& r : it->second) r.erase("product_id");
    // The explicit move is needed because the vector is part of a local map, not a local variable
    // itself, and would otherwise be copied.
    return std::move(it->second);
}

// Answers many products with one query. Each wanted row joins on its own, so a product listed
// twice would get its rows twice. Rows whose supplier is gone are left out by the inner join.
std::unordered_map<long long, std::vector<Record>> ProductRepository::get_additional_suppliers(
    const std::vector<SupplierExclusion>& products) {
    std::unordered_map<long long, std::vector<Record>> out;
    // VALUES with no rows is not valid SQL, so an empty request must end here.
    if (products.empty()) return out;
    // One (product, excluded supplier) row per product, bound as values; a
    // null exclusion keeps every supplier.
    std::string wanted;
    Params params;
    for (const auto& [product_id, exclude] : products) {
        wanted += wanted.empty() ? "(?, ?)" : ", (?, ?)";
        params.push_back(product_id);
        // An exclusion of 0 counts as none. Product 1 without supplier 3 and product 2 with all
        // its suppliers bind 1, 3, 2, null.
        params.push_back(exclude && *exclude != 0 ? Value(*exclude) : Value(nullptr));
    }
    for (auto& r : db_.fetchall_dict(
             "WITH wanted(product_id, exclude_id) AS (VALUES " + wanted +
                 ") SELECT ps.product_id, ps.supplier_id, s.supplier_name, ps.purchase_price, ps.unit_price,"
                 " ps.lead_time FROM wanted JOIN product_suppliers ps ON ps.product_id = wanted.product_id"
                 " JOIN suppliers s ON s.id = ps.supplier_id"
                 " WHERE wanted.exclude_id IS NULL OR ps.supplier_id != wanted.exclude_id"
                 " ORDER BY ps.product_id, s.supplier_name, ps.supplier_id",
             params)) {
        // The id is read before the row is moved into its group, as the moved-from record can no
        // longer be relied on. Rows arrive sorted by supplier name within a product, and appending
        // keeps that order.
        const long long product_id = r["product_id"].get<long long>();
        out[product_id].push_back(std::move(r));
    }
    return out;
}

// Three routes give the same columns: plain SQL without a keyword, the in-memory index when it has
// a snapshot, and a scan of the table otherwise. `total` counts the matches before paging.
ProductPage ProductRepository::list_products(const std::string& keyword, std::optional<long long> manufacturer_id,
                                             long long limit, long long offset) {
    std::string where;
    Params params;
    list_filters(db_, where, params, keyword, manufacturer_id);
    ProductPage page;
    auto lock = db_.hold();  // the count and the page come from one state
    if (keyword.empty()) {
        // Counting needs no row reads, and the page walks the code index.
        auto count = db_.fetchone("SELECT COUNT(*) FROM products p" + where, params);
        page.total = count ? (*count)[0].get<long long>() : 0;
        // A page past the end still reports the total, and the second query is spared.
        if (offset >= page.total) return page;
        // Added only after the count has run, because that statement shares the filters but has no
        // placeholders for the page.
        params.push_back(limit);
        params.push_back(offset);
        page.items = db_.fetchall_dict(std::string(LIST_COLUMNS) + " FROM products p" + LIST_JOINS + where +
                                           " ORDER BY p.product_code LIMIT ? OFFSET ?",
                                       params);
        return page;
    }
    if (auto snapshot = index_->current(db_)) {
        auto hits = matching(*snapshot, keyword, manufacturer_id);
        page.total = static_cast<long long>(hits.size());
        // SQLite treats a negative OFFSET as 0, so this route does the same before the value is
        // used to move an iterator.
        offset = std::max(0LL, offset);
        if (offset >= page.total || limit == 0) return page;
        const auto first = hits.begin() + offset;
        // Comparing with the rows that remain avoids both an overflowing offset + limit and an
        // iterator past the end. With 45 hits, offset 40 and limit 20, 20 is at least 5, so the
        // page runs to the end and has 5 rows. A negative limit takes all that remain.
        const auto last = limit < 0 || limit >= page.total - offset ? hits.end() : first + limit;
        page.items = db_.fetchall_dict(std::string(LIST_COLUMNS) +
                                           " FROM json_each(?) j JOIN products p ON p.id = j.value" + LIST_JOINS +
                                           " ORDER BY j.key",
                                       {id_array(*snapshot, std::vector<std::size_t>(first, last))});
        return page;
    }
    // A keyword needs a full scan: do it once, counting every match on the
    // way, and join only the rows of the page.
    Params page_params = params;
    page_params.push_back(limit);
    page_params.push_back(offset);
    page.items = db_.fetchall_dict(
        "WITH hit AS (SELECT p.id, p.product_code, COUNT(*) OVER () AS match_count FROM products p" + where +
            " ORDER BY p.product_code LIMIT ? OFFSET ?) " + LIST_COLUMNS +
            ", hit.match_count FROM hit JOIN products p ON p.id = hit.id" + LIST_JOINS + " ORDER BY hit.product_code",
        page_params);
    // The window count is worked out before LIMIT applies, so each row of the page carries the
    // number of all matches and the first row is enough. It is then erased, leaving the same
    // columns as the other routes.
    if (!page.items.empty()) {
        page.total = page.items.front()["match_count"].get<long long>();
        for (auto& item : page.items) item.erase("match_count");
    } else if (offset > 0) {
        // An offset past the last match leaves no row to carry the count, so it is asked for
        // separately.
        auto count = db_.fetchone("SELECT COUNT(*) FROM products p" + where, params);
        page.total = count ? (*count)[0].get<long long>() : 0;
    }
    return page;
}

long long ProductRepository::create(Tx& tx, const ProductData& d) {
    return tx.execute("INSERT INTO products (product_code, manufacturer_id, product_category, product_name, unit_price,"
               " purchase_price, default_supplier_id, order_lot, lead_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
               {d.product_code, nullable(d.manufacturer_id), d.product_category, d.product_name, d.unit_price,
                d.purchase_price, nullable(d.default_supplier_id), nullable(d.order_lot), nullable(d.lead_time)})
        .last_insert_id;
}

// Finds the row by id, so the product code can itself be changed. The category is not among the
// columns set: the stored one stays whatever `d` holds.
int ProductRepository::update_by_id(Tx& tx, long long product_id, const ProductData& d) {
    return tx
        .execute("UPDATE products SET product_code = ?, manufacturer_id = ?, product_name = ?, unit_price = ?,"
                 " purchase_price = ?, default_supplier_id = ?, order_lot = ?, lead_time = ? WHERE id = ?",
                 {d.product_code, nullable(d.manufacturer_id), d.product_name, d.unit_price, d.purchase_price,
                  nullable(d.default_supplier_id), nullable(d.order_lot), nullable(d.lead_time), product_id})
        .changes;
}

// The id is looked up through the unit of work, so a product created earlier in the same unit is
// found. An unknown code returns false with nothing written.
bool ProductRepository::remove(Tx& tx, const std::string& product_code) {
    auto row = tx.fetchone("SELECT id FROM products WHERE product_code = ?", {product_code});
    if (!row) return false;
    const long long id = (*row)[0].get<long long>();
    // The supplier rows go first, so that none is left referring to a product that no longer
    // exists.
    tx.execute("DELETE FROM product_suppliers WHERE product_id = ?", {id});
    tx.execute("DELETE FROM products WHERE id = ?", {id});
    return true;
}

// Missing values are filled for display: an empty manufacturer name, an order lot of 1, a lead
// time of 0. The manufacturer and default supplier ids are passed on as stored and may be null.
std::optional<Record> ProductRepository::get_product_detail(const std::string& product_code) {
    return db_.fetchone_dict(
        "SELECT p.id, p.product_code, p.product_name, p.manufacturer_id,"
        " COALESCE(m.manufacturer_name, '') AS manufacturer_name, p.unit_price, p.purchase_price,"
        " p.default_supplier_id, COALESCE(p.order_lot, 1) AS order_lot, COALESCE(p.lead_time, 0) AS lead_time"
        " FROM products p LEFT JOIN manufacturers m ON m.id = p.manufacturer_id WHERE p.product_code = ?",
        {product_code});
}

// The default supplier comes first, then the rest by name. The left join keeps a row whose
// supplier is gone, with a null name and code, unlike get_additional_suppliers().
std::vector<Record> ProductRepository::get_suppliers_for_product(long long product_id) {
    return db_.fetchall_dict(
        "SELECT ps.id, ps.supplier_id, s.supplier_name, s.supplier_code, ps.purchase_price, ps.unit_price,"
        " ps.lead_time, COALESCE(ps.order_lot, 1) AS order_lot, ps.is_default"
        " FROM product_suppliers ps LEFT JOIN suppliers s ON s.id = ps.supplier_id WHERE ps.product_id = ?"
        " ORDER BY ps.is_default DESC, s.supplier_name",
        {product_id});
}

// Inserts the row with the flag it is given and leaves the flags of the product's other rows
// alone; put_flagged_supplier_row() is the step that clears them first.
void ProductRepository::add_product_supplier(Tx& tx, long long product_id, const ProductSupplierData& d) {
    Params params{product_id};
    auto rest = supplier_params(d);
    params.insert(params.end(), rest.begin(), rest.end());
    tx.execute("INSERT INTO product_suppliers (product_id, supplier_id, purchase_price, unit_price, lead_time,"
               " order_lot, is_default) VALUES (?, ?, ?, ?, ?, ?, ?)",
               params);
}

// The row must match both ids, so a row id that belongs to another product changes nothing and
// returns 0.
int ProductRepository::update_product_supplier(Tx& tx, long long product_id, long long ps_id,
                                               const ProductSupplierData& d) {
    auto params = supplier_params(d);
    params.push_back(ps_id);
    params.push_back(product_id);
    return tx
        .execute("UPDATE product_suppliers SET supplier_id = ?, purchase_price = ?, unit_price = ?, lead_time = ?,"
                 " order_lot = ?, is_default = ? WHERE id = ? AND product_id = ?",
                 params)
        .changes;
}

// The default is kept in two places: the flag, which orders get_suppliers_for_product(), and
// default_supplier_id, through which the lists join prices. Both are written here so that they
// agree. The supplier's row has to exist beforehand, since none is added.
void ProductRepository::set_default_supplier(Tx& tx, long long product_id, long long supplier_id) {
    // Clearing must come before setting; the other way round would wipe the new flag as well.
    tx.execute("UPDATE product_suppliers SET is_default = 0 WHERE product_id = ?", {product_id});
    tx.execute("UPDATE product_suppliers SET is_default = 1 WHERE product_id = ? AND supplier_id = ?",
               {product_id, supplier_id});
    tx.execute("UPDATE products SET default_supplier_id = ? WHERE id = ?", {supplier_id, product_id});
}

// Leaves the given supplier's row as the product's only flagged one, updating it or adding it.
// `d.is_default` is ignored, and products.default_supplier_id is not written here.
void ProductRepository::put_flagged_supplier_row(Tx& tx, long long product_id, const ProductSupplierData& d) {
    tx.execute("UPDATE product_suppliers SET is_default = 0 WHERE product_id = ? AND is_default != 0", {product_id});
    const int changed =
        tx.execute("UPDATE product_suppliers SET purchase_price = ?, unit_price = ?, lead_time = ?, order_lot = ?,"
                   " is_default = 1 WHERE product_id = ? AND supplier_id = ?",
                   {d.purchase_price, d.unit_price, d.lead_time, d.order_lot, product_id, d.supplier_id})
            .changes;
    // SQLite counts a matched row as changed even when its values stay the same, so 0 means that
    // the product has no row for this supplier yet.
    if (changed == 0) {
        // The flag is set on a copy because the caller's data is const and may carry false.
        ProductSupplierData flagged = d;
        flagged.is_default = true;
        add_product_supplier(tx, product_id, flagged);
    }
}

// As with the update, the product id guards against deleting another product's row; the result is
// 0 when the pair does not match.
int ProductRepository::delete_product_supplier(Tx& tx, long long product_id, long long ps_id) {
    return tx.execute("DELETE FROM product_suppliers WHERE id = ? AND product_id = ?", {ps_id, product_id}).changes;
}

}  // namespace quorvel
