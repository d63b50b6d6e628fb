// The figures of the opening screen: the month's orders and sales against
// the previous month, alerts, the trend, status counts and recent orders.
//
// Months and today come from the local clock (the office's time zone).
// Read-only and thread-safe; the figures of one answer come from several
// queries and are not one snapshot.
#pragma once

#include "domain/record.h"
#include "service/app_context.h"
#include "utils/dates.h"

#include <vector>

namespace quorvel::service::dashboard {

// The month figures on the order basis (orders by order date at their stored
// total) and the confirmed basis (lines by delivery date at their amount),
// each with the previous month's and the change, and the unshipped and
// overdue counts. Amounts are whole yen, each sum truncated before any
// subtraction. Never throws: on a failure the cause is logged
// ("ダッシュボード集計エラー: ...") and the figures not yet computed keep their
// defaults.
Record stats(AppContext& app, const dates::Date& today);

// {negative_count, negative_items}: all stock rows below 0, and the five
// most negative whose product exists. Throws DatabaseError.
Record inventory_alerts(AppContext& app);
// {overdue_count, overdue_items, unshipped_count, unshipped_items}, five
// items each by order delivery date. Throws DatabaseError.
Record order_alerts(AppContext& app, const dates::Date& today);
// One record per month from six months before `today`'s on, ascending:
// {month, label, sales, purchase, profit, confirmed_sales, confirmed_profit,
// count}; months without orders or deliveries are absent. Throws DatabaseError.
std::vector<Record> monthly_trend(AppContext& app, const dates::Date& today);
// {status, count} per status of all orders. Throws DatabaseError.
std::vector<Record> status_summary(AppContext& app);
// The ten latest orders with their display number. Throws DatabaseError.
std::vector<Record> recent_orders(AppContext& app);

}  // namespace quorvel::service::dashboard
