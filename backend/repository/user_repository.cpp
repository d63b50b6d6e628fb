// Queries and writes of the users table.
#include "repository/user_repository.h"

namespace quorvel {

// Keeps the user accounts: reads go through db_, and every write is a step of the caller's Tx. No
// account is deleted here; update_account can clear is_active, which hides the user from
// list_active and find_active but not from list_all and find. A PIN hash is replaced either on
// condition that the stored one is still the expected one, or unconditionally by reset_pin.
long long UserRepository::count_users() {
    auto row = db_.fetchone("SELECT COUNT(*) FROM users");
    return row ? (*row)[0].get<long long>() : 0;
}

long long UserRepository::create_user(Tx& tx, const std::string& username, const std::string& display_name,
                                      const std::string& pin_hash, const std::string& role,
                                      bool must_change_pin) {
    return tx
        .execute("INSERT INTO users (username, display_name, pin_hash, role, is_active, must_change_pin) "
                 "VALUES (?, ?, ?, ?, 1, ?)",
                 {username, display_name, pin_hash, role, must_change_pin ? 1 : 0})
        .last_insert_id;
}

std::vector<Record> UserRepository::list_active() {
    return db_.fetchall_dict(
        "SELECT id, username, display_name, role FROM users WHERE is_active = 1 ORDER BY id");
}

// An unknown id and a deactivated user both give nullopt. A NULL must_change_pin reads as 0.
std::optional<Record> UserRepository::find_active(long long id) {
    return db_.fetchone_dict(
        "SELECT id, username, display_name, role, pin_hash, IFNULL(must_change_pin, 0) AS must_change_pin "
        "FROM users WHERE id = ? AND is_active = 1",
        {id});
}

// Tells a missing user (nullopt) from one whose stored hash is not text (empty string). It ignores
// is_active, unlike find_active.
std::optional<std::string> UserRepository::find_pin_hash(long long id) {
    auto row = db_.fetchone("SELECT pin_hash FROM users WHERE id = ?", {id});
    if (!row) return std::nullopt;
    const Value& v = (*row)[0];
    return v.is_string() ? v.get<std::string>() : std::string();
}

// The old hash in the WHERE clause makes this a compare-and-set: if the PIN was changed after the
// caller read `replaced`, no row matches and false is returned. must_change_pin stays as it was.
bool UserRepository::update_pin_hash(Tx& tx, long long id, const std::string& replaced, const std::string& pin_hash) {
    return tx.execute("UPDATE users SET pin_hash = ? WHERE id = ? AND pin_hash = ?", {pin_hash, id, replaced})
               .changes > 0;
}

// Same condition as update_pin_hash, but it also clears must_change_pin. The cast lets a hash
// stored as another type compare as text; a NULL hash still matches nothing.
bool UserRepository::change_pin(Tx& tx, long long id, const std::string& replaced, const std::string& pin_hash) {
    return tx
               .execute("UPDATE users SET pin_hash = ?, must_change_pin = 0 "
                        "WHERE id = ? AND CAST(pin_hash AS TEXT) = ?",
                        {pin_hash, id, replaced})
               .changes > 0;
}

std::vector<Record> UserRepository::list_all() {
    return db_.fetchall_dict(
        "SELECT id, username, display_name, role, is_active, IFNULL(must_change_pin, 0) AS must_change_pin, "
        "created_at FROM users ORDER BY id");
}

std::optional<Record> UserRepository::find(long long id) {
    return db_.fetchone_dict("SELECT id, username, display_name, role, is_active FROM users WHERE id = ?", {id});
}

long long UserRepository::count_active_admins() {
    auto row = db_.fetchone("SELECT COUNT(*) FROM users WHERE role = 'admin' AND is_active = 1");
    return row ? (*row)[0].get<long long>() : 0;
}

// Writes all three fields each time, so unchanged ones must be passed too. An unknown id changes
// nothing and is not reported.
void UserRepository::update_account(Tx& tx, long long id, const std::string& display_name, const std::string& role,
                                    bool is_active) {
    tx.execute("UPDATE users SET display_name = ?, role = ?, is_active = ? WHERE id = ?",
               {display_name, role, is_active ? 1 : 0, id});
}

// Needs no old hash, and sets the flag that change_pin clears.
void UserRepository::reset_pin(Tx& tx, long long id, const std::string& pin_hash) {
    tx.execute("UPDATE users SET pin_hash = ?, must_change_pin = 1 WHERE id = ?", {pin_hash, id});
}

}  // namespace quorvel
