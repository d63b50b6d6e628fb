// Handlers of the monthly billing endpoints: the invoice list, the unbilled
// orders, detail, next number, the draft, create, update, status and delete.
//
// Routes (all need a session):
//   GET     /api/invoices                          the list, filtered and paged
//   GET     /api/invoices/unbilled                 orders with delivered lines on no invoice
//   GET     /api/invoices/number/next              the number a create would be given
//   GET     /api/invoices/{invoice_id}             header and lines
//   POST    /api/invoices/draft                    the unsaved invoice of a customer and month
//   POST    /api/invoices                          create
//   PUT     /api/invoices/{invoice_id}             update (the number kept)
//   PATCH   /api/invoices/{invoice_id}/status      store a status
//   DELETE  /api/invoices/{invoice_id}
#include "api/invoices.h"

#include "api/document_input.h"
#include "http/responses.h"
#include "http/validation.h"
#include "service/billing.h"

namespace quorvel::api::invoices {
namespace {

using json = nlohmann::ordered_json;
using http::Request;
using http::Response;
namespace svc = service::billing;

// Declared ahead so that the route table can stand before the handlers; the signatures are the
// form http::bound is given for each route.
void list(AppContext&, Request&, Response&);
void unbilled(AppContext&, Request&, Response&);
void next_number(AppContext&, Request&, Response&);
void detail(AppContext&, Request&, Response&);
void draft(AppContext&, Request&, Response&);
void create(AppContext&, Request&, Response&);
void update(AppContext&, Request&, Response&);
void set_status(AppContext&, Request&, Response&);
void remove(AppContext&, Request&, Response&);

}  // namespace

void register_routes(http::Router& router, AppContext& app) {
    router.get("/api/invoices", http::bound(app, list));
    // The literal paths come before the id pattern they would match.
    router.get("/api/invoices/unbilled", http::bound(app, unbilled));
    router.get("/api/invoices/number/next", http::bound(app, next_number));
    router.get("/api/invoices/{invoice_id}", http::bound(app, detail));
    // No POST route has an id pattern, so the order of draft and create does not matter, unlike
    // that of the GET routes above.
    router.post("/api/invoices/draft", http::bound(app, draft));
    router.post("/api/invoices", http::bound(app, create));
    router.put("/api/invoices/{invoice_id}", http::bound(app, update));
    router.patch("/api/invoices/{invoice_id}/status", http::bound(app, set_status));
    router.del("/api/invoices/{invoice_id}", http::bound(app, remove));
}

namespace {

// Reads the body that create and update have in common. Faults are only recorded on the way, so
// the result may hold fallback values and must not be used before the caller's v.check(). The edit
// version is left to update, as a create has no stored invoice to compare with.
InvoiceInput read_invoice(http::Fields& body) {
    InvoiceInput in;
    // Absent or null stays nullopt, so the service can tell "no number given" from a number the
    // user typed.
    in.invoice_number = body.nullable_str_or("invoice_number", std::nullopt, http::CODE_TEXT);
    in.customer_id = body.require_int("customer_id");
    in.invoice_date = body.require_date("invoice_date");
    in.contact_person = body.nullable_str_or("contact_person", "", http::NAME_TEXT);
    // Only invoice_date is required. These three dates stay nullopt when absent or null, while the
    // dates of a line below fall back to "".
    in.billing_period_start = body.nullable_date_or("billing_period_start", std::nullopt);
    in.billing_period_end = body.nullable_date_or("billing_period_end", std::nullopt);
    in.payment_due_date = body.nullable_date_or("payment_due_date", std::nullopt);
    in.tax_rate = tax_rate(body);
    // The fallback is the value InvoiceInput starts with, so the default status is defined in that
    // type and not repeated here.
    in.status = http::word_or(body, "status", in.status);
    in.remarks = body.nullable_str_or("remarks", "", http::REMARKS_TEXT);
    for (auto& d : body.require_list("details")) {
        InvoiceLineInput l;
        // Both ids may be absent, so a line need not come from an order; its order number, dates
        // and instruction number are then simply "" unless given.
        l.order_id = d.optional_int("order_id");
        l.order_detail_id = d.optional_int("order_detail_id");
        l.order_number = d.nullable_str_or("order_number", "", http::CODE_TEXT);
        l.order_date = d.nullable_date_or("order_date", "");
        l.delivery_date = d.nullable_date_or("delivery_date", "");
        l.instruction_number = d.nullable_str_or("instruction_number", "", http::CODE_TEXT);
        // Fills the members a quotation line has too. The amount is taken from the body and not
        // worked out: quantity 3 at unit_price 100 without an amount gives 0 here, not 300.
        read_priced_line(d, l);
        in.details.push_back(std::move(l));
    }
    return in;
}

// The filters go on as they came: an empty text stays "" instead of becoming absent, as the dates
// of the archive search do. The status is plain text too, so an unknown word is no fault here,
// while set_status accepts only words of InvoiceStatus.
void list(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    InvoiceFilters f;
    f.invoice_number = v.query_str(req, "invoice_number");
    f.status = v.query_str(req, "status");
    f.date_from = v.query_str(req, "date_from");
    f.date_to = v.query_str(req, "date_to");
    f.period_month = v.query_str(req, "period_month");
    f.customer_id = v.query_optional_int(req, "customer_id");
    const auto page = page_request(v, req);
    v.check();
    http::send_json(res, svc::list_invoices(app, f, page.page, page.per_page));
}

// The service hands over finished JSON text, which is sent as it is; the list and detail handlers
// pass a value to send_json instead.
void unbilled(AppContext& app, Request&, Response& res) { http::send_json_text(res, svc::unbilled_orders(app)); }

void next_number(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    // A missing date becomes "", and what that means is left to the service. The number an invoice
    // really received is the one in the answer of create.
    const auto date = v.query_str(req, "date").value_or("");
    v.check();
    http::send_json(res, {{"invoice_number", svc::next_invoice_number(app, date)}});
}

void detail(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto id = v.path_int(req, "invoice_id");
    v.check();
    http::send_json(res, svc::invoice_detail(app, id));
}

void draft(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    auto body = v.body(req);
    svc::DraftRequest r;
    r.customer_id = body.require_int("customer_id");
    // The month is only required to be a text; its form is not looked at here, unlike
    // invoice_date, which is read as a date.
    r.period_month = body.require_str("period_month");
    // A closing day before the 1st names no day; above a month's length it is its last day.
    r.closing_day = body.optional_int("closing_day", {.min = 0, .max = std::nullopt});
    r.editing_invoice_id = body.optional_int("editing_invoice_id");
    v.check();
    http::send_json(res, svc::draft(app, r));
}

void create(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    auto body = v.body(req);
    const auto in = read_invoice(body);
    v.check();
    const auto created = svc::create_invoice(app, in);
    // The number is answered along with the id because the body may have left invoice_number out,
    // and the client would otherwise not know it.
    http::send_json(res, {{"id", created.id}, {"invoice_number", created.number}});
}

// The path id, the invoice and the version are all read before the single check(), so their faults
// come back together and nothing is stored when there is one.
void update(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto id = v.path_int(req, "invoice_id");
    auto body = v.body(req);
    const auto in = read_invoice(body);
    const auto version = edit_version(body);
    v.check();
    // No branch handles a version that no longer matches, so a refusal has to leave the service as
    // an exception; the answer below is sent only after a normal return.
    svc::update_invoice(app, id, in, version);
    http::send_json(res, {{"id", id}});
}

void set_status(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto id = v.path_int(req, "invoice_id");
    auto body = v.body(req);
    // Turns the word into an InvoiceStatus, so set_invoice_status gets a typed value and not the
    // client's text. No version is read here, unlike in update.
    const auto status = http::require_word<InvoiceStatus>(body, "status");
    v.check();
    svc::set_invoice_status(app, id, status);
    // "status" here is the outcome of the request, not the invoice's new status.
    http::send_json(res, {{"status", "updated"}});
}

// Named remove because delete is a C++ keyword. The handler does not look the invoice up first; an
// id without an invoice is left to the service.
void remove(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto id = v.path_int(req, "invoice_id");
    v.check();
    svc::delete_invoice(app, id);
    http::send_json(res, {{"status", "deleted"}});
}

}  // namespace
}  // namespace quorvel::api::invoices
