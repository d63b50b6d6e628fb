// The operation log's queries against real SQLite.
#include "repository/operation_log_repository.h"
#include "support/db_write.h"
#include "repository/schema.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::testing {
namespace {

class OperationLogRepositoryTest : public ::testing::Test {
protected:
    TempDir dir;
    ThreadSafeDatabaseManager db{(dir.path() / "quorvel.db").string()};
    OperationLogRepository repo{db};

    void SetUp() override {
        create_current_schema(db);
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
        {"letters ignore case in both widths", "abc", {"ＡＢＣ を登録", "ABCカブ を登録"}},
        {"upper case finds both widths", "ABC", {"ＡＢＣ を登録", "ABCカブ を登録"}},
        {"mixed stored text is found by its folded form", "ABCカブ", {"ABCカブ を登録"}},
        {"hiragana finds katakana of either width", "かぶしき", {"ｶﾌﾞｼｷ を登録"}},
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
    EXPECT_EQ(page.logs[0].size(), 9u) << page.logs[0].dump();
    EXPECT_EQ(page.logs[0].back(), "") << "ip_address last";
}

}  // namespace
}  // namespace quorvel::testing
