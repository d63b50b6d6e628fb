// The daily automatic backup at start-up over a real data folder.
#include "service/backups.h"

#include "repository/database.h"
#include "support/db_write.h"
#include "support/temp_dir.h"
#include "utils/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// Directory iteration has no set order, so the names are sorted. Their timestamps have a fixed
// width, which makes text order date order: front() is the oldest backup and back() the newest.
std::vector<std::string> autos(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("auto_", 0) == 0) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(AutoBackup, OnePerDayAndTheNewestSevenKept) {
    TempDir dir;
    AppContext app((dir.path() / "quorvel.db").string());
    const fs::path backups = dir.path() / "backups";

    // This call has to come before create_schema, since the test expects an app without a database
    // file to log nothing.
    log::begin_capture();
    service::backups::auto_backup(app);
    EXPECT_TRUE(log::end_capture().empty()) << "no database file, no backup";

    create_schema(app.db());
    exec(app.db(), "INSERT INTO customers (customer_code, customer_name) VALUES (1, '得意先')");
    // Eight automatic backups of earlier days, the oldest two to be pruned;
    // a manual one is never pruned.
    for (int day = 1; day <= 8; ++day)
        std::ofstream(backups / ("auto_2001010" + std::to_string(day) + "_120000.db")) << "old";
    std::ofstream(backups / "quorvel_20000101_000000.db") << "manual";

    log::begin_capture();
    service::backups::auto_backup(app);
    const std::string logged = log::end_capture();
    // Eight old files and today's new one make nine; seven are kept, so 20010101 and 20010102 go
    // and 20010103 is now the oldest.
    const auto kept = autos(backups);
    // front() and back() need a non-empty list, so a wrong count stops the test here.
    ASSERT_EQ(kept.size(), 7U) << logged;
    EXPECT_EQ(kept.front(), "auto_20010103_120000.db");
    EXPECT_EQ(count_of(logged, "[INFO] 古い自動バックアップ削除: "), 2U) << logged;
    EXPECT_EQ(count_of(logged, "[INFO] 自動バックアップ作成: " + kept.back()), 1U) << logged;
    EXPECT_TRUE(fs::exists(backups / "quorvel_20000101_000000.db"));
    // Compared before the copy is opened as a database, so that opening it cannot touch the time
    // being checked.
    EXPECT_EQ(fs::last_write_time(backups / kept.back()), fs::last_write_time(app.db_path()));
    DatabaseManager copy((backups / kept.back()).string());
    EXPECT_EQ((*copy.fetchone("SELECT customer_name FROM customers"))[0], "得意先");

    log::begin_capture();
    service::backups::auto_backup(app);
    EXPECT_TRUE(log::end_capture().empty()) << "a second start on the same day makes none";
    // Comparing the whole lists also shows that the second start pruned nothing.
    EXPECT_EQ(autos(backups), kept);
}

}  // namespace
}  // namespace quorvel::testing
