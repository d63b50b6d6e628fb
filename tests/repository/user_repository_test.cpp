// The users table's writes against real SQLite.
#include "support/db_write.h"
#include "repository/user_repository.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

class UserRepositoryTest : public ::testing::Test {
protected:
    TempDir dir;
    ThreadSafeDatabaseManager db{(dir.path() / "quorvel.db").string()};
    UserRepository users{db};

    void SetUp() override {
        create_schema(db);
    }
    bool upgrade(long long id, const std::string& replaced, const std::string& hash) {
        return db.unit_of_work([&](Tx& tx) { return users.update_pin_hash(tx, id, replaced, hash); });
    }
    bool change(long long id, const std::string& replaced, const std::string& hash) {
        return db.unit_of_work([&](Tx& tx) { return users.change_pin(tx, id, replaced, hash); });
    }
    bool must_change_pin(long long id) {
        return (*db.fetchone("SELECT must_change_pin FROM users WHERE id = ?", {id}))[0].get<long long>() != 0;
    }
};

// Both writes are derived from a hash verified earlier; when the row has
// moved on (a PIN change committed while a login or another change was
// hashing), the late write must not bring the old PIN back.
TEST_F(UserRepositoryTest, HashWritesReplaceOnlyTheHashTheyWereDerivedFrom) {
    const long long id =
        db.unit_of_work([&](Tx& tx) { return users.create_user(tx, "sato", "佐藤", "legacy-hash", "user", true); });

    EXPECT_TRUE(change(id, "legacy-hash", "hash-of-the-new-pin"));
    EXPECT_FALSE(must_change_pin(id)) << "a chosen PIN clears the demand to change it";
    EXPECT_FALSE(upgrade(id, "legacy-hash", "rehash-of-the-old-pin"));
    EXPECT_FALSE(change(id, "legacy-hash", "another-pin-checked-against-the-old-one"));
    EXPECT_EQ(users.find_pin_hash(id), "hash-of-the-new-pin");

    EXPECT_TRUE(upgrade(id, "hash-of-the-new-pin", "upgraded"));
    EXPECT_EQ(users.find_pin_hash(id), "upgraded");
    EXPECT_FALSE(db.in_transaction());
}

TEST_F(UserRepositoryTest, HashUpgradeKeepsTheDemandToChangeThePin) {
    const long long id =
        db.unit_of_work([&](Tx& tx) { return users.create_user(tx, "kato", "加藤", "legacy-hash", "user", true); });
    EXPECT_TRUE(upgrade(id, "legacy-hash", "upgraded"));
    EXPECT_TRUE(must_change_pin(id)) << "the same PIN in a new form is no change of PIN";
}

}  // namespace
}  // namespace quorvel::testing
