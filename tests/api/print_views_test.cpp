// Kept document pages through real HTTP: a page answers the browser of the
// session that printed it, by the session cookie the front end keeps, and
// ends with that session however it ends.
#include "support/db_write.h"
#include "support/test_server.h"
#include "utils/pin_hash.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// Each test gets its own fixture object, and with it its own server. SetUp leaves one user, one
// customer and one quotation behind, and the helpers log in, print and open pages on top of that.
class PrintViewsApi : public ::testing::Test {
protected:
    // Must stay declared before admin, whose initializer calls into it: members are initialized in
    // declaration order.
    TestServer server;
    ApiClient admin = server.admin_client();
    long long sato = 0;

    void SetUp() override {
        auto& db = server.context().db();
        // The hash is of the same PIN that session_of_sato uses by default, so the two must change
        // together.
        exec(db, "INSERT INTO users (username, display_name, pin_hash, role, must_change_pin) "
                 "VALUES ('sato', '佐藤', ?, 'user', 0)",
             {pin_hash::_hash_pin("1111", std::nullopt, 1000)});
        // Login takes the numeric id rather than the username, so it is read back here.
        sato = (*db.fetchone("SELECT id FROM users WHERE username = 'sato'"))[0].get<long long>();
        ASSERT_EQ(admin.post("/api/masters/customers", {{"code", 1}, {"name", "得意先"}}).status, 200);
        // The customer must already exist: this INSERT takes its rows from customers and would add
        // nothing, without an error, if that table were empty. print() then relies on the
        // quotation having id 1.
        exec(db, "INSERT INTO quotations (quotation_number, customer_id, quotation_date, tax_rate, total_amount, "
                 "status) SELECT 'Q-1', id, '2026-03-01', 10, 0, '提出済み' FROM customers");
    }
    // Every call is a new login with its own token. On a refused login the test is marked failed,
    // but the client still comes back, without a token.
    ApiClient session_of_sato(const std::string& pin = "1111") {
        ApiClient c = server.client();
        auto r = c.post("/api/auth/login", {{"user_id", sato}, {"pin", pin}});
        EXPECT_EQ(r.status, 200) << r.body;
        if (r.status == 200) c.set_token(r.json["token"].get<std::string>());
        return c;
    }
    std::string print(ApiClient& c) {
        auto r = c.post("/api/reports/quotation?view=1", {{"quotation_id", 1}});
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json.value("url", "");
    }
    // What a tab of the browser with `cookie` gets for `url`: its status.
    int open(const std::string& url, const std::string& cookie) {
        // This client is never given a token, so the cookie is the only thing that can identify
        // the session.
        ApiClient tab = server.client();
        return tab.get(url, cookie.empty() ? httplib::Headers{} : httplib::Headers{{"Cookie", cookie}}).status;
    }
    static std::string cookie_of(const ApiClient& c) { return "quorvel.token=" + c.token(); }
};

TEST_F(PrintViewsApi, APageAnswersOnlyTheBrowserOfItsSession) {
    ApiClient mine = session_of_sato();
    // Same user, second login: a page tied to the user instead of the session would wrongly open
    // for this one.
    ApiClient mine_elsewhere = session_of_sato();
    const std::string url = print(mine);

    EXPECT_EQ(open(url, cookie_of(mine)), 200);
    EXPECT_EQ(open(url, "theme=dark; " + cookie_of(mine) + "; lang=ja"), 200) << "among other cookies";
    const struct {
        const char* name;
        std::string cookie;
    } refused[] = {
        {"no cookie", ""},
        {"the administrator's session", cookie_of(admin)},
        {"another session of the same user", cookie_of(mine_elsewhere)},
        {"a cookie of another name", "token=" + mine.token()},
        {"a token that is no session", "quorvel.token=" + std::string(64, 'a')},
    };
    // Every refusal gives the same 404 and the same text, so the reply does not tell which reason
    // applied.
    for (const auto& c : refused) {
        ApiClient tab = server.client();
        auto r = tab.get(url, c.cookie.empty() ? httplib::Headers{} : httplib::Headers{{"Cookie", c.cookie}});
        EXPECT_EQ(r.status, 404) << "case: " << c.name;
        EXPECT_EQ(r.json["detail"], "印刷ページの有効期限が切れました。もう一度印刷してください。") << "case: " << c.name;
    }
}

// However the printing session ends, its pages end with it.
TEST_F(PrintViewsApi, APageEndsWithItsSession) {
    const struct {
        const char* name;
        // Each case must leave sato active with PIN 1111, because the next round of the loop logs
        // in again with it. A failed ASSERT inside the callback returns only from the callback,
        // not from the test.
        std::function<void(ApiClient& printer)> end;
    } cases[] = {
        {"logout", [](ApiClient& printer) { ASSERT_EQ(printer.post("/api/auth/logout", json::object()).status, 200); }},
        {"deactivation",
         [this](ApiClient&) {
             ASSERT_EQ(admin.patch("/api/users/" + std::to_string(sato), {{"is_active", false}}).status, 200);
             // Reactivating before the page is checked shows that the session itself is gone, not
             // merely that the user is inactive at that moment.
             ASSERT_EQ(admin.patch("/api/users/" + std::to_string(sato), {{"is_active", true}}).status, 200);
         }},
        {"PIN change in another session",
         [this](ApiClient&) {
             ApiClient other = session_of_sato();
             ASSERT_EQ(other.post("/api/auth/change-pin", {{"current_pin", "1111"}, {"new_pin", "2222"}}).status, 200);
             // Restores the PIN through the same session, which also shows that the session making
             // a change outlives it while the printer's does not.
             ASSERT_EQ(other.post("/api/auth/change-pin", {{"current_pin", "2222"}, {"new_pin", "1111"}}).status, 200);
         }},
        {"PIN reset by the administrator",
         [this](ApiClient&) {
             ASSERT_EQ(admin.post("/api/users/" + std::to_string(sato) + "/reset-pin", {{"pin", "1111"}}).status, 200);
             // Puts the flag back to the value SetUp stored, so that later logins start from the
             // same state.
             exec(server.context().db(), "UPDATE users SET must_change_pin = 0 WHERE id = ?", {sato});
         }},
    };
    for (const auto& c : cases) {
        ApiClient printer = session_of_sato();
        const std::string url = print(printer);
        // Without this check the 404 below could come from a page that never opened at all.
        ASSERT_EQ(open(url, cookie_of(printer)), 200) << "case: " << c.name;
        c.end(printer);
        EXPECT_EQ(open(url, cookie_of(printer)), 404) << "case: " << c.name;
    }
}

}  // namespace
}  // namespace quorvel::testing
