// Handlers of the printed documents: the four order documents, the previews
// to choose lines from, and the purchase ledger screen.
//
// Routes (all need a session but the kept pages' own address). Each route
// that answers a page answers instead, with the query `view=1`,
// {"url": ...}: the address under which the page is kept for a tab to open.
//   POST  /api/reports/purchase-order               the purchase order page
//   GET   /api/reports/shipping-notice/preview      an order's lines to choose from
//   POST  /api/reports/shipping-notice              the shipping notice page
//   GET   /api/reports/delivery-note/preview        an order's lines with their delivery dates
//   POST  /api/reports/delivery-note                the delivery note page
//   POST  /api/reports/purchase-ledger              the printed ledger page
//   POST  /api/reports/quotation                    a stored quotation's page
//   POST  /api/reports/invoice                      a stored invoice's pages
//   POST  /api/reports/invoices                     several stored invoices in one document
//   POST  /api/reports/customer-ledger              a customer's ledger on A4
//   GET   /api/reports/purchase-ledger/edit         one order on the ledger screen
//   POST  /api/reports/purchase-ledger/save         the ledger screen's input
//   GET   /api/reports/purchase-ledger/list         the navigation list of a month (?completed=true adds its completed orders)
//   GET   /api/print-views/{ticket}                 a kept page, by its ticket and the session cookie
#include "api/reports.h"

#include "api/middleware.h"
#include "http/responses.h"
#include "http/validation.h"
#include "service/print_views.h"
#include "service/receivables.h"
#include "service/reports.h"

namespace quorvel::api::reports {
namespace {

using http::Request;
using http::Response;
using service::reports::OrderRef;

// The body's `orders`; with `selectable`, each may choose its lines.
std::vector<OrderRef> read_orders(http::Fields& body, bool selectable) {
    std::vector<OrderRef> out;
    for (auto& o : body.require_list("orders")) {
        OrderRef ref;
        ref.order_number = o.require_str("order_number", http::CODE_TEXT);
        ref.branch_number = o.int_or("branch_number", 0, http::CODE_NUMBER);
        if (selectable && o.has("selected_detail_ids") && !o.is_null("selected_detail_ids")) {
            const auto ids = o.require_int_list("selected_detail_ids");
            ref.selected_detail_ids.emplace(ids.begin(), ids.end());
        }
        out.push_back(std::move(ref));
    }
    return out;
}

// Whether the caller asked for the page's address instead of the page.
bool wants_view(http::Validator& v, const Request& req) {
    return v.query_optional_bool(req, "view").value_or(false);
}

void send_document(AppContext& app, const Request& req, Response& res, bool as_view, std::string html) {
    if (as_view)
        http::send_json(res, {{"url", service::print_views::keep(app, std::move(html),
                                                                  {req.header(middleware::TOKEN_HEADER),
                                                                   middleware::require_login(req).user_id})}});
    else
        http::send_html(res, std::move(html));
}

// ---- the order documents ----

// A document of the named orders alone.
void orders_document(AppContext& app, Request& req, Response& res,
                     std::string (*print)(AppContext&, const std::vector<OrderRef>&)) {
    http::Validator v;
    auto body = v.body(req);
    const auto orders = read_orders(body, false);
    const bool as_view = wants_view(v, req);
    v.check();
    send_document(app, req, res, as_view, print(app, orders));
}

void purchase_order(AppContext& app, Request& req, Response& res) {
    orders_document(app, req, res, service::reports::purchase_order);
}

void shipping_notice(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    auto body = v.body(req);
    const auto orders = read_orders(body, true);
    const auto date = body.require_str("date", http::SHORT_TEXT);
    const bool as_view = wants_view(v, req);
    v.check();
    send_document(app, req, res, as_view, service::reports::shipping_notice(app, orders, date));
}

void delivery_note(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    auto body = v.body(req);
    const auto orders = read_orders(body, true);
    const auto date = body.require_str("date", http::SHORT_TEXT);
    const bool overwrite = body.bool_or("overwrite_delivery_date", false);
    const bool as_view = wants_view(v, req);
    v.check();
    send_document(app, req, res, as_view, service::reports::delivery_note(app, orders, date, overwrite));
}

void purchase_ledger(AppContext& app, Request& req, Response& res) {
    orders_document(app, req, res, service::reports::purchase_ledger);
}

// ---- stored documents by id ----

void stored_document(AppContext& app, Request& req, Response& res, const char* id_field,
                     std::string (*print)(AppContext&, long long)) {
    http::Validator v;
    auto body = v.body(req);
    const auto id = body.require_int(id_field);
    const bool as_view = wants_view(v, req);
    v.check();
    send_document(app, req, res, as_view, print(app, id));
}

void quotation(AppContext& app, Request& req, Response& res) {
    stored_document(app, req, res, "quotation_id", service::reports::quotation);
}

void invoice(AppContext& app, Request& req, Response& res) {
    stored_document(app, req, res, "invoice_id", service::reports::invoice);
}

// The invoices of one closing day, printed together.
void invoices(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    auto body = v.body(req);
    const auto ids = body.require_int_list("invoice_ids");
    const bool as_view = wants_view(v, req);
    v.check();
    send_document(app, req, res, as_view, service::receivables::invoices_document(app, {ids.begin(), ids.end()}));
}

void customer_ledger(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    auto body = v.body(req);
    const auto id = body.require_int("customer_id");
    const auto from = body.nullable_date_or("date_from", std::nullopt);
    const auto to = body.nullable_date_or("date_to", std::nullopt);
    const bool as_view = wants_view(v, req);
    v.check();
    send_document(app, req, res, as_view, service::receivables::ledger_document(app, id, from, to));
}

// ---- the kept pages ----

// A tab that navigates sends no session header: the unguessable ticket and
// the browser's session cookie are what let it in, and the page carries its
// own content policy.
void print_view(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto ticket = v.path_str(req, "ticket");
    v.check();
    http::send_html(res, service::print_views::page(app, ticket, middleware::session_cookie(req)));
}

// ---- one order by query: previews and the ledger's edit view ----

void order_view(AppContext& app, Request& req, Response& res,
                Record (*view)(AppContext&, const std::string&, long long)) {
    http::Validator v;
    const auto number = v.query_required_str(req, "order_number");
    const auto branch = v.query_int(req, "branch_number", 0);
    v.check();
    http::send_json(res, view(app, number, branch));
}

void shipping_preview(AppContext& app, Request& req, Response& res) {
    order_view(app, req, res, service::reports::shipping_notice_preview);
}

void delivery_preview(AppContext& app, Request& req, Response& res) {
    order_view(app, req, res, service::reports::delivery_note_preview);
}

void ledger_edit(AppContext& app, Request& req, Response& res) {
    order_view(app, req, res, service::reports::ledger_for_edit);
}

// ---- the ledger screen's save and navigation ----

void ledger_save(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    auto body = v.body(req);
    service::reports::LedgerSave in;
    in.order_number = body.require_str("order_number", http::CODE_TEXT);
    in.branch_number = body.int_or("branch_number", 0, http::CODE_NUMBER);
    // Delivery dates get the document's own refusal (400) in the service.
    in.delivery_date = body.optional_str("delivery_date", http::SHORT_TEXT);
    for (auto& d : body.list_or_empty("details")) {
        in.details.push_back({d.require_int("detail_id"), d.nullable_date_or("supplier_reply_date", std::nullopt),
                              d.nullable_date_or("arrival_date", std::nullopt),
                              d.optional_str("remarks", http::REMARKS_TEXT),
                              d.optional_str("delivery_date", http::SHORT_TEXT)});
    }
    v.check();
    service::reports::save_ledger(app, in);
    http::send_json(res, {{"success", true}});
}

void ledger_list(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto month = v.query_str(req, "month");
    const bool completed = v.query_optional_bool(req, "completed").value_or(false);
    v.check();
    http::send_json(res, service::reports::ledger_navigation(app, month, completed));
}

}  // namespace

void register_routes(http::Router& router, AppContext& app) {
    router.post("/api/reports/purchase-order", http::bound(app, purchase_order));
    router.get("/api/reports/shipping-notice/preview", http::bound(app, shipping_preview));
    router.post("/api/reports/shipping-notice", http::bound(app, shipping_notice));
    router.get("/api/reports/delivery-note/preview", http::bound(app, delivery_preview));
    router.post("/api/reports/delivery-note", http::bound(app, delivery_note));
    router.post("/api/reports/purchase-ledger", http::bound(app, purchase_ledger));
    router.post("/api/reports/quotation", http::bound(app, quotation));
    router.post("/api/reports/invoice", http::bound(app, invoice));
    router.post("/api/reports/invoices", http::bound(app, invoices));
    router.post("/api/reports/customer-ledger", http::bound(app, customer_ledger));
    router.get("/api/reports/purchase-ledger/edit", http::bound(app, ledger_edit));
    router.post("/api/reports/purchase-ledger/save", http::bound(app, ledger_save));
    router.get("/api/reports/purchase-ledger/list", http::bound(app, ledger_list));
    router.get(std::string(service::print_views::VIEW_PATH_PREFIX) + "{ticket}", http::bound(app, print_view));
}

}  // namespace quorvel::api::reports
