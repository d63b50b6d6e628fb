// The database access layer: one SQLite connection, statement operations that
// answer positional rows or records keyed by column name, and units of work.
#pragma once

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvel {

// Values keep SQLite's storage classes: null, integer, real, text.
using Value = nlohmann::json;
using Params = std::vector<Value>;
using Row = std::vector<Value>;
// A record maps each result column name (the alias where given) to its value;
// when two columns share a name the later one wins.
using Record = nlohmann::json;

// A failed SQLite call. `code` is SQLite's extended result code.
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }
    bool is_unique_violation() const {
        return code_ == SQLITE_CONSTRAINT_UNIQUE || code_ == SQLITE_CONSTRAINT_PRIMARYKEY;
    }
    bool is_foreign_key_violation() const { return code_ == SQLITE_CONSTRAINT_FOREIGNKEY; }
    bool is_constraint_violation() const { return (code_ & 0xff) == SQLITE_CONSTRAINT; }

private:
    int code_;
};

struct StatementResult {
    std::vector<std::string> columns;
    std::vector<Row> rows;
    std::int64_t last_insert_id = 0;  // row id of the row this statement inserted
    int changes = 0;                  // rows changed by this statement
};

class DatabaseManager;

// The handle a unit of work hands to the code inside it. Holding one proves
// that the database lock is held and a transaction scope is open, so
// repository steps of a larger unit take it as their first argument.
class Tx {
public:
    StatementResult execute(std::string_view query, const Params& params = {});
    std::optional<Row> fetchone(std::string_view query, const Params& params = {});
    std::vector<Row> fetchall(std::string_view query, const Params& params = {});
    std::optional<Record> fetchone_dict(std::string_view query, const Params& params = {});
    std::vector<Record> fetchall_dict(std::string_view query, const Params& params = {});
    DatabaseManager& db() { return db_; }

private:
    friend class DatabaseManager;
    explicit Tx(DatabaseManager& db) : db_(db) {}
    DatabaseManager& db_;
};

// Owns one connection. Takes no lock itself: the base for single-threaded use.
//
// Transaction mode: before a data-changing statement (INSERT, UPDATE, DELETE,
// REPLACE) runs while no transaction is open, a deferred transaction is begun.
// It belongs to the connection, not to a caller, and stays open until
// commit() or rollback(). Every write path must therefore end in a commit or
// a rollback; use transaction() or unit_of_work() so that it always does.
//
// Failures: a failing statement logs three error lines (the error, the query,
// the parameters; parameters of statements touching PIN hashes are withheld)
// and throws DatabaseError; earlier pending writes stay pending.
class DatabaseManager {
public:
    // Opens (creating if missing) the file at `path` with foreign keys on.
    // Throws DatabaseError when the path cannot be opened.
    explicit DatabaseManager(std::string path);
    virtual ~DatabaseManager();
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    StatementResult execute(std::string_view query, const Params& params = {});
    std::optional<Row> fetchone(std::string_view query, const Params& params = {});
    std::vector<Row> fetchall(std::string_view query, const Params& params = {});
    std::optional<Record> fetchone_dict(std::string_view query, const Params& params = {});
    std::vector<Record> fetchall_dict(std::string_view query, const Params& params = {});

    // Commit or roll back the open transaction; nothing when none is open.
    void commit();
    void rollback();

    // Closes the connection; connect() opens it again on the same path.
    // REQUIRES: no other thread uses the manager meanwhile.
    void close();
    void connect();

    bool table_exists(std::string_view table_name);
    // `table_name` is placed into a pragma as text: pass fixed identifiers only.
    bool column_exists(std::string_view table_name, std::string_view column_name);
    // The unlocked base form; callers read the id from their own execute().
    std::int64_t get_last_insert_id();

    sqlite3* conn() { return conn_; }
    const std::string& path() const { return path_; }
    // True while a transaction is open on the connection.
    bool in_transaction();

    // Runs `work(Tx&)` as one unit: holds the lock from before its first
    // statement until its commit or rollback. Returns normally: commits and
    // logs "Transaction committed successfully". Throws: rolls back, logs
    // "Transaction rolled back: {type}: {message}" and rethrows.
    // A unit started inside another unit (on the thread that holds it) joins
    // the outer one: it neither commits nor rolls back, so a repository
    // operation that stands alone elsewhere never commits its caller's
    // half-done work; its failure reaches the outer unit, which rolls back.
    // REQUIRES: no transaction is open yet, or the caller's own unit holds it.
    template <typename F>
    decltype(auto) transaction(F&& work) {
        return run_unit(std::forward<F>(work), true);
    }
    // The same unit without the two log lines, for single writes that stand
    // alone (a write and its commit must not be split by another thread).
    template <typename F>
    decltype(auto) unit_of_work(F&& work) {
        return run_unit(std::forward<F>(work), false);
    }

    // Holds the lock (if this manager has one) for the lifetime of the result.
    virtual std::unique_lock<std::recursive_mutex> hold() { return {}; }

private:
    template <typename F>
    decltype(auto) run_unit(F&& work, bool announce) {
        auto lock = hold();
        Tx tx(*this);
        if (unit_depth_ > 0) return work(tx);
        struct Depth {
            int& n;
            explicit Depth(int& d) : n(d) { ++n; }
            ~Depth() { --n; }
        };
        try {
            Depth depth(unit_depth_);
            if constexpr (std::is_void_v<decltype(work(tx))>) {
                work(tx);
                finish_unit(announce);
            } else {
                decltype(auto) result = work(tx);
                finish_unit(announce);
                return result;
            }
        } catch (...) {
            abort_unit(std::current_exception(), announce);
            throw;
        }
    }
    void finish_unit(bool announce);
    void abort_unit(std::exception_ptr failure, bool announce) noexcept;

    sqlite3_stmt* prepare(std::string_view query);
    void begin_if_writing(std::string_view query);
    void clear_statement_cache();

    std::string path_;
    sqlite3* conn_ = nullptr;
    // Units of work entered and not yet left; only the holder of the lock
    // reads or changes it.
    int unit_depth_ = 0;
    // Prepared statements by text, reused on hot paths.
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

// The manager the server uses: every operation holds one re-entrant lock for
// its whole call, so a thread inside a unit of work may call on freely.
class ThreadSafeDatabaseManager : public DatabaseManager {
public:
    using DatabaseManager::DatabaseManager;
    std::unique_lock<std::recursive_mutex> hold() override {
        return std::unique_lock<std::recursive_mutex>(mutex_);
    }

private:
    std::recursive_mutex mutex_;
};

}  // namespace quorvel
