// The operation log's writing and filtering against real SQLite.
#include "repository/operation_log_repository.h"
#include "support/db_write.h"
#include "repository/schema.h"
#include "support/temp_dir.h"
#include "utils/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::testing {
namespace {

int count_of(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (auto pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1)) ++n;
    return n;
}

class OperationLogRepositoryTest : public ::testing::Test {
protected:
    TempDir dir;
    ThreadSafeDatabaseManager db{(dir.path() / "quorvel.db").string()};
    OperationLogRepository repo{db};

    void SetUp() override {
        create_schema(db);
    }
    // An entry with a chosen time, as the defaults would have written it then.
    void seed(const std::string& at, const std::string& summary, const std::string& target_id = "",
              const std::string& action = "create", const std::string& target_type = "order") {
        db.unit_of_work([&](Tx& tx) {
            tx.execute("INSERT INTO operation_logs (operated_at, action, target_type, target_id, summary) "
                       "VALUES (?, ?, ?, ?, ?)",
                       {at, action, target_type, target_id.empty() ? Value(nullptr) : Value(target_id), summary});
        });
    }
    std::vector<std::string> summaries(const LogFilter& f, long long limit = 100, long long offset = 0) {
        std::vector<std::string> out;
        for (const auto& r : repo.get_logs(limit, offset, f).logs) out.push_back(r["summary"].get<std::string>());
        return out;
    }
};

TEST_F(OperationLogRepositoryTest, AddLogWritesEveryColumnAndWarnsOnUnknownValues) {
    const struct {
        const char* action;
        const char* target_type;
        std::vector<std::string> warnings;
    } cases[] = {
        {"create", "order", {}},
        {"foo", "order", {"[WARNING] 不明な操作種別: foo"}},
        {"create", "invoice", {"[WARNING] 不明な対象種別: invoice"}},
        {"Login", "System", {"[WARNING] 不明な操作種別: Login", "[WARNING] 不明な対象種別: System"}},
    };
    for (const auto& c : cases) {
        log::begin_capture();
        repo.add_log(c.action, c.target_type, "概要", "A-1", std::nullopt, "");
        const std::string logged = log::end_capture();
        EXPECT_EQ(count_of(logged, "[WARNING]"), static_cast<int>(c.warnings.size())) << c.action << "/" << c.target_type;
        for (const auto& w : c.warnings) EXPECT_EQ(count_of(logged, w), 1) << logged;
        auto row = db.fetchone_dict("SELECT * FROM operation_logs ORDER BY id DESC LIMIT 1");
        ASSERT_TRUE(row);
        EXPECT_EQ((*row)["action"], c.action);
        EXPECT_EQ((*row)["target_type"], c.target_type);
    }
    auto row = *db.fetchone_dict("SELECT * FROM operation_logs ORDER BY id LIMIT 1");
    EXPECT_EQ(row["target_id"], "A-1");
    EXPECT_EQ(row["summary"], "概要");
    EXPECT_EQ(row["detail"], nullptr);
    EXPECT_EQ(row["user_name"], "");
    EXPECT_EQ(row["ip_address"], "");
    EXPECT_TRUE(row["operated_at"].is_string());
    EXPECT_EQ(row["operated_at"].get<std::string>().size(), 19u) << "UTC year-month-day hour:minute:second";
    EXPECT_FALSE(db.in_transaction()) << "add_log commits its entry";
}

TEST_F(OperationLogRepositoryTest, AddLogNeverFailsItsCaller) {
    exec(db, "PRAGMA query_only = ON");  // every write now fails inside SQLite
    log::begin_capture();
    EXPECT_NO_THROW(repo.add_log("create", "order", "失われる記録"));
    const std::string logged = log::end_capture();
    exec(db, "PRAGMA query_only = OFF");
    EXPECT_EQ(count_of(logged, "[ERROR] 操作ログ記録失敗: "), 1) << logged;
    EXPECT_FALSE(db.in_transaction()) << "the failed unit was rolled back";
    EXPECT_EQ((*db.fetchone("SELECT COUNT(*) FROM operation_logs"))[0], 0);
    repo.add_log("create", "order", "次の記録");
    EXPECT_EQ((*db.fetchone("SELECT COUNT(*) FROM operation_logs"))[0], 1) << "the log works again afterwards";
}

TEST_F(OperationLogRepositoryTest, KeywordMatchesEitherWidthInSummaryOrTarget) {
    seed("2026-01-01 10:00:00", "受注 123 を登録");
    seed("2026-01-01 10:00:01", "受注 １２３ を登録");
    seed("2026-01-01 10:00:02", "別件", "ORD-１２３-1");
    seed("2026-01-01 10:00:03", "ABCカブ を登録");
    seed("2026-01-01 10:00:04", "ＡＢＣ を登録");
    seed("2026-01-01 10:00:05", "ｶﾌﾞｼｷ を登録");
    seed("2026-01-01 10:00:06", "100% 完了");
    const struct {
        const char* name;
        const char* keyword;
        std::vector<std::string> found;  // newest first
    } cases[] = {
        {"half-width digits find both widths", "123", {"別件", "受注 １２３ を登録", "受注 123 を登録"}},
        {"full-width digits find both widths", "１２３", {"別件", "受注 １２３ を登録", "受注 123 を登録"}},
        {"ascii letters ignore case", "abc", {"ABCカブ を登録"}},
        {"full-width form matches only its own case", "ABC", {"ＡＢＣ を登録", "ABCカブ を登録"}},
        {"mixed stored text is not found by a mixed keyword", "ABCカブ", {}},
        {"katakana in the other width", "カブシキ", {"ｶﾌﾞｼｷ を登録"}},
        {"percent is a wildcard", "%", {"100% 完了", "ｶﾌﾞｼｷ を登録", "ＡＢＣ を登録", "ABCカブ を登録", "別件",
                                        "受注 １２３ を登録", "受注 123 を登録"}},
        {"empty keyword adds no condition", "", {"100% 完了", "ｶﾌﾞｼｷ を登録", "ＡＢＣ を登録", "ABCカブ を登録",
                                                  "別件", "受注 １２３ を登録", "受注 123 を登録"}},
    };
    for (const auto& c : cases) {
        LogFilter f;
        f.keyword = c.keyword;
        EXPECT_EQ(summaries(f), c.found) << "case: " << c.name;
    }
}

TEST_F(OperationLogRepositoryTest, DateBoundsIncludeTheWholeDay) {
    seed("2026-03-09 23:59:59", "前日");
    seed("2026-03-10 00:00:00", "当日 最初");
    seed("2026-03-10 23:59:59", "当日 最後");
    seed("2026-03-11 00:00:00", "翌日");
    LogFilter f;
    f.date_from = "2026-03-10";
    f.date_to = "2026-03-10";
    EXPECT_EQ(summaries(f), (std::vector<std::string>{"当日 最後", "当日 最初"}));
    f.date_from.reset();
    EXPECT_EQ(summaries(f), (std::vector<std::string>{"当日 最後", "当日 最初", "前日"}));
    f.date_to.reset();
    f.date_from = "2026-03-10";
    EXPECT_EQ(summaries(f), (std::vector<std::string>{"翌日", "当日 最後", "当日 最初"}));
}

TEST_F(OperationLogRepositoryTest, ExactFiltersCombineAndPagesCountEverything) {
    seed("2026-01-01 00:00:01", "a1", "", "create", "order");
    seed("2026-01-01 00:00:02", "a2", "", "delete", "order");
    seed("2026-01-01 00:00:03", "a3", "", "create", "product");
    seed("2026-01-01 00:00:04", "a4", "", "create", "order");
    seed("2026-01-01 00:00:05", "a5", "", "created", "order");
    LogFilter f;
    f.action = "create";
    f.target_type = "order";
    EXPECT_EQ(summaries(f), (std::vector<std::string>{"a4", "a1"})) << "exact, not a prefix";
    f.target_type = "";
    const LogPage page = repo.get_logs(1, 1, f);
    EXPECT_EQ(page.total, 3);
    ASSERT_EQ(page.logs.size(), 1u);
    EXPECT_EQ(page.logs[0]["summary"], "a3");
    EXPECT_EQ(page.logs[0].size(), 8u) << page.logs[0].dump();
}

}  // namespace
}  // namespace quorvel::testing
