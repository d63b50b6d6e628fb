// ProductRepository: all SQL of products and their suppliers.
#pragma once

#include "domain/products.h"
#include "repository/database.h"
#include "repository/product_search_index.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvel {

// The default supplier is held twice: in products.default_supplier_id and as
// the is_default flag of product_suppliers rows. Prices of the default
// supplier are always looked up through default_supplier_id; the flag only
// orders a product's supplier list. set_default_supplier brings both in step.
//
// Every operation throws DatabaseError when SQLite fails; writes referring
// to unknown manufacturers or suppliers are refused by the foreign keys.
// Thread-safe: each call holds the shared lock. Writes are steps of the
// caller's unit of work.
class ProductRepository {
public:
    explicit ProductRepository(DatabaseManager& db) : db_(db), index_(std::make_shared<ProductSearchIndex>()) {}

    // Used by order entry.
    std::optional<long long> get_id_by_code(const std::string& product_code);
    // The order-entry product search: at most `limit` products whose code or
    // name contains either search form; products whose code starts with the
    // half-width form first, then those whose code contains it, then the
    // rest, each group by product_code. Records with the keys
    //   id, product_code, product_name,
    //   manufacturer_name      ("メーカー未設定" when none),
    //   unit_price, purchase_price            (the product's own),
    //   supplier_name          ("仕入先未設定" when no default supplier),
    //   default_supplier_id,
    //   lead_time              (of the default supplier's row),
    //   order_lot              (the product's, 1 when null),
    //   supplier_unit_price, supplier_purchase_price (of that row);
    // the three values of the supplier row are null when there is no row.
    std::vector<Record> search_products(const std::string& search_term, int limit = 20);
    // Rows (supplier_id, supplier_name, purchase_price, unit_price, lead_time) of the
    // product's other suppliers; nothing excluded when `exclude_supplier_id` is empty or 0.
    // By supplier name ascending (then supplier id, for equal names).
    std::vector<Record> get_additional_suppliers(long long product_id, std::optional<long long> exclude_supplier_id);
    // The same rows for several products in one query: each (product id,
    // supplier to exclude) maps to its rows in the order above, each row also
    // holding product_id. A product without other suppliers has no entry.
    using SupplierExclusion = std::pair<long long, std::optional<long long>>;
    std::unordered_map<long long, std::vector<Record>> get_additional_suppliers(
        const std::vector<SupplierExclusion>& products);

    // The product master list: records (product_code, product_name,
    // manufacturer_name, unit_price, purchase_price, supplier_name) with
    // "未設定" for a missing manufacturer or default supplier, and the
    // default supplier row's prices where they are set and not 0. A non-empty
    // `keyword` filters on code or name, a `manufacturer_id` other than 0 on
    // the manufacturer. By product_code. Counted and paged in SQL.
    ProductPage list_products(const std::string& keyword, std::optional<long long> manufacturer_id,
                              long long limit, long long offset);

    // Returns the new product's id.
    long long create(Tx& tx, const ProductData& data);
    // Sets every column but product_category; the code may change. Returns rows changed.
    int update_by_id(Tx& tx, long long product_id, const ProductData& data);
    // Deletes the product's supplier rows, then the product. When a reference
    // (order or quotation lines, inventory, customer prices) refuses the
    // product's deletion, the foreign-key DatabaseError propagates and the
    // caller's unit must roll back, supplier rows included. Returns false
    // when no product has that code (nothing deleted).
    bool remove(Tx& tx, const std::string& product_code);

    // id, product_code, product_name, manufacturer_id, manufacturer_name ('' when
    // none), unit_price, purchase_price, default_supplier_id, order_lot (1 when
    // null), lead_time (0 when null); or nullopt.
    std::optional<Record> get_product_detail(const std::string& product_code);
    // id, supplier_id, supplier_name, supplier_code, purchase_price, unit_price,
    // lead_time, order_lot (1 when null), is_default; flagged row first, then by name.
    std::vector<Record> get_suppliers_for_product(long long product_id);

    // Adding or changing a row and making its supplier the default belong to
    // one unit.
    // A row is reached only through its own product: a `ps_id` of another
    // product changes nothing (the update returns the rows changed). Both
    // throw DatabaseError (unique) when the product already has another row
    // for `data.supplier_id`.
    void add_product_supplier(Tx& tx, long long product_id, const ProductSupplierData& data);
    int update_product_supplier(Tx& tx, long long product_id, long long ps_id, const ProductSupplierData& data);
    // Clears the flag on every row of the product, sets it on the row of
    // `supplier_id` (if any), and sets the product's default_supplier_id.
    void set_default_supplier(Tx& tx, long long product_id, long long supplier_id);
    // Makes the product's row of `data.supplier_id` carry `data`'s prices,
    // lot and lead time and the only set flag, inserting the row when the
    // product has none for that supplier. The product's default_supplier_id
    // is the caller's to set.
    void put_flagged_supplier_row(Tx& tx, long long product_id, const ProductSupplierData& data);
    // Deletes the product's supplier row with that id (nothing when unknown
    // or another product's). Returns rows changed.
    int delete_product_supplier(Tx& tx, long long product_id, long long ps_id);

    // The in-memory copy of the products' codes and names, shared with the
    // other lists and searches that find products by them.
    const std::shared_ptr<ProductSearchIndex>& search_index() const { return index_; }

private:
    DatabaseManager& db_;
    // The keyword searches read it instead of the table whenever it can
    // answer (see ProductSearchIndex::current).
    std::shared_ptr<ProductSearchIndex> index_;
};

}  // namespace quorvel
