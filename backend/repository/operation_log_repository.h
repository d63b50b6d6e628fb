// OperationLogRepository: all SQL of the operation log.
#pragma once

#include "repository/database.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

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

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
