// The operation log as the other services use it: recording an entry after
// their commit, and reading pages and the CSV export of entries.
#pragma once

#include "domain/operation_log.h"
#include "domain/vocabulary.h"
#include "service/app_context.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {
class Tx;
}

namespace quorvel::service::operation_log {

// The export holds at most this many entries, the newest.
inline constexpr long long EXPORT_MAX_ROWS = 10000;

// Who the current request acts for: the session's display name (empty when
// the request has no session) and the client's address. Entries recorded on
// this thread while an ActingAs lives take these for the user_name and
// ip_address they were not given, so that every entry a user causes says who
// and from where without each service passing it along. A request runs on
// one worker thread from the guard to its answer, so a thread-local scope
// set around the handler covers everything the request records.
struct Actor {
    std::string user_name;
    std::string ip_address;
};
class ActingAs {
public:
    explicit ActingAs(Actor actor);
    ~ActingAs();
    ActingAs(const ActingAs&) = delete;
    ActingAs& operator=(const ActingAs&) = delete;

private:
    Actor actor_;
    const Actor* previous_;
};

// Records one operation in a unit of its own and commits. Never fails its
// caller: a failure of the store is logged ("操作ログ記録失敗: ...") and
// swallowed, so losing an entry never undoes or fails the operation it
// describes. The action and target are words of the vocabulary, so every
// entry the system writes is one the log's filters know.
// REQUIRES: no unit of work is open on this thread; joined to one, the entry
// would be committed with the caller's unfinished work or rolled back with
// it, so that throws UnitOfWorkRequired instead. Thread-safe.
void record(AppContext& app, LogAction action, LogTarget target_type,
            const std::string& summary, const std::optional<std::string>& target_id = std::nullopt,
            const std::optional<std::string>& detail = std::nullopt, const std::string& user_name = "",
            const std::string& ip_address = "");

// One entry as record() takes it.
struct Entry {
    LogAction action;
    LogTarget target_type;
    std::string summary;
    std::optional<std::string> target_id;
    std::optional<std::string> detail;
    std::string user_name;
    std::string ip_address;
};

// Records `entries` in order in one unit and one commit (each filled in from
// the acting scope as record() is), for operations
// that log many entries at once (a print moving fifty orders). Never fails
// its caller and requires what record() requires; when the store fails,
// none of them is kept.
void record_all(AppContext& app, const std::vector<Entry>& entries);

// Adds `entries` (filled in as record() fills them) and links them into the
// log's chain as steps of the caller's unit, for an operation whose entry
// must stand or fall with its own work (an issued document and its archive
// record). Throws DatabaseError; the caller's unit then rolls back.
void add_in(AppContext& app, Tx& tx, const std::vector<Entry>& entries);

// The display name of the user the current request acts for; empty outside
// a request.
std::string acting_user_name();

// One page of matching entries, newest first, with the count of all matching
// ones. Throws OperationFailed("操作ログの取得に失敗しました") when the store fails.
LogPage list(AppContext& app, long long limit, long long offset, const LogFilter& filter);

// The newest EXPORT_MAX_ROWS matching entries as a CSV file for spreadsheet
// programs: byte order mark, a header row, one row per entry, newest first;
// shared by the requests for the same filter over the same data.
// Throws OperationFailed("エクスポートに失敗しました") when the store fails.
std::shared_ptr<const std::string> export_csv(AppContext& app, const LogFilter& filter);

}  // namespace quorvel::service::operation_log
