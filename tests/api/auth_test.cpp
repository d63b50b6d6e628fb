// Login, lock-out, logout and PIN change through real HTTP, with the users
// and operation-log rows they leave in the real database.
#include "api/auth.h"
#include "service/auth.h"
#include "support/db_write.h"
#include "repository/user_repository.h"
#include "support/raw_http.h"
#include "support/test_server.h"
#include "utils/crypto.h"
#include "utils/log.h"
#include "utils/pin_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;
using service::auth::USER_DELAY_FIRST;

// Test users carry a cheap iteration count: a stored hash brings its own.
constexpr int CHEAP = 1000;

// Each test gets its own fixture object and so its own server and database, with the admin as user
// 1. Tests drive the server over HTTP through `client` and reach behind it through
// `server.context()`: to plant users, set the clock and read the log rows and attempt table that
// the handlers leave. The limits add up inside one test: failures per user and address, failures
// per user across addresses, and attempts per address and minute. A test that adds logins must
// stay under the limits it does not mean to reach.
class AuthTest : public ::testing::Test {
protected:
    TestServer server;
    // Must stay declared after `server`: members are initialised in declaration order, and this
    // initialiser already calls into the server.
    ApiClient client = server.client();

    // Plants a user straight through the repository, so `pin_hash` is stored as given and a test
    // can use a legacy or malformed value that no request would produce. The user has the role
    // "user".
    long long add_user(const std::string& username, const std::string& display_name, const std::string& pin_hash,
                       bool active = true) {
        auto& db = server.context().db();
        const long long id = db.unit_of_work([&](Tx& tx) {
            return UserRepository(db).create_user(tx, username, display_name, pin_hash, "user", false);
        });
        // The row is created first and switched off by a second transaction, so an inactive user
        // differs from an active one in the `is_active` column alone.
        if (!active)
            server.context().db().unit_of_work(
                [&](Tx& tx) { tx.execute("UPDATE users SET is_active = 0 WHERE id = ?", {id}); });
        return id;
    }
    long long add_user_with_pin(const std::string& username, const std::string& display_name,
                                const std::string& pin) {
        return add_user(username, display_name, pin_hash::_hash_pin(pin, std::nullopt, CHEAP));
    }
    Reply login(long long user_id, const std::string& pin) {
        return client.post("/api/auth/login", {{"user_id", user_id}, {"pin", pin}});
    }
    // The id must belong to an existing row, because the lookup result is dereferenced without a
    // check.
    std::string stored_hash(long long id) { return *UserRepository(server.context().db()).find_pin_hash(id); }
    // Summaries of the login entries, oldest first.
    std::vector<std::string> login_summaries() {
        // Successes, failures, locks and the rate-limit and aggregate entries share the action
        // 'login', so all of them appear here. Ordering by id makes `back()` the newest entry,
        // which holds only after something has been logged.
        std::vector<std::string> out;
        for (const auto& r : server.context().db().fetchall_dict(
                 "SELECT summary FROM operation_logs WHERE action = 'login' ORDER BY id"))
            out.push_back(r["summary"].get<std::string>());
        return out;
    }
    void forget_budgets() {
        // Clears the per-user budgets that span addresses and leaves the per-address records in
        // `by_key`, so an address's lock can be watched alone. The mutex is needed because the
        // server's request threads use the same table.
        auto& table = server.context().login_attempts();
        std::lock_guard lock(table.mutex);
        table.budget_by_user.clear();
    }
    // Failures counted for `id` from this test's own address.
    int attempt_count(long long id, const std::string& address = "127.0.0.1") {
        // Records are keyed by the pair of user id and address. A missing record reads as 0, so a
        // user who never failed and one whose record was cleared by a login look the same.
        auto& table = server.context().login_attempts();
        std::lock_guard lock(table.mutex);
        auto it = table.by_key.find({id, address});
        return it == table.by_key.end() ? 0 : it->second.count;
    }
};

TEST_F(AuthTest, UserListShowsActiveUsersOnlyWithoutHashes) {
    const long long sato = add_user_with_pin("sato", "佐藤", "1111");
    const long long gone = add_user("gone", "退職者", pin_hash::_hash_pin("2222", std::nullopt, CHEAP), false);
    auto r = client.get("/api/auth/users");
    ASSERT_EQ(r.status, 200);
    // The whole body is compared, so an added field such as a hash would fail here. `ordered_json`
    // keeps an object as a sequence of pairs, so the order of the keys counts as well.
    EXPECT_EQ(r.json, json({{"users",
                             {{{"id", 1}, {"username", "admin"}, {"display_name", "管理者"}, {"role", "admin"}},
                              {{"id", sato}, {"username", "sato"}, {"display_name", "佐藤"}, {"role", "user"}}}}}));
    // The PIN is the right one for this row, so the refusal comes from the inactive state. The
    // status is the 404 an unknown id gets, not the 401 of a wrong PIN.
    EXPECT_EQ(login(gone, "2222").status, 404) << "an inactive user cannot log in";
}

TEST_F(AuthTest, LoginAnswersTokenAndUserAndWritesEntry) {
    auto r = login(1, TEST_ADMIN_PIN);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["success"], true);
    EXPECT_EQ(r.json["user"], json({{"id", 1},
                                    {"username", "admin"},
                                    {"display_name", "管理者"},
                                    {"role", "admin"},
                                    {"must_change_pin", true}}));
    // No filter on the action: the single row also shows that starting the server and creating the
    // admin leave no log entries of their own.
    auto rows = server.context().db().fetchall_dict("SELECT * FROM operation_logs");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["action"], "login");
    EXPECT_EQ(rows[0]["target_type"], "system");
    EXPECT_EQ(rows[0]["target_id"], "1");
    EXPECT_EQ(rows[0]["summary"], "管理者がログイン");
    EXPECT_EQ(rows[0]["user_name"], "管理者");
    EXPECT_EQ(rows[0]["detail"], nullptr);

    // Logging out with the token checks it against the server's sessions, which looking at the
    // string in the reply could not do.
    client.set_token(r.json["token"].get<std::string>());
    EXPECT_EQ(client.post("/api/auth/logout", json::object()).status, 200) << "the token is a live session";
}

TEST_F(AuthTest, LoginBodiesThatFailValidation) {
    // `fields` is compared in order and in full. The empty object must report both fields in one
    // reply, so validation goes on after the first failing field, and a body that is not a JSON
    // object is reported as "body" itself. Text, fractions and null are not converted to a user
    // id.
    const struct {
        const char* name;
        std::string body;
        std::vector<std::string> fields;
    } cases[] = {
        {"empty object", "{}", {"body.user_id", "body.pin"}},
        {"user_id as text", R"({"user_id": "1", "pin": "4826"})", {"body.user_id"}},
        {"user_id a fraction", R"({"user_id": 1.5, "pin": "4826"})", {"body.user_id"}},
        {"user_id null", R"({"user_id": null, "pin": "4826"})", {"body.user_id"}},
        {"pin as number", R"({"user_id": 1, "pin": 4826})", {"body.pin"}},
        {"pin missing", R"({"user_id": 1})", {"body.pin"}},
        {"not an object", R"([1, "4826"])", {"body"}},
        {"not JSON", "user_id=1&pin=4826", {"body"}},
    };
    for (const auto& c : cases) {
        // Sent as raw text, since the JSON-building `post` could not produce the form-encoded body
        // of the last case.
        auto r = client.post_raw("/api/auth/login", c.body);
        EXPECT_EQ(r.status, 422) << "case: " << c.name;
        EXPECT_EQ(r.failing_fields(), c.fields) << "case: " << c.name;
    }
    EXPECT_TRUE(login_summaries().empty()) << "a refused body is no login attempt";
}

TEST_F(AuthTest, LockOutSequenceOfSummariesAndSuffixes) {
    // The clock is frozen, so locks and windows can be checked at exact offsets from `t0` without
    // sleeping.
    const double t0 = 1'800'000'000;
    server.context().set_fixed_time(t0);
    const long long id = add_user_with_pin("tanaka", "田中", "1111");

    for (int i = 1; i <= 9; ++i) {
        auto r = login(id, "9999");
        ASSERT_EQ(r.status, 401) << "attempt " << i;
        EXPECT_EQ(r.json["detail"], "PINが正しくありません");
    }
    EXPECT_EQ(login(id, "9999").status, 401) << "the tenth failure is still answered as a wrong PIN";
    // The first failure carries no count, the second to ninth carry theirs, and the tenth has the
    // lock text in place of a plain count: one plus eight plus one makes the ten entries.
    std::vector<std::string> expected = {"ログイン失敗: 田中"};
    for (int n = 2; n <= 9; ++n) expected.push_back("ログイン失敗: 田中（" + std::to_string(n) + "回連続失敗）");
    expected.push_back("ログイン失敗: 田中（ロック発動：10回連続失敗）");
    EXPECT_EQ(login_summaries(), expected);

    // Locked: any PIN, even the right one, is refused without a new entry.
    const struct {
        // The lock runs 30 s from `t0` and the message rounds the rest up: 29.5 s left reads 30,
        // 9.7 s reads 10 and 0.1 s reads 1, so a locked user is never told to wait 0 seconds.
        double at;
        const char* seconds;
    } waits[] = {{0.5, "30"}, {20.3, "10"}, {29.9, "1"}};
    for (const auto& w : waits) {
        server.context().set_fixed_time(t0 + w.at);
        auto r = login(id, "1111");
        EXPECT_EQ(r.status, 429) << "at +" << w.at;
        EXPECT_EQ(r.json["detail"], std::string("ログイン試行回数が上限を超えました。約") + w.seconds +
                                        "秒後に再試行してください")
            << "at +" << w.at;
    }
    // The three refused attempts added neither an entry nor a failure. If they counted, a user
    // retrying during the lock would keep making things worse.
    EXPECT_EQ(login_summaries().size(), 10u);
    EXPECT_EQ(attempt_count(id), 10);

    // The lock ran out, the window did not: one more failure locks again at once.
    server.context().set_fixed_time(t0 + 31);
    // At +31 s the 30 s lock is over but the 600 s window that began at `t0` is not, so the ten
    // failures still stand. The attempt is checked and answered 401, and it sets the lock again
    // without needing ten more.
    EXPECT_EQ(login(id, "9999").status, 401);
    EXPECT_EQ(login_summaries().back(), "ログイン失敗: 田中（ロック発動：10回連続失敗）");
    EXPECT_EQ(login(id, "1111").status, 429);

    // After that lock a correct PIN logs in and clears the record, once the
    // user's own wait has run too (30 s after the eleventh wrong PIN, twice
    // that for an address that gave wrong ones).
    server.context().set_fixed_time(t0 + 31 + 2 * 30 + 1);
    // The eleventh wrong PIN came at +31 s. The address's lock ends at +61 s, and the user's 30 s
    // wait, doubled for this address, ends at +91 s. The login is therefore sent at +92 s; at +62
    // s it would still be refused.
    ASSERT_EQ(login(id, "1111").status, 200);
    EXPECT_EQ(attempt_count(id), 0);
    EXPECT_EQ(login(id, "9999").status, 401);
    EXPECT_EQ(login_summaries().back(), "ログイン失敗: 田中") << "counting starts afresh";
}

TEST_F(AuthTest, WindowOfTenMinutesDoesNotSlide) {
    const double t0 = 1'800'000'000;
    server.context().set_fixed_time(t0);
    const long long id = add_user_with_pin("suzuki", "鈴木", "1111");
    // Five failures stay below the ten that set a lock, so the later attempts are checked and
    // their summaries show the count.
    for (int i = 0; i < 5; ++i) login(id, "0000");
    server.context().set_fixed_time(t0 + 600);
    login(id, "0000");
    EXPECT_EQ(login_summaries().back(), "ログイン失敗: 鈴木（6回連続失敗）") << "600 s is still inside the window";
    // The last failure was only one second ago. With a window that slid along with each failure
    // this attempt would be logged as the seventh in a row; measured from the first failure it is
    // the first of a new window.
    server.context().set_fixed_time(t0 + 601);
    login(id, "0000");
    EXPECT_EQ(login_summaries().back(), "ログイン失敗: 鈴木") << "past 600 s from the first failure a new window starts";
}

TEST_F(AuthTest, UnknownUserIdCountsAndLocks) {
    server.context().set_fixed_time(1'800'000'000);
    for (int i = 1; i <= 10; ++i) {
        // No row has the id 999, yet the failures are counted under it just as for a real user.
        // Only the reply differs, with 404 in place of 401.
        auto r = login(999, "1234");
        ASSERT_EQ(r.status, 404) << "attempt " << i;
        EXPECT_EQ(r.json["detail"], "ユーザーが見つかりません");
    }
    auto summaries = login_summaries();
    EXPECT_EQ(summaries.front(), "ログイン失敗: 不明なユーザー");
    EXPECT_EQ(summaries[4], "ログイン失敗: 不明なユーザー（5回連続失敗）");
    EXPECT_EQ(summaries.back(), "ログイン失敗: 不明なユーザー（ロック発動：10回連続失敗）");
    // The entry keeps the id that was tried even though no user has it, and puts a fixed name
    // where the display name would go.
    auto last = server.context().db().fetchone_dict("SELECT * FROM operation_logs ORDER BY id DESC LIMIT 1");
    EXPECT_EQ((*last)["target_id"], "999");
    EXPECT_EQ((*last)["user_name"], "不明なユーザー");
    EXPECT_EQ(login(999, "1234").status, 429);
    // This login comes from the same address that has just locked id 999, which shows the lock is
    // not on the address as a whole.
    EXPECT_EQ(login(1, TEST_ADMIN_PIN).status, 200) << "the lock belongs to one user id only";
}

TEST_F(AuthTest, LegacyHashIsUpgradedAtLogin) {
    // The legacy form is the bare SHA-256 hex digest of the PIN, with no algorithm name, count or
    // salt. Only a login with the right PIN can replace it, because the new hash has to be
    // computed from the PIN itself.
    const long long id = add_user("legacy", "旧形式", crypto::sha256_hex("2468"));
    EXPECT_EQ(login(id, "2467").status, 401);
    EXPECT_EQ(stored_hash(id), crypto::sha256_hex("2468")) << "a failed login changes nothing";

    // The capture starts after the failed attempt, so the migration line it finds belongs to the
    // successful login.
    log::begin_capture();
    ASSERT_EQ(login(id, "2468").status, 200);
    const std::string logged = log::end_capture();
    EXPECT_NE(logged.find("[INFO] PINハッシュを PBKDF2 に移行: user_id=" + std::to_string(id)), std::string::npos)
        << logged;
    const std::string upgraded = stored_hash(id);
    // 118 characters add up as 14 for "pbkdf2_sha256$", 7 for "200000$", 32 for a 16-byte salt in
    // hex, 1 for the last separator and 64 for a 32-byte key in hex.
    EXPECT_EQ(upgraded.size(), 118u);
    // `rfind` with start position 0 can match only at the beginning, so this is a starts-with
    // test.
    EXPECT_EQ(upgraded.rfind("pbkdf2_sha256$200000$", 0), 0u) << upgraded;
    EXPECT_EQ(login(id, "2468").status, 200) << "the new hash verifies";
    EXPECT_EQ(stored_hash(id), upgraded) << "a current-form hash is not re-hashed";
}

TEST_F(AuthTest, FailedUpgradeOfALegacyHashStillLogsIn) {
    const long long id = add_user("legacy", "旧形式", crypto::sha256_hex("2468"));
    // The trigger aborts each update of `pin_hash` and leaves other writes alone. The migration
    // therefore fails while the login entry can still be written, which tells a failed upgrade
    // apart from a failed login.
    exec(server.context().db(), 
        "CREATE TRIGGER keep_hash BEFORE UPDATE OF pin_hash ON users BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    log::begin_capture();
    auto r = login(id, "2468");
    const std::string logged = log::end_capture();
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_NE(logged.find("[ERROR] PINハッシュ移行エラー: "), std::string::npos) << logged;
    EXPECT_EQ(logged.find("pbkdf2_sha256$"), std::string::npos) << "the refused new hash is not logged";
    // The aborted update must not leave its transaction open on the connection, or later writes
    // would join it and depend on its fate.
    EXPECT_FALSE(server.context().db().in_transaction());
    // The old digest is still in place, so the user can log in again and the upgrade has another
    // chance then.
    EXPECT_EQ(stored_hash(id), crypto::sha256_hex("2468"));
    EXPECT_EQ(login_summaries().back(), "旧形式がログイン");
    client.set_token(r.json["token"].get<std::string>());
    EXPECT_EQ(client.post("/api/auth/logout", json::object()).status, 200) << "the token is a live session";
}

TEST_F(AuthTest, StoredHashesThatMustNeverLogIn) {
    // PBKDF2-HMAC-SHA256("passwd", "salt", 1 iteration), first 32 bytes, as
    // published with the algorithm: written by another implementation.
    const std::string key = "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc";
    const std::string salt = "73616c74";
    // The form is algorithm, iteration count, salt in hex and key in hex, joined by "$". One
    // iteration keeps the hash cheap to verify, and the cases below are made by spoiling one part
    // of it.
    const std::string good = "pbkdf2_sha256$1$" + salt + "$" + key;
    // Hex in capitals stands for the same digest bytes, but a stored legacy value is expected to
    // match only in lower case.
    std::string upper_legacy = crypto::sha256_hex("passwd");
    std::transform(upper_legacy.begin(), upper_legacy.end(), upper_legacy.begin(), ::toupper);

    // Many rows damage one field and keep the key that fits "passwd", so a lenient parser would
    // let the login through: "+1" and "1.0" both read as 1 in a forgiving number conversion. The
    // count 2147483647 is well formed, but trying it would keep the key derivation busy for a very
    // long time. The last row would match if the PIN were ever compared with the stored text
    // directly.
    const struct {
        const char* name;
        std::string stored;
    } cases[] = {
        {"empty", ""},
        {"prefix only", "pbkdf2_sha256$"},
        {"count only", "pbkdf2_sha256$1"},
        {"no key field", "pbkdf2_sha256$1$" + salt},
        {"empty key", "pbkdf2_sha256$1$" + salt + "$"},
        {"count 0", "pbkdf2_sha256$0$" + salt + "$" + key},
        {"negative count", "pbkdf2_sha256$-1$" + salt + "$" + key},
        {"count with sign", "pbkdf2_sha256$+1$" + salt + "$" + key},
        {"count a fraction", "pbkdf2_sha256$1.0$" + salt + "$" + key},
        {"count not a number", "pbkdf2_sha256$one$" + salt + "$" + key},
        {"count overflowing", "pbkdf2_sha256$99999999999999999999999$" + salt + "$" + key},
        {"count absurdly large", "pbkdf2_sha256$2147483647$" + salt + "$" + key},
        {"empty count", "pbkdf2_sha256$$" + salt + "$" + key},
        {"salt not hex", "pbkdf2_sha256$1$7361zz74$" + key},
        {"salt of odd length", "pbkdf2_sha256$1$73616c7$" + key},
        {"empty salt", "pbkdf2_sha256$1$$" + key},
        {"key not hex", "pbkdf2_sha256$1$" + salt + "$" + key.substr(0, 62) + "xy"},
        {"key with a trailing field", good + "$00"},
        {"other algorithm name", "pbkdf2_sha1$1$" + salt + "$" + key},
        {"prefix in capitals", "PBKDF2_SHA256$1$" + salt + "$" + key},
        {"legacy digest in capitals", upper_legacy},
        {"legacy digest of 63 characters", crypto::sha256_hex("passwd").substr(1)},
        {"legacy digest with one more", crypto::sha256_hex("passwd") + "0"},
        {"the PIN itself", "passwd"},
    };
    // Each case gets its own user, so no user collects the ten failures that lock. The logins
    // still share one address, which is admitted 30 times a minute: 24 cases and the two controls
    // make 26, so more than four further cases could be answered 429 instead of 401.
    std::vector<std::pair<const char*, long long>> users;
    int n = 0;
    for (const auto& c : cases) users.emplace_back(c.name, add_user("u" + std::to_string(++n), "利用者", c.stored));
    for (const auto& [name, id] : users) {
        // A damaged hash has to be answered as a wrong PIN. A 500 would mean that parsing the
        // stored value had thrown its way out of the handler.
        auto r = login(id, "passwd");
        EXPECT_EQ(r.status, 401) << "case: " << name << " " << r.body;
    }
    EXPECT_EQ(client.get("/api/health").status, 200) << "the server survived every case";

    // The same harness logs in with the well-formed hash and the lower-case digest.
    EXPECT_EQ(login(add_user("good", "正常", good), "passwd").status, 200);
    EXPECT_EQ(login(add_user("legacy", "正常", crypto::sha256_hex("passwd")), "passwd").status, 200);
}

// A stored key shorter than the 32 bytes of the form is corrupt; verifying
// only its prefix would accept a one-byte key for one PIN in 256.
TEST_F(AuthTest, TruncatedStoredKeyNeverLogsIn) {
    const std::string good = "pbkdf2_sha256$1$73616c74$55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc";
    // The cuts are in hex digits: 2 digits leave 31 bytes of key and 62 leave a single byte. Both
    // are even, so what remains is still valid hex and its length is the only thing wrong with it.
    for (std::size_t cut : {2u, 62u}) {
        const long long id = add_user("cut" + std::to_string(cut), "利用者", good.substr(0, good.size() - cut));
        EXPECT_EQ(login(id, "passwd").status, 401) << "key shortened by " << cut / 2 << " bytes";
    }
}

TEST_F(AuthTest, ParallelWrongPinsKeepTheCountExactAndTheLockHolds) {
    server.context().set_fixed_time(1'800'000'000);
    const long long id = add_user_with_pin("kato", "加藤", "1111");
    // Must stay below the 30 attempts a minute that one address is allowed. The clock stands
    // still, so the 24 parallel logins and the one at the end all fall into the same minute; with
    // more threads some of the 429 replies would come from the rate limit and not from the lock.
    constexpr int N = 24;
    // Sized before the threads start, so each thread writes its own element and the vector needs
    // no lock. The elements are read only after the joins.
    std::vector<int> statuses(N);
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int i = 0; i < N; ++i)
        threads.emplace_back([&, i] {
            // One client per thread, created before the wait on `go`, so that once the flag is set
            // nothing but the request itself is left to do and the requests overlap as much as
            // possible.
            ApiClient c = server.client();
            while (!go.load()) std::this_thread::yield();
            statuses[i] = c.post("/api/auth/login", {{"user_id", id}, {"pin", "0000"}}).status;
        });
    // Releases the threads together. Without the flag the early ones could finish before the later
    // ones exist, and the attempts would run almost one after another.
    go = true;
    for (auto& t : threads) t.join();

    // Parallel guesses get no more tries than serial ones: exactly ten are
    // checked against the PIN, every other one meets the lock.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), 10);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), N - 10);
    EXPECT_EQ(attempt_count(id), 10) << "no failure lost";
    const auto summaries = login_summaries();
    ASSERT_EQ(summaries.size(), 10u);
    // Each count was seen by exactly one failure.
    std::map<std::string, int> seen;
    // The entries may be written in any order, so the summaries are tallied rather than compared
    // as a list. Two failures that read the same count would show up as a 2 here and a missing
    // number elsewhere.
    for (const auto& s : summaries) ++seen[s];
    EXPECT_EQ(seen["ログイン失敗: 加藤"], 1);
    for (int k = 2; k <= 9; ++k) EXPECT_EQ(seen["ログイン失敗: 加藤（" + std::to_string(k) + "回連続失敗）"], 1) << k;
    EXPECT_EQ(seen["ログイン失敗: 加藤（ロック発動：10回連続失敗）"], 1);
    {
        // The inner block ends the guard's scope before the login that follows. Holding the mutex
        // across that request would make the test wait for a handler that itself needs the table.
        auto& table = server.context().login_attempts();
        std::lock_guard lock(table.mutex);
        EXPECT_TRUE(table.gates.empty()) << "gates are dropped when unused";
    }

    EXPECT_EQ(login(id, "1111").status, 429) << "the lock holds for the right PIN too";
}

TEST_F(AuthTest, ChangePin) {
    const double t0 = 1'800'000'000;
    server.context().set_fixed_time(t0);
    auto admin = server.admin_client();
    ASSERT_FALSE(admin.token().empty());

    // The new PIN is valid here, so the wrong current PIN is the only reason for the 400.
    auto wrong = admin.post("/api/auth/change-pin", {{"current_pin", "0000"}, {"new_pin", "abcd"}});
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.json["detail"], "現在のPINが違います");
    // Wrong current PINs are kept out of the per-address login record. They do count against the
    // user's budget across addresses, which another test covers.
    EXPECT_EQ(attempt_count(1), 0) << "a wrong current PIN locks no machine's login";

    // The current PIN is right this time, so the reply comes from the comparison of new and old.
    auto same = admin.post("/api/auth/change-pin", {{"current_pin", TEST_ADMIN_PIN}, {"new_pin", TEST_ADMIN_PIN}});
    EXPECT_EQ(same.status, 400);
    EXPECT_EQ(same.json["detail"], "現在と異なるPINを入力してください");

    // Five characters that are not digits: a PIN may be any text within the length bounds, and the
    // same text must then work at login.
    auto ok = admin.post("/api/auth/change-pin", {{"current_pin", TEST_ADMIN_PIN}, {"new_pin", "新しいぴん"}});
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.json, json({{"success", true}}));
    EXPECT_EQ(admin.get("/api/operation-logs").status, 200) << "a changed PIN leaves the session alive";

    // The old PIN must stop working at once. This counts as one failure for the admin, which the
    // successful login after it shows to be harmless.
    EXPECT_EQ(login(1, TEST_ADMIN_PIN).status, 401);
    auto again = login(1, "新しいぴん");
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(again.json["user"]["must_change_pin"], false);
    // The length of the current PBKDF2 form with its 200000 iterations, so a changed PIN is stored
    // in the same form as an upgraded one.
    EXPECT_EQ(stored_hash(1).size(), 118u);

    // Filtering on 'update' skips the login entries written just before. Here `target_id` holds
    // the username, while login entries hold the numeric id.
    auto entry = server.context().db().fetchone_dict(
        "SELECT * FROM operation_logs WHERE action = 'update' ORDER BY id DESC LIMIT 1");
    ASSERT_TRUE(entry);
    EXPECT_EQ((*entry)["target_type"], "system");
    EXPECT_EQ((*entry)["target_id"], "admin");
    EXPECT_EQ((*entry)["summary"], "PINを変更: 管理者");
    // The user acting is named, as on every entry a session causes.
    EXPECT_EQ((*entry)["user_name"], "管理者");
    EXPECT_EQ((*entry)["ip_address"], "127.0.0.1");
}

TEST_F(AuthTest, ChangePinForAUserWhoseRowIsGone) {
    auto admin = server.admin_client();
    const long long id = add_user_with_pin("temp", "一時", "1111");
    ApiClient c = server.client();
    // The token must be fetched while the row still exists, since the login needs it.
    c.set_token(login(id, "1111").json["token"].get<std::string>());
    // Deleting the row directly leaves the session open, so the change request passes the session
    // check and meets the missing user only in its own lookup, hence 404 and not 401.
    server.context().db().unit_of_work([&](Tx& tx) { tx.execute("DELETE FROM users WHERE id = ?", {id}); });
    auto r = c.post("/api/auth/change-pin", {{"current_pin", "1111"}, {"new_pin", "2222"}});
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.json["detail"], "ユーザーが見つかりません");
}

// The change writes only over the hash it verified; a hash the store holds
// in another storage class than text must still compare equal to what was read.
TEST_F(AuthTest, ChangePinOverAHashStoredAsBlob) {
    const long long id = add_user_with_pin("blob", "塊", "1111");
    // SQLite never treats a BLOB as equal to a TEXT value, even with the same bytes. An update
    // that looks for the old hash as bound text would match no row, and the change would be taken
    // for one that lost a race.
    exec(server.context().db(), "UPDATE users SET pin_hash = CAST(pin_hash AS BLOB) WHERE id = ?", {id});
    ApiClient c = server.client();
    c.set_token(login(id, "1111").json["token"].get<std::string>());
    auto r = c.post("/api/auth/change-pin", {{"current_pin", "1111"}, {"new_pin", "2222"}});
    EXPECT_EQ(r.status, 200) << r.body;
    // The new PIN logging in shows that the update reached the row; the 200 of the change alone
    // would not prove that.
    EXPECT_EQ(login(id, "2222").status, 200);
}

TEST_F(AuthTest, ChangePinBodiesThatFailValidation) {
    auto admin = server.admin_client();
    // One character more than the longest PIN allowed.
    const std::string p65(65, '1');
    // Three wide characters take 9 bytes in UTF-8, so a check that counted bytes would accept them
    // as long enough. The current PIN has its own, looser lower bound: it must merely not be
    // empty.
    const struct {
        const char* name;
        json body;
        std::vector<std::string> fields;
    } cases[] = {
        {"new PIN of 3 characters", {{"current_pin", TEST_ADMIN_PIN}, {"new_pin", "123"}}, {"body.new_pin"}},
        {"new PIN of 3 wide characters", {{"current_pin", TEST_ADMIN_PIN}, {"new_pin", "あいう"}}, {"body.new_pin"}},
        {"new PIN of 65 characters", {{"current_pin", TEST_ADMIN_PIN}, {"new_pin", p65}}, {"body.new_pin"}},
        {"empty current PIN", {{"current_pin", ""}, {"new_pin", "5678"}}, {"body.current_pin"}},
        {"current PIN of 65 characters", {{"current_pin", p65}, {"new_pin", "5678"}}, {"body.current_pin"}},
        {"new PIN as number", {{"current_pin", TEST_ADMIN_PIN}, {"new_pin", 5678}}, {"body.new_pin"}},
        {"both missing", json::object(), {"body.current_pin", "body.new_pin"}},
    };
    for (const auto& c : cases) {
        auto r = admin.post("/api/auth/change-pin", c.body);
        EXPECT_EQ(r.status, 422) << "case: " << c.name;
        EXPECT_EQ(r.failing_fields(), c.fields) << "case: " << c.name;
    }
    // Bounds are inclusive and count characters, not bytes.
    EXPECT_EQ(admin.post("/api/auth/change-pin", {{"current_pin", TEST_ADMIN_PIN}, {"new_pin", "あいうえ"}}).status,
              200);
    // The PIN set by the previous request is the current one here, so these two calls cannot be
    // swapped. 64 characters is the upper bound itself.
    EXPECT_EQ(admin.post("/api/auth/change-pin", {{"current_pin", "あいうえ"}, {"new_pin", std::string(64, '7')}})
                  .status,
              200);
}

TEST_F(AuthTest, DatabaseFailuresAnswerTheirOwnMessages) {
    // The session has to be opened before the table is renamed, because logging in reads the users
    // table.
    auto admin = server.admin_client();
    ASSERT_FALSE(admin.token().empty());
    // With the table gone under its name, each of the three requests fails at its first query on
    // users, while sessions and the log capture go on working.
    exec(server.context().db(), "ALTER TABLE users RENAME TO users_gone");
    log::begin_capture();
    auto users = client.get("/api/auth/users");
    auto login_reply = login(1, TEST_ADMIN_PIN);
    auto change = admin.post("/api/auth/change-pin", {{"current_pin", TEST_ADMIN_PIN}, {"new_pin", "97531"}});
    const std::string logged = log::end_capture();

    EXPECT_EQ(users.status, 500);
    EXPECT_EQ(users.json, json({{"detail", "ユーザー一覧の取得に失敗しました"}}));
    EXPECT_EQ(login_reply.status, 500);
    EXPECT_EQ(login_reply.json, json({{"detail", "ログインに失敗しました"}}));
    EXPECT_EQ(change.status, 500);
    // The reply names just the type of the error. The text of the database error goes to the
    // diagnostic log, where the line for this handler carries it after the type.
    EXPECT_EQ(change.json, json({{"detail", "PIN変更に失敗しました: DatabaseError"}}));
    for (const char* line : {"[ERROR] ユーザー一覧取得エラー: ", "[ERROR] ログインエラー: ",
                             "[ERROR] [change_my_pin] エラー: DatabaseError: "})
        EXPECT_NE(logged.find(line), std::string::npos) << line << "\n" << logged;
    EXPECT_EQ(attempt_count(1), 0) << "a failure of the server is no failed login";
}

// The same login as `login`, sent from another loopback address: a second
// machine on the network.
Reply login_from(int port, const std::string& address, long long user_id, const std::string& pin) {
    // The last argument is the local address the request is sent from, and the server counts
    // failures under it. Callers use different 127.0.0.x values to act as different machines.
    RawReply raw = raw_request(port, "POST", "/api/auth/login", json({{"user_id", user_id}, {"pin", pin}}).dump(),
                               "", address);
    Reply r;
    r.status = raw.status;
    r.body = raw.body;
    // With exceptions switched off, a body that is not JSON becomes a discarded value instead of
    // throwing, and the test can still report the status and the raw body.
    r.json = json::parse(raw.body, nullptr, false);
    return r;
}

TEST_F(AuthTest, FailuresFromOneMachineDoNotLockTheUserOutOfAnother) {
    server.context().set_fixed_time(1'800'000'000);
    const long long id = add_user_with_pin("ito", "伊藤", "1111");
    for (int i = 0; i < 10; ++i) ASSERT_EQ(login(id, "0000").status, 401);
    ASSERT_EQ(login(id, "1111").status, 429) << "the guessing machine is locked";

    // The user's budget makes every address wait one delay after the tenth
    // wrong PIN; once it has run, the other machine gets in.
    EXPECT_EQ(login_from(server.port(), "127.0.0.2", id, "1111").status, 429);
    server.context().advance_time(USER_DELAY_FIRST);
    auto elsewhere = login_from(server.port(), "127.0.0.2", id, "1111");
    ASSERT_EQ(elsewhere.status, 200) << elsewhere.body;
    EXPECT_EQ(elsewhere.json["user"]["id"], id);
    EXPECT_EQ(login(id, "1111").status, 429) << "a success elsewhere does not lift this machine's lock";
    EXPECT_EQ(attempt_count(id), 10);
}

// Each run of failures that reaches a lock since the last success locks
// twice as long as the one before, up to an hour; within a run the count
// and the relocking stay as they were.
TEST_F(AuthTest, LockDoublesWithEachRunUntilASuccess) {
    double t = 1'800'000'000;
    const long long id = add_user_with_pin("kimura", "木村", "1111");
    // Reads the length of a lock by asking with the right PIN, which a locked address is refused
    // without any effect on the count. Callers ask half a second after the lock began, so 29.5 s
    // left is reported as 30.
    auto locked_for = [&](double at) {
        server.context().set_fixed_time(at);
        auto r = login(id, "1111");
        EXPECT_EQ(r.status, 429);
        const std::string detail = r.json["detail"].get<std::string>();
        // `find` and `size` both work in bytes, so the offset lands just behind the multi-byte
        // character, and `stoi` stops at the first character that is not a digit.
        const auto from = detail.find("約") + std::string("約").size();
        return std::stoi(detail.substr(from));
    };
    auto run = [&](double at) {
        // The user's own budget across addresses would soon have every run
        // wait; this test is about the address's lock alone.
        forget_budgets();
        server.context().set_fixed_time(at);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(login(id, "0000").status, 401);
    };
    // The lock doubles from 30 s through 1920 s. The eighth run would give 3840 s and is held at
    // 3600 s, and the ninth shows that it stays there.
    const int expected[] = {30, 60, 120, 240, 480, 960, 1920, 3600, 3600};
    for (std::size_t k = 0; k < std::size(expected); ++k) {
        run(t);
        const int lock = expected[k];
        EXPECT_EQ(locked_for(t + 0.5), lock) << "run " << k + 1;
        // In the second run the 60 s lock is over at +61 s, with the window still open. The
        // failure there must lock for 60 s again and not for 120 s, since it belongs to the same
        // run. `t` then moves on by 61 s to the start of that new lock.
        if (k == 1) {
            // Past the lock but inside the window: one more failure locks
            // again at once, for this run's length.
            server.context().set_fixed_time(t + lock + 1);
            EXPECT_EQ(login(id, "0000").status, 401);
            EXPECT_EQ(locked_for(t + lock + 1.5), lock);
            t += lock + 1;
        }
        // The next run must begin after both the lock and the 600 s window: 601 s later for the
        // short locks, 961 s later after a lock of 960 s. Starting sooner, its first attempts
        // would be refused or counted into the old window.
        t += std::max(lock, 600) + 1;
    }
    server.context().set_fixed_time(t);
    // The last lock of 3600 s has just run out, so this login is checked. Its success wipes the
    // history of runs, and the next ten failures lock for 30 s again.
    ASSERT_EQ(login(id, "1111").status, 200);
    run(t + 1);
    EXPECT_EQ(locked_for(t + 1.5), 30) << "a success starts the doubling afresh";
}

// A flood of guesses for ever new user ids from one address: past the
// per-minute limit nothing is checked and one entry stands for the minute.
TEST_F(AuthTest, RateLimitRefusesAFloodWithOneEntryPerMinute) {
    const double t0 = 1'800'000'000;
    server.context().set_fixed_time(t0);
    const long long id = add_user_with_pin("mori", "森", "1111");
    // Counts the entries of every kind, so an unexpected extra row of any action upsets the totals
    // below.
    auto rows = [&] { return server.context().db().fetchone("SELECT COUNT(*) FROM operation_logs")->at(0).get<long long>(); };

    // A burst of 20 and then 10 more within the minute all go through.
    std::vector<std::thread> burst;
    std::atomic<int> admitted{0};
    for (int i = 0; i < 20; ++i)
        burst.emplace_back([&, i] {
            ApiClient c = server.client();
            if (c.post("/api/auth/login", {{"user_id", 5000 + i}, {"pin", "0000"}}).status == 404) ++admitted;
        });
    for (auto& th : burst) th.join();
    EXPECT_EQ(admitted.load(), 20);
    for (int i = 20; i < 30; ++i) EXPECT_EQ(login(5000 + i, "0000").status, 404) << "attempt " << i + 1;
    EXPECT_EQ(rows(), 30);

    // Attempts 31 to 300: all 270 are refused, and together they add a single entry.
    for (int i = 30; i < 300; ++i) {
        auto r = login(5000 + i, "0000");
        ASSERT_EQ(r.status, 429) << "attempt " << i + 1;
    }
    auto right_pin = login(id, "1111");
    EXPECT_EQ(right_pin.status, 429) << "refused before the PIN is checked";
    server.context().set_fixed_time(t0 + 45.2);
    // The minute began at `t0`, so at 45.2 s there are 14.8 s left, which the message rounds up to
    // 15.
    EXPECT_EQ(login(id, "1111").json["detail"], "ログイン試行回数が上限を超えました。約15秒後に再試行してください");
    EXPECT_EQ(rows(), 31) << "one entry for all the refusals of the minute";
    auto entry = server.context().db().fetchone_dict("SELECT * FROM operation_logs ORDER BY id DESC LIMIT 1");
    EXPECT_EQ((*entry)["action"], "login");
    EXPECT_EQ((*entry)["target_type"], "system");
    EXPECT_EQ((*entry)["target_id"], "127.0.0.1");
    EXPECT_EQ((*entry)["summary"], "ログイン試行を制限: 127.0.0.1（1分間に30回を超えた試行を拒否）");
    EXPECT_EQ(attempt_count(id), 0) << "refused attempts are no failures";

    EXPECT_EQ(login_from(server.port(), "127.0.0.2", id, "1111").status, 200) << "other addresses are not limited";

    // The next minute admits again, and a second flood adds one more entry.
    server.context().set_fixed_time(t0 + 60);
    EXPECT_EQ(login(id, "1111").status, 200);
    // The login just before took one of the minute's 30 places, so 29 of these 100 guesses are
    // checked and logged, and the other 71 share one entry.
    for (int i = 0; i < 100; ++i) login(9000 + i, "0000");
    EXPECT_EQ(rows(), 31 + 1 + 29 + 1 + 1) << "the other address's login, 29 admitted failures, one entry, the login";
}

TEST_F(AuthTest, PinChangeEndsTheUsersOtherSessions) {
    const long long id = add_user_with_pin("abe", "阿部", "1111");
    const long long other = add_user_with_pin("ono", "小野", "2222");
    std::vector<ApiClient> mine;
    // Three logins of one user open three separate sessions; a new login does not end the earlier
    // ones.
    for (int i = 0; i < 3; ++i) {
        ApiClient c = server.client();
        c.set_token(login(id, "1111").json["token"].get<std::string>());
        mine.push_back(std::move(c));
    }
    ApiClient theirs = server.client();
    theirs.set_token(login(other, "2222").json["token"].get<std::string>());

    // Only the session that sends the change is kept. The other two belong to someone who logged
    // in with the old PIN, and they must not outlive it.
    ASSERT_EQ(mine[0].post("/api/auth/change-pin", {{"current_pin", "1111"}, {"new_pin", "3333"}}).status, 200);
    EXPECT_EQ(mine[0].get("/api/operation-logs").status, 200) << "the session that changed the PIN stays";
    EXPECT_EQ(mine[1].get("/api/operation-logs").status, 401);
    EXPECT_EQ(mine[2].get("/api/operation-logs").status, 401);
    EXPECT_EQ(theirs.get("/api/operation-logs").status, 200) << "other users keep their sessions";

    // The PIN is 3333 by now, so 0000 is refused as the wrong current PIN, and the session is used
    // again to show that one refusal does not close it.
    ASSERT_EQ(mine[0].post("/api/auth/change-pin", {{"current_pin", "0000"}, {"new_pin", "4444"}}).status, 400);
    EXPECT_EQ(mine[0].get("/api/operation-logs").status, 200) << "a refused change ends nothing";
}

// The initial PIN is known to whoever set the system up: until it is
// changed, the session may change it, log out and read the login screen's
// list, and nothing else.
TEST_F(AuthTest, SessionThatMustChangeThePinReachesNothingElse) {
    auto first = login(1, TEST_ADMIN_PIN);
    ASSERT_EQ(first.json["user"]["must_change_pin"], true);
    ApiClient c = server.client();
    c.set_token(first.json["token"].get<std::string>());
    ApiClient second = server.client();
    // A second session under the same obligation, used to try the logout, so that `c` stays logged
    // in for the PIN change further down.
    second.set_token(login(1, TEST_ADMIN_PIN).json["token"].get<std::string>());

    const json refused = {{"detail", "PINの変更が必要です。PINを変更してから操作してください"}};
    // The paths belong to different parts of the API and must give the same refusal, so the check
    // sits in front of the handlers and not in each of them.
    for (const char* path : {"/api/operation-logs", "/api/orders", "/api/backup/list", "/api/masters/customers"}) {
        auto r = c.get(path);
        EXPECT_EQ(r.status, 403) << path;
        EXPECT_EQ(r.json, refused) << path;
    }
    // Writing is refused like reading, and an empty object is enough to show it: the answer is 403
    // whatever the order would have needed.
    EXPECT_EQ(c.post("/api/orders", json::object()).status, 403);
    EXPECT_EQ(c.get("/api/auth/users").status, 200);
    // A wrong current PIN is used on purpose: the 400 can come only from the PIN change itself,
    // and the obligation is still in place afterwards.
    EXPECT_EQ(c.post("/api/auth/change-pin", {{"current_pin", "0000"}, {"new_pin", "5555"}}).status, 400)
        << "the change itself is reached";
    EXPECT_EQ(second.post("/api/auth/logout", json::object()).status, 200);

    ASSERT_EQ(c.post("/api/auth/change-pin", {{"current_pin", TEST_ADMIN_PIN}, {"new_pin", "5555"}}).status, 200);
    // The same token is used as before the change, so the obligation is lifted from the open
    // session and no new login is needed.
    EXPECT_EQ(c.get("/api/operation-logs").status, 200) << "the obligation ends with the change";
    auto again = login(1, "5555");
    EXPECT_EQ(again.json["user"]["must_change_pin"], false);
}

// No PIN, token or hash in the diagnostic log or the operation log, across
// every path that handles them.
TEST_F(AuthTest, SecretsReachNoLog) {
    // The PINs are unusual strings, unlike 1111, which could turn up by chance in a time or an id.
    // They contain no quote or backslash, since `dump()` would escape those and the search would
    // miss a leaked PIN.
    const std::string legacy_pin = "Lq7#pin";
    const std::string new_pin = "Zx9&pin";
    const std::string legacy_hash = crypto::sha256_hex(legacy_pin);
    // The capture spans the whole sequence: a failed login, an upgrade, refused and accepted PIN
    // changes, a damaged token and a logout.
    log::begin_capture();
    const long long id = add_user("secret", "秘密", legacy_hash);
    login(id, "Wr0ng!pin");
    auto r = login(id, legacy_pin);  // upgrades the hash
    ASSERT_EQ(r.status, 200);
    const std::string token = r.json["token"].get<std::string>();
    const std::string upgraded = stored_hash(id);
    ApiClient c = server.client();
    c.set_token(token);
    // The first of these requests fails on the current PIN and the second on the length of the new
    // one, so both the handler's refusal and the validation error are exercised while they hold
    // real PINs.
    c.post("/api/auth/change-pin", {{"current_pin", "Bad!cur"}, {"new_pin", new_pin}});
    c.post("/api/auth/change-pin", {{"current_pin", legacy_pin}, {"new_pin", "x"}});
    ASSERT_EQ(c.post("/api/auth/change-pin", {{"current_pin", legacy_pin}, {"new_pin", new_pin}}).status, 200);
    const std::string final_hash = stored_hash(id);
    ApiClient bad = server.client();
    // A shortened copy of the token and, after the logout, the ended token itself are sent, so the
    // refusal of a bad session gets its chance to log what it was given.
    bad.set_token(token.substr(0, 63));
    bad.get("/api/operation-logs");
    c.post("/api/auth/logout", json::object());
    c.get("/api/operation-logs");
    const std::string logged = log::end_capture();

    std::string oplog;
    // Whole rows are dumped, so a secret in any column is found and not just one in the summary.
    for (const auto& row : server.context().db().fetchall_dict("SELECT * FROM operation_logs")) oplog += row.dump();
    // Guards the searches below: in an empty operation log none of the secrets could be found and
    // the test would prove nothing.
    ASSERT_NE(oplog.find("秘密"), std::string::npos) << "the entries were written";
    // Parts are searched for as well as whole values: the first 16 characters of the token, and
    // the key behind the last "$" of the upgraded hash. A log line that shortened a secret would
    // otherwise go unnoticed.
    for (const std::string& secret : {legacy_pin, new_pin, std::string("Wr0ng!pin"), std::string("Bad!cur"),
                                      token, token.substr(0, 16), legacy_hash, upgraded, final_hash,
                                      upgraded.substr(upgraded.rfind('$') + 1)}) {
        EXPECT_EQ(logged.find(secret), std::string::npos) << "diagnostic log holds " << secret;
        EXPECT_EQ(oplog.find(secret), std::string::npos) << "operation log holds " << secret;
    }
}


// The whole loopback range is this machine: each 127.0.0.x plays one more
// machine of a guesser who has many.
std::string address(int n) { return "127.0.0." + std::to_string(n); }

// The seconds a 429 asks to wait.
int wait_of(const Reply& r) {
    // `r.json` must be a JSON object. A reply without a wait in its detail gives -1, which the
    // callers' comparison with 0 rejects.
    const std::string detail = r.json.value("detail", "");
    const auto from = detail.find("約");
    return from == std::string::npos ? -1 : std::stoi(detail.substr(from + std::string("約").size()));
}

// Guesses from forty addresses, all at once and then each the moment the
// server would check one, for two days: no more wrong PINs are checked for
// the user in any 24 hours than the budget allows, and the user still gets
// in from a machine of their own.
TEST_F(AuthTest, GuessingFromManyAddressesStaysWithinTheUsersBudget) {
    double t = 1'800'000'000;
    server.context().set_fixed_time(t);
    const long long id = add_user_with_pin("goto", "後藤", "1111");
    constexpr int ADDRESSES = 40;

    // Each of the 40 threads owns five neighbouring slots, so the results need no lock.
    std::vector<int> statuses(ADDRESSES * 5);
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int a = 0; a < ADDRESSES; ++a)
        threads.emplace_back([&, a] {
            while (!go.load()) std::this_thread::yield();
            // Five guesses per address stay below the ten that lock an address, so the refusals
            // counted afterwards come from the user's budget.
            for (int k = 0; k < 5; ++k) statuses[a * 5 + k] = login_from(server.port(), address(a + 2), id, "0000").status;
        });
    go = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), service::auth::USER_FREE_FAILURES)
        << "parallel guesses from every address share the user's free failures";
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), ADDRESSES * 5 - service::auth::USER_FREE_FAILURES);

    // The free failures were all checked at the starting time, so they open the list that the
    // worst 24 hours are looked for in.
    std::vector<double> checked(service::auth::USER_FREE_FAILURES, t);
    const double end = t + 2 * service::auth::USER_BUDGET_WINDOW;
    // The clock moves only when a guess is refused, and then by exactly the wait the reply names.
    // A checked guess is followed at once by the next address at the same time, so the guesser
    // loses no chance.
    for (int n = 0; t < end; ++n) {
        auto r = login_from(server.port(), address(2 + n % ADDRESSES), id, "0000");
        if (r.status == 401) {
            checked.push_back(t);
            continue;
        }
        ASSERT_EQ(r.status, 429) << r.body;
        const int wait = wait_of(r);
        // A wait of 0 would leave the clock where it is and the loop would never reach `end`.
        ASSERT_GT(wait, 0) << r.body;
        // An address that has failed waits twice the user's delay, and the message may add up to a
        // second by rounding.
        ASSERT_LE(wait, 2 * service::auth::USER_DELAY_MAX + 1) << r.body;
        t += wait;
        server.context().set_fixed_time(t);
    }
    std::size_t most = 0;
    // For each checked guess, counts those from it up to 86400 s later, both ends included. The
    // binary search relies on `checked` being sorted, which holds because `t` never goes back.
    for (std::size_t i = 0; i < checked.size(); ++i) {
        const auto last = std::upper_bound(checked.begin(), checked.end(), checked[i] + 86400);
        most = std::max(most, static_cast<std::size_t>(last - checked.begin()) - i);
    }
    EXPECT_LE(most, 87u) << "wrong PINs checked in the worst 24 hours";
    // Keeps the upper bound honest: a server that checked hardly anything would meet it too.
    EXPECT_GE(most, 30u) << "the guesser did get attempts checked";

    // The user at a machine that has not failed waits at most one delay,
    // and then gets in though every guessing machine asks first.
    auto first = login_from(server.port(), "127.0.0.200", id, "1111");
    if (first.status == 429) {
        ASSERT_LE(wait_of(first), service::auth::USER_DELAY_MAX + 1);
        server.context().advance_time(wait_of(first));
        // The user's own wait is over now, but addresses that gave wrong PINs must wait twice as
        // long. All 40 are therefore refused without a check and cannot start a new delay ahead of
        // the user.
        for (int a = 0; a < ADDRESSES; ++a)
            EXPECT_EQ(login_from(server.port(), address(a + 2), id, "0000").status, 429) << address(a + 2);
        first = login_from(server.port(), "127.0.0.200", id, "1111");
    }
    EXPECT_EQ(first.status, 200) << first.body;
}

// A session left open is no way round the budget: wrong current PINs count
// as wrong PINs, and the fifth ends the session.
TEST_F(AuthTest, WrongCurrentPinsCountAgainstTheBudgetAndTheFifthEndsTheSession) {
    server.context().set_fixed_time(1'800'000'000);
    const long long id = add_user_with_pin("endo", "遠藤", "1111");
    ApiClient c = server.client();
    c.set_token(login(id, "1111").json["token"].get<std::string>());
    // Sends 0001 to 0004, one fewer than the limit, so that the last one allowed is still answered
    // as a plain wrong PIN.
    for (int i = 1; i < service::auth::PIN_CHANGE_MAX_WRONG; ++i) {
        auto r = c.post("/api/auth/change-pin", {{"current_pin", "000" + std::to_string(i)}, {"new_pin", "2222"}});
        ASSERT_EQ(r.status, 400) << "wrong PIN " << i;
        EXPECT_EQ(r.json["detail"], "現在のPINが違います");
    }
    EXPECT_EQ(c.get("/api/operation-logs").status, 200) << "four wrong PINs leave the session";
    auto fifth = c.post("/api/auth/change-pin", {{"current_pin", "0005"}, {"new_pin", "2222"}});
    EXPECT_EQ(fifth.status, 401);
    EXPECT_EQ(fifth.json["detail"], "現在のPINを5回間違えたため、ログアウトしました。もう一度ログインしてください");
    // The session is gone on the server and not just refused for this one request.
    EXPECT_EQ(c.get("/api/operation-logs").status, 401) << "the session ended";

    // Five more at the login screen of another machine spend the free ten.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(login_from(server.port(), "127.0.0.3", id, "9999").status, 401);
    // Five wrong current PINs and five wrong logins make ten, so this address, which has not
    // failed, has to wait as well. Without counting the PIN changes the right PIN would get in
    // here.
    EXPECT_EQ(login_from(server.port(), "127.0.0.4", id, "1111").status, 429);
    ApiClient again = server.client();
    server.context().advance_time(service::auth::USER_DELAY_FIRST);
    auto in = login_from(server.port(), "127.0.0.4", id, "1111");
    ASSERT_EQ(in.status, 200);
    again.set_token(in.json["token"].get<std::string>());
    // From the machine that gave the wrong current PINs the wait is twice as
    // long, and meanwhile the PIN change checks nothing either.
    auto waiting = again.post("/api/auth/change-pin", {{"current_pin", "1111"}, {"new_pin", "2222"}});
    EXPECT_EQ(waiting.status, 429);
    EXPECT_EQ(waiting.json["detail"], "PINの試行回数が上限を超えました。約16秒後に再試行してください");
    server.context().advance_time(service::auth::USER_DELAY_FIRST);
    // The full 30 s have passed, and the same request that was refused unchecked now goes through.
    EXPECT_EQ(again.post("/api/auth/change-pin", {{"current_pin", "1111"}, {"new_pin", "2222"}}).status, 200);
}

// A flood from many addresses writes a few entries a minute, and one entry
// then says what was left out.
TEST_F(AuthTest, FloodFromManyAddressesIsLoggedInAggregate) {
    const double t0 = 1'800'000'000;  // 2027-01-15 08:00:00 UTC
    server.context().set_fixed_time(t0);
    auto rows = [&] {
        return server.context().db().fetchone("SELECT COUNT(*) FROM operation_logs")->at(0).get<long long>();
    };
    constexpr int ADDRESSES = 40;
    // Each of the 440 guesses uses its own id, since 40 addresses fit within the step of 100, and
    // each address sends 11, below its 30 a minute. No lock, budget or rate limit acts, so the cap
    // on log entries is tested by itself.
    for (int k = 0; k < 11; ++k)
        for (int a = 0; a < ADDRESSES; ++a) login_from(server.port(), address(a + 10), 7000 + k * 100 + a, "0000");
    EXPECT_EQ(rows(), service::auth::LOGIN_LOG_PER_MINUTE) << "440 failures within the minute";

    // The omitted entries are summed up when the next login is logged after the minute has passed,
    // so a login is needed to bring the summary out.
    server.context().advance_time(60);
    ASSERT_EQ(login(1, TEST_ADMIN_PIN).status, 200);
    // Newest first: the admin's login is entry 0, and the summary of the past minute was written
    // before it.
    auto entries = server.context().db().fetchall_dict("SELECT * FROM operation_logs ORDER BY id DESC LIMIT 2");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["summary"], "管理者がログイン");
    EXPECT_EQ(entries[1]["action"], "login");
    EXPECT_EQ(entries[1]["target_type"], "system");
    // 30 of the 440 failures were logged one by one, which leaves 410. Five addresses are named
    // and the rest are covered by the count of 40.
    EXPECT_EQ(entries[1]["summary"],
              "ログイン失敗の記録を集約: 2027-01-15 08:00:00からの1分間の410件を省略（アドレス40か所: "
              "127.0.0.10、127.0.0.11、127.0.0.12、127.0.0.13、127.0.0.14ほか）");
    EXPECT_EQ(rows(), service::auth::LOGIN_LOG_PER_MINUTE + 2);
}

// Administrators see who is being guessed at, from where, and for how long
// attempts must wait.
TEST_F(AuthTest, UsersWhoseBudgetIsSpentAreShownToAdministrators) {
    server.context().set_fixed_time(1'800'000'000);
    auto admin = server.admin_client();
    const long long id = add_user_with_pin("fujii", "藤井", "1111");
    ApiClient user = server.client();
    user.set_token(login(id, "1111").json["token"].get<std::string>());
    EXPECT_EQ(admin.get("/api/auth/pin-warnings").json, json({{"warnings", json::array()}}));

    for (int i = 0; i < 9; ++i) login_from(server.port(), i < 3 ? "127.0.0.3" : "127.0.0.2", id, "0000");
    EXPECT_EQ(admin.get("/api/auth/pin-warnings").json["warnings"].size(), 0u) << "nine is within the free ten";
    server.context().advance_time(5);
    login_from(server.port(), "127.0.0.3", id, "0000");

    auto r = admin.get("/api/auth/pin-warnings");
    ASSERT_EQ(r.status, 200) << r.body;
    // The tenth failure came 5 s after the start, which gives the time 08:00:05, and the user's
    // first wait of 15 s has only just begun. The failures of both addresses are added up in one
    // warning for the user.
    EXPECT_EQ(r.json, json({{"warnings",
                             {{{"user_id", id},
                               {"username", "fujii"},
                               {"display_name", "藤井"},
                               {"failures", 10},
                               {"addresses", {"127.0.0.2", "127.0.0.3"}},
                               {"last_failed_at", "2027-01-15 08:00:05"},
                               {"wait_seconds", 15}}}}}));
    // The session is a live one with the role "user", so the refusal is about the role and not
    // about a missing login.
    EXPECT_EQ(user.get("/api/auth/pin-warnings").status, 403);

    server.context().advance_time(service::auth::USER_BUDGET_WINDOW);
    admin = server.admin_client();  // the first session has expired meanwhile
    EXPECT_EQ(admin.get("/api/auth/pin-warnings").json, json({{"warnings", json::array()}}))
        << "a day later it is forgotten";
}

}  // namespace
}  // namespace quorvel::testing
