// Writing and querying the operation log.
#include "repository/operation_log_repository.h"

#include "repository/hash_chain.h"
#include "repository/search_patterns.h"

#include <string>

namespace quorvel {

namespace {
Value or_null(const std::optional<std::string>& v) { return v ? Value(*v) : Value(nullptr); }

bool present(const std::optional<std::string>& v) { return v && !v->empty(); }
}  // namespace

void OperationLogRepository::add_log(Tx& tx, const std::string& action, const std::string& target_type,
                                     const std::string& summary, const std::optional<std::string>& target_id,
                                     const std::optional<std::string>& detail, const std::string& user_name,
                                     const std::string& ip_address) {
    tx.execute(
        "INSERT INTO operation_logs (action, target_type, target_id, summary, detail, user_name, ip_address) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {action, target_type, or_null(target_id), summary, or_null(detail), user_name, ip_address});
}

void OperationLogRepository::seal(Tx& tx) {
    const auto last = tx.fetchone("SELECT log_id, link_hash FROM operation_log_links ORDER BY log_id DESC LIMIT 1");
    long long after = last ? (*last)[0].get<long long>() : 0;
    std::string previous = last ? (*last)[1].get<std::string>() : hash_chain::GENESIS;
    const auto rows = tx.fetchall(std::string("SELECT ") + LINKED_COLUMNS +
                                      " FROM operation_logs WHERE id > ? ORDER BY id",
                                  {after});
    for (const auto& row : rows) {
        previous = hash_chain::link(previous, row);
        tx.execute("INSERT INTO operation_log_links (log_id, link_hash) VALUES (?, ?)", {row[0], previous});
    }
}

LogPage OperationLogRepository::get_logs(long long limit, long long offset, const LogFilter& filter) {
    std::string where = " WHERE 1 = 1";
    Params params;
    if (present(filter.action)) {
        where += " AND action = ?";
        params.push_back(*filter.action);
    }
    if (present(filter.target_type)) {
        where += " AND target_type = ?";
        params.push_back(*filter.target_type);
    }
    if (present(filter.keyword)) {
        auto match = indexed_keyword_condition(db_, folded_index::Table::operation_logs, "id",
                                               {{"summary", "summary"}, {"target_id", "target_id"}}, *filter.keyword);
        where += " AND " + match.sql;
        params.insert(params.end(), match.params.begin(), match.params.end());
    }
    if (present(filter.date_from)) {
        where += " AND operated_at >= ?";
        params.push_back(*filter.date_from);
    }
    if (present(filter.date_to)) {
        where += " AND operated_at <= ?";
        params.push_back(*filter.date_to + " 23:59:59");
    }

    auto lock = db_.hold();  // the count and the page see the same rows
    LogPage page;
    auto count = db_.fetchone("SELECT COUNT(*) FROM operation_logs" + where, params);
    page.total = count ? (*count)[0].get<long long>() : 0;
    Params page_params = params;
    page_params.push_back(limit);
    page_params.push_back(offset);
    page.logs = db_.fetchall_dict(
        "SELECT id, operated_at, user_name, action, target_type, target_id, summary, detail, ip_address "
        "FROM operation_logs" +
            where + " ORDER BY operated_at DESC, id DESC LIMIT ? OFFSET ?",
        page_params);
    return page;
}

}  // namespace quorvel
