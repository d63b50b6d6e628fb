// Handlers of the user list, login, logout and PIN change endpoints.
//
//   GET  /api/auth/users        public: the login screen's list of users
//   POST /api/auth/login        public: {user_id, pin} -> token and user
//   POST /api/auth/logout       ends the caller's session
//   POST /api/auth/change-pin   {current_pin, new_pin} of the logged-in user
//   GET  /api/auth/pin-warnings administrator: users whose wrong PINs make them wait
#include "api/auth.h"

#include "api/middleware.h"
#include "http/responses.h"
#include "http/validation.h"
#include "service/auth.h"
#include "utils/log.h"

namespace quorvel::api::auth {

namespace {
// Declared ahead so that register_routes can name them. The unnamed namespace reopened below is
// the same one within this source file, so a definition there must keep exactly this signature, or
// the name becomes an ambiguous overload.
void list_users(AppContext& app, http::Request& req, http::Response& res);
void login(AppContext& app, http::Request& req, http::Response& res);
void logout(AppContext& app, http::Request& req, http::Response& res);
void change_pin(AppContext& app, http::Request& req, http::Response& res);
void pin_warnings(AppContext& app, http::Request& req, http::Response& res);
}  // namespace

void register_routes(http::Router& router, AppContext& app) {
    router.get("/api/auth/users", http::bound(app, list_users));
    router.post("/api/auth/login", http::bound(app, login));
    router.post("/api/auth/logout", http::bound(app, logout));
    router.post("/api/auth/change-pin", http::bound(app, change_pin));
    router.get("/api/auth/pin-warnings", http::bound(app, pin_warnings));
}

namespace {

void list_users(AppContext& app, http::Request&, http::Response& res) {
    http::send_json(res, {{"users", service::auth::list_users(app)}});
}

// The user id and the PIN are both read before check(), so a body lacking both is answered with
// both faults and the service is not asked.
void login(AppContext& app, http::Request& req, http::Response& res) {
    http::Validator v;
    auto body = v.body(req);
    const long long user_id = body.require_int("user_id");
    const std::string pin = body.require_str("pin");
    v.check();

    const service::auth::LoginOutcome done = service::auth::login(app, user_id, pin, req.raw.remote_addr);
    // Reached only when the service returns: there is no branch for a refused login, so a refusal
    // has to leave login() as an exception. The client sends the token back in TOKEN_HEADER, where
    // logout and change_pin read it. must_change_pin is a member of the outcome itself but is
    // placed inside "user" for the client.
    http::send_json(res, {{"success", true},
                          {"token", done.token},
                          {"user",
                           {{"id", done.user.user_id},
                            {"username", done.user.username},
                            {"display_name", done.user.display_name},
                            {"role", done.user.role},
                            {"must_change_pin", done.must_change_pin}}}});
}

// Hands the token header to the service as it came, without asking for a session first.
void logout(AppContext& app, http::Request& req, http::Response& res) {
    service::auth::logout(app, req.header(middleware::TOKEN_HEADER));
    http::send_json(res, {{"success", true}});
}

void change_pin(AppContext& app, http::Request& req, http::Response& res) {
    http::Validator v;
    auto body = v.body(req);
    // The current PIN needs only one character while the new one needs four, so a shorter PIN
    // already in use can still be entered and replaced: "12" passes as the current PIN but not as
    // the new one.
    const std::string current_pin = body.require_str("current_pin", {.min_length = 1, .max_length = 64});
    const std::string new_pin = body.require_str("new_pin", {.min_length = 4, .max_length = 64});
    v.check();

    // Written once the body has passed its checks and before the session is looked up; the line
    // holds neither the user nor a PIN.
    log::info("[change_my_pin] 開始");
    // The service gets the token beside the session, and the caller's address as in login.
    service::auth::change_pin(app, middleware::require_login(req), req.header(middleware::TOKEN_HEADER), current_pin,
                              new_pin, req.raw.remote_addr);
    http::send_json(res, {{"success", true}});
}

void pin_warnings(AppContext& app, http::Request& req, http::Response& res) {
    middleware::require_admin(req);
    // Started as an array on purpose: a default json value is null, so with no warnings the client
    // would get null instead of [].
    nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
    for (const auto& w : service::auth::pin_warnings(app))
        warnings.push_back({{"user_id", w.user_id},
                            {"username", w.username},
                            {"display_name", w.display_name},
                            {"failures", w.failures},
                            {"addresses", w.addresses},
                            {"last_failed_at", w.last_failed_at},
                            {"wait_seconds", w.wait_seconds}});
    http::send_json(res, {{"warnings", std::move(warnings)}});
}

}  // namespace
}  // namespace quorvel::api::auth
