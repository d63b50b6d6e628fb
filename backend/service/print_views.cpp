// The kept document pages.
#include "service/print_views.h"

#include "domain/errors.h"
#include "service/sessions.h"
#include "utils/crypto.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace quorvel::service::print_views {
namespace {

// The caller holds table.mutex. The comparison is inclusive: a page kept at second 1000 is gone at
// second 1600.
void drop_expired(PrintViewTable& table, double now) {
    // Entries are in the order they were kept, so the expired ones lead.
    while (!table.entries.empty() && now - table.entries.front().kept_at >= VIEW_TTL)
        table.entries.pop_front();
}

std::size_t bytes_of(const PrintViewTable& table, long long user_id) {
    std::size_t bytes = 0;
    for (const auto& e : table.entries)
        if (e.user_id == user_id) bytes += e.html.size();
    return bytes;
}

// Makes room for one more page of `user_id`, `bytes` long: first by dropping
// that user's oldest pages, then, while all pages together are too large,
// the oldest of whoever holds the most bytes.
void make_room(PrintViewTable& table, long long user_id, std::size_t bytes) {
    const auto mine = [user_id](const PrintViewTable::Entry& e) { return e.user_id == user_id; };
    std::size_t count = static_cast<std::size_t>(std::count_if(table.entries.begin(), table.entries.end(), mine));
    std::size_t held = bytes_of(table, user_id);
    while (count > 0 && (count >= MAX_VIEWS_PER_USER || held + bytes > MAX_VIEW_BYTES_PER_USER)) {
        const auto oldest = std::find_if(table.entries.begin(), table.entries.end(), mine);
        held -= oldest->html.size();
        --count;
        table.entries.erase(oldest);
    }
    std::size_t total = bytes;
    for (const auto& e : table.entries) total += e.html.size();
    while (total > MAX_VIEW_BYTES && !table.entries.empty()) {
        std::map<long long, std::size_t> by_user;
        for (const auto& e : table.entries) by_user[e.user_id] += e.html.size();
        const auto largest = std::max_element(by_user.begin(), by_user.end(),
                                              [](const auto& a, const auto& b) { return a.second < b.second; });
        const long long who = largest->first;
        const auto oldest = std::find_if(table.entries.begin(), table.entries.end(),
                                         [who](const PrintViewTable::Entry& e) { return e.user_id == who; });
        total -= oldest->html.size();
        table.entries.erase(oldest);
    }
}

constexpr const char* EXPIRED = "印刷ページの有効期限が切れました。もう一度印刷してください。";

}  // namespace

std::string keep(AppContext& app, std::string html, Owner owner) {
    std::string ticket = crypto::to_hex(crypto::random_bytes(16));
    auto& table = app.print_views();
    const double now = app.now();
    std::lock_guard lock(table.mutex);
    drop_expired(table, now);
    make_room(table, owner.user_id, html.size());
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
