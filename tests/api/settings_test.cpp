// The company settings endpoints through HTTP.
#include "api/master_fixture.h"
#include "support/db_write.h"
#include "utils/pin_hash.h"

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// Checks how a PUT to the company settings is stored and what a later GET answers, with row 1 of
// company_settings as the state both share. SettingsApi puts that row in place before its tests
// and offers put() and get(), which go through the client of the inherited fixture. One test also
// sends requests as a second user without administrator rights, and the last runs on plain
// MasterApiTest because it drops the table. Members stand here in answer order, since comparing
// ordered_json objects also compares the order of their keys.
const json EMPTY_SETTINGS = {{"company_name", ""}, {"postal_code", ""}, {"address", ""}, {"phone", ""},
                             {"fax", ""}, {"invoice_registration_number", ""}, {"bank_info", ""}};

class SettingsApi : public MasterApiTest {
protected:
    // OR IGNORE leaves an existing row 1 untouched. Without that row a save still answers 200 but
    // stores nothing, as the test that deletes it shows.
    void SetUp() override {
        // The row that database initialisation provides.
        db().unit_of_work([](Tx& tx) { tx.execute("INSERT OR IGNORE INTO company_settings (id) VALUES (1)"); });
    }
    Reply put(const json& body) { return c.put("/api/settings/company", body); }
    // Hands back only the body, so a failed read shows up as a JSON mismatch and not as a status.
    json get() { return c.get("/api/settings/company").json; }
};

TEST_F(SettingsApi, AFreshDatabaseAnswersSevenEmptyTexts) { EXPECT_EQ(get(), EMPTY_SETTINGS); }

TEST_F(SettingsApi, EveryMemberIsTrimmedOfUnicodeSpaceInnerTextStays) {
    auto r = put({{"company_name", "\u3000 株式会社　山田\t"},
                  {"postal_code", "\u00a0100-0001\u3000"},
                  {"address", "東京都 千代田区"},
                  {"phone", "\n03-1234-5678\r\n"},
                  {"fax", "\u2003"},
                  {"invoice_registration_number", "T1234567890123"},
                  {"bank_info", "  みずほ銀行\n普通 1234567  "}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json, json({{"message", "会社情報を保存しました"}}));
    EXPECT_EQ(get(), json({{"company_name", "株式会社　山田"},
                           {"postal_code", "100-0001"},
                           {"address", "東京都 千代田区"},
                           {"phone", "03-1234-5678"},
                           {"fax", ""},
                           {"invoice_registration_number", "T1234567890123"},
                           {"bank_info", "みずほ銀行\n普通 1234567"}}));
    EXPECT_NE(scalar("SELECT updated_at FROM company_settings"), nullptr);
}

// The bank account printed on every invoice is here: a clerk reads the
// settings but cannot change them.
TEST_F(SettingsApi, OnlyAnAdministratorChangesThemEveryoneReadsThem) {
    ASSERT_EQ(put({{"company_name", "元の会社"}, {"bank_info", "元の口座"}}).status, 200);
    exec(db(), "INSERT INTO users (username, display_name, pin_hash, role) VALUES ('sato', '佐藤', ?, 'user')",
         {pin_hash::_hash_pin("1111")});
    ApiClient user = server.client();
    // Login goes by id, and 2 holds only while sato is the second row of users.
    auto login = user.post("/api/auth/login", {{"user_id", 2}, {"pin", "1111"}});
    ASSERT_EQ(login.status, 200);
    user.set_token(login.json["token"]);

    auto refused = user.put("/api/settings/company", {{"company_name", "乗っ取り"}, {"bank_info", "別の口座"}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.json, json({{"detail", "この操作には管理者権限が必要です"}}));
    auto read = user.get("/api/settings/company");
    ASSERT_EQ(read.status, 200);
    EXPECT_EQ(read.json["company_name"], "元の会社");
    EXPECT_EQ(read.json["bank_info"], "元の口座");
}

TEST_F(SettingsApi, SavingOnlyTheNameClearsTheOtherMembers) {
    ASSERT_EQ(put({{"company_name", "A"}, {"address", "住所"}, {"bank_info", "銀行"}}).status, 200);
    // A save replaces the whole record: members left out are stored as empty texts, so a caller
    // must send back those it wants to keep.
    ASSERT_EQ(put({{"company_name", "B"}}).status, 200);
    json expected = EMPTY_SETTINGS;
    expected["company_name"] = "B";
    EXPECT_EQ(get(), expected);
}

TEST_F(SettingsApi, ABlankCompanyNameIsRefusedAndNothingSaved) {
    ASSERT_EQ(put({{"company_name", "元の会社"}}).status, 200);
    for (const char* blank : {"", "   ", "\u3000\u3000", "\t\n", "\u00a0\u3000 "}) {
        // The new address travels with each blank name, so the empty address read afterwards shows
        // that a refusal saves no part of the body.
        auto r = put({{"company_name", blank}, {"address", "新住所"}});
        EXPECT_EQ(r.status, 400) << "case: [" << blank << "]";
        EXPECT_EQ(r.json["detail"], "会社名は必須です") << "case: [" << blank << "]";
    }
    EXPECT_EQ(get()["company_name"], "元の会社");
    EXPECT_EQ(get()["address"], "");
    // A missing name fails validation with 422, whereas one that is present but blank after
    // trimming gets 400 and its own message.
    auto missing = put({{"address", "x"}});
    EXPECT_EQ(missing.status, 422);
    EXPECT_EQ(missing.failing_fields(), std::vector<std::string>{"body.company_name"});
}

TEST_F(SettingsApi, WithoutRowOneSavingSucceedsAndReadingAnswersEmptyTexts) {
    db().unit_of_work([](Tx& tx) { tx.execute("DELETE FROM company_settings"); });
    EXPECT_EQ(put({{"company_name", "会社"}}).status, 200);
    EXPECT_EQ(get(), EMPTY_SETTINGS);
    EXPECT_EQ(count("company_settings"), 0);
}

}  // namespace
}  // namespace quorvel::testing

namespace quorvel::testing {
namespace {

TEST_F(MasterApiTest, SettingsFailuresAnswerTheirOwnMessages) {
    db().unit_of_work([](Tx& tx) { tx.execute("DROP TABLE company_settings"); });
    auto got = c.get("/api/settings/company");
    EXPECT_EQ(got.status, 500);
    EXPECT_EQ(got.json["detail"], "会社情報の取得に失敗しました");
    auto saved = c.put("/api/settings/company", {{"company_name", "会社"}});
    EXPECT_EQ(saved.status, 500);
    EXPECT_EQ(saved.json["detail"], "会社情報の保存に失敗しました");
}

}  // namespace
}  // namespace quorvel::testing
