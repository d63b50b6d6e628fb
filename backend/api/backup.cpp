// Handlers of the backup endpoints.
//
//   POST   /api/backup/create                 administrator
//   GET    /api/backup/list                   any session
//   POST   /api/backup/restore/{backup_name}  administrator
//   DELETE /api/backup/{backup_name}          administrator
#include "api/backup.h"

#include "api/middleware.h"
#include "http/responses.h"
#include "http/validation.h"
#include "service/backups.h"

namespace quorvel::api::backup {
namespace {

using json = nlohmann::ordered_json;
using http::Request;
using http::Response;
namespace svc = service::backups;

// Goes out with each successful restore and tells the user to restart the application.
constexpr const char* RESTORED_MESSAGE = "復元が完了しました。アプリケーションを再起動してください。";

void create(AppContext& app, Request& req, Response& res) {
    // Comes before the service call, so that a request it turns down creates no backup. Its result
    // is not needed here.
    middleware::require_admin(req);
    const svc::CreatedBackup made = svc::create(app);
    http::send_json(res, {{"success", true},
                          {"backup_name", made.backup_name},
                          {"size_bytes", made.size_bytes},
                          {"created_at", made.created_at}});
}

void list(AppContext& app, Request& req, Response& res) {
    middleware::require_login(req);
    // Starts as an explicit array: a default json value is null, and with no backups the client
    // would get null in place of [].
    json backups = json::array();
    for (const auto& e : svc::list(app))
        backups.push_back(
            {{"name", e.name}, {"size_bytes", e.size_bytes}, {"created_at", e.created_at}, {"kind", e.kind}});
    http::send_json(res, {{"backups", std::move(backups)}});
}

// The administrator check comes before the name is even read, and v.check() before the service
// call. The answer gives pre_restore_backup beside the restored name, so the client learns both
// from one reply.
void restore(AppContext& app, Request& req, Response& res) {
    middleware::require_admin(req);
    http::Validator v;
    const std::string name = v.path_str(req, "backup_name");
    v.check();
    const svc::Restored done = svc::restore(app, name);
    http::send_json(res, {{"success", true},
                          {"restored_from", done.restored_from},
                          {"pre_restore_backup", done.pre_restore_backup},
                          {"message", RESTORED_MESSAGE}});
}

// Called remove because delete is a C++ keyword. The answer is sent after the service returns, so
// an exception from it never reaches the client as a success.
void remove(AppContext& app, Request& req, Response& res) {
    middleware::require_admin(req);
    http::Validator v;
    const std::string name = v.path_str(req, "backup_name");
    v.check();
    svc::remove(app, name);
    http::send_json(res, {{"success", true}});
}

}  // namespace

// The lambdas hold app by reference, so it must outlive the router. The name in braces must equal
// the one the handler gives to path_str, here "backup_name", or the handler would ask for a
// parameter the route does not have.
void register_routes(http::Router& router, AppContext& app) {
    router.post("/api/backup/create", [&app](Request& q, Response& r) { create(app, q, r); });
    router.get("/api/backup/list", [&app](Request& q, Response& r) { list(app, q, r); });
    router.post("/api/backup/restore/{backup_name}", [&app](Request& q, Response& r) { restore(app, q, r); });
    router.del("/api/backup/{backup_name}", [&app](Request& q, Response& r) { remove(app, q, r); });
}

}  // namespace quorvel::api::backup
