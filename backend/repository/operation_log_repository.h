// OperationLogRepository: all SQL of the operation log.
#pragma once

#include "repository/database.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The action and target values the system itself writes. Other values are
// stored as well; they only earn a warning line, so a typo shows up in the log.
inline constexpr std::array<std::string_view, 11> _ACTION_WHITELIST = {
    "login", "print", "adjust", "backup", "create", "delete", "export", "import", "logout", "update",
    "status_change"};
inline constexpr std::array<std::string_view, 13> _TARGET_WHITELIST = {
    "order",    "backup",    "report",       "system",       "product",          "customer",          "supplier",
    "inventory", "manufacturer", "order_detail", "company_settings", "sales_destination", "delivery_destination"};

// Filters of a log query; an absent or empty one adds no condition.
struct LogFilter {
    std::optional<std::string> action;       // equals
    std::optional<std::string> target_type;  // equals
    std::optional<std::string> keyword;      // summary or target_id contains either width form
    std::optional<std::string> date_from;    // operated_at >= it, as text
    std::optional<std::string> date_to;      // operated_at <= it + " 23:59:59", as text
};

struct LogPage {
    // id, operated_at, user_name, action, target_type, target_id, summary,
    // detail; newest first.
    std::vector<Record> logs;
    long long total = 0;  // every matching entry
};

class OperationLogRepository {
public:
    explicit OperationLogRepository(DatabaseManager& db) : db_(db) {}

    // Records one operation and commits. Never fails its caller: a failure is
    // logged ("操作ログ記録失敗: ...") and swallowed. Unknown action or target
    // types are written too, with a warning line.
    // REQUIRES: no unit of work is open (it commits the shared connection).
    void add_log(const std::string& action, const std::string& target_type, const std::string& summary,
                 std::optional<std::string> target_id = std::nullopt,
                 std::optional<std::string> detail = std::nullopt, const std::string& user_name = "",
                 const std::string& ip_address = "");

    // One page of matching entries, newest first, and the count of all
    // matching ones. Throws DatabaseError.
    LogPage get_logs(long long limit = 100, long long offset = 0, const LogFilter& filter = {});

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
