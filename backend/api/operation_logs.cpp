// Handlers of the operation log endpoints.
#include "api/operation_logs.h"

#include "api/middleware.h"
#include "domain/errors.h"
#include "repository/repositories.h"
#include "http/errors.h"
#include "http/responses.h"
#include "http/validation.h"
#include "utils/csv.h"
#include "utils/log.h"

namespace quorvel::api::operation_logs {

namespace {
void list_logs(AppContext& app, http::Request& req, http::Response& res);
void export_logs(AppContext& app, http::Request& req, http::Response& res);
}  // namespace

void register_routes(http::Router& router, AppContext& app) {
    router.get("/api/operation-logs", [&app](http::Request& q, http::Response& r) { list_logs(app, q, r); });
    router.get("/api/operation-logs/export",
               [&app](http::Request& q, http::Response& r) { export_logs(app, q, r); });
}

namespace {

LogFilter read_filter(http::Validator& v, const http::Request& req) {
    LogFilter f;
    f.action = v.query_str(req, "action");
    f.target_type = v.query_str(req, "target_type");
    f.keyword = v.query_str(req, "keyword");
    f.date_from = v.query_str(req, "date_from");
    f.date_to = v.query_str(req, "date_to");
    return f;
}

std::string field_text(const Record& r, const char* key) {
    auto it = r.find(key);
    if (it == r.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

void list_logs(AppContext& app, http::Request& req, http::Response& res) {
    middleware::require_login(req);
    http::Validator v;
    const auto limit = v.query_int(req, "limit", 50, {.min = 1, .max = 200});
    const auto offset = v.query_int(req, "offset", 0, {.min = 0, .max = std::nullopt});
    const LogFilter filter = read_filter(v, req);
    v.check();
    LogPage page;
    try {
        page = app.repos().operation_log.get_logs(limit, offset, filter);
    } catch (const std::exception& e) {
        log::error("操作ログ取得エラー: {}", e.what());
        throw OperationFailed("操作ログの取得に失敗しました");
    }
    http::send_json(res, {{"logs", page.logs}, {"total", page.total}});
}

void export_logs(AppContext& app, http::Request& req, http::Response& res) {
    middleware::require_login(req);
    http::Validator v;
    const LogFilter filter = read_filter(v, req);
    v.check();
    std::string out;
    try {
        const LogPage page = app.repos().operation_log.get_logs(EXPORT_MAX_ROWS, 0, filter);
        out.reserve(256 + page.logs.size() * 128);
        out += csv::BOM;
        csv::append_row(out, {"日時", "操作者", "アクション", "対象", "対象ID", "概要", "詳細"});
        for (const Record& r : page.logs)
            csv::append_row(out, std::vector<std::string>{field_text(r, "operated_at"), field_text(r, "user_name"),
                                                          field_text(r, "action"), field_text(r, "target_type"),
                                                          field_text(r, "target_id"), field_text(r, "summary"),
                                                          field_text(r, "detail")});
    } catch (const std::exception& e) {
        log::error("操作ログCSVエクスポートエラー: {}", e.what());
        throw OperationFailed("エクスポートに失敗しました");
    }
    res.status = 200;
    res.set_header("Content-Disposition", "attachment; filename=operation_logs.csv");
    res.set_content(std::move(out), "text/csv; charset=utf-8");
}

}  // namespace

}  // namespace quorvel::api::operation_logs
