// Handlers of the staff accounts (all need an administrator):
//
//   GET   /api/users                        every user, inactive ones too
//   POST  /api/users                        {username, display_name, role, pin} -> {success, id}
//   PATCH /api/users/{user_id}              any of {display_name, role, is_active}
//   POST  /api/users/{user_id}/reset-pin    {pin}: a new initial PIN
#include "api/users.h"

#include "api/middleware.h"
#include "http/responses.h"
#include "http/validation.h"
#include "service/users.h"
#include "utils/unicode_text.h"

#include <algorithm>
#include <optional>
#include <string>

namespace quorvel::api::users {

namespace {

using json = nlohmann::ordered_json;
using http::Request;
using http::Response;

constexpr http::TextRule NAME_RULE = {.min_length = 1, .max_length = 64};

// True when `name` holds a text, so that a missing or mistyped member gets
// its one failure from the reader and no second one from a rule below.
bool has_text(http::Fields& body, const std::string& name) {
    return body.has(name) && body.raw().at(name).is_string();
}

// Two roles exist; any other text would make a user neither.
std::optional<std::string> checked_role(http::Validator& v, http::Fields& body, bool required) {
    std::optional<std::string> role = required ? body.require_str("role") : body.optional_str("role");
    if (has_text(body, "role") && *role != "admin" && *role != "user") {
        v.fail(json::array({"body", "role"}), "literal_error", "'admin' または 'user' を指定してください");
        return std::nullopt;
    }
    return role;
}

// An initial PIN is four digits, the form the login screen's keypad types.
std::string checked_pin(http::Validator& v, http::Fields& body) {
    std::string pin = body.require_str("pin");
    if (has_text(body, "pin") &&
        (pin.size() != 4 || !std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; })))
        v.fail(json::array({"body", "pin"}), "string_pattern_mismatch", "4桁の数字を指定してください");
    return pin;
}

void list(AppContext& app, Request& req, Response& res) {
    middleware::require_admin(req);
    http::send_json(res, {{"users", service::users::list_users(app)}});
}

void create(AppContext& app, Request& req, Response& res) {
    middleware::require_admin(req);
    http::Validator v;
    auto body = v.body(req);
    service::users::NewUser user;
    user.username = body.require_str("username", NAME_RULE);
    // A name that shows the same as another, or not at all, would let one
    // account pass for another in the lists and the operation log.
    if (has_text(body, "username") && unicode_text::has_invisible_or_control(user.username))
        v.fail(json::array({"body", "username"}), "string_pattern_mismatch",
               "ユーザー名に制御文字や見えない文字（ゼロ幅スペースなど）は使えません");
    user.display_name = body.require_str("display_name", NAME_RULE);
    user.role = checked_role(v, body, true).value_or("");
    user.pin = checked_pin(v, body);
    v.check();
    const long long id = service::users::create_user(app, user);
    http::send_json(res, {{"success", true}, {"id", id}});
}

void update(AppContext& app, Request& req, Response& res) {
    middleware::require_admin(req);
    http::Validator v;
    const auto id = v.path_int(req, "user_id");
    auto body = v.body(req);
    service::users::AccountChanges changes;
    changes.display_name = body.optional_str("display_name", NAME_RULE);
    changes.role = checked_role(v, body, false);
    if (body.has("is_active") && !body.is_null("is_active"))
        changes.is_active = body.bool_or("is_active", true);
    if (v.ok() && !changes.display_name && !changes.role && !changes.is_active)
        v.fail(json::array({"body"}), "missing", "display_name、role、is_active のいずれかを指定してください");
    v.check();
    service::users::update_user(app, id, changes);
    http::send_json(res, {{"success", true}});
}

void reset_pin(AppContext& app, Request& req, Response& res) {
    middleware::require_admin(req);
    http::Validator v;
    const auto id = v.path_int(req, "user_id");
    auto body = v.body(req);
    const std::string pin = checked_pin(v, body);
    v.check();
    service::users::reset_pin(app, id, pin);
    http::send_json(res, {{"success", true}});
}

}  // namespace

void register_routes(http::Router& router, AppContext& app) {
    router.get("/api/users", http::bound(app, list));
    router.post("/api/users", http::bound(app, create));
    router.patch("/api/users/{user_id}", http::bound(app, update));
    router.post("/api/users/{user_id}/reset-pin", http::bound(app, reset_pin));
}

}  // namespace quorvel::api::users
