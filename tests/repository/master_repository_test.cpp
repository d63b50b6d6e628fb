// MasterRepository's allow-lists against a real database file.
#include "repository/master_repository.h"
#include "support/db_write.h"

#include "repository/schema.h"
#include "support/temp_dir.h"
#include "utils/exceptions.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Checks that MasterRepository accepts table and column names only from fixed lists, on a database
// file whose full schema SetUp creates. A refused name must raise ValidationError with that name
// in the message, and no statement may run; allowed names then go through create, exists, update,
// search and remove. Member order matters: the database needs the directory, and the repository
// needs the database.
class MasterRepositoryTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    DatabaseManager db{(dir.path() / "quorvel.db").string()};
    MasterRepository repo{db};
    void SetUp() override {
        db.unit_of_work([](Tx& tx) { schema::create_all_tables(tx); });
    }
};

// Identifiers cannot be bound, so anything outside the lists is refused
// before a statement is built.
TEST_F(MasterRepositoryTest, IdentifiersOutsideTheListsAreRefusedBeforeAnySql) {
    struct Case {
        std::string table, code_column, name_column, message;
    };
    // The last case differs from a real table only in its capital letter. SQLite ignores case in
    // names, so that refusal can come only from the list.
    const std::vector<Case> cases = {
        {"users", "id", "username", "許可されていないテーブル名です: users"},
        {"customers; DROP TABLE customers", "customer_code", "customer_name",
         "許可されていないテーブル名です: customers; DROP TABLE customers"},
        {"customers", "customer_code", "pin_hash", "許可されていないカラム名です: pin_hash"},
        {"customers", "customer_code) OR 1=1 --", "customer_name",
         "許可されていないカラム名です: customer_code) OR 1=1 --"},
        {"Customers", "customer_code", "customer_name", "許可されていないテーブル名です: Customers"},
    };
    for (const auto& c : cases) {
        try {
            repo.get_all(c.table, c.code_column, c.name_column);
            ADD_FAILURE() << "case: " << c.table << "/" << c.code_column << " passed";
        } catch (const ValidationError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << "case: " << c.table;
        }
        // The writing call must refuse the same names as the reading one.
        EXPECT_THROW(repo.create(c.table, c.code_column, c.name_column, 1, "x"), ValidationError) << c.table;
    }
    EXPECT_THROW(repo.remove("users", "id", 1), ValidationError);
    EXPECT_THROW(repo.exists("customers", "customer_code = 1 OR 1", 1), ValidationError);
    EXPECT_TRUE(db.table_exists("customers"));
    // A refusal must not leave a unit open either.
    EXPECT_FALSE(db.in_transaction());
}

TEST_F(MasterRepositoryTest, AllowedIdentifiersWorkOnEveryTable) {
    repo.create("sales_destinations", "sales_code", "sales_name", 2, "二");
    repo.create("sales_destinations", "sales_code", "sales_name", 1, "一");
    EXPECT_TRUE(repo.exists("sales_destinations", "sales_code", 1));
    auto rows = repo.get_all_sales_destinations();
    ASSERT_EQ(rows.size(), 2u);
    // Code 2 was inserted first, so finding 1 in front shows that the rows come back ordered by
    // code.
    EXPECT_EQ(rows[0]["sales_code"], 1);
    EXPECT_TRUE(rows[0].contains("id"));
    EXPECT_EQ(repo.update("sales_destinations", "sales_code", "sales_name", 1, 3, "三"), 1);
    // The update moved code 1 to 3, and a full-width digit in the search text must find it.
    EXPECT_EQ(repo.search("sales_destinations", "sales_code", "sales_name", "３").size(), 1u);
    EXPECT_EQ(repo.remove("sales_destinations", "sales_code", 3), 1);
    EXPECT_EQ(repo.get_all("sales_destinations", "sales_code", "sales_name").size(), 1u);
}

}  // namespace
}  // namespace quorvel
