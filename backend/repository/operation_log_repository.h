// OperationLogRepository: all SQL of the operation log.
#pragma once

#include "domain/operation_log.h"
#include "repository/database.h"

#include <memory>
#include <optional>
#include <string>

namespace quorvel {

// Thread-safe over a ThreadSafeDatabaseManager; throws DatabaseError on
// database failure.
class OperationLogRepository {
public:
    explicit OperationLogRepository(DatabaseManager& db);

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
    // The highest id given so far (0 for an empty log).
    long long last_id();
    // How many entries hold the keyword (as `condition` tests an entry),
    // counted in the folded copy below, and when they are few their ids as
    // a JSON array; nothing when the copy cannot tell. REQUIRES: db_.hold().
    struct Holding {
        long long total = 0;
        std::optional<std::string> ids;
    };
    std::optional<Holding> count_holding(const std::string& keyword, const std::string& condition,
                                         const Params& params);

    DatabaseManager& db_;
    // The entries' folded texts in memory, read from the folded index as it
    // grows, so that a keyword most entries hold is counted in one pass over
    // a buffer instead of folding every entry.
    struct FoldedCopy;
    std::shared_ptr<FoldedCopy> folded_;
};

}  // namespace quorvel
