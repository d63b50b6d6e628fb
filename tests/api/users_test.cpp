// Staff accounts through real HTTP: the life cycle of an account with its
// refusals, sessions ended by deactivation, role changes and PIN resets, and
// operation-log entries that say who acted and from which address.
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// Drives account management through the admin client and judges it by the reply, by the user list
// read back and by what the affected person's own client may still do. add() creates accounts
// through the API, login() gives the bare answer to an attempt, and logged_in() yields a client
// with a session after lifting the duty to change the PIN. Role changes, deactivation and PIN
// resets end open sessions, so a test that goes on as that person must log in again. The text here
// is the refusal expected when a change would leave no active administrator.
constexpr const char* LAST_ADMIN =
    "有効な管理者がいなくなるため、この変更はできません。先に別のユーザーを管理者にしてください。";

// The server starts with one account, the administrator with id 1, and the user counts in the
// tests include it: one added account makes two.
class UsersApi : public ::testing::Test {
protected:
    // The login itself happens in the initialiser of admin; stopping here keeps a failed one from
    // surfacing later as a row of 401 answers.
    void SetUp() override { ASSERT_FALSE(admin.token().empty()); }

    long long add(const std::string& username, const std::string& display_name, const std::string& role = "user",
                  const std::string& pin = "1357") {
        auto r = admin.post("/api/users", {{"username", username}, {"display_name", display_name}, {"role", role},
                                           {"pin", pin}});
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions can only be used in
        // functions that return void.
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.json["success"], true);
        return r.json["id"].get<long long>();
    }
    // Uses a new client for each attempt and leaves the reply unjudged, so refused logins can be
    // tested and existing clients keep their tokens.
    Reply login(long long id, const std::string& pin) {
        return server.client().post("/api/auth/login", {{"user_id", id}, {"pin", pin}});
    }
    // Logged in as after the first PIN change (to the same PIN): these tests
    // are about what comes after it, which the obligation would refuse.
    ApiClient logged_in(long long id, const std::string& pin) {
        // The flag stays cleared after the call, so a test interested in must_change_pin has to
        // look before calling this or after a PIN reset.
        server.context().db().unit_of_work([&](Tx& tx) {
            tx.execute("UPDATE users SET must_change_pin = 0 WHERE id = ?", {id});
        });
        ApiClient client = server.client();
        auto r = login(id, pin);
        EXPECT_EQ(r.status, 200) << r.body;
        // An answer without a token gives an empty one here and does not throw, so the status
        // check above remains the reported failure.
        client.set_token(r.json.value("token", ""));
        return client;
    }
    json user(long long id) {
        // The reply needs a name: looping directly over a member reached through the temporary
        // would leave the loop reading a destroyed object in language versions before C++23.
        const Reply list = admin.get("/api/users");
        for (auto& u : list.json["users"])
            if (u["id"] == id) return u;
        // An id that is not listed gives a null value, whose members then compare unequal to the
        // expected ones.
        return nullptr;
    }
    // Entries of target type "user", oldest first: user_name, ip_address, summary.
    std::vector<std::vector<std::string>> user_entries() {
        std::vector<std::vector<std::string>> out;
        // get<std::string>() throws on a NULL column, so an entry lacking a name, an address or a
        // summary ends the test.
        for (auto& r : server.context().db().fetchall(
                 "SELECT user_name, ip_address, summary FROM operation_logs WHERE target_type = 'user' ORDER BY id"))
            out.push_back({r[0].get<std::string>(), r[1].get<std::string>(), r[2].get<std::string>()});
        return out;
    }

    // Must stay ahead of admin, whose initialiser already calls the running server.
    TestServer server;
    ApiClient admin = server.admin_client();
};

TEST_F(UsersApi, AccountLifeCycle) {
    const long long sato = add("sato", "佐藤");
    auto list = admin.get("/api/users");
    ASSERT_EQ(list.status, 200);
    ASSERT_EQ(list.json["users"].size(), 2u);
    json listed = list.json["users"][1];
    EXPECT_TRUE(listed["created_at"].is_string());
    // The creation time varies from run to run, so it is checked for its type and removed.
    // Comparing the whole remaining object then also catches any additional member.
    listed.erase("created_at");
    EXPECT_EQ(listed, json({{"id", sato}, {"username", "sato"}, {"display_name", "佐藤"}, {"role", "user"},
                            {"is_active", 1}, {"must_change_pin", 1}}))
        << "never a hash";

    auto first = login(sato, "1357");
    ASSERT_EQ(first.status, 200);
    // The first PIN does open a session; the reply merely marks it as due for a change, with a
    // boolean where the user list has 1.
    EXPECT_EQ(first.json["user"]["must_change_pin"], true);

    EXPECT_EQ(admin.patch("/api/users/" + std::to_string(sato), {{"display_name", "佐藤 一郎"}}).json,
              json({{"success", true}}));
    EXPECT_EQ(user(sato)["display_name"], "佐藤 一郎");

    // Deactivated: gone from the login list, kept in the administrators' one.
    ASSERT_EQ(admin.patch("/api/users/" + std::to_string(sato), {{"is_active", false}}).status, 200);
    EXPECT_EQ(user(sato)["is_active"], 0);
    // Only the administrator is left in the public login list.
    EXPECT_EQ(server.client().get("/api/auth/users").json["users"].size(), 1u);
    // An inactive account answers 404, the same as an unknown id, while a wrong PIN on an active
    // one answers 401.
    EXPECT_EQ(login(sato, "1357").status, 404);
    // Activity may be given as a number as well as a boolean, though not as a text such as "no".
    ASSERT_EQ(admin.patch("/api/users/" + std::to_string(sato), {{"is_active", 1}}).status, 200);

    // A reset PIN replaces the old one and must be changed again.
    ApiClient sato_client = logged_in(sato, "1357");
    ASSERT_EQ(sato_client.post("/api/auth/change-pin", {{"current_pin", "1357"}, {"new_pin", "8642"}}).status, 200);
    // Shows the flag at 0 just before the reset, so the 1 read afterwards must come from the
    // reset.
    EXPECT_EQ(user(sato)["must_change_pin"], 0);
    EXPECT_EQ(admin.post("/api/users/" + std::to_string(sato) + "/reset-pin", {{"pin", "2468"}}).json,
              json({{"success", true}}));
    EXPECT_EQ(user(sato)["must_change_pin"], 1);
    EXPECT_EQ(sato_client.get("/api/auth/users").status, 200) << "a public path still answers";
    EXPECT_EQ(sato_client.get("/api/orders").status, 401) << "the reset ended the session";
    // 8642 was the PIN in force until the reset and must have stopped working along with the
    // session.
    EXPECT_EQ(login(sato, "8642").status, 401);
    EXPECT_EQ(login(sato, "2468").status, 200);

    // Keeps only the summary of each entry; the lambda is called on the spot so that the result
    // can be const.
    const std::vector<std::string> summaries = [&] {
        std::vector<std::string> out;
        for (auto& e : user_entries()) out.push_back(e[2]);
        return out;
    }();
    // The person's own PIN change is missing because it is logged under the target type "system",
    // and the flag cleared by logged_in() bypasses the API and leaves no entry.
    EXPECT_EQ(summaries, (std::vector<std::string>{"ユーザーを登録: 佐藤（sato、一般）",
                                                   "ユーザーを更新: 佐藤 一郎（表示名 佐藤→佐藤 一郎）",
                                                   "ユーザーを更新: 佐藤 一郎（無効化）",
                                                   "ユーザーを更新: 佐藤 一郎（有効化）", "PINをリセット: 佐藤 一郎"}));
    // Looks for both the PIN given at creation and the one given at the reset, anywhere within the
    // summary or the detail.
    for (const char* pin : {"1357", "2468"})
        EXPECT_EQ(server.context().db().fetchone("SELECT COUNT(*) FROM operation_logs WHERE summary LIKE ? OR "
                                                 "detail LIKE ?",
                                                 {std::string("%") + pin + "%", std::string("%") + pin + "%"})
                      ->at(0),
                  0)
            << "no PIN in the log";
}

TEST_F(UsersApi, RefusalsOfAccountChanges) {
    const long long sato = add("sato", "佐藤");
    ApiClient staff = logged_in(sato, "1357");
    const std::string at = "/api/users/" + std::to_string(sato);

    // Not an administrator: 403 everywhere, nothing changed.
    for (const Reply& r : {staff.get("/api/users"),
                           staff.post("/api/users", {{"username", "x"}, {"display_name", "x"}, {"role", "admin"},
                                                     {"pin", "1111"}}),
                           staff.patch(at, {{"role", "admin"}}), staff.post(at + "/reset-pin", {{"pin", "1111"}})}) {
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.json, json({{"detail", "この操作には管理者権限が必要です"}}));
    }
    // The refused requests tried to promote the account and to create another, so role and count
    // together show that neither took effect.
    EXPECT_EQ(user(sato)["role"], "user");
    EXPECT_EQ(admin.get("/api/users").json["users"].size(), 2u);

    auto dup = admin.post("/api/users", {{"username", "sato"}, {"display_name", "別人"}, {"role", "user"},
                                         {"pin", "1111"}});
    EXPECT_EQ(dup.status, 409);
    // An exact duplicate names only the one username; a look-alike gets a different text that
    // quotes both.
    EXPECT_EQ(dup.json, json({{"detail", "ユーザー名「sato」は既に使われています"}}));

    EXPECT_EQ(admin.patch("/api/users/999", {{"display_name", "x"}}).status, 404);
    EXPECT_EQ(admin.post("/api/users/999/reset-pin", {{"pin", "1111"}}).status, 404);

    // Valid as it stands. Each "post" case below copies it and spoils a single member, so the
    // reported field can only come from that member.
    const json good = {{"username", "suzuki"}, {"display_name", "鈴木"}, {"role", "user"}, {"pin", "1111"}};
    // The method text picks the route in the loop: "post" creates, "patch" changes sato and
    // anything else resets the PIN. The PIN cases show that it has to be a text of four digits, as
    // the number 1234 is refused too. An empty patch is reported against "body" because no single
    // member is at fault.
    const struct {
        const char* method;
        json body;
        const char* field;
    } invalid[] = {
        {"post", [&] { json b = good; b["role"] = "boss"; return b; }(), "body.role"},
        {"post", [&] { json b = good; b["pin"] = "12a4"; return b; }(), "body.pin"},
        {"post", [&] { json b = good; b["pin"] = "12345"; return b; }(), "body.pin"},
        {"post", [&] { json b = good; b["pin"] = 1234; return b; }(), "body.pin"},
        {"post", [&] { json b = good; b.erase("username"); return b; }(), "body.username"},
        {"post", [&] { json b = good; b.erase("role"); return b; }(), "body.role"},
        {"post", [&] { json b = good; b["display_name"] = ""; return b; }(), "body.display_name"},
        {"patch", {{"role", "root"}}, "body.role"},
        {"patch", {{"is_active", "no"}}, "body.is_active"},
        {"patch", json::object(), "body"},
        {"reset", {{"pin", "123"}}, "body.pin"},
    };
    for (const auto& k : invalid) {
        const std::string method = k.method;
        Reply r = method == "post"    ? admin.post("/api/users", k.body)
                  : method == "patch" ? admin.patch(at, k.body)
                                      : admin.post(at + "/reset-pin", k.body);
        EXPECT_EQ(r.status, 422) << k.body;
        // The list must match exactly, so an additional complaint about a valid member fails the
        // case as well.
        EXPECT_EQ(r.failing_fields(), std::vector<std::string>{k.field}) << k.body;
    }
    EXPECT_EQ(admin.get("/api/users").json["users"].size(), 2u);
    EXPECT_EQ(user(sato)["role"], "user");
}

// Names are told apart as people read them: a look-alike of a stored name
// is taken, and a name with characters no one sees is not a name.
TEST_F(UsersApi, LookAlikeAndInvisibleUsernamesAreRefused) {
    add("bob", "ボブ");
    // Case and character width are ignored when names are compared, so both BOB and ＢＯＢ collide
    // with bob. Invisible and control characters are refused as invalid input whatever names
    // exist, which is why those cases expect a 422 and not a 409.
    const struct {
        const char* name;
        std::string username;
        int status;
        std::string detail;  // the 409's; a 422 names body.username
    } cases[] = {
        {"upper case", "BOB", 409, "ユーザー名「BOB」は既存のユーザー名「bob」と見分けがつかないため使えません"},
        {"full-width", "ＢＯＢ", 409, "ユーザー名「ＢＯＢ」は既存のユーザー名「bob」と見分けがつかないため使えません"},
        {"zero-width space", "admin\u200b", 422, ""},
        {"zero-width joiner inside", "bo\u200db", 422, ""},
        {"byte-order mark", "\ufeffcarol", 422, ""},
        {"right-to-left override", "dave\u202e", 422, ""},
        {"tab", "eve\tx", 422, ""},
        {"DEL", "frank\x7f", 422, ""},
        {"C1 control", "grace\u0085", 422, ""},
    };
    for (const auto& c : cases) {
        auto r = admin.post("/api/users",
                            {{"username", c.username}, {"display_name", "別人"}, {"role", "user"}, {"pin", "1111"}});
        EXPECT_EQ(r.status, c.status) << "case: " << c.name << " " << r.body;
        if (c.status == 409)
            EXPECT_EQ(r.json, json({{"detail", c.detail}})) << "case: " << c.name;
        else
            EXPECT_EQ(r.failing_fields(), std::vector<std::string>{"body.username"}) << "case: " << c.name;
    }
    // The administrator and bob: none of the nine names above created an account.
    EXPECT_EQ(admin.get("/api/users").json["users"].size(), 2u);

    // Names that only resemble each other stay apart: accents, kana, other letters.
    for (const char* name : {"böb", "ボブ", "bob2", "佐藤"}) add(name, name);
    // Two accounts plus the four just added make six.
    EXPECT_EQ(admin.get("/api/users").json["users"].size(), 6u);
}

// Look-alikes stored before the rule keep logging in, and the rule still
// holds for a name beside them.
TEST_F(UsersApi, StoredLookAlikesKeepWorking) {
    const long long bob = add("bob", "ボブ");
    long long upper = 0;
    // Written straight to the table because the API would refuse BOB beside bob. Copying the hash
    // lets both accounts log in with 1357, and must_change_pin is set to 0 at once.
    server.context().db().unit_of_work([&](Tx& tx) {
        upper = tx.execute("INSERT INTO users (username, display_name, pin_hash, role, is_active, must_change_pin) "
                           "SELECT 'BOB', '大文字のボブ', pin_hash, 'user', 1, 0 FROM users WHERE id = ?",
                           {bob})
                    .last_insert_id;
    });
    for (long long id : {bob, upper}) EXPECT_EQ(login(id, "1357").status, 200) << id;
    // The look-alike rule does not stand in the way of changes that leave the username alone.
    EXPECT_EQ(admin.patch("/api/users/" + std::to_string(upper), {{"display_name", "ボブ（旧）"}}).status, 200);
    EXPECT_EQ(admin.post("/api/users", {{"username", "Bob"}, {"display_name", "x"}, {"role", "user"}, {"pin", "1111"}})
                  .status,
              409);
}

TEST_F(UsersApi, TheLastActiveAdministratorStays) {
    // Losing the role, losing the activity and losing both at once each have to be refused.
    for (const json& change : {json{{"role", "user"}}, json{{"is_active", false}},
                               json{{"role", "user"}, {"is_active", false}}}) {
        // User 1 is the account that admin is logged in with, so the administrator is acting on
        // itself here.
        auto r = admin.patch("/api/users/1", change);
        EXPECT_EQ(r.status, 409) << change;
        EXPECT_EQ(r.json, json({{"detail", LAST_ADMIN}}));
    }
    EXPECT_EQ(user(1)["role"], "admin");
    EXPECT_EQ(user(1)["is_active"], 1);
    EXPECT_EQ(admin.get("/api/users").status, 200) << "refused changes leave the session alone";

    // An inactive administrator does not count.
    const long long away = add("away", "休職中", "admin");
    ASSERT_EQ(admin.patch("/api/users/" + std::to_string(away), {{"is_active", false}}).status, 200);
    // Two accounts hold the role now, but one is inactive, so user 1 is still the last that
    // counts.
    EXPECT_EQ(admin.patch("/api/users/1", {{"role", "user"}}).status, 409);

    // With a second active one, the first may step down; the second is then the last.
    const long long suzuki = add("suzuki", "鈴木", "admin");
    EXPECT_EQ(admin.patch("/api/users/1", {{"role", "user"}}).status, 200);
    // From here on requests go through the second administrator, since the role change has ended
    // the session of admin.
    ApiClient second = logged_in(suzuki, "1357");
    auto last = second.patch("/api/users/" + std::to_string(suzuki), {{"is_active", false}});
    EXPECT_EQ(last.status, 409);
    EXPECT_EQ(last.json, json({{"detail", LAST_ADMIN}}));
    // Being the last administrator only limits changes to that account; promoting someone else
    // still works.
    EXPECT_EQ(second.patch("/api/users/1", {{"role", "admin"}}).status, 200);
}

TEST_F(UsersApi, DeactivationAndRoleChangesEndSessionsAtOnce) {
    const long long sato = add("sato", "佐藤");
    // Two sessions of one person, so that ending only the latest one would be noticed.
    ApiClient one = logged_in(sato, "1357");
    ApiClient two = logged_in(sato, "1357");
    // Proves that the session worked beforehand; otherwise the 401 after the deactivation would
    // say nothing.
    ASSERT_EQ(one.get("/api/orders").status, 200);

    ASSERT_EQ(admin.patch("/api/users/" + std::to_string(sato), {{"is_active", false}}).status, 200);
    EXPECT_EQ(one.get("/api/orders").status, 401);
    EXPECT_EQ(two.get("/api/orders").status, 401);
    EXPECT_EQ(admin.get("/api/orders").status, 200) << "other users' sessions stay";

    // A session carries the role it was opened with: a change ends it, so
    // the next login brings the new role.
    ASSERT_EQ(admin.patch("/api/users/" + std::to_string(sato), {{"is_active", true}}).status, 200);
    ApiClient staff = logged_in(sato, "1357");
    // The session is valid but lacks the role, hence 403. After the promotion the same client gets
    // 401, which means log in again.
    EXPECT_EQ(staff.get("/api/users").status, 403);
    ASSERT_EQ(admin.patch("/api/users/" + std::to_string(sato), {{"role", "admin"}}).status, 200);
    EXPECT_EQ(staff.get("/api/orders").status, 401);
    EXPECT_EQ(logged_in(sato, "1357").get("/api/users").status, 200);
}

TEST_F(UsersApi, EntriesSayWhoActedAndFromWhere) {
    const long long sato = add("sato", "佐藤");
    ApiClient staff = logged_in(sato, "1357");
    ASSERT_EQ(staff.post("/api/masters/customers", {{"code", 6}, {"name", "Beta"}}).status, 200);
    ASSERT_EQ(staff.post("/api/auth/change-pin", {{"current_pin", "1357"}, {"new_pin", "8642"}}).status, 200);
    EXPECT_EQ(login(sato, "0000").status, 401);
    EXPECT_EQ(login(999, "0000").status, 404);

    auto logs = admin.get("/api/operation-logs?limit=20");
    ASSERT_EQ(logs.status, 200);
    std::vector<std::vector<std::string>> seen;  // oldest first
    // The endpoint lists the newest entry first, so putting each one at the front turns the list
    // round.
    for (auto& e : logs.json["logs"])
        seen.insert(seen.begin(), {e["action"].get<std::string>(), e["target_type"].get<std::string>(),
                                   e["user_name"].get<std::string>(), e["ip_address"].get<std::string>()});
    // The start-up backup comes first and has no one acting.
    ASSERT_FALSE(seen.empty());
    // The backup entry is optional: when present it must have neither a name nor an address, and
    // it is removed so that the comparison below fits both cases.
    if (seen.front()[0] == "backup") {
        EXPECT_EQ(seen.front(), (std::vector<std::string>{"backup", "backup", "", ""}));
        seen.erase(seen.begin());
    }
    const std::string here = "127.0.0.1";
    // The first login is the one made by the fixture's admin member. The action reads "login" for
    // successful and refused attempts alike, and the customer created by sato shows that entries
    // follow the acting session.
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{
                        {"login", "system", "管理者", here},
                        {"create", "user", "管理者", here},
                        {"login", "system", "佐藤", here},
                        {"create", "customer", "佐藤", here},
                        {"update", "system", "佐藤", here},
                        {"login", "system", "佐藤", here},     // failed, with the Part's name
                        {"login", "system", "不明なユーザー", here},
                    }));
    // The CSV keeps its columns.
    auto csv = admin.get("/api/operation-logs/export");
    // Compares the header row alone: the three bytes ahead of it are skipped, and the length is
    // the position of the first carriage return less those three.
    EXPECT_EQ(csv.body.substr(3, csv.body.find('\r') - 3), "日時,操作者,アクション,対象,対象ID,概要,詳細");
}

}  // namespace
}  // namespace quorvel::testing
