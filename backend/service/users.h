// Staff accounts as administrators keep them: the list, adding a member of
// staff, changing a name, role or active flag, and setting a new initial
// PIN. The system always keeps at least one active administrator, and no PIN
// or hash is ever answered or logged.
//
// Thread-safety: every function may be called from any worker thread; the
// writes hold the database lock for their whole unit of work.
#pragma once

#include "domain/record.h"
#include "service/app_context.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel::service::users {

// Every user, inactive ones too, by id: id, username, display_name, role,
// is_active, must_change_pin, created_at.
// Throws OperationFailed("ユーザー一覧の取得に失敗しました").
std::vector<Record> list_users(AppContext& app);

struct NewUser {
    std::string username;
    std::string display_name;
    std::string role;  // "admin" or "user"
    std::string pin;   // the initial PIN, to be changed at the first login
};
// Adds an active user who must change the PIN, logs it, and returns the id.
// Usernames are told apart as people read them: one that equals a stored
// name after NFKC and case folding ("BOB" beside "bob", full-width "ＢＯＢ")
// is taken. Stored look-alikes from before the rule keep working.
// Throws Conflict for a username taken, OperationFailed when the store fails.
long long create_user(AppContext& app, const NewUser& user);

// The fields a change names; the others keep their stored values.
struct AccountChanges {
    std::optional<std::string> display_name;
    std::optional<std::string> role;
    std::optional<bool> is_active;
};
// Stores the changes and logs them. A user who is deactivated or whose role
// changes loses every session at once: a session carries the role it was
// opened with, and a deactivated member of staff must not go on working.
// Throws NotFound, Conflict when it would leave no active administrator,
// OperationFailed when the store fails.
void update_user(AppContext& app, long long user_id, const AccountChanges& changes);

// Sets a new initial PIN that its user must change, ends every session of the
// user and logs it. Throws NotFound, OperationFailed.
void reset_pin(AppContext& app, long long user_id, const std::string& pin);

}  // namespace quorvel::service::users
