// OperationLogRepository: all SQL of the operation log.
#pragma once

#include "domain/operation_log.h"
#include "repository/database.h"

#include <optional>
#include <string>

namespace quorvel {

// Thread-safe over a ThreadSafeDatabaseManager; throws DatabaseError on
// database failure.
class OperationLogRepository {
public:
    explicit OperationLogRepository(DatabaseManager& db) : db_(db) {}

    // Inserts one entry, stamped by the table's default with the current UTC
    // time, as a step of the caller's unit.
    void add_log(Tx& tx, const std::string& action, const std::string& target_type, const std::string& summary,
                 const std::optional<std::string>& target_id, const std::optional<std::string>& detail,
                 const std::string& user_name, const std::string& ip_address);

    // Links every row above the last linked one into the chain, in id
    // order: the rows this unit added, and those an older program appended
    // since. A row's link covers its stored fields, so it is computed from
    // the row as read back (with its stamped time).
    void seal(Tx& tx);

    // The columns a link covers, in the order it covers them.
    static constexpr const char* LINKED_COLUMNS =
        "id, operated_at, user_name, action, target_type, target_id, summary, detail, ip_address";

    // One page of matching entries, newest first, and the count of all
    // matching ones.
    LogPage get_logs(long long limit = 100, long long offset = 0, const LogFilter& filter = {});

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
