// Answers shared by the requests that want them at once: one build while the
// data stays as it was, a new one as soon as a row changes or another file
// is opened, and nothing kept once no request holds the answer.
#include "service/shared_answers.h"

#include "repository/database.h"
#include "support/db_write.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace quorvel::testing {
namespace {

TEST(SharedAnswers, OneBuildPerDataVersionWhileTheAnswerIsHeld) {
    TempDir dir;
    AppContext app((dir.path() / "quorvel.db").string());
    exec(app.db(), "CREATE TABLE t (v INTEGER)");
    int builds = 0;
    const auto build = [&] {
        ++builds;
        auto row = app.db().fetchone("SELECT COUNT(*) FROM t");
        return std::to_string((*row)[0].get<long long>());
    };
    const auto first = service::shared_answer(app, "count", build);
    const auto again = service::shared_answer(app, "count", build);
    EXPECT_EQ(again.get(), first.get());
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(service::shared_answer(app, "other", build).get() == first.get(), false) << "names are apart";
    EXPECT_EQ(builds, 2);

    exec(app.db(), "INSERT INTO t VALUES (1)");
    const auto changed = service::shared_answer(app, "count", build);
    EXPECT_EQ(*changed, "1");
    EXPECT_EQ(*first, "0");
    EXPECT_EQ(builds, 3);

    // The same rows in another opening of the file: read again.
    app.db().close();
    app.db().connect();
    EXPECT_NE(service::shared_answer(app, "count", build).get(), changed.get());
    EXPECT_EQ(builds, 4);
}

// An export logs every sending: the log's own writes keep the text shared,
// another write does not.
TEST(SharedAnswers, WritesOfTheRecordStepKeepTheTextShared) {
    TempDir dir;
    AppContext app((dir.path() / "quorvel.db").string());
    exec(app.db(), "CREATE TABLE t (v INTEGER)");
    exec(app.db(), "CREATE TABLE log (text TEXT)");
    int builds = 0;
    const auto build = [&] {
        ++builds;
        return std::string("rows");
    };
    const auto record = [&](const std::string& text) { exec(app.db(), "INSERT INTO log VALUES (?)", {text}); };
    const auto first = service::shared_answer(app, "export", build, record);
    const auto second = service::shared_answer(app, "export", build, record);
    EXPECT_EQ(second.get(), first.get());
    EXPECT_EQ(builds, 1);
    EXPECT_EQ((*app.db().fetchone("SELECT COUNT(*) FROM log"))[0], 2);
    exec(app.db(), "INSERT INTO t VALUES (1)");
    EXPECT_NE(service::shared_answer(app, "export", build, record).get(), first.get());
    EXPECT_EQ(builds, 2);
}

// Requests that come while the answer is being built wait for that build
// instead of each building a copy of their own: the copies are what made
// memory grow with the number of clients.
TEST(SharedAnswers, ConcurrentRequestsDuringABuildShareIt) {
    TempDir dir;
    AppContext app((dir.path() / "quorvel.db").string());
    exec(app.db(), "CREATE TABLE t (v INTEGER)");
    constexpr int REQUESTS = 8;
    std::atomic<int> started{0}, builds{0};
    const auto build = [&] {
        ++builds;
        // Every request is on its way before this build ends.
        for (int i = 0; i < 2000 && started.load() < REQUESTS; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return std::string(100000, 'x') + std::to_string((*app.db().fetchone("SELECT COUNT(*) FROM t"))[0].get<long long>());
    };
    std::vector<std::shared_ptr<const std::string>> answers(REQUESTS);
    std::vector<std::thread> requests;
    for (int i = 0; i < REQUESTS; ++i)
        requests.emplace_back([&, i] {
            ++started;
            answers[static_cast<std::size_t>(i)] = service::shared_answer(app, "big", build);
        });
    for (auto& r : requests) r.join();
    EXPECT_EQ(builds.load(), 1);
    for (const auto& a : answers) EXPECT_EQ(a.get(), answers[0].get());
}

TEST(SharedAnswers, AnAnswerNoRequestHoldsIsBuiltAgain) {
    TempDir dir;
    AppContext app((dir.path() / "quorvel.db").string());
    int builds = 0;
    const auto build = [&] {
        ++builds;
        return std::string(1000, 'x');
    };
    std::weak_ptr<const std::string> gone = service::shared_answer(app, "big", build);
    EXPECT_TRUE(gone.expired());
    service::shared_answer(app, "big", build);
    EXPECT_EQ(builds, 2);
}

// A counted answer stays from one request to the next, held or not, until
// its count moves or another file is opened; an older count's build does
// not replace a newer one's text.
TEST(SharedAnswers, ACountedAnswerIsKeptUntilItsCountMoves) {
    TempDir dir;
    AppContext app((dir.path() / "quorvel.db").string());
    int builds = 0;
    const auto build = [&] { return "build " + std::to_string(++builds); };
    std::weak_ptr<const std::string> first = service::counted_answer(app, "list", 5, build);
    EXPECT_EQ(*service::counted_answer(app, "list", 5, build), "build 1");
    EXPECT_FALSE(first.expired()) << "kept with no request holding it";
    EXPECT_EQ(*service::counted_answer(app, "list", 6, build), "build 2");
    EXPECT_TRUE(first.expired()) << "the older text goes";
    EXPECT_EQ(*service::counted_answer(app, "list", 4, build), "build 3") << "a late request gets its own";
    EXPECT_EQ(*service::counted_answer(app, "list", 6, build), "build 2") << "and leaves the newer text kept";
    app.db().close();
    app.db().connect();
    EXPECT_EQ(*service::counted_answer(app, "list", 6, build), "build 4");
}

// A large text's memory goes to the next build only once no request holds
// the text: a build writing into memory still being sent would tear it.
TEST(SharedAnswers, ALargeTextsMemoryIsReusedOnlyAfterItsLastHolder) {
    TempDir dir;
    AppContext app((dir.path() / "quorvel.db").string());
    const std::size_t large = std::size_t{2} << 20;
    auto first = service::shared_answer(app, "big", [&] { return std::string(large, 'a'); });
    auto second_holder = first;
    EXPECT_EQ(service::last_size(app, "big"), large);
    EXPECT_EQ(service::reusable_text(app).capacity() >= large, false) << "still held";
    first.reset();
    EXPECT_EQ(service::reusable_text(app).capacity() >= large, false) << "still held by one";
    EXPECT_EQ(*second_holder, std::string(large, 'a'));
    second_holder.reset();

    std::string reused = service::reusable_text(app);
    EXPECT_TRUE(reused.empty());
    EXPECT_GE(reused.capacity(), large);
    EXPECT_LT(service::reusable_text(app).capacity(), large) << "taken once";
    // A small text keeps no memory back.
    service::shared_answer(app, "small", [] { return std::string(100, 'b'); });
    EXPECT_LT(service::reusable_text(app).capacity(), large);
}

}  // namespace
}  // namespace quorvel::testing
