// Handlers of the opening screen. None answers with an error: a failed read
// answers its empty form with status 200.
//
// Routes (all need a session, none takes parameters):
//   GET  /api/dashboard/stats              the month's figures against the previous month
//   GET  /api/dashboard/inventory-alerts   negative stock
//   GET  /api/dashboard/order-alerts       overdue and unshipped orders
//   GET  /api/dashboard/monthly-trend      the last months' figures
//   GET  /api/dashboard/status-summary     orders per status
//   GET  /api/dashboard/recent-orders      the ten latest orders
#include "api/dashboard.h"

#include "http/failure_policy.h"
#include "http/responses.h"
#include "service/dashboard.h"
#include "utils/dates.h"

namespace quorvel::api::dashboard {
namespace {

using json = nlohmann::ordered_json;
using http::Request;
using http::Response;

void stats(AppContext& app, Request&, Response& res) {
    http::send_json(res, service::dashboard::stats(app, dates::today_local()));
}

void inventory_alerts(AppContext& app, Request&, Response& res) {
    http::send_json_or_empty(res, "在庫アラート取得", {{"negative_count", 0}, {"negative_items", json::array()}},
                             [&] { return service::dashboard::inventory_alerts(app); });
}

void order_alerts(AppContext& app, Request&, Response& res) {
    const json empty = {{"overdue_count", 0}, {"overdue_items", json::array()},
                        {"unshipped_count", 0}, {"unshipped_items", json::array()}};
    http::send_json_or_empty(res, "受注アラート取得", empty,
                             [&] { return service::dashboard::order_alerts(app, dates::today_local()); });
}

void monthly_trend(AppContext& app, Request&, Response& res) {
    http::send_json_or_empty(res, "月次推移取得", json::array(),
                             [&] { return json(service::dashboard::monthly_trend(app, dates::today_local())); });
}

void status_summary(AppContext& app, Request&, Response& res) {
    http::send_json_or_empty(res, "ステータス集計", json::array(),
                             [&] { return json(service::dashboard::status_summary(app)); });
}

void recent_orders(AppContext& app, Request&, Response& res) {
    http::send_json_or_empty(res, "最近の受注取得", json::array(),
                             [&] { return json(service::dashboard::recent_orders(app)); });
}

}  // namespace

void register_routes(http::Router& router, AppContext& app) {
    router.get("/api/dashboard/stats", http::bound(app, stats));
    router.get("/api/dashboard/inventory-alerts", http::bound(app, inventory_alerts));
    router.get("/api/dashboard/order-alerts", http::bound(app, order_alerts));
    router.get("/api/dashboard/monthly-trend", http::bound(app, monthly_trend));
    router.get("/api/dashboard/status-summary", http::bound(app, status_summary));
    router.get("/api/dashboard/recent-orders", http::bound(app, recent_orders));
}

}  // namespace quorvel::api::dashboard
