// Handlers of the CSV export and import endpoints.
//
//   GET  /api/export/{data_type}   any session      the CSV file
//   POST /api/import/products      administrator    multipart field "file"; ?dry_run
//   POST /api/import/{data_type}   administrator    the same, for the five masters
#include "api/export_import.h"

#include "api/middleware.h"
#include "http/responses.h"
#include "http/validation.h"
#include "service/csv_transfer.h"

namespace quorvel::api::export_import {
namespace {

using json = nlohmann::ordered_json;
using http::Request;
using http::Response;
namespace svc = service::csv_transfer;

void export_file(AppContext& app, Request& req, Response& res) {
    middleware::require_login(req);
    http::Validator v;
    const std::string data_type = v.path_str(req, "data_type");
    v.check();
    svc::CsvFile file = svc::export_csv(app, data_type);
    res.set_header("Content-Disposition", "attachment; filename=" + file.filename);
    http::send_shared_text(res, std::move(file.content), "text/csv; charset=utf-8");
}

// The uploaded file's bytes and the dry-run flag; 422 without a file.
struct Upload {
    const std::string* bytes = nullptr;
    bool dry_run = false;
};

Upload read_upload(http::Validator& v, const Request& req) {
    Upload up;
    if (req.raw.has_file("file"))
        up.bytes = &req.raw.files.find("file")->second.content;
    else
        v.fail(json::array({"body", "file"}), "missing", "必須項目です");
    up.dry_run = v.query_optional_bool(req, "dry_run").value_or(false);
    v.check();
    return up;
}

void send_result(Response& res, const svc::ImportResult& r) {
    http::send_json(res, {{"success", true},
                          {"dry_run", r.dry_run},
                          {"imported", r.imported},
                          {"created", r.created},
                          {"updated", r.updated},
                          {"skipped", r.skipped},
                          {"errors", r.errors},
                          {"preview", r.preview},
                          {"encoding", r.encoding}});
}

void import_products(AppContext& app, Request& req, Response& res) {
    middleware::require_admin(req);
    http::Validator v;
    const Upload up = read_upload(v, req);
    send_result(res, svc::import_products(app, *up.bytes, up.dry_run));
}

void import_masters(AppContext& app, Request& req, Response& res) {
    middleware::require_admin(req);
    http::Validator v;
    const std::string data_type = v.path_str(req, "data_type");
    const Upload up = read_upload(v, req);
    send_result(res, svc::import_masters(app, data_type, *up.bytes, up.dry_run));
}

}  // namespace

void register_routes(http::Router& router, AppContext& app) {
    router.get("/api/export/{data_type}", [&app](Request& q, Response& r) { export_file(app, q, r); });
    // The literal path first, so the masters' pattern cannot take it.
    router.post("/api/import/products", [&app](Request& q, Response& r) { import_products(app, q, r); });
    router.post("/api/import/{data_type}", [&app](Request& q, Response& r) { import_masters(app, q, r); });
}

}  // namespace quorvel::api::export_import
