// The kept document pages.
#include "service/print_views.h"

#include "domain/errors.h"
#include "utils/crypto.h"

#include <mutex>
#include <utility>

namespace quorvel::service::print_views {
namespace {

void drop_expired(PrintViewTable& table, double now) {
    // Entries are in the order they were kept, so the expired ones lead.
    while (!table.entries.empty() && now - table.entries.front().kept_at >= VIEW_TTL)
        table.entries.pop_front();
}

}  // namespace

std::string keep(AppContext& app, std::string html) {
    std::string ticket = crypto::to_hex(crypto::random_bytes(16));
    auto& table = app.print_views();
    const double now = app.now();
    std::lock_guard lock(table.mutex);
    drop_expired(table, now);
    std::size_t bytes = html.size();
    for (const auto& e : table.entries) bytes += e.html.size();
    while (!table.entries.empty() && (table.entries.size() >= MAX_VIEWS || bytes > MAX_VIEW_BYTES)) {
        bytes -= table.entries.front().html.size();
        table.entries.pop_front();
    }
    table.entries.push_back({ticket, std::move(html), now});
    return VIEW_PATH_PREFIX + ticket;
}

std::string page(AppContext& app, const std::string& ticket) {
    auto& table = app.print_views();
    const double now = app.now();
    {
        std::lock_guard lock(table.mutex);
        drop_expired(table, now);
        for (const auto& e : table.entries)
            if (crypto::constant_time_equal(e.ticket, ticket)) return e.html;
    }
    throw NotFound("印刷ページの有効期限が切れました。もう一度印刷してください。");
}

}  // namespace quorvel::service::print_views
