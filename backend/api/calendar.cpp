// Handlers of the arrival calendar: arrivals counted per day of a month, the
// arrivals of one day, the national holidays of a month.
//
// Routes (all need a session):
//   GET  /api/calendar/arrival-counts?year=&month=   {"counts": {date: number of orders}}
//   GET  /api/calendar/arrivals?date=                the arrival rows of the day
//   GET  /api/calendar/holidays?year=&month=         {"holidays": {date: name}}
#include "api/calendar.h"

#include "http/responses.h"
#include "http/validation.h"
#include "service/calendar.h"

namespace quorvel::api::calendar {
namespace {

using json = nlohmann::ordered_json;
using http::Request;
using http::Response;

void arrival_counts(AppContext& app, Request& req, Response& res);
void arrivals(AppContext& app, Request& req, Response& res);
void holidays(AppContext& app, Request& req, Response& res);

}  // namespace

void register_routes(http::Router& router, AppContext& app) {
    router.get("/api/calendar/arrival-counts", http::bound(app, arrival_counts));
    router.get("/api/calendar/arrivals", http::bound(app, arrivals));
    router.get("/api/calendar/holidays", http::bound(app, holidays));
}

namespace {

struct YearMonth {
    long long year, month;
};

// The year and month of the query, both required integers; neither is
// range-checked here (the service answers months no day lies in).
YearMonth year_month(const Request& req) {
    http::Validator v;
    const auto year = v.query_required_int(req, "year");
    const auto month = v.query_required_int(req, "month");
    v.check();
    return {year, month};
}

void arrival_counts(AppContext& app, Request& req, Response& res) {
    const auto [year, month] = year_month(req);
    http::send_json(res, {{"counts", service::calendar::arrival_counts(app, year, month)}});
}

void arrivals(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto date = v.query_required_str(req, "date");
    v.check();
    http::send_json(res, service::calendar::arrivals(app, date));
}

void holidays(AppContext&, Request& req, Response& res) {
    const auto [year, month] = year_month(req);
    http::send_json(res, {{"holidays", service::calendar::holidays(year, month)}});
}

}  // namespace
}  // namespace quorvel::api::calendar
