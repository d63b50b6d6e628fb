// The session table's operations, each under the table's own mutex.
#include "service/sessions.h"

#include "utils/crypto.h"

namespace quorvel::service::sessions {

// The token is drawn before the lock is taken, so a failing random source throws with the table
// unchanged and other requests are not held up meanwhile.
std::string create_session(AppContext& app, SessionRecord user) {
    // Overwrites whatever creation time the caller passed in; lookup_for_guard measures the
    // session's age from this stamp.
    user.created_at = app.now();
    std::string token = crypto::to_hex(crypto::random_bytes(32));
    SessionTable& table = app.sessions();
    std::lock_guard lock(table.mutex);
    table.by_token[token] = std::move(user);
    return token;
}

void remove_session(AppContext& app, const std::string& token) {
    SessionTable& table = app.sessions();
    std::lock_guard lock(table.mutex);
    table.by_token.erase(token);
}

void release_pin_obligation(AppContext& app, const std::string& token) {
    SessionTable& table = app.sessions();
    std::lock_guard lock(table.mutex);
    auto it = table.by_token.find(token);
    if (it != table.by_token.end()) it->second.must_change_pin = false;
}

std::size_t end_user_sessions(AppContext& app, long long user_id, std::optional<std::string> keep_token) {
    return app.sessions().end_user_sessions(user_id, std::move(keep_token));
}

void end_all_sessions(AppContext& app) {
    SessionTable& table = app.sessions();
    std::lock_guard lock(table.mutex);
    table.by_token.clear();
}

// The count lives in the session record, so it is lost when the session is removed. The
// pre-increment makes the first wrong PIN return 1.
int count_wrong_pin(AppContext& app, const std::string& token) {
    SessionTable& table = app.sessions();
    std::lock_guard lock(table.mutex);
    auto it = table.by_token.find(token);
    return it == table.by_token.end() ? 0 : ++it->second.wrong_pins;
}

// Not a pure read: the lookup erases an expired entry. It also takes the table's mutex, so do not
// call it with that lock held.
std::optional<SessionRecord> find_session(AppContext& app, const std::string& token) {
    return lookup_for_guard(app, token).session;
}

GuardLookup lookup_for_guard(AppContext& app, const std::string& token) {
    SessionTable& table = app.sessions();
    std::lock_guard lock(table.mutex);
    GuardLookup found;
    auto it = token.empty() ? table.by_token.end() : table.by_token.find(token);
    if (it != table.by_token.end()) {
        // The comparison is strict: at an age of exactly 28800 the session still counts, at 28801
        // it is erased.
        if (app.now() - it->second.created_at > SESSION_TTL)
            table.by_token.erase(it);
        else
            found.session = it->second;
    }
    // Read after the erase: with three entries and the requested one expired, this gives 2.
    found.active = table.by_token.size();
    return found;
}

}  // namespace quorvel::service::sessions
