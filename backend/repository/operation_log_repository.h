// OperationLogRepository: all SQL of the operation log.
#pragma once

#include "domain/operation_log.h"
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
