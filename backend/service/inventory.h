// The rules of stock keeping: the stock list, bookings in and out, counted
// quantities, the history and the valuation now or at the end of a day.
//
// Thread-safety: every function may be called from any worker thread. A
// booking adds inside one statement and a counted quantity reads and writes
// in one unit of work, so parallel changes of one product lose nothing.
#pragma once

#include "domain/inventory.h"
#include "domain/record.h"
#include "service/app_context.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel::service::inventory {

// One page of the stock list by product code: {"items", "total",
// "negative_count"}, the counts over every matching row.
// REQUIRES: limit >= 1, offset >= 0.
// Throws OperationFailed("在庫データの取得に失敗しました") (cause logged).
Record list(AppContext& app, const InventoryFilter& filter, long long limit, long long offset);

// The product's stock; 0 without a row. Throws DatabaseError.
long long quantity(AppContext& app, long long product_id);

// Books `quantity_change` with its sign as given; the change type is a label
// ("入庫" or "出庫") and 0 is a booking too. Returns the new stock. Writes the
// operation-log entry after the commit.
// Throws (nothing written): Refused for another change type or a stock that
// would leave the integer range; OperationFailed("入出庫の登録に失敗しました")
// when the store refuses (a product that does not exist) or fails.
long long adjust(AppContext& app, long long product_id, long long quantity_change, const std::string& change_type,
                 const std::string& note);

// Replaces the stock by a counted quantity and records the difference.
// Writes the operation-log entry after the commit.
// Throws (nothing written): Refused when the difference leaves the integer
// range; OperationFailed("在庫数の設定に失敗しました") when the store refuses
// (a product that does not exist) or fails.
StockSetting set(AppContext& app, long long product_id, long long new_quantity, const std::string& note);

// The valuation at today's purchase prices: {"items", "total_value",
// "item_count", "target_date"} of the stock now, or, for a non-empty
// `target_date`, as it stood at that date 23:59:59 on the stored UTC
// timestamps (the text is compared unchecked). Stock values are sent rounded
// to whole yen, ties to even; the total is rounded from the unrounded sum.
// Throws OperationFailed("在庫金額レポートの取得に失敗しました") (cause logged).
SharedJsonText valuation(AppContext& app, const std::optional<std::string>& target_date);

// Up to `limit` changes of the product, newest first: {created_at,
// change_type, quantity_change, note}, null texts as "" and a null change
// as 0. Throws DatabaseError.
std::vector<Record> history(AppContext& app, long long product_id, long long limit);

}  // namespace quorvel::service::inventory
