// UserRepository: all SQL of the users table.
#pragma once

#include "repository/database.h"

#include <optional>
#include <string>

namespace quorvel {

class UserRepository {
public:
    explicit UserRepository(DatabaseManager& db) : db_(db) {}

    long long count_users();
    // Inserts a user and commits, as one unit. Returns the new id.
    long long create_user(const std::string& username, const std::string& display_name,
                          const std::string& pin_hash, const std::string& role, bool must_change_pin);

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
