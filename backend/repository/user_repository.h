// UserRepository: all SQL of the users table.
#pragma once

#include "repository/database.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// Thread-safe over a ThreadSafeDatabaseManager; throws DatabaseError on
// database failure. Writes are steps of the caller's unit of work.
class UserRepository {
public:
    explicit UserRepository(DatabaseManager& db) : db_(db) {}

    long long count_users();
    // Inserts a user. Returns the new id.
    long long create_user(Tx& tx, const std::string& username, const std::string& display_name,
                          const std::string& pin_hash, const std::string& role, bool must_change_pin);

    // Active users (is_active 1) by id ascending: id, username, display_name, role.
    std::vector<Record> list_active();
    // The active user `id` with id, username, display_name, role, pin_hash and
    // must_change_pin (0 when null); nothing when absent or inactive.
    std::optional<Record> find_active(long long id);
    // The stored pin_hash of user `id`, active or not; nothing when no row.
    std::optional<std::string> find_pin_hash(long long id);
    // Both replace the stored hash with `pin_hash`, but only while the row
    // still holds `replaced`: a hash derived from a PIN checked earlier must
    // not undo a PIN change committed in the meantime. They return whether
    // the row was changed.
    //
    // The same PIN in a newer form; must_change_pin stays as it is.
    bool update_pin_hash(Tx& tx, long long id, const std::string& replaced, const std::string& pin_hash);
    // A new PIN chosen by its user, which also clears must_change_pin. The
    // stored hash is compared as text, the form find_pin_hash reads it in.
    bool change_pin(Tx& tx, long long id, const std::string& replaced, const std::string& pin_hash);

    // Every user, inactive ones too, by id ascending: id, username,
    // display_name, role, is_active, must_change_pin (0 when null),
    // created_at. Never the hash.
    std::vector<Record> list_all();
    // User `id`, active or not: id, username, display_name, role, is_active.
    std::optional<Record> find(long long id);
    // Active users whose role is "admin".
    long long count_active_admins();
    // Stores the three, whether they changed or not.
    void update_account(Tx& tx, long long id, const std::string& display_name, const std::string& role,
                        bool is_active);
    // An initial PIN set by an administrator: its user must change it.
    void reset_pin(Tx& tx, long long id, const std::string& pin_hash);

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
