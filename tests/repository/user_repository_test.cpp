// The users table's writes against real SQLite.
#include "repository/schema.h"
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
        db.unit_of_work([](Tx& tx) { schema::create_all_tables(tx); });
    }
};

// The re-hash at login is derived from the hash it verified; when the row
// has moved on (a PIN change committed while the login was hashing), the
// re-hash must not bring the old PIN back.
TEST_F(UserRepositoryTest, HashUpgradeReplacesOnlyTheHashItWasDerivedFrom) {
    auto in_unit = [&](auto&& step) { return db.unit_of_work([&](Tx& tx) { return step(tx); }); };
    const long long id =
        in_unit([&](Tx& tx) { return users.create_user(tx, "sato", "佐藤", "legacy-hash", "user", false); });

    in_unit([&](Tx& tx) { users.change_pin(tx, id, "hash-of-the-new-pin"); });
    EXPECT_FALSE(in_unit([&](Tx& tx) { return users.update_pin_hash(tx, id, "legacy-hash", "rehash-of-the-old-pin"); }));
    EXPECT_EQ(users.find_pin_hash(id), "hash-of-the-new-pin");

    EXPECT_TRUE(in_unit([&](Tx& tx) { return users.update_pin_hash(tx, id, "hash-of-the-new-pin", "upgraded"); }));
    EXPECT_EQ(users.find_pin_hash(id), "upgraded");
    EXPECT_FALSE(db.in_transaction());
}

}  // namespace
}  // namespace quorvel::testing
