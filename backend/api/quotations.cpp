// Handlers of the quotation endpoints: list, detail, next number, create,
// update, delete and the transfer view to order entry.
//
// Routes (all need a session):
//   GET     /api/quotations                           the list, filtered and paged
//   GET     /api/quotations/number/next               the number a create would be given
//   GET     /api/quotations/{quotation_id}            header and lines
//   GET     /api/quotations/{quotation_id}/transfer   the quotation as order entry's input
//   POST    /api/quotations                           create
//   PUT     /api/quotations/{quotation_id}            update (the number kept)
//   DELETE  /api/quotations/{quotation_id}
#include "api/quotations.h"

#include "api/document_input.h"
#include "http/responses.h"
#include "http/validation.h"
#include "service/quotations.h"

namespace quorvel::api::quotations {
namespace {

using json = nlohmann::ordered_json;
using http::Request;
using http::Response;
namespace svc = service::quotations;

// Declared first so that register_routes can stand at the top; the bodies follow in the reopened
// unnamed namespace and must keep these signatures.
void list(AppContext&, Request&, Response&);
void next_number(AppContext&, Request&, Response&);
void detail(AppContext&, Request&, Response&);
void transfer(AppContext&, Request&, Response&);
void create(AppContext&, Request&, Response&);
void update(AppContext&, Request&, Response&);
void remove(AppContext&, Request&, Response&);

}  // namespace

void register_routes(http::Router& router, AppContext& app) {
    router.get("/api/quotations", http::bound(app, list));
    // Two segments after /api/quotations, like the transfer path, but with a different last one,
    // so the fixed words "number/next" don't collide with a quotation id.
    router.get("/api/quotations/number/next", http::bound(app, next_number));
    router.get("/api/quotations/{quotation_id}", http::bound(app, detail));
    router.get("/api/quotations/{quotation_id}/transfer", http::bound(app, transfer));
    router.post("/api/quotations", http::bound(app, create));
    router.put("/api/quotations/{quotation_id}", http::bound(app, update));
    router.del("/api/quotations/{quotation_id}", http::bound(app, remove));
}

namespace {

// Create and update both read the body here, so a field or limit changed here changes for both.
// Problems go to the validator behind `body`; the result may be used only after the caller's
// v.check().
QuotationInput read_quotation(http::Fields& body) {
    QuotationInput q;
    // A number left out stays absent instead of becoming an empty string, so the service can tell
    // that none was given.
    q.quotation_number = body.nullable_str_or("quotation_number", std::nullopt, http::CODE_TEXT);
    q.customer_id = body.require_int("customer_id");
    q.quotation_date = body.require_date("quotation_date");
    q.valid_until = body.nullable_date_or("valid_until", std::nullopt);
    q.subject = body.nullable_str_or("subject", "", http::NAME_TEXT);
    q.contact_person = body.nullable_str_or("contact_person", "", http::NAME_TEXT);
    q.tax_rate = tax_rate(body);
    // The fallback is the value QuotationInput starts with, so the default status is defined in
    // that struct alone and isn't repeated here.
    q.status = body.str_or("status", q.status, http::SHORT_TEXT);
    q.remarks = body.nullable_str_or("remarks", "", http::REMARKS_TEXT);
    for (auto& d : body.require_list("details")) {
        QuotationLineInput l;
        // Both ids may be missing, so a line need not point to a stored product or manufacturer.
        l.product_id = d.optional_int("product_id");
        l.manufacturer_id = d.optional_int("manufacturer_id");
        // Fills the remaining fields of `l` in place, so it has to run before the line is moved
        // into the list.
        read_priced_line(d, l);
        q.details.push_back(std::move(l));
    }
    return q;
}

void list(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    QuotationFilters f;
    f.quotation_number = v.query_str(req, "quotation_number");
    f.status = v.query_str(req, "status");
    f.date_from = v.query_str(req, "date_from");
    f.date_to = v.query_str(req, "date_to");
    f.subject = v.query_str(req, "subject");
    f.customer_id = v.query_optional_int(req, "customer_id");
    // Reads its parameters through the same validator, so it belongs above check() with the
    // filters.
    const auto page = page_request(v, req);
    v.check();
    // Sent without an empty fallback, unlike the order list: an exception from the service leaves
    // the handler and isn't shown as a list with no quotations.
    http::send_json(res, svc::list_quotations(app, f, page.page, page.per_page));
}

void next_number(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    // Without a date the service receives an empty string, and choosing what to number by is left
    // to it.
    const auto date = v.query_str(req, "date").value_or("");
    v.check();
    http::send_json(res, {{"quotation_number", svc::next_quotation_number(app, date)}});
}

void detail(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto id = v.path_int(req, "quotation_id");
    v.check();
    http::send_json(res, svc::quotation_detail(app, id));
}

void transfer(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto id = v.path_int(req, "quotation_id");
    v.check();
    // Takes the same id as the detail view and differs only in the service call, which shapes the
    // quotation as order entry's input.
    http::send_json(res, svc::transfer_view(app, id));
}

void create(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    auto body = v.body(req);
    const auto q = read_quotation(body);
    v.check();
    const auto created = svc::create_quotation(app, q);
    // The number comes from the service's result, not from `q`, where it may be absent.
    http::send_json(res, {{"id", created.id}, {"quotation_number", created.number}});
}

void update(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    // The id comes from the path and the rest from the body, but one validator serves both, so a
    // single check() covers them.
    const auto id = v.path_int(req, "quotation_id");
    auto body = v.body(req);
    const auto q = read_quotation(body);
    // Only update reads a version; create has no earlier state to compare with. It is passed
    // beside `q` because read_quotation is shared by the two.
    const auto version = edit_version(body);
    v.check();
    svc::update_quotation(app, id, q, version);
    http::send_json(res, {{"id", id}});
}

void remove(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto id = v.path_int(req, "quotation_id");
    v.check();
    svc::delete_quotation(app, id);
    // Reached only once the delete has returned, so an exception there never gets this answer.
    http::send_json(res, {{"status", "deleted"}});
}

}  // namespace
}  // namespace quorvel::api::quotations
