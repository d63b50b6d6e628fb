// Queries and writes of the customer_prices table.
#include "repository/customer_price_repository.h"

namespace quorvel {
namespace {
// Keeps at most one unit price per customer and product. A lookup of one price goes through the
// lookup of many, so both treat a missing row and a null price alike. Whole rows of a pair can be
// read directly or inside a caller's unit, with the same query text. Writes run in a unit of work,
// and upsert chooses between update and insert from a row it reads in that same unit.
constexpr const char* PAIR_QUERY =
    "SELECT id, customer_id, product_id, unit_price, created_at, updated_at FROM customer_prices"
    " WHERE customer_id = ? AND product_id = ?";
}

std::optional<double> CustomerPriceRepository::get_customer_price(long long customer_id, long long product_id) {
    // A pair without a row and a row with a null price both leave the map empty and give nullopt,
    // while a stored 0 is returned as 0.
    auto prices = get_customer_prices(customer_id, {product_id});
    auto it = prices.find(product_id);
    if (it == prices.end()) return std::nullopt;
    return it->second;
}

std::unordered_map<long long, double> CustomerPriceRepository::get_customer_prices(
    long long customer_id, const std::vector<long long>& product_ids) {
    std::unordered_map<long long, double> out;
    if (product_ids.empty()) return out;
    // One mark per id: three ids give "?, ?, ?" and four parameters, the customer id first because
    // its mark comes first in the query. A repeated id only repeats inside the IN list and still
    // yields one entry.
    std::string marks;
    Params params{customer_id};
    for (long long id : product_ids) {
        marks += marks.empty() ? "?" : ", ?";
        params.push_back(id);
    }
    for (auto& r : db_.fetchall("SELECT product_id, unit_price FROM customer_prices WHERE customer_id = ?"
                                " AND product_id IN (" + marks + ")",
                                params)) {
        if (!r[1].is_null()) out[r[0].get<long long>()] = r[1].get<double>();
    }
    return out;
}

std::optional<Record> CustomerPriceRepository::get_by_customer_and_product(long long customer_id,
                                                                           long long product_id) {
    return db_.fetchone_dict(PAIR_QUERY, {customer_id, product_id});
}

std::optional<Record> CustomerPriceRepository::get_by_customer_and_product(Tx& tx, long long customer_id,
                                                                           long long product_id) {
    return tx.fetchone_dict(PAIR_QUERY, {customer_id, product_id});
}

std::vector<Record> CustomerPriceRepository::get_prices_by_product(long long product_id) {
    return db_.fetchall_dict(
        "SELECT cp.id, cp.customer_id, c.customer_name, c.customer_code, cp.unit_price, cp.updated_at"
        " FROM customer_prices cp JOIN customers c ON c.id = cp.customer_id WHERE cp.product_id = ?"
        " ORDER BY c.customer_code",
        {product_id});
}

std::vector<Record> CustomerPriceRepository::get_prices_by_customer(long long customer_id) {
    // Both tables have a unit_price column. Records are keyed by column name, so the aliases keep
    // the two prices from sharing one key.
    return db_.fetchall_dict(
        "SELECT cp.id, cp.product_id, p.product_code, p.product_name, p.unit_price AS standard_price,"
        " cp.unit_price AS customer_price, cp.updated_at"
        " FROM customer_prices cp JOIN products p ON p.id = cp.product_id WHERE cp.customer_id = ?"
        " ORDER BY p.product_code",
        {customer_id});
}

void CustomerPriceRepository::upsert(long long customer_id, long long product_id, double unit_price) {
    db_.unit_of_work([&](Tx& tx) {
        if (auto existing = get_by_customer_and_product(tx, customer_id, product_id)) {
            // Only these two columns are set, so created_at and the row's id survive a price
            // change.
            tx.execute("UPDATE customer_prices SET unit_price = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                       {unit_price, (*existing)["id"]});
        } else {
            tx.execute("INSERT INTO customer_prices (customer_id, product_id, unit_price) VALUES (?, ?, ?)",
                       {customer_id, product_id, unit_price});
        }
    });
}

int CustomerPriceRepository::remove(long long customer_price_id) {
    return db_.unit_of_work([&](Tx& tx) {
        return tx.execute("DELETE FROM customer_prices WHERE id = ?", {customer_price_id}).changes;
    });
}

}  // namespace quorvel
