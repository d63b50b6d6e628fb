// Handlers of accounts receivable.
//
// Routes (all need a session):
//   GET     /api/payments                         the list, filtered and paged
//   GET     /api/payments/{payment_id}            a payment, its allocations and version
//   POST    /api/payments                         record a payment and allocate it
//   PUT     /api/payments/{payment_id}            replace it and its allocations
//   DELETE  /api/payments/{payment_id}
//   GET     /api/receivables                      balances, aging and open invoices at ?as_of=
//   GET     /api/customers/{customer_id}/ledger   the customer's ledger over ?date_from= ?date_to=
//   GET     /api/dashboard/payments-due           payments due this month and overdue, per customer
//   POST    /api/invoices/batch/preview           the customers of a closing day with their drafts' totals
//   POST    /api/invoices/batch                   save their drafts, each as its own invoice
#include "api/receivables.h"

#include "api/document_input.h"
#include "http/responses.h"
#include "http/validation.h"
#include "service/receivables.h"
#include "utils/dates.h"

namespace quorvel::api::receivables {
namespace {

using http::Request;
using http::Response;
namespace svc = service::receivables;

// Bounds for a closing day as a plain range. The range alone is too wide: with month end written
// as 31, it lets 29 and 30 through, so read_closing_month tests is_term_day as well.
constexpr http::IntRange TERM_DAY{.min = 1, .max = MONTH_END_DAY};

// Shared by create_payment and update_payment, so both accept the same body. Failures are only
// recorded in `v` and reading goes on, which lets one answer report several bad members. The
// returned value may be used only after the caller's v.check().
PaymentInput read_payment(http::Validator& v, http::Fields& body) {
    PaymentInput in;
    in.customer_id = body.require_int("customer_id");
    in.payment_date = body.require_date("payment_date");
    in.amount = body.require_number("amount", {.min = 0, .max = bounds::AMOUNT_MAX});
    // An absent fee counts as 0. The sum of amount and fee is what must be positive: amount 0 with
    // a fee of 440 passes, 0 with 0 is refused. The has("amount") test keeps a missing amount from
    // being reported a second time.
    in.bank_fee = body.number_or("bank_fee", 0, {.min = 0, .max = bounds::AMOUNT_MAX});
    // A payment of nothing would only clutter the ledger.
    if (in.amount + in.bank_fee <= 0 && body.has("amount"))
        v.fail({"body", "amount"}, "value_error", "入金額を入力してください");
    in.method = http::word_or(body, "method", PaymentMethod::transfer);
    // Two defaults are at work: one for an absent memo, and value_or for an explicit null. Both
    // end as an empty text.
    in.memo = body.nullable_str_or("memo", "", http::REMARKS_TEXT).value_or("");
    // An absent or null member leaves in.allocations as PaymentInput initialises it, while an
    // empty list is assigned as an empty vector.
    if (body.has("allocations") && !body.is_null("allocations")) {
        std::vector<AllocationInput> shares;
        for (auto& a : body.require_list("allocations"))
            shares.push_back({a.require_int("invoice_id"), a.require_number("amount", {.min = 0, .max = bounds::AMOUNT_MAX})});
        in.allocations = std::move(shares);
    }
    return in;
}

void list_payments(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    svc::PaymentFilters f;
    f.customer_id = v.query_optional_int(req, "customer_id");
    f.date_from = v.query_str(req, "date_from");
    f.date_to = v.query_str(req, "date_to");
    const auto page = page_request(v, req);
    v.check();
    http::send_json(res, svc::list_payments(app, f, page.page, page.per_page));
}

void payment_detail(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto id = v.path_int(req, "payment_id");
    v.check();
    http::send_json(res, svc::payment_detail(app, id));
}

// The handlers share one order: read everything, call v.check(), then call the service. Moving the
// service call above the check would let it work on input already marked as failed.
void create_payment(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    auto body = v.body(req);
    const auto in = read_payment(v, body);
    v.check();
    http::send_json(res, {{"id", svc::create_payment(app, in)}});
}

void update_payment(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto id = v.path_int(req, "payment_id");
    auto body = v.body(req);
    const auto in = read_payment(v, body);
    // The version comes from the same body as the payment, and is read before v.check() so that
    // its failures are reported along with the others.
    const auto version = edit_version(body);
    v.check();
    svc::update_payment(app, id, in, version);
    http::send_json(res, {{"id", id}});
}

void delete_payment(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto id = v.path_int(req, "payment_id");
    v.check();
    svc::delete_payment(app, id);
    http::send_json(res, {{"status", "deleted"}});
}

// A date of the query, checked as the bodies' dates are.
std::optional<std::string> query_date(http::Validator& v, const Request& req, const std::string& name) {
    auto text = v.query_str(req, name, http::SHORT_TEXT);
    // An empty parameter, as in `?as_of=`, counts as not given.
    if (!text || text->empty()) return std::nullopt;
    if (!dates::parse_date(*text)) {
        v.fail({"query", name}, "value_error", "日付は YYYY-MM-DD で指定してください");
        // A malformed date returns the same nullopt as an absent one, and only the failure
        // recorded in `v` tells them apart. Without the caller's v.check(), a mistyped as_of would
        // silently become today.
        return std::nullopt;
    }
    return text;
}

void receivables(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto as_of = query_date(v, req, "as_of");
    const auto customer_id = v.query_optional_int(req, "customer_id");
    v.check();
    // Without as_of the balances are taken at today's local date. The service's result goes out
    // through send_json_text, not send_json as in the other handlers.
    http::send_json_text(res, svc::receivables_at(app, as_of.value_or(dates::to_text(dates::today_local())), customer_id));
}

void ledger(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto id = v.path_int(req, "customer_id");
    const auto from = query_date(v, req, "date_from");
    const auto to = query_date(v, req, "date_to");
    v.check();
    http::send_json(res, svc::ledger(app, id, from, to));
}

// Takes nothing from the request, hence no validator and an unnamed parameter.
void payments_due(AppContext& app, Request&, Response& res) { http::send_json(res, svc::payments_due(app)); }

struct ClosingMonth {
    std::string period_month;
    int closing_day = MONTH_END_DAY;
};

// Shared by the preview and the billing, so both read the month and closing day by the same rules.
ClosingMonth read_closing_month(http::Validator& v, http::Fields& body) {
    ClosingMonth m;
    m.period_month = body.require_str("period_month", http::SHORT_TEXT);
    const auto day = body.require_int("closing_day", TERM_DAY);
    // Closes the gap in TERM_DAY: 28 and 31 pass, while 30 lies inside the range but is refused
    // here.
    if (!is_term_day(day)) v.fail({"body", "closing_day"}, "value_error", "締日は1〜28日または末日(31)です");
    m.closing_day = static_cast<int>(day);
    return m;
}

void batch_preview(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    auto body = v.body(req);
    const auto m = read_closing_month(v, body);
    v.check();
    http::send_json(res, svc::batch_preview(app, m.period_month, m.closing_day));
}

void batch_bill(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    auto body = v.body(req);
    const auto m = read_closing_month(v, body);
    const auto ids = body.require_int_list("customer_ids");
    v.check();
    // The braces build the container batch_bill expects from the list of ids.
    http::send_json(res, svc::batch_bill(app, m.period_month, m.closing_day, {ids.begin(), ids.end()}));
}

}  // namespace

// The handlers have internal linkage, so one not bound here can't be reached from outside this
// source. The names in braces must match those given to path_int, such as "payment_id".
void register_routes(http::Router& router, AppContext& app) {
    router.get("/api/payments", http::bound(app, list_payments));
    router.get("/api/payments/{payment_id}", http::bound(app, payment_detail));
    router.post("/api/payments", http::bound(app, create_payment));
    router.put("/api/payments/{payment_id}", http::bound(app, update_payment));
    router.del("/api/payments/{payment_id}", http::bound(app, delete_payment));
    router.get("/api/receivables", http::bound(app, receivables));
    router.get("/api/customers/{customer_id}/ledger", http::bound(app, ledger));
    router.get("/api/dashboard/payments-due", http::bound(app, payments_due));
    router.post("/api/invoices/batch/preview", http::bound(app, batch_preview));
    router.post("/api/invoices/batch", http::bound(app, batch_bill));
}

}  // namespace quorvel::api::receivables
