// Recording operation log entries outside every other unit, and reading them.
#include "service/operation_log.h"

#include "repository/database.h"
#include "repository/operation_log_repository.h"
#include "repository/repositories.h"
#include "service/failures.h"
#include "service/shared_answers.h"
#include "utils/csv.h"
#include "utils/log.h"

#include <algorithm>
#include <vector>

namespace quorvel::service::operation_log {

namespace {
// A plain pointer to the innermost ActingAs: a thread-local with a destructor
// is not safe to end a thread with under the Windows toolchain.
thread_local const Actor* t_actor = nullptr;

std::string field_text(const Record& r, const char* key) {
    auto it = r.find(key);
    if (it == r.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}
}  // namespace

ActingAs::ActingAs(Actor actor) : actor_(std::move(actor)), previous_(t_actor) { t_actor = &actor_; }
ActingAs::~ActingAs() { t_actor = previous_; }

void record(AppContext& app, LogAction action, LogTarget target_type,
            const std::string& summary, const std::optional<std::string>& target_id,
            const std::optional<std::string>& detail, const std::string& user_name,
            const std::string& ip_address) {
    record_all(app, {{action, target_type, summary, target_id, detail, user_name, ip_address}});
}

std::string acting_user_name() { return t_actor ? t_actor->user_name : std::string(); }

void add_in(AppContext& app, Tx& tx, const std::vector<Entry>& list) {
    OperationLogRepository& entries = app.repos().operation_log;
    for (const auto& e : list) {
        const std::string& user_name = e.user_name.empty() && t_actor ? t_actor->user_name : e.user_name;
        const std::string& address = e.ip_address.empty() && t_actor ? t_actor->ip_address : e.ip_address;
        entries.add_log(tx, text_value(e.action), text_value(e.target_type), e.summary, e.target_id, e.detail,
                        user_name, address);
    }
    entries.seal(tx);
}

void record_all(AppContext& app, const std::vector<Entry>& list) {
    if (list.empty()) return;
    ThreadSafeDatabaseManager& db = app.db();
    try {
        // While this thread holds the lock, an open transaction can only be
        // a unit of its own that the entry would join.
        const auto lock = db.hold_writes();
        if (db.in_transaction()) throw UnitOfWorkRequired("operation log entry inside an open unit of work");
        db.unit_of_work([&](Tx& tx) { add_in(app, tx, list); });
    } catch (const UnitOfWorkRequired&) {
        throw;
    } catch (const std::exception& e) {
        log::error("操作ログ記録失敗: {}", e.what());
    } catch (...) {
        log::error("操作ログ記録失敗: 不明なエラー");
    }
}

LogPage list(AppContext& app, long long limit, long long offset, const LogFilter& filter) {
    return as_operation("操作ログ取得", "操作ログの取得に失敗しました",
                        [&] { return app.repos().operation_log.get_logs(limit, offset, filter); });
}

namespace {

std::string export_text(AppContext& app, const LogFilter& filter) {
    const LogPage page = app.repos().operation_log.get_logs(EXPORT_MAX_ROWS, 0, filter);
    std::string out;
    out.reserve(256 + page.logs.size() * 128);
    out += csv::BOM;
    csv::append_row(out, {"日時", "操作者", "アクション", "対象", "対象ID", "概要", "詳細"});
    // Summaries and ids carry what users typed (a product code, a
    // name); a spreadsheet must show such text, never run it.
    auto cell = [](const Record& r, const char* key) { return csv::neutralise_formula(field_text(r, key)); };
    for (const Record& r : page.logs)
        csv::append_row(out, std::vector<std::string>{cell(r, "operated_at"), cell(r, "user_name"),
                                                      cell(r, "action"), cell(r, "target_type"),
                                                      cell(r, "target_id"), cell(r, "summary"),
                                                      cell(r, "detail")});
    return out;
}

}  // namespace

std::shared_ptr<const std::string> export_csv(AppContext& app, const LogFilter& filter) {
    // Tens of thousands of entries: clients asking for the same export at
    // once share one text, each filter its own.
    using json = nlohmann::ordered_json;
    const auto part = [](const std::optional<std::string>& v) { return v ? json(*v) : json(); };
    const json key = {part(filter.action), part(filter.target_type), part(filter.keyword), part(filter.date_from),
                      part(filter.date_to)};
    const std::string name = "operation_log_export:" + key.dump(-1, ' ', false, json::error_handler_t::replace);
    return as_operation("操作ログCSVエクスポート", "エクスポートに失敗しました",
                        [&] { return shared_answer(app, name, [&] { return export_text(app, filter); }); });
}

}  // namespace quorvel::service::operation_log
