// Queries and writes of the users table.
#include "repository/user_repository.h"

namespace quorvel {

long long UserRepository::count_users() {
    auto row = db_.fetchone("SELECT COUNT(*) FROM users");
    return row ? (*row)[0].get<long long>() : 0;
}

long long UserRepository::create_user(const std::string& username, const std::string& display_name,
                                      const std::string& pin_hash, const std::string& role,
                                      bool must_change_pin) {
    return db_.unit_of_work([&](Tx& tx) {
        return tx
            .execute("INSERT INTO users (username, display_name, pin_hash, role, is_active, must_change_pin) "
                     "VALUES (?, ?, ?, ?, 1, ?)",
                     {username, display_name, pin_hash, role, must_change_pin ? 1 : 0})
            .last_insert_id;
    });
}

}  // namespace quorvel
