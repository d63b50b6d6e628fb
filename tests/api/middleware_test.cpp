// The request guard through real HTTP: which paths need a session, which
// tokens count, the session lifetime, and the warning line.
#include "domain/errors.h"
#include "api/middleware.h"
#include "domain/errors.h"
#include "support/test_server.h"
#include "utils/log.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::testing {
namespace {

// Counts occurrences of `needle` in `haystack`.
int count_of(const std::string& haystack, const std::string& needle) {
    int n = 0;
    // The search moves on by one character, not by the needle's length, so overlapping hits count
    // separately: "aa" occurs twice in "aaa".
    for (auto pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1)) ++n;
    return n;
}

// Lets a table of method names drive the client. POST, PUT and PATCH send an empty JSON object,
// and any name not listed is sent as DELETE, so a misspelt method would go unnoticed.
Reply send(ApiClient& c, const std::string& method, const std::string& path) {
    if (method == "GET") return c.get(path);
    if (method == "POST") return c.post(path, nlohmann::ordered_json::object());
    if (method == "PUT") return c.put(path, nlohmann::ordered_json::object());
    if (method == "PATCH") return c.patch(path, nlohmann::ordered_json::object());
    return c.del(path);
}

TEST(Guard, RefusesEveryNonPublicApiPathWithoutSession) {
    TestServer server;
    auto anonymous = server.client();
    // Several entries probe how paths are matched. /api/health and /api/auth/users are public only
    // when they match exactly: a trailing slash, a doubled slash or a further segment makes the
    // path guarded again. /apiary shows that the guard covers whatever starts with /api, even
    // without a slash after it.
    const struct {
        const char* method;
        const char* path;
    } guarded[] = {
        {"GET", "/api/operation-logs"},  {"GET", "/api/operation-logs/export"}, {"POST", "/api/auth/change-pin"}, {"GET", "/api/orders"},               {"POST", "/api/orders"},
        {"DELETE", "/api/orders/1"},     {"PUT", "/api/customers/1"},          {"GET", "/api/nonexistent"},
        {"GET", "/api"},                 {"GET", "/apiary"},                   {"GET", "/api/health/"},
        {"GET", "/api/auth/users/1"},    {"PATCH", "/api/auth/login/x"},       {"GET", "/api//health"},
        {"POST", "/api/auth/logout"},  // last: with a session it ends the session
    };
    // One kept-alive client for all of them: a refused request's unread body
    // must not spoil the next request on the connection.
    for (const auto& g : guarded) {
        auto r = send(anonymous, g.method, g.path);
        EXPECT_EQ(r.status, 401) << g.method << " " << g.path;
        EXPECT_EQ(r.json, nlohmann::ordered_json({{"detail", "認証が必要です"}})) << g.method << " " << g.path;
    }

    // With a session the same paths reach routing (whatever it answers).
    auto admin = server.admin_client();
    // Without a token the loop below would fail on each path and hide that the login was the
    // cause.
    ASSERT_FALSE(admin.token().empty());
    // Anything but 401 will do, since some of these paths do not exist and others reject the empty
    // body. The table order matters here, because logout ends this session.
    for (const auto& g : guarded) EXPECT_NE(send(admin, g.method, g.path).status, 401) << g.method << " " << g.path;
}

TEST(Guard, PublicPathsAndNonApiPathsPassWithoutToken) {
    TestServer server;
    auto c = server.client();
    EXPECT_EQ(c.get("/api/health").status, 200);
    EXPECT_EQ(c.get("/api/auth/users").status, 200);
    // The login path passes the guard: a bad body is answered by validation.
    EXPECT_EQ(c.post("/api/auth/login", nlohmann::ordered_json::object()).status, 422);
    // Methods the user list does not serve are still not the guard's business.
    EXPECT_NE(c.post("/api/auth/users", nlohmann::ordered_json::object()).status, 401);
    // Only the absence of a 401 is checked, so the result does not depend on whether the server
    // has a page to deliver.
    EXPECT_NE(c.get("/index.html").status, 401);
    EXPECT_NE(c.get("/").status, 401);
}

// One real session exists throughout, and each case presents something close to its token or puts
// the token in the wrong place. Nothing but the exact value in X-Session-Token may count.
TEST(Guard, TokensThatAreNotSessions) {
    TestServer server;
    const std::string valid = server.admin_client().token();
    // The expected lengths below rest on this: 64 for the upper-case copy and 65 for the token
    // with one character added.
    ASSERT_EQ(valid.size(), 64u);
    std::string upper = valid;
    // toupper is undefined for negative values, hence the cast to unsigned char before the call.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

    // hint is the token part of the warning line. It gives a length and never the value, and a
    // missing and an empty header look the same.
    const struct Case {
        const char* name;
        httplib::Headers headers;
        std::string query;
        std::string hint;
    } cases[] = {
        {"missing", {}, "", "token=なし"},
        {"empty header", {{"X-Session-Token", ""}}, "", "token=なし"},
        {"unknown of 10 characters", {{"X-Session-Token", "abcdefghij"}}, "", "token=len=10"},
        {"oversized", {{"X-Session-Token", std::string(4000, 'a')}}, "", "token=len=4000"},
        {"another case of a valid token", {{"X-Session-Token", upper}}, "", "token=len=64"},
        {"valid token with a suffix", {{"X-Session-Token", valid + "0"}}, "", "token=len=65"},
        {"valid token in Authorization", {{"Authorization", "Bearer " + valid}}, "", "token=なし"},
        {"valid token in another header", {{"X-Token", valid}}, "", "token=なし"},
        {"valid token in the query", {}, "?X-Session-Token=" + valid + "&token=" + valid, "token=なし"},
    };
    auto c = server.client();
    for (const auto& k : cases) {
        log::begin_capture();
        auto r = c.get("/api/operation-logs" + k.query, k.headers);
        const std::string logged = log::end_capture();
        EXPECT_EQ(r.status, 401) << "case: " << k.name;
        // Exactly one warning per refusal. active_sessions=1 is the admin's session, which a bad
        // token must neither end nor add to. The space right after the path also proves that the
        // query string is left out, which in the last case would carry the token.
        EXPECT_EQ(count_of(logged, "[WARNING] 認証失敗 path=/api/operation-logs " + k.hint + " active_sessions=1"), 1)
            << "case: " << k.name << "\n" << logged;
        // Several cases send the valid token or its upper-case copy, and neither may appear
        // anywhere in the log.
        EXPECT_EQ(logged.find(valid), std::string::npos) << "case: " << k.name;
        EXPECT_EQ(logged.find(upper), std::string::npos) << "case: " << k.name;
    }
    // The valid token still works after all of that.
    auto ok = server.client();
    ok.set_token(valid);
    EXPECT_EQ(ok.get("/api/operation-logs").status, 200);
}

TEST(Guard, RefusalCarriesNoCrossOriginHeaders) {
    TestServer server;
    auto admin = server.admin_client();
    // The same Origin is sent with and without a session, so a difference in the headers can only
    // come from the refusal.
    const httplib::Headers origin = {{"Origin", "http://localhost:5173"}};

    auto anonymous = server.client();
    auto refused = anonymous.get("/api/operation-logs", origin);
    EXPECT_EQ(refused.status, 401);
    // Without these headers a browser does not let a page from another origin read the answer.
    EXPECT_EQ(refused.header("Access-Control-Allow-Origin"), "");
    EXPECT_EQ(refused.header("Access-Control-Allow-Credentials"), "");

    auto passed = admin.get("/api/operation-logs", origin);
    EXPECT_EQ(passed.status, 200);
    EXPECT_EQ(passed.header("Access-Control-Allow-Origin"), "http://localhost:5173");
}

TEST(Guard, SessionLivesExactlyEightHoursFromCreation) {
    TestServer server;
    const double t0 = 1'800'000'000;
    // The clock is fixed before the login so that the session is created at exactly t0.
    server.context().set_fixed_time(t0);
    auto admin = server.admin_client();
    ASSERT_FALSE(admin.token().empty());

    // 28800 s is 8 times 3600. The limit is inclusive: a session of exactly that age still works,
    // and one second more ends it. The successful request here must not push the end back.
    server.context().set_fixed_time(t0 + 28800);
    EXPECT_EQ(admin.get("/api/operation-logs").status, 200) << "use does not extend, but 28800 s is still alive";
    server.context().set_fixed_time(t0 + 28801);
    log::begin_capture();
    EXPECT_EQ(admin.get("/api/operation-logs").status, 401);
    const std::string logged = log::end_capture();
    // The expired entry is removed by the lookup that found it.
    EXPECT_NE(logged.find("token=len=64 active_sessions=0"), std::string::npos) << logged;
    // By age alone the token would be valid again at t0. It stays refused because the session
    // itself is gone.
    server.context().set_fixed_time(t0);
    EXPECT_EQ(admin.get("/api/operation-logs").status, 401) << "an expired session does not come back";
}

// Both logins are by the same user, so sessions must be kept per token and not per user.
TEST(Guard, TwoLoginsAreIndependentAndLogoutEndsOnlyItsOwn) {
    TestServer server;
    auto first = server.admin_client();
    auto second = server.admin_client();
    ASSERT_FALSE(first.token().empty());
    EXPECT_NE(first.token(), second.token());
    for (const auto& t : {first.token(), second.token()}) {
        EXPECT_EQ(t.size(), 64u);
        // The form is fixed at 64 lower-case hex digits, which other tests rely on when they alter
        // a token.
        EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
    }

    EXPECT_EQ(first.post("/api/auth/logout", nlohmann::ordered_json::object()).json,
              nlohmann::ordered_json({{"success", true}}));
    EXPECT_EQ(first.get("/api/operation-logs").status, 401);
    EXPECT_EQ(first.post("/api/auth/logout", nlohmann::ordered_json::object()).status, 401)
        << "logout is guarded: a dead token gets the guard's answer";
    EXPECT_EQ(second.get("/api/operation-logs").status, 200);
}

// Calls the role checks directly on a hand-built request, so no server is needed.
TEST(Guard, RequireAdminRefusesOtherRoles) {
    http::SessionRecord user{2, "sato", "佐藤", "user", 0};
    httplib::Request raw;
    http::Request req{raw, {}, user};
    try {
        api::middleware::require_admin(req);
        // Reached only if nothing was thrown. FAIL returns from the test and does not throw, so
        // the catch below cannot swallow it.
        FAIL() << "a user passed require_admin";
    } catch (const NotPermitted& e) {
        EXPECT_STREQ(e.what(), "この操作には管理者権限が必要です");
    }
    // The role is changed on the same request, which shows that each call reads the record afresh.
    req.user->role = "Admin";
    EXPECT_THROW(api::middleware::require_admin(req), NotPermitted) << "the role must be exactly admin";
    req.user->role = "admin";
    // On success the caller gets the session record back, here the one with user id 2.
    EXPECT_EQ(api::middleware::require_admin(req).user_id, 2);

    // A request with no user raises a different exception from one with the wrong role, and its
    // message is the one the guard sends with a 401.
    http::Request none{raw, {}, std::nullopt};
    try {
        api::middleware::require_login(none);
        FAIL() << "no user passed require_login";
    } catch (const NotAuthenticated& e) {
        EXPECT_STREQ(e.what(), "認証が必要です");
    }
}

}  // namespace
}  // namespace quorvel::testing
