// Handlers of the operation log endpoints.
//
//   GET /api/operation-logs          ?limit&offset&action&target_type&keyword&date_from&date_to
//   GET /api/operation-logs/export   the same filters, as a CSV file
#include "api/operation_logs.h"

#include "api/middleware.h"
#include "http/responses.h"
#include "http/validation.h"
#include "service/operation_log.h"

namespace quorvel::api::operation_logs {

namespace {
// Declared here so that the routes can be listed before the handlers; the second unnamed namespace
// block defines them.
void list_logs(AppContext& app, http::Request& req, http::Response& res);
void export_logs(AppContext& app, http::Request& req, http::Response& res);
}  // namespace

void register_routes(http::Router& router, AppContext& app) {
    // http::bound supplies app, turning the three-argument handler into the two-argument one the
    // router calls.
    router.get("/api/operation-logs", http::bound(app, list_logs));
    router.get("/api/operation-logs/export",
               http::bound(app, export_logs));
}

namespace {

// Shared by the list and the export, so a filter added here applies to both. Dates are handed on
// as text.
LogFilter read_filter(http::Validator& v, const http::Request& req) {
    LogFilter f;
    f.action = v.query_str(req, "action");
    f.target_type = v.query_str(req, "target_type");
    f.keyword = v.query_str(req, "keyword");
    f.date_from = v.query_str(req, "date_from");
    f.date_to = v.query_str(req, "date_to");
    return f;
}

void list_logs(AppContext& app, http::Request& req, http::Response& res) {
    middleware::require_login(req);
    http::Validator v;
    // 50 entries by default and at most 200 a page; the export reads neither limit nor offset.
    const auto limit = v.query_int(req, "limit", 50, {.min = 1, .max = 200});
    const auto offset = v.query_int(req, "offset", 0, {.min = 0, .max = std::nullopt});
    const LogFilter filter = read_filter(v, req);
    v.check();
    const LogPage page = service::operation_log::list(app, limit, offset, filter);
    // total is sent beside the entries so that the screen can work out its pages.
    http::send_json(res, {{"logs", page.logs}, {"total", page.total}});
}

void export_logs(AppContext& app, http::Request& req, http::Response& res) {
    middleware::require_login(req);
    http::Validator v;
    const LogFilter filter = read_filter(v, req);
    v.check();
    // Runs after v.check() and gets the filter alone, so the page shown on screen does not narrow
    // the file.
    auto csv = service::operation_log::export_csv(app, filter);
    http::send_shared_text(res, std::move(csv), "text/csv; charset=utf-8");
    // A plain file name: the export has always been offered under this one.
    res.set_header("Content-Disposition", "attachment; filename=operation_logs.csv");
}

}  // namespace

}  // namespace quorvel::api::operation_logs
