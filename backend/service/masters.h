// The rules of the master data: the five code-and-name masters, products with
// their suppliers, customer-specific prices, and the drop-down lists.
#pragma once

#include "domain/products.h"
#include "domain/receivables.h"
#include "domain/record.h"
#include "service/app_context.h"

#include <optional>
#include <string>
#include <vector>

// Every function here is thread-safe (the database serialises the units of
// work). Writes record their operation-log entry after their commit, so a
// failed change leaves no entry and a failed entry never undoes a change.
// A failure past the rules is logged as "{operation}エラー: {cause}" and
// throws OperationFailed with the operation's text ("登録に失敗しました",
// "更新に失敗しました", "削除に失敗しました", ...).
namespace quorvel::service::masters {

// The masters identified by an integer code and a name.
enum class Kind { manufacturers, customers, suppliers, delivery_destinations, sales_destinations };

// What a master form sends. The postal code, address and phone are kept for
// customers and suppliers only.
struct MasterInput {
    long long code = 0;
    std::string name, postal_code, address, phone;
    // Customers only; none leaves the stored terms as they are.
    std::optional<BillingTerms> terms;
};

// The kind's name as users read it ("得意先").
const std::string& label(Kind kind);
// True for the kinds that carry a postal code, an address and a phone.
bool has_contact(Kind kind);

// Records {code, name} (and address, phone, postal_code as text, "" for
// null, where the kind has them; and a customer's closing_day,
// payment_month_offset, payment_day and invoice_form, null when unset) of every row, or of those whose code or
// name contains either search form of a non-empty `keyword`; by code.
// Throws what the database throws (the caller decides the answer).
std::vector<Record> list(AppContext& app, Kind kind, const std::optional<std::string>& keyword);
// Throws Conflict("{label}コード「{code}」は既に登録されています") when the code
// is taken. The check and the insert are one unit, so of two creates of one
// code the second always sees the first.
void create(AppContext& app, Kind kind, const MasterInput& input);
// Changes the row of `original_code` (code included); an unknown code
// changes nothing and still succeeds. A code another row holds fails.
void update(AppContext& app, Kind kind, long long original_code, const MasterInput& input);
// Deletes the row of `code`; an unknown code still succeeds. Throws Conflict
// with the kind's "cannot delete, still used" text while other rows refer to it.
void remove(AppContext& app, Kind kind, long long code);

// The drop-down lists: records {id, code, name} by code.
enum class Choices { manufacturers, suppliers, sales_destinations, delivery_destinations };
std::vector<Record> choices(AppContext& app, Choices list);
// Order entry's partner lists: rows (id, customer_code, customer_name) /
// (id, supplier_code, supplier_name) by code.
std::vector<Record> all_customers(AppContext& app);
std::vector<Record> all_suppliers(AppContext& app);

// ---- Products and their suppliers ----
// Throws NotFound("商品が見つかりません") wherever a product code names no product.

// One page of the product list: records (product_code, product_name,
// manufacturer_name, unit_price, purchase_price, supplier_name) by code,
// filtered on code or name by a non-empty `keyword` and on the manufacturer
// by a `manufacturer_id` other than 0, and the number of all matches.
// Throws what the database throws.
ProductPage list_products(AppContext& app, const std::string& keyword, std::optional<long long> manufacturer_id,
                          long long limit, long long offset);
// Throws Conflict("商品コード「{code}」は既に登録されています") when the code is taken.
void create_product(AppContext& app, const ProductData& data);
// The lookup of `product_code` and the update are one unit.
void update_product(AppContext& app, const std::string& product_code, const ProductData& data);
// Deletes the product and its supplier rows, or nothing: Conflict while
// orders, quotations, inventory or prices refer to it. An unknown code succeeds.
void remove_product(AppContext& app, const std::string& product_code);
// The product's detail record with its supplier rows under "suppliers".
Record product_detail(AppContext& app, const std::string& product_code);
std::vector<Record> product_suppliers(AppContext& app, const std::string& product_code);
// Adds, changes or deletes one supplier row of the product `product_code`;
// with is_default the row's supplier also becomes the product's default. The
// lookup of the product, the row and the default are one unit. A row is
// reached only through its own product: `ps_id` unknown or of another
// product throws NotFound("商品仕入先が見つかりません") and changes and logs
// nothing. A supplier the product already has throws Conflict.
void add_product_supplier(AppContext& app, const std::string& product_code, const ProductSupplierData& data);
void update_product_supplier(AppContext& app, const std::string& product_code, long long ps_id,
                             const ProductSupplierData& data);
void remove_product_supplier(AppContext& app, const std::string& product_code, long long ps_id);

// ---- Customer-specific prices ----

// The product's prices: (id, customer_id, customer_name, customer_code,
// unit_price, updated_at) by customer code; the customer's: (id, product_id,
// product_code, product_name, standard_price, customer_price, updated_at) by
// product code. Throw what the database throws.
std::vector<Record> prices_by_product(AppContext& app, long long product_id);
std::vector<Record> prices_by_customer(AppContext& app, long long customer_id);
// Sets the pair's price (one row per pair, whatever the concurrency).
void set_customer_price(AppContext& app, long long customer_id, long long product_id, double unit_price);
// Deletes the price with that id (nothing when unknown). Writes no log entry.
void remove_customer_price(AppContext& app, long long customer_price_id);

}  // namespace quorvel::service::masters
