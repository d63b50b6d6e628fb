// The operation log's queries against real SQLite.
#include "repository/operation_log_repository.h"
#include "repository/folded_index.h"
#include "support/db_write.h"
#include "repository/schema.h"
#include "support/temp_dir.h"
#include "utils/text_utils.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::testing {
namespace {

class OperationLogRepositoryTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the database closes before its directory goes
    // away. Keep dir first and repo last.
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
    // This summary holds no digits, so a search for 123 can find it through target_id alone.
    seed("2026-01-01 10:00:02", "別件", "ORD-１２３-1");
    seed("2026-01-01 10:00:03", "ABCカブ を登録");
    seed("2026-01-01 10:00:04", "ＡＢＣ を登録");
    // Half-width ブ is two characters, a base and a voicing mark, so matching it from ぶ or ブ takes
    // more than swapping characters one for one.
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

// A bound is a bare date while operated_at carries a time. As plain text "2026-03-10 23:59:59"
// sorts after "2026-03-10", so the upper bound has to reach the end of that day and still leave
// out midnight of the next.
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
    // An empty target_type lifts that condition, leaving a4, a3 and a1 for action "create". Limit
    // 1 with offset 1 picks a3, while total still counts all three.
    f.target_type = "";
    const LogPage page = repo.get_logs(1, 1, f);
    EXPECT_EQ(page.total, 3);
    ASSERT_EQ(page.logs.size(), 1u);
    EXPECT_EQ(page.logs[0]["summary"], "a3");
    // seed never sets ip_address, yet it must read back as empty text, as the ninth and last
    // field.
    EXPECT_EQ(page.logs[0].size(), 9u) << page.logs[0].dump();
    EXPECT_EQ(page.logs[0].back(), "") << "ip_address last";
}


// A keyword most entries hold is counted from the folded index instead of
// entry by entry. The total and the first pages must still be what testing
// every entry gives: for entries another program added since the last fold,
// for texts the index's own case folding maps further than the search's
// (the Kelvin sign and the long s to k and s), for keywords many entries
// hold and few, long enough for the index or not, and for ones with
// wildcards, which take the other ways.
// Requests counting a keyword at once share the in-memory copy of the folded
// log while a writer keeps adding entries that hold it: each sees a total
// that never falls and that its own page agrees with, and once the writer is
// done, every entry.
TEST_F(OperationLogRepositoryTest, ConcurrentKeywordCountsSeeEveryCommittedEntry) {
    constexpr int BEFORE = 2500, ADDED = 60;
    auto add = [&](int from, int count) {
        db.unit_of_work([&](Tx& tx) {
            for (int i = from; i < from + count; ++i)
                tx.execute("INSERT INTO operation_logs (action, target_type, summary) VALUES ('update', 'order', ?)",
                           {fmt::format("オーダー{}を更新", i)});
            folded_index::refold_queued(tx);
        });
    };
    add(0, BEFORE);
    LogFilter f;
    f.keyword = "おーだー";
    std::atomic<bool> writing{true};
    std::atomic<int> faults{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            long long seen = 0;
            while (writing.load()) {
                const auto page = repo.get_logs(1, 0, f);
                if (page.total < seen || page.total < BEFORE || page.total > BEFORE + ADDED || page.logs.size() != 1)
                    ++faults;
                seen = page.total;
            }
        });
    for (int i = 0; i < ADDED; ++i) add(BEFORE + i, 1);
    writing = false;
    for (auto& r : readers) r.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(repo.get_logs(1, 0, f).total, BEFORE + ADDED);
}

TEST_F(OperationLogRepositoryTest, TotalsAndPagesOfCommonAndRareKeywordsEqualTestingEveryEntry) {
    db.unit_of_work([&](Tx& tx) {
        // More entries hold the common keyword than are read by their ids.
        for (int i = 1; i <= 2400; ++i)
            tx.execute("INSERT INTO operation_logs (operated_at, action, target_type, target_id, summary)"
                       " VALUES (?, 'update', 'order', ?, ?)",
                       {fmt::format("2026-01-01 10:{:02d}:00", i % 50), fmt::format("{}-0", 1000 + i),
                        i % 9 == 0 ? std::string("管理者がログイン") : fmt::format("オーダー{}を更新", 1000 + i)});
        tx.execute("INSERT INTO operation_logs (action, target_type, summary) VALUES"
                   " ('create', 'order', '\u212Aey-1 を登録'), ('create', 'order', '\u017Fku-1 を登録')");
        folded_index::refold_queued(tx);
    });
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.path().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const int rc = sqlite3_exec(other,
                                "INSERT INTO operation_logs (action, target_type, target_id, summary) VALUES"
                                " ('update', 'order', '2001-0', 'ｵｰﾀﾞｰ2001を更新'), ('create', 'order', NULL, 'key-1')",
                                nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_EQ(rc, SQLITE_OK);
    ASSERT_EQ(folded_index::queued_rows(db), 2);

    const char* plain =
        "SELECT id FROM operation_logs WHERE search_fold(summary) LIKE ?1 OR search_fold(target_id) LIKE ?1"
        " ORDER BY operated_at DESC, id DESC";
    for (const std::string keyword : {"おーだー", "ｵｰﾀﾞｰ10", "を更新", "ろぐいん", "1001", "2001", "key-1", "sku-1",
                                      "ey-1", "ku-1", "ー", "ろ", "ない", "だー", "ｵｰ%更新", "オーダー_0", "ない言葉"}) {
        std::vector<long long> want;
        for (const auto& r : db.fetchall(plain, {"%" + text_utils::search_fold(keyword) + "%"}))
            want.push_back(r[0].get<long long>());
        LogFilter f;
        f.keyword = keyword;
        for (const long long offset : {0, 30, 1000}) {
            const LogPage page = repo.get_logs(20, offset, f);
            EXPECT_EQ(page.total, static_cast<long long>(want.size())) << keyword;
            std::vector<long long> got;
            for (const auto& r : page.logs) got.push_back(r["id"].get<long long>());
            const auto from = want.begin() + std::min<long long>(offset, static_cast<long long>(want.size()));
            EXPECT_EQ(got, std::vector<long long>(from, from + std::min<long long>(20, want.end() - from)))
                << keyword << " from " << offset;
        }
    }
}

}  // namespace
}  // namespace quorvel::testing
