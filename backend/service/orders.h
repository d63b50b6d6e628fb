// The rules of order entry: the order list and views, the save of an order
// with its lines, its deletion, the product candidates of a line and the
// next-number suggestion.
//
// Thread-safety: every function may be called from any worker thread; the
// writes hold the database lock for their whole unit of work.
#pragma once

#include "domain/orders.h"
#include "domain/record.h"
#include "service/app_context.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel::service::orders {

// One page of the order list as the screen shows it: a Record with items
// (the list rows, totals made whole by truncation toward zero), total, page,
// per_page and total_pages (1 when nothing matches). No `filters` lists every
// order. A page past the last is empty.
// REQUIRES: page >= 1, per_page >= 1.
// Throws DatabaseError when the store fails.
Record list_orders(AppContext& app, const std::optional<OrderFilters>& filters, const SortOption& sort,
                   long long page, long long per_page);

// The lines of every branch of the order number. Throws DatabaseError.
std::vector<Record> order_details(AppContext& app, const std::string& order_number);

// The branches (branch_number, status) of the order number, ascending.
// Throws DatabaseError.
std::vector<Record> existing_branches(AppContext& app, const std::string& order_number);

// The edit view of one order: {"header": ..., "details": [...], "version":
// text that a save brings back to be refused if the order changed meanwhile}.
// Throws NotFound when no such order, OperationFailed (cause logged) when
// the store fails.
Record order_for_edit(AppContext& app, const std::string& order_number, long long branch_number);

// The number to suggest for a new order: the greatest stored number plus
// one, behind the same prefix ("A0099" gives "A100"); "" when there is none
// or its tail is not all digits. Throws DatabaseError.
std::string next_order_number(AppContext& app);

// An order as the request gives it; (order_number, branch_number) is its key.
struct OrderInput {
    std::string order_number;
    long long branch_number = 0;
    std::string instruction_number;
    std::string customer_code;  // text, compared with the customer codes as a number
    std::string order_date;
    std::string order_delivery_date;
    std::string purchase_delivery_date;
    std::string sales_destination;
    std::string delivery_destination;
    std::string remarks;
    // The quotation the order is taken from; saving marks it as ordered. None
    // keeps whatever link the stored order has.
    std::optional<long long> quotation_id;
    // The lines as they are to be stored, their product and supplier named
    // by the code and name texts (product_code_snapshot, supplier_name_snapshot:
    // "" and 未設定 name none); the save resolves product_id and supplier_id.
    std::vector<OrderLineValues> lines;
    // The version of the order as its edit view gave it; none saves over
    // whatever is stored.
    std::optional<std::string> version;
    // The save means to create: a key already stored is refused rather than
    // replaced, since a new order typed over an existing one would discard it.
    bool if_absent = false;
};

inline constexpr const char* ORDER_NUMBER_TAKEN =
    "このオーダーNoは既に登録されています。別の番号にするか、既存の受注を開いてください。";

struct SaveOutcome {
    bool created = false;  // false: the order with that key was updated
    long long order_id = 0;
};

// Creates the order, or updates the one with the same key (its status kept),
// and makes its lines those of `order` while keeping what later documents
// recorded on them. Copies the customer's current name and code into the
// order. Writes the operation-log entry after the commit.
// Throws (nothing written): Refused for an unknown customer, no lines or an
// unknown product code; Conflict for a line that may not be lost, a key
// taken meanwhile, a key that exists when `if_absent` is set (ORDER_NUMBER_TAKEN),
// or a version that is no longer the stored order's; OperationFailed (cause
// logged) when the store fails.
SaveOutcome save_order(AppContext& app, const OrderInput& order);

// Deletes the order and its lines; writes the operation-log entry after the
// commit. Throws NotFound when no such order, OperationFailed (cause logged)
// when the store refuses or fails (a document still refers to it).
void delete_order(AppContext& app, long long order_id);

// The candidates of a line for products whose code or name contains the
// keyword: per product its default supplier's row, then one row per other
// supplier. The standard price is the supplier row's unit price when above
// 0, else the product's own; a price of `customer_id` (0 and none mean no
// customer) replaces it as unit_price in every row of that product.
// Throws DatabaseError.
std::vector<Record> search_products(AppContext& app, const std::string& keyword,
                                    std::optional<long long> customer_id);

}  // namespace quorvel::service::orders
