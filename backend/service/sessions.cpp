// The session table's operations, each under the table's own mutex.
#include "service/sessions.h"

#include "utils/crypto.h"

namespace quorvel::service::sessions {

std::string create_session(AppContext& app, SessionRecord user) {
    user.created_at = app.now();
    std::string token = crypto::to_hex(crypto::random_bytes(32));
    SessionTable& table = app.sessions();
    std::lock_guard lock(table.mutex);
    table.by_token[token] = std::move(user);
    return token;
}

namespace {
// REQUIRES: table.mutex held.
std::optional<SessionRecord> lookup_locked(AppContext& app, SessionTable& table, const std::string& token) {
    auto it = table.by_token.find(token);
    if (it == table.by_token.end()) return std::nullopt;
    if (app.now() - it->second.created_at > SESSION_TTL) {
        table.by_token.erase(it);
        return std::nullopt;
    }
    return it->second;
}
}  // namespace

std::optional<SessionRecord> get_session(AppContext& app, const std::string& token) {
    SessionTable& table = app.sessions();
    std::lock_guard lock(table.mutex);
    return lookup_locked(app, table, token);
}

void remove_session(AppContext& app, const std::string& token) {
    SessionTable& table = app.sessions();
    std::lock_guard lock(table.mutex);
    table.by_token.erase(token);
}

GuardLookup lookup_for_guard(AppContext& app, const std::string& token) {
    SessionTable& table = app.sessions();
    std::lock_guard lock(table.mutex);
    GuardLookup found;
    if (!token.empty()) found.session = lookup_locked(app, table, token);
    found.active = table.by_token.size();
    return found;
}

}  // namespace quorvel::service::sessions
