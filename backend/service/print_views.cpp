// The kept document pages.
#include "service/print_views.h"

#include "domain/errors.h"
#include "service/sessions.h"
#include "utils/crypto.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace quorvel::service::print_views {
namespace {

void drop_expired(PrintViewTable& table, double now) {
    // Entries are in the order they were kept, so the expired ones lead.
    while (!table.entries.empty() && now - table.entries.front().kept_at >= VIEW_TTL)
        table.entries.pop_front();
}

// Makes room for one more page of `user_id` by dropping that user's oldest.
void bound_user(PrintViewTable& table, long long user_id) {
    const auto mine = [user_id](const PrintViewTable::Entry& e) { return e.user_id == user_id; };
    if (static_cast<std::size_t>(std::count_if(table.entries.begin(), table.entries.end(), mine)) <
        MAX_VIEWS_PER_USER)
        return;
    table.entries.erase(std::find_if(table.entries.begin(), table.entries.end(), mine));
}

constexpr const char* EXPIRED = "印刷ページの有効期限が切れました。もう一度印刷してください。";

}  // namespace

std::string keep(AppContext& app, std::string html, Owner owner) {
    std::string ticket = crypto::to_hex(crypto::random_bytes(16));
    auto& table = app.print_views();
    const double now = app.now();
    std::lock_guard lock(table.mutex);
    drop_expired(table, now);
    bound_user(table, owner.user_id);
    table.entries.push_back({ticket, std::move(html), now, std::move(owner.token), owner.user_id});
    return VIEW_PATH_PREFIX + ticket;
}

std::string page(AppContext& app, const std::string& ticket, const std::string& session_token) {
    // The session is looked up first, outside the table's hold, so the two
    // tables' mutexes are never held together.
    if (session_token.empty() || !sessions::find_session(app, session_token)) throw NotFound(EXPIRED);
    auto& table = app.print_views();
    const double now = app.now();
    {
        std::lock_guard lock(table.mutex);
        drop_expired(table, now);
        for (const auto& e : table.entries) {
            if (!crypto::constant_time_equal(e.ticket, ticket)) continue;
            if (crypto::constant_time_equal(e.owner_token, session_token)) return e.html;
            break;
        }
    }
    throw NotFound(EXPIRED);
}

void drop_all(AppContext& app) {
    auto& table = app.print_views();
    std::lock_guard lock(table.mutex);
    table.entries.clear();
}

}  // namespace quorvel::service::print_views
