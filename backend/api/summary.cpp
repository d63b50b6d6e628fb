// Handlers of the analysis screens: the sales summaries, the product and
// instruction-number look-ups, and the purchase adjustment of one order.
//
// Routes (all need a session):
//   GET  /api/summary/monthly                          ?year&month    per order
//   GET  /api/summary/customer-monthly                 ?year&month    per customer
//   GET  /api/summary/customer-detail                  ?customer_name&year&month
//   GET  /api/summary/supplier-monthly                 ?year&month    per supplier
//   GET  /api/summary/yearly                           ?year          per month
//   GET  /api/summary/product-search                   ?keyword&limit
//   GET  /api/summary/product-history/{product_id}
//   GET  /api/summary/instruction-search               ?instruction_number
//   GET  /api/summary/instruction-detail/{order_id}
//   GET  /api/adjustment/{order_number}/{branch_number}   expenses and net profit
//   PUT  /api/adjustment/{order_number}/{branch_number}   replace the expenses
#include "api/summary.h"

#include "http/responses.h"
#include "http/validation.h"
#include "service/summaries.h"

namespace quorvel::api::summary {
namespace {

using json = nlohmann::ordered_json;
using http::Request;
using http::Response;
using service::summaries::Month;

// Bound strings are written with four-digit years.
constexpr http::IntRange YEARS{.min = 0, .max = 9999};

// Records its failures in the caller's validator and does not check them, so the caller can read
// more parameters and report everything together. The returned month may be used only after the
// caller's v.check(). YEARS includes both ends as written, 0 and 9999; a year of 10000 falls
// outside it.
Month month_of(http::Validator& v, const Request& req) {
    Month m;
    m.year = v.query_required_int(req, "year", YEARS);
    m.month = v.query_required_int(req, "month");
    return m;
}

// The summaries of one month that take nothing else.
void month_summary(Request& req, Response& res, Record (*summary)(AppContext&, const Month&), AppContext& app) {
    http::Validator v;
    const auto month = month_of(v, req);
    // Has to precede the summary call, which would otherwise run on values that failed to read.
    v.check();
    http::send_json(res, summary(app, month));
}

// The qualified name matters: inside this namespace a plain `monthly` is this handler, whose
// signature does not fit the pointer month_summary takes.
void monthly(AppContext& app, Request& req, Response& res) {
    month_summary(req, res, service::summaries::monthly, app);
}

void customer_monthly(AppContext& app, Request& req, Response& res) {
    month_summary(req, res, service::summaries::customer_monthly, app);
}

void supplier_monthly(AppContext& app, Request& req, Response& res) {
    month_summary(req, res, service::summaries::supplier_monthly, app);
}

// Does not go through month_summary because its service call also takes the name. One validator
// serves both reads, so a bad name and a bad year are reported by the same check.
void customer_detail(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto name = v.query_required_str(req, "customer_name");
    const auto month = month_of(v, req);
    v.check();
    http::send_json(res, service::summaries::customer_detail(app, name, month));
}

// Takes a year alone, under the same YEARS rule as the monthly summaries.
void yearly(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto year = v.query_required_int(req, "year", YEARS);
    v.check();
    http::send_json(res, service::summaries::yearly(app, year));
}

void product_search(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto keyword = v.query_required_str(req, "keyword");
    // A request without limit searches with 50; the rule admits 1 to 100.
    const auto limit = v.query_int(req, "limit", 50, {.min = 1, .max = 100});
    v.check();
    http::send_json(res, service::summaries::product_search(app, keyword, limit));
}

// The look-ups by one id of the path.
void by_id(Request& req, Response& res, const char* name, std::vector<Record> (*read)(AppContext&, long long),
           AppContext& app) {
    // `name` has to equal the placeholder in the route's pattern, since the id is looked up by it.
    // What an unknown id yields is up to `read`; only the form of the id is judged here.
    http::Validator v;
    const auto id = v.path_int(req, name);
    v.check();
    http::send_json(res, read(app, id));
}

void product_history(AppContext& app, Request& req, Response& res) {
    by_id(req, res, "product_id", service::summaries::product_history, app);
}

void instruction_search(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    // With a minimum length of 1, `?instruction_number=` fails the check instead of starting a
    // search for empty text. The length has no upper bound.
    const auto number = v.query_required_str(req, "instruction_number", {.min_length = 1, .max_length = std::nullopt});
    v.check();
    http::send_json(res, service::summaries::instruction_search(app, number));
}

void instruction_detail(AppContext& app, Request& req, Response& res) {
    by_id(req, res, "order_id", service::summaries::instruction_detail, app);
}

// The two path parts together name the order: /api/adjustment/A12/2 reads as the text "A12" and
// the integer 2.
void adjustment(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto number = v.path_str(req, "order_number");
    const auto branch = v.path_int(req, "branch_number");
    v.check();
    http::send_json(res, service::summaries::adjustment(app, number, branch));
}

// Replaces the whole set of expenses instead of merging into it. A body of {"commission": 500}
// hands the service commission 500, the other three fees as 0 and remarks as "", so a client has
// to send every value it wants kept.
void save_adjustment(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto number = v.path_str(req, "order_number");
    const auto branch = v.path_int(req, "branch_number");
    auto body = v.body(req);
    // Gives the four fees one default and one AMOUNT rule. It captures `body` by reference and so
    // is usable only within this handler.
    auto fee = [&](const char* name) { return body.number_or(name, 0, http::AMOUNT); };
    service::summaries::Expenses e;
    e.delivery_fee = fee("delivery_fee");
    e.packing_fee = fee("packing_fee");
    e.commission = fee("commission");
    e.other_fee = fee("other_fee");
    e.remarks = body.str_or("remarks", "", http::REMARKS_TEXT);
    // Path and body failures are gathered up to here; nothing is saved unless all the reads
    // succeeded.
    v.check();
    service::summaries::save_expenses(app, number, branch, e);
    http::send_json(res, {{"success", true}});
}

}  // namespace

// The names in braces must stay equal to those the handlers pass to path_int and path_str. The
// adjustment pattern is registered twice, and the HTTP method decides between reading and
// replacing.
void register_routes(http::Router& router, AppContext& app) {
    router.get("/api/summary/monthly", http::bound(app, monthly));
    router.get("/api/summary/customer-monthly", http::bound(app, customer_monthly));
    router.get("/api/summary/customer-detail", http::bound(app, customer_detail));
    router.get("/api/summary/supplier-monthly", http::bound(app, supplier_monthly));
    router.get("/api/summary/yearly", http::bound(app, yearly));
    router.get("/api/summary/product-search", http::bound(app, product_search));
    router.get("/api/summary/product-history/{product_id}", http::bound(app, product_history));
    router.get("/api/summary/instruction-search", http::bound(app, instruction_search));
    router.get("/api/summary/instruction-detail/{order_id}", http::bound(app, instruction_detail));
    router.get("/api/adjustment/{order_number}/{branch_number}", http::bound(app, adjustment));
    router.put("/api/adjustment/{order_number}/{branch_number}", http::bound(app, save_adjustment));
}

}  // namespace quorvel::api::summary
