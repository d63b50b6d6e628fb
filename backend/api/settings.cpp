// Handlers of the company settings endpoints.
//
// Routes (all need a session):
//   GET  /api/settings/company   everyone: the documents and screens show it
//   PUT  /api/settings/company   administrators only
#include "api/settings.h"

#include "api/middleware.h"
#include "http/responses.h"
#include "http/validation.h"
#include "service/settings.h"

#include <string_view>

namespace quorvel::api::settings {
namespace {

using json = nlohmann::ordered_json;
using service::settings::COMPANY_SETTINGS_MEMBERS;

void get_company(AppContext& app, http::Request& req, http::Response& res) {
    middleware::require_login(req);
    http::send_json(res, service::settings::company_settings(app));
}

void put_company(AppContext& app, http::Request& req, http::Response& res) {
    // The bank account printed on every invoice is here: not for every clerk to change.
    middleware::require_admin(req);
    http::Validator v;
    auto body = v.body(req);
    json input = json::object();
    input["company_name"] = body.require_str("company_name", http::NAME_TEXT);
    for (const char* member : COMPANY_SETTINGS_MEMBERS) {
        const std::string_view name(member);
        if (name == "company_name") continue;
        const bool long_text = name == "address" || name == "bank_info";
        input[member] = body.str_or(member, "", long_text ? http::ADDRESS_TEXT : http::SHORT_TEXT);
    }
    v.check();
    service::settings::save_company_settings(app, input);
    http::send_json(res, {{"message", "会社情報を保存しました"}});
}

}  // namespace

void register_routes(http::Router& router, AppContext& app) {
    router.get("/api/settings/company", http::bound(app, get_company));
    router.put("/api/settings/company", http::bound(app, put_company));
}

}  // namespace quorvel::api::settings
