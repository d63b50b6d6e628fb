// Handlers of the archive of issued documents.
//
//   GET /api/archive                         any session: search (date_from, date_to, amount_min,
//                                            amount_max, counterparty, kind, page, per_page)
//   GET /api/archive/history                 any session: one quotation's or invoice's prints and revisions
//   GET /api/archive/{record_id}/document    any session: the page as issued (view=1: its address)
//   GET /api/archive/verify                  administrator: checks both chains now
//   GET /api/archive/last-check              administrator: the outcome of the last check
//   GET /api/archive/export                  administrator: the zip of a span of dates
#include "api/archive.h"

#include "api/document_input.h"
#include "api/middleware.h"
#include "domain/vocabulary.h"
#include "http/responses.h"
#include "http/validation.h"
#include "service/archive.h"
#include "service/print_views.h"

#include <filesystem>
#include <fstream>
#include <memory>

namespace quorvel::api::archive {
namespace {

using json = nlohmann::ordered_json;
using http::Request;
using http::Response;
namespace svc = service::archive;

// Record and document ids start at 1 and have no upper bound; history and document share this
// range, so both endpoints take the same ids.
constexpr http::IntRange RECORD_ID{.min = 1, .max = std::nullopt};

// Returns nullopt both when no kind was given and when a fault was recorded in v, so a caller must
// run v.check() before it reads meaning into an empty result.
std::optional<ArchiveKind> kind_query(http::Validator& v, const Request& req, bool required) {
    const auto text = required ? std::optional(v.query_required_str(req, "kind")) : v.query_str(req, "kind");
    // "kind=" with nothing after it means no filter when the kind is optional. When it is
    // required, the empty text goes on to word_of and is treated like other words.
    if (!text || (text->empty() && !required)) return std::nullopt;
    const auto kind = word_of<ArchiveKind>(*text);
    // A missing kind has been reported already; a wrong one joins the other faults.
    if (!kind && req.has_query("kind")) v.fail(json::array({"query", "kind"}), "enum", "帳票の種類が正しくありません");
    return kind;
}

// A check that is not ok must carry both broken_chain and broken_id, since both are dereferenced
// here. An ok result leaves the first_broken member out instead of sending null.
json check_json(const svc::Check& c) {
    json out = {{"ok", c.ok}, {"checked", c.checked}, {"unlinked", c.unlinked}, {"checked_at", c.checked_at}};
    if (!c.ok) out["first_broken"] = {{"chain", *c.broken_chain}, {"id", *c.broken_id}};
    return out;
}

// The session is required before a parameter is read, and the faults of all parameters are
// gathered in v, so one answer can name several of them.
void search(AppContext& app, Request& req, Response& res) {
    middleware::require_login(req);
    http::Validator v;
    ArchiveFilter f;
    f.date_from = v.query_str(req, "date_from");
    f.date_to = v.query_str(req, "date_to");
    f.amount_min = v.query_optional_number(req, "amount_min");
    f.amount_max = v.query_optional_number(req, "amount_max");
    f.counterparty = v.query_str(req, "counterparty");
    f.kind = kind_query(v, req, false);
    // A search form left blank sends "date_from=". Resetting the empty text makes it an absent
    // bound, so the service never gets "" as a date to compare with.
    for (auto* date : {&f.date_from, &f.date_to})
        if (date->has_value() && (*date)->empty()) date->reset();
    const auto page = page_request(v, req);
    v.check();
    http::send_json(res, svc::search(app, f, page.page, page.per_page));
}

void history(AppContext& app, Request& req, Response& res) {
    middleware::require_login(req);
    http::Validator v;
    const auto kind = kind_query(v, req, true);
    // The id alone does not say which document is meant: the kind tells whether it is a
    // quotation's or an invoice's, so both are required.
    const long long id = v.query_required_int(req, "document_id", RECORD_ID);
    v.check();
    // kind holds a value here: a missing or unknown kind was recorded as a fault, and check() does
    // not let the request get this far with one.
    http::send_json(res, svc::history(app, *kind, id));
}

void document(AppContext& app, Request& req, Response& res) {
    const auto& session = middleware::require_login(req);
    http::Validator v;
    const long long id = v.path_int(req, "record_id", RECORD_ID);
    const bool as_view = v.query_optional_bool(req, "view").value_or(false);
    v.check();
    std::string html = svc::page(app, id);
    // With view=1 the page is kept under an address tied to the caller's token and user id, and
    // only that address is answered. Either branch moves html away, so it must not be read
    // afterwards.
    if (as_view)
        http::send_json(res, {{"url", service::print_views::keep(app, std::move(html),
                                                                  {req.header(middleware::TOKEN_HEADER),
                                                                   session.user_id})}});
    else
        http::send_html(res, std::move(html));
}

// Runs the check within the request, unlike last_check, which only fetches an earlier outcome;
// both give it the same shape through check_json.
void verify(AppContext& app, Request& req, Response& res) {
    middleware::require_admin(req);
    http::send_json(res, check_json(svc::verify(app)));
}

void last_check(AppContext& app, Request& req, Response& res) {
    middleware::require_admin(req);
    const auto last = svc::last_check(app);
    // Without an earlier check the answer is {"check": null}, so a client can tell "not checked
    // yet" from a check that failed.
    http::send_json(res, {{"check", last ? check_json(*last) : json(nullptr)}});
}

void export_zip(AppContext& app, Request& req, Response& res) {
    middleware::require_admin(req);
    http::Validator v;
    // Both ends of the span are required, but only as text: their form and their order are not
    // looked at here.
    const std::string from = v.query_required_str(req, "date_from");
    const std::string to = v.query_required_str(req, "date_to");
    v.check();
    const std::filesystem::path file = svc::export_zip(app, from, to);
    http::send_file_once(res, file, "application/zip", svc::export_file_name(from, to));
}

}  // namespace

void register_routes(http::Router& router, AppContext& app) {
    // The lambdas hold app by reference, so it must outlive the router.
    router.get("/api/archive", [&app](Request& q, Response& r) { search(app, q, r); });
    router.get("/api/archive/history", [&app](Request& q, Response& r) { history(app, q, r); });
    router.get("/api/archive/verify", [&app](Request& q, Response& r) { verify(app, q, r); });
    router.get("/api/archive/last-check", [&app](Request& q, Response& r) { last_check(app, q, r); });
    router.get("/api/archive/export", [&app](Request& q, Response& r) { export_zip(app, q, r); });
    router.get("/api/archive/{record_id}/document", [&app](Request& q, Response& r) { document(app, q, r); });
}

}  // namespace quorvel::api::archive
