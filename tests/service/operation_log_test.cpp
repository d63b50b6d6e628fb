// Recording operation log entries against real SQLite: what an entry holds,
// that a failing store never fails its caller, and that an entry is never
// written inside another unit of work.
#include "service/app_context.h"
#include "service/operation_log.h"
#include "support/db_write.h"
#include "support/temp_dir.h"
#include "utils/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::testing {
namespace {

namespace operation_log = service::operation_log;

int count_of(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (auto pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1)) ++n;
    return n;
}

class OperationLogRecordTest : public ::testing::Test {
protected:
    TempDir dir;
    AppContext app{(dir.path() / "quorvel.db").string()};

    void SetUp() override { create_current_schema(db()); }
    ThreadSafeDatabaseManager& db() { return app.db(); }
    long long entries() { return (*db().fetchone("SELECT COUNT(*) FROM operation_logs"))[0].get<long long>(); }
};

// Every entry is written as the words the log's filters offer, and none of
// them earns a warning line (the kinds of thing added after the first
// screens, quotations to users, included).
TEST_F(OperationLogRecordTest, WritesEveryColumnAsTheVocabularyStoresIt) {
    const struct {
        LogAction action;
        LogTarget target_type;
        const char* stored_action;
        const char* stored_target;
    } cases[] = {
        {LogAction::create, LogTarget::order, "create", "order"},
        {LogAction::delete_, LogTarget::invoice, "delete", "invoice"},
        {LogAction::update, LogTarget::quotation, "update", "quotation"},
        {LogAction::create, LogTarget::user, "create", "user"},
        {LogAction::update, LogTarget::product_suppliers, "update", "product_suppliers"},
        {LogAction::export_, LogTarget::delivery_destination, "export", "delivery_destination"},
        {LogAction::import_, LogTarget::product, "import", "product"},
    };
    for (const auto& c : cases) {
        log::begin_capture();
        operation_log::record(app, c.action, c.target_type, "概要", "A-1", std::nullopt, "");
        const std::string logged = log::end_capture();
        EXPECT_EQ(count_of(logged, "[WARNING]"), 0) << c.stored_action << "/" << c.stored_target << ": " << logged;
        auto row = db().fetchone_dict("SELECT * FROM operation_logs ORDER BY id DESC LIMIT 1");
        ASSERT_TRUE(row);
        EXPECT_EQ((*row)["action"], c.stored_action);
        EXPECT_EQ((*row)["target_type"], c.stored_target);
    }
    auto row = *db().fetchone_dict("SELECT * FROM operation_logs ORDER BY id LIMIT 1");
    EXPECT_EQ(row["target_id"], "A-1");
    EXPECT_EQ(row["summary"], "概要");
    EXPECT_EQ(row["detail"], nullptr);
    EXPECT_EQ(row["user_name"], "");
    EXPECT_EQ(row["ip_address"], "");
    EXPECT_TRUE(row["operated_at"].is_string());
    EXPECT_EQ(row["operated_at"].get<std::string>().size(), 19u) << "UTC year-month-day hour:minute:second";
    EXPECT_FALSE(db().in_transaction()) << "record commits its entry";
}

TEST_F(OperationLogRecordTest, NeverFailsItsCaller) {
    exec(db(), "PRAGMA query_only = ON");  // every write now fails inside SQLite
    log::begin_capture();
    EXPECT_NO_THROW(operation_log::record(app, LogAction::create, LogTarget::order, "失われる記録"));
    const std::string logged = log::end_capture();
    exec(db(), "PRAGMA query_only = OFF");
    EXPECT_EQ(count_of(logged, "[ERROR] 操作ログ記録失敗: "), 1) << logged;
    EXPECT_FALSE(db().in_transaction()) << "the failed unit was rolled back";
    EXPECT_EQ((*db().fetchone("SELECT COUNT(*) FROM operation_logs"))[0], 0);
    operation_log::record(app, LogAction::create, LogTarget::order, "次の記録");
    EXPECT_EQ((*db().fetchone("SELECT COUNT(*) FROM operation_logs"))[0], 1) << "the log works again afterwards";
}

// Inside an open unit the entry would be committed with the caller's
// unfinished work or rolled back with it: it is refused outright.
TEST_F(OperationLogRecordTest, RefusedInsideAnOpenUnit) {
    EXPECT_THROW(db().unit_of_work([&](Tx&) { operation_log::record(app, LogAction::create, LogTarget::order, "中の記録"); }),
                 UnitOfWorkRequired);
    EXPECT_FALSE(db().in_transaction());
    EXPECT_EQ(entries(), 0);
}

}  // namespace
}  // namespace quorvel::testing
