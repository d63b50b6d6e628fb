// The state one running application shares between its handlers: the
// database manager, the repositories container, and the in-memory tables of
// access control. The process has one, made by the launcher; tests build
// their own.
#pragma once

#include "domain/session.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace quorvel {

class ThreadSafeDatabaseManager;
struct Repositories;

// The sessions of logged-in users by token. Lost when the process ends.
// Every access holds `mutex`.
struct SessionTable {
    std::mutex mutex;
    std::unordered_map<std::string, SessionRecord> by_token;

    // Ends every session of `user_id` but the one of `keep_token`, for when
    // what those sessions were opened with no longer holds (a changed PIN).
    // Returns how many ended.
    std::size_t end_user_sessions(long long user_id, std::optional<std::string> keep_token = std::nullopt);
};

// Failed logins are counted per requested user id and client address, so
// that failures sent from one machine never lock the user out of another.
using LoginKey = std::pair<long long, std::string>;

// Failed logins of one key within the current window.
struct LoginAttempt {
    int count = 0;
    double first_failed_at = 0;            // wall-clock seconds
    std::optional<double> lockout_until;   // wall-clock seconds, once locked
    double lock_seconds = 0;               // length of each lock of this window
};

// How often failures of one key reached a lock since its last successful
// login: each such run locks for twice as long as the one before. Outlives
// the window's record, so waiting for a window to pass does not reset it.
struct LockHistory {
    int runs = 0;
    double last_failed_at = 0;   // wall-clock seconds
};

// Login requests of one client address in the current minute.
struct LoginRate {
    double window_start = 0;   // wall-clock seconds
    int attempts = 0;
    bool logged = false;       // the refusals of this minute have their entry
};

// One wrong PIN given for a user.
struct PinFailure {
    double at = 0;          // wall-clock seconds
    std::string address;    // the client address it came from
};

// The wrong PINs of one existing user over the last day, from whatever
// address, oldest first. The delays the budget imposes keep it short (well
// under a hundred entries), so it needs no bound of its own.
struct UserBudget {
    std::deque<PinFailure> failures;
};

// The operation-log entries that failed logins and refused floods may write
// in the current minute, across every address; the rest are counted, and
// one entry stands for them once the minute is over.
struct LoginLogMinute {
    double start = 0;               // wall-clock seconds
    int written = 0;                // failed-login entries written
    bool refusal_written = false;   // the minute's rate-limit entry
    int held_back = 0;              // entries not written
    std::set<std::string> addresses;   // where the held-back ones came from
};

// Failed logins by key (the user id existing or not), their lock history,
// the wrong PINs by user, the login rate by client address, and the log's
// per-minute share. Lost when the process ends. Every
// access holds `mutex`.
struct LoginAttemptTable {
    std::mutex mutex;
    std::map<LoginKey, LoginAttempt> by_key;
    std::map<LoginKey, LockHistory> history;
    std::unordered_map<std::string, LoginRate> rate_by_address;
    std::unordered_map<long long, UserBudget> budget_by_user;
    LoginLogMinute log_minute;
    // One gate per user id with a login in progress, so that logins of one id
    // run one after another: parallel guesses cannot all pass the lock-out
    // check before the first failure is counted. An entry lives while some
    // login holds or awaits it (guarded by `mutex`; the gate by its own).
    std::unordered_map<long long, std::shared_ptr<std::mutex>> gates;
};

// Document pages the server rendered, kept for a browser tab to open by
// ticket, oldest first. Lost when the process ends. Every access holds
// `mutex`.
struct PrintViewTable {
    struct Entry {
        std::string ticket;
        std::string html;
        double kept_at = 0;   // wall-clock seconds
        std::string owner_token;   // the session that made it
        long long user_id = 0;     // that session's user
    };
    std::mutex mutex;
    std::deque<Entry> entries;
};

// Large answers while they are being sent, by name, with the data they were
// built from: requests that want the same answer of the same data share one
// text instead of building their own. Held weakly, so an answer that no
// request sends any more is freed. Every access holds `mutex`.
struct SharedAnswerTable {
    struct Entry {
        std::uint64_t epoch = 0;  // the data version it was built from
        std::int64_t changes = 0;
        std::weak_ptr<const std::string> text;
        std::size_t size = 0;  // of the text, kept after it is gone
    };
    std::mutex mutex;
    std::unordered_map<std::string, Entry> entries;
    // One gate per name, held while that answer is built.
    std::unordered_map<std::string, std::shared_ptr<std::mutex>> builders;
    // The memory of the largest text let go since a build last took it,
    // emptied, for the next build to write into. Shared with the texts,
    // which give their memory back when the last request lets them go.
    struct Spare {
        std::mutex mutex;
        std::string text;
    };
    std::shared_ptr<Spare> spare = std::make_shared<Spare>();
    // Answers kept from one request to the next, by name, with the count of
    // changes (in that opening of the file) they were built at or after.
    struct Counted {
        std::uint64_t epoch = 0;
        std::int64_t changes = 0;
        std::shared_ptr<const std::string> text;
    };
    std::unordered_map<std::string, Counted> counted;
};

class AppContext {
public:
    // Nothing is opened yet: the manager is created on the first db() call.
    explicit AppContext(std::string db_path, std::string path_error = {});
    ~AppContext();
    // A context whose database path could not be decided: db() always throws
    // AppError(`path_error`), so start-up logs it and the server still runs.
    static AppContext without_path(std::string path_error);

    // The shared manager, created on first call (serialised; every caller
    // gets the same instance). Throws DatabaseError when the file cannot be
    // opened; a later call tries again.
    ThreadSafeDatabaseManager& db();
    // The repositories container, created once on first use over db().
    Repositories& repos();

    const std::string& db_path() const { return db_path_; }

    SessionTable& sessions() { return sessions_; }
    LoginAttemptTable& login_attempts() { return login_attempts_; }
    PrintViewTable& print_views() { return print_views_; }
    SharedAnswerTable& shared_answers() { return shared_answers_; }

    // Wall-clock seconds since the epoch, for session age and lock-out
    // windows. Tests fix it (set_fixed_time) so that 8-hour and 10-minute
    // rules are checked without waiting; thread-safe.
    double now() const;
    void set_fixed_time(double seconds) { fixed_time_.store(seconds); }
    void advance_time(double seconds);

private:
    static constexpr double NO_FIXED_TIME = -1;

    std::string db_path_;
    std::string path_error_;
    std::mutex create_mutex_;
    std::unique_ptr<ThreadSafeDatabaseManager> db_;
    std::unique_ptr<Repositories> repos_;
    SessionTable sessions_;
    LoginAttemptTable login_attempts_;
    PrintViewTable print_views_;
    SharedAnswerTable shared_answers_;
    std::atomic<double> fixed_time_{NO_FIXED_TIME};
};

}  // namespace quorvel
