// Handlers of the inventory screen: the stock list, a product's stock,
// bookings in and out, counted quantities, the history and the valuation.
//
// Routes (all need a session):
//   GET   /api/inventory                          the stock list, searched or filtered, paged
//   GET   /api/inventory/valuation                the stock's value now or at the end of a date
//   GET   /api/inventory/{product_id}/quantity    one product's stock
//   POST  /api/inventory/{product_id}/adjust      book in or out
//   POST  /api/inventory/{product_id}/set         replace by a counted quantity
//   GET   /api/inventory/{product_id}/history     the product's changes, newest first
#include "api/inventory.h"

#include "http/responses.h"
#include "http/validation.h"
#include "service/inventory.h"

namespace quorvel::api::inventory {
namespace {

using json = nlohmann::ordered_json;
using http::Request;
using http::Response;

void list(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    InventoryFilter filter;
    filter.keyword = v.query_str(req, "keyword").value_or("");
    filter.show_zero = v.query_optional_bool(req, "show_zero").value_or(true);
    filter.show_negative_only = v.query_optional_bool(req, "show_negative_only").value_or(false);
    const auto limit = v.query_int(req, "limit", 100, {.min = 1, .max = 1000});
    const auto offset = v.query_int(req, "offset", 0, {.min = 0, .max = std::nullopt});
    v.check();
    http::send_json(res, service::inventory::list(app, filter, limit, offset));
}

void valuation(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto target_date = v.query_str(req, "target_date");
    v.check();
    http::send_json_text(res, service::inventory::valuation(app, target_date));
}

void quantity(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto product_id = v.path_int(req, "product_id");
    v.check();
    http::send_json(res, {{"product_id", product_id}, {"quantity", service::inventory::quantity(app, product_id)}});
}

void adjust(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto product_id = v.path_int(req, "product_id");
    auto body = v.body(req);
    const auto change = body.require_int("quantity_change", http::QUANTITY);
    const auto change_type = body.require_str("change_type", http::SHORT_TEXT);
    const auto note = body.str_or("note", "", http::REMARKS_TEXT);
    v.check();
    const auto new_quantity = service::inventory::adjust(app, product_id, change, change_type, note);
    http::send_json(res, {{"success", true}, {"new_quantity", new_quantity}});
}

void set(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto product_id = v.path_int(req, "product_id");
    auto body = v.body(req);
    const auto new_quantity = body.require_int("new_quantity", http::QUANTITY);
    const auto note = body.str_or("note", "", http::REMARKS_TEXT);
    v.check();
    const auto s = service::inventory::set(app, product_id, new_quantity, note);
    http::send_json(res, {{"success", true}, {"old_quantity", s.old_quantity}, {"new_quantity", s.new_quantity}});
}

void history(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto product_id = v.path_int(req, "product_id");
    const auto limit = v.query_int(req, "limit", 100, {.min = 1, .max = 500});
    v.check();
    http::send_json(res, service::inventory::history(app, product_id, limit));
}

}  // namespace

void register_routes(http::Router& router, AppContext& app) {
    router.get("/api/inventory", http::bound(app, list));
    router.get("/api/inventory/valuation", http::bound(app, valuation));
    router.get("/api/inventory/{product_id}/quantity", http::bound(app, quantity));
    router.post("/api/inventory/{product_id}/adjust", http::bound(app, adjust));
    router.post("/api/inventory/{product_id}/set", http::bound(app, set));
    router.get("/api/inventory/{product_id}/history", http::bound(app, history));
}

}  // namespace quorvel::api::inventory
