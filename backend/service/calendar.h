// The arrival calendar: how many orders expect goods from their suppliers on
// each day of a month, the orders and lines of one day, and the national
// holidays of a month.
//
// Thread-safety: every function may be called from any worker thread; all
// of them only read.
#pragma once

#include "domain/record.h"
#include "service/app_context.h"

#include <string>
#include <vector>

namespace quorvel::service::calendar {

// {date text as stored: number of orders} for the purchase delivery dates of
// the month, orders of every status counted; days without arrivals absent.
// A month outside 1 to 12 or a year outside 1 to 9999 names no stored day
// and answers an empty object.
// Throws OperationFailed("入荷データの取得に失敗しました"), cause logged, when
// the store fails.
Record arrival_counts(AppContext& app, long long year, long long month);

// The arrival rows of the orders whose purchase delivery date is `date`
// exactly, one per line (an order without lines gives one row with empty
// line values): order_number, branch_number, instruction_number,
// customer_name, order_delivery_date, product_code, product_name,
// manufacturer_name, quantity, order_quantity, supplier_name, order_id, each
// "" or 0 where nothing is stored. `date` is not checked; an empty one names
// no day and answers no rows.
// Throws OperationFailed("入荷詳細の取得に失敗しました"), cause logged.
std::vector<Record> arrivals(AppContext& app, const std::string& date);

// {"YYYY-MM-DD": name} for the national holidays of the month; an empty
// object for a month outside 1 to 12. Throws
// OperationFailed("祝日データの取得に失敗しました"), cause logged, for a year
// the holiday calendar does not answer for.
Record holidays(long long year, long long month);

}  // namespace quorvel::service::calendar
