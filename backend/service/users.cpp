// Staff accounts: each change one unit of work, its log entry after the commit.
#include "service/users.h"

#include "domain/errors.h"
#include "repository/database.h"
#include "repository/user_repository.h"
#include "service/failures.h"
#include "service/operation_log.h"
#include "service/sessions.h"
#include "utils/pin_hash.h"
#include "utils/unicode_text.h"

#include <fmt/format.h>

namespace quorvel::service::users {

namespace {

// Shared by update_user and reset_pin, which both throw it before they write anything.
constexpr const char* NOT_FOUND = "ユーザーが見つかりません";
constexpr const char* LAST_ADMIN =
    "有効な管理者がいなくなるため、この変更はできません。先に別のユーザーを管理者にしてください。";

// The text stored under `key`; a missing key or a value that is not a string gives an empty string
// instead of throwing.
std::string text_of(const Record& r, const char* key) {
    auto it = r.find(key);
    return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// True only for a non-zero number, so a missing key or a value of another type counts as false.
bool flag_of(const Record& r, const char* key) {
    auto it = r.find(key);
    return it != r.end() && it->is_number() && it->get<double>() != 0;
}

// Every role other than "admin" gets the label for ordinary users, so a new role would need its
// own case here.
const char* role_name(const std::string& role) { return role == "admin" ? "管理者" : "一般"; }

}  // namespace

std::vector<Record> list_users(AppContext& app) {
    return as_operation("ユーザー一覧取得", "ユーザー一覧の取得に失敗しました",
                        [&] { return UserRepository(app.db()).list_all(); });
}

long long create_user(AppContext& app, const NewUser& user) {
    const long long id = as_operation("ユーザー登録", "ユーザーの登録に失敗しました", [&] {
        // Hashing takes tens of milliseconds: done before the unit, so the
        // database lock is not held meanwhile.
        const std::string hash = pin_hash::_hash_pin(user.pin);
        // Computed once, since each stored username is folded in the loop below and compared with
        // it.
        const std::string key = unicode_text::caseless_key(user.username);
        try {
            // The names are read in the unit of the insert, so two look-alikes
            // added at once cannot both pass.
            return app.db().unit_of_work([&](Tx& tx) {
                UserRepository users(app.db());
                for (const Record& other : users.list_all()) {
                    const std::string name = text_of(other, "username");
                    // An exact match is skipped on purpose: the insert then hits the unique
                    // constraint and the catch below answers "already used". Only a different
                    // spelling with the same key gets the look-alike message. With "bob" stored,
                    // "BOB" stops here, while "bob" goes on to the insert.
                    if (name == user.username || unicode_text::caseless_key(name) != key) continue;
                    throw Conflict(fmt::format(
                        "ユーザー名「{}」は既存のユーザー名「{}」と見分けがつかないため使えません", user.username, name));
                }
                return users.create_user(tx, user.username, user.display_name, hash, user.role, true);
            });
        } catch (const DatabaseError& e) {
            // Only the uniqueness failure is the caller's to correct; other database errors go on
            // to as_operation.
            if (!e.is_unique_violation()) throw;
            throw Conflict(fmt::format("ユーザー名「{}」は既に使われています", user.username));
        }
    });
    // Reached only when the unit has returned, so a refused or failed registration leaves no
    // entry. The text names the user and the role, not the PIN.
    operation_log::record(app, LogAction::create, LogTarget::user,
                          fmt::format("ユーザーを登録: {}（{}、{}）", user.display_name, user.username,
                                      role_name(user.role)),
                          user.username);
    return id;
}

void update_user(AppContext& app, long long user_id, const AccountChanges& changes) {
    // What the steps after the commit need from inside the unit, where the old row is still at
    // hand.
    struct Outcome {
        std::string username;
        std::string summary;
        bool end_sessions = false;
    };
    const Outcome done = as_operation("ユーザー更新", "ユーザーの更新に失敗しました", [&] {
        // The administrator count is read in the same unit as the write, so
        // two changes at once cannot each leave the other as the last one.
        return app.db().unit_of_work([&](Tx& tx) {
            UserRepository users(app.db());
            const std::optional<Record> row = users.find(user_id);
            if (!row) throw NotFound(NOT_FOUND);
            const std::string old_name = text_of(*row, "display_name");
            const std::string old_role = text_of(*row, "role");
            const bool was_active = flag_of(*row, "is_active");
            // Fields the change leaves unset take their stored values, so the administrator check
            // and the write below both work on the complete resulting account.
            const std::string name = changes.display_name.value_or(old_name);
            const std::string role = changes.role.value_or(old_role);
            const bool active = changes.is_active.value_or(was_active);

            // An inactive administrator does not count, so demoting one is never refused for being
            // the last.
            const bool was_admin = was_active && old_role == "admin";
            const bool stays_admin = active && role == "admin";
            // The write has not happened yet, so the count still includes this user, and 1 means
            // there is no other. With two active administrators, demoting the first sees 2 and
            // passes; demoting the second then sees 1 and throws. Renaming the only administrator
            // passes, because stays_admin is true.
            if (was_admin && !stays_admin && users.count_active_admins() <= 1) throw Conflict(LAST_ADMIN);
            users.update_account(tx, user_id, name, role, active);

            Outcome out;
            out.username = text_of(*row, "username");
            std::string what;
            // Joins the parts with "、" and puts none before the first. An administrator made an
            // ordinary user and deactivated in one change gives "権限 管理者→一般、無効化".
            auto add = [&what](const std::string& part) { what += (what.empty() ? "" : "、") + part; };
            if (name != old_name) add(fmt::format("表示名 {}→{}", old_name, name));
            if (role != old_role) add(fmt::format("権限 {}→{}", role_name(old_role), role_name(role)));
            if (active != was_active) add(active ? "有効化" : "無効化");
            // With no differing field the entry carries the name alone, without empty brackets;
            // the update is still written and logged.
            out.summary = what.empty() ? fmt::format("ユーザーを更新: {}", name)
                                       : fmt::format("ユーザーを更新: {}（{}）", name, what);
            // Tests the resulting state, not the transition: saving an account that is already
            // inactive ends its sessions again. A change of name alone leaves them open.
            out.end_sessions = role != old_role || !active;
            return out;
        });
    });
    // Runs after the unit, so a change that was refused or failed logs nobody out.
    if (done.end_sessions) sessions::end_user_sessions(app, user_id);
    operation_log::record(app, LogAction::update, LogTarget::user, done.summary, done.username);
}

void reset_pin(AppContext& app, long long user_id, const std::string& pin) {
    const Record user = as_operation("PINリセット", "PINのリセットに失敗しました", [&] {
        // Hashed ahead of the unit for the same reason as in create_user: the slow step must not
        // hold the database lock.
        const std::string hash = pin_hash::_hash_pin(pin);
        return app.db().unit_of_work([&](Tx& tx) {
            UserRepository users(app.db());
            std::optional<Record> row = users.find(user_id);
            if (!row) throw NotFound(NOT_FOUND);
            users.reset_pin(tx, user_id, hash);
            // The row as read before the write; only its names are used afterwards, for the log
            // entry.
            return *row;
        });
    });
    // Whoever knew the old PIN, or holds a session opened with it, is out.
    sessions::end_user_sessions(app, user_id);
    operation_log::record(app, LogAction::update, LogTarget::user, fmt::format("PINをリセット: {}", text_of(user, "display_name")),
                          text_of(user, "username"));
}

}  // namespace quorvel::service::users
