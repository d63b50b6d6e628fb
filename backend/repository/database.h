// The database access layer: one SQLite connection that writes and read-only
// ones beside it, statement operations that answer positional rows or
// records keyed by column name, and units of work.
#pragma once

#include "domain/errors.h"
#include "domain/record.h"

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quorvel {

// A failed SQLite call. `code` is SQLite's extended result code. A foreign
// key refused by a deletion means the record is still referred to; refused by
// any other statement, it means the record referred to does not exist.
class DatabaseError : public StoreError {
public:
    DatabaseError(const std::string& message, int code, bool deleting = false)
        : StoreError(message, kind_of(code, deleting)), code_(code) {}
    int code() const { return code_; }
    bool is_unique_violation() const {
        return code_ == SQLITE_CONSTRAINT_UNIQUE || code_ == SQLITE_CONSTRAINT_PRIMARYKEY;
    }
    bool is_foreign_key_violation() const { return code_ == SQLITE_CONSTRAINT_FOREIGNKEY; }
    bool is_constraint_violation() const { return (code_ & 0xff) == SQLITE_CONSTRAINT; }

private:
    static Kind kind_of(int code, bool deleting) {
        if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY) return Kind::duplicate;
        if (code == SQLITE_CONSTRAINT_FOREIGNKEY) return deleting ? Kind::still_referenced : Kind::missing_reference;
        return Kind::fault;
    }
    int code_;
};

struct StatementResult {
    std::vector<std::string> columns;
    std::vector<Row> rows;
    std::int64_t last_insert_id = 0;  // row id of the row this statement inserted
    int changes = 0;                  // rows changed by this statement
};

class DatabaseManager;

// The handle a unit of work hands to the code inside it, and the only way to
// change the database: holding one proves that the writes are held and
// the unit's transaction is open. Repository writes take it as their first
// argument; reads may use it or the manager alike.
//
// Thread-safety: only the thread that opened the unit may use it; any other
// use throws UnitOfWorkRequired.
class Tx {
public:
    Tx(const Tx&) = delete;
    Tx& operator=(const Tx&) = delete;

    // Any single statement except transaction control (the unit owns the
    // transaction). Throws DatabaseError on failure (three error lines logged).
    StatementResult execute(std::string_view query, const Params& params = {});
    std::optional<Row> fetchone(std::string_view query, const Params& params = {});
    std::vector<Row> fetchall(std::string_view query, const Params& params = {});
    std::optional<Record> fetchone_dict(std::string_view query, const Params& params = {});
    std::vector<Record> fetchall_dict(std::string_view query, const Params& params = {});

    // Runs one statement without the failure lines, for schema steps whose
    // callers decide which failures are expected. Returns SQLITE_OK or the
    // extended error code, with SQLite's message in `error`. Throws
    // UnitOfWorkRequired for transaction control and DatabaseError for a
    // text of more than one statement, before any of it runs.
    int execute_quiet(std::string_view query, std::string& error);

    // Commits what the unit has done so far, switches foreign-key enforcement
    // off (SQLite ignores the switch inside a transaction), runs `work` in a
    // transaction of its own, and switches enforcement on again whatever the
    // outcome; the unit then goes on in a new transaction. A failure of `work`
    // rolls back only its own changes and is rethrown.
    // REQUIRES: the outermost unit (a joined unit cannot commit its caller).
    template <typename F>
    void with_foreign_keys_off(F&& work);

    // The unit's connection, for bulk loaders that prepare and bind their own
    // statements; valid only while the unit is open.
    sqlite3* native_handle() const;

    // False when this unit joined an outer one, whose commit is still to come.
    bool is_outermost() const;

private:
    friend class DatabaseManager;
    Tx(DatabaseManager& db, bool joined) : db_(db), joined_(joined) {}
    void checkpoint_foreign_keys(bool on);
    DatabaseManager& db_;
    bool joined_;  // this unit joined an outer one on the same thread
};

// A write attempted outside a unit of work, or a unit's handle used by a
// thread that does not hold it. Thrown in every build: such a write would
// otherwise be committed or rolled back by whichever unit ends next.
class UnitOfWorkRequired : public DatabaseError {
public:
    explicit UnitOfWorkRequired(const std::string& message) : DatabaseError(message, SQLITE_MISUSE) {}
};

// Owns the connection that writes and, when asked to, a few read-only
// connections that serve the reads of other threads meanwhile.
//
// Reads run anywhere: inside a unit (on its thread) they see the unit's
// changes; outside one each read stands alone, unless the thread holds
// hold(). Writes run only inside a unit through its Tx: a statement that
// would change the database or the connection's state (a pragma that sets,
// ATTACH, DETACH), or control a transaction, passed to a read throws
// UnitOfWorkRequired.
//
// Failures: a failing statement logs three error lines (the error, the query,
// the parameters; parameters of statements touching PIN hashes are withheld)
// and throws DatabaseError.
class DatabaseManager {
public:
    struct Options {
        // Read-only connections beside the writing one; with none, every
        // read waits for the unit of work in progress, as writes do.
        std::size_t readers = 0;
        // The WAL journal, in which readers go on while a unit commits; the
        // readers need it and stay unused on a file that refuses it.
        bool wal = false;
        // SQLite's page cache of each connection, in KiB: the bound of what
        // a connection keeps of the file between statements.
        int cache_kib = 4096;
    };

    // Opens (creating if missing) the file at `path` with foreign keys on.
    // Throws DatabaseError when the path cannot be opened.
    explicit DatabaseManager(std::string path, Options options);
    explicit DatabaseManager(std::string path) : DatabaseManager(std::move(path), Options{}) {}
    virtual ~DatabaseManager();
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    // Reads. Throws UnitOfWorkRequired for a statement that would write.
    std::optional<Row> fetchone(std::string_view query, const Params& params = {});
    std::vector<Row> fetchall(std::string_view query, const Params& params = {});
    std::optional<Record> fetchone_dict(std::string_view query, const Params& params = {});
    std::vector<Record> fetchall_dict(std::string_view query, const Params& params = {});
    // The rows of a read appended to `out` as the JSON text of the array that
    // fetchall_dict's records would dump to, without building a record per
    // row: for answers of tens of thousands of rows. Returns the row count.
    // REQUIRES: the columns' names are distinct.
    std::size_t append_json_rows(std::string& out, std::string_view query, const Params& params = {});
    // Runs a read and hands each row, as its statement, to `on_row`, which
    // reads the columns it needs itself: for reads so large that a value per
    // column would cost more than the reading. Returns the row count.
    // REQUIRES: `on_row` neither steps nor finalizes the statement.
    std::size_t each_row(std::string_view query, const Params& params,
                         const std::function<void(sqlite3_stmt*)>& on_row);

    // Closes the connections; connect() opens the writing one again on the
    // same path (the readers open as reads need them). Waits for the reads
    // in progress on other threads to end first (a reader still open on a
    // file that is replaced would share its WAL index with the new one);
    // throws DatabaseError, closing nothing, when they do not end within
    // half a minute. REQUIRES: no hold() of this thread.
    void close();
    void connect();

    // Copies the database as last committed into `destination` (replacing a
    // file there) through SQLite's backup API, holding the writes, so no unit
    // commits during the copy: a plain copy of a file being written can be
    // torn. The copy is one file in the rollback journal's mode, whatever the
    // live file's, so it can be copied, opened or restored on its own. It is
    // written beside its name and renamed into place, so a failed copy
    // leaves no partial file under that name.
    // Throws DatabaseError (SQLite) or std::filesystem::filesystem_error.
    // REQUIRES: no unit of work open on this thread.
    void backup_to(const std::string& destination);

    // Puts the file `replacement` in the place of the live database file,
    // holding the writes: closes the connections (which folds the WAL into
    // the file and removes it), renames `replacement` over the live file
    // (one step on the same file system, so the live file is either the old
    // or the new one, never a truncated one) and opens the connection again,
    // on the old file when the rename failed (then rethrows). Refused with
    // DatabaseError, the old file kept, while another program keeps the
    // old file's WAL open: the new file would take that WAL for its own.
    // REQUIRES: no unit of work or hold() open on this thread;
    // `replacement` lies in the live file's folder and has no WAL of its own.
    void replace_file_with(const std::string& replacement);

    bool table_exists(std::string_view table_name);
    // `table_name` is placed into a pragma as text: pass fixed identifiers only.
    bool column_exists(std::string_view table_name, std::string_view column_name);

    const std::string& path() const { return path_; }
    // Counts the openings of the connection: a new value means the file may
    // be another one (a restore puts a different file in place), so anything
    // kept beside the data must be read again.
    std::uint64_t connection_epoch() const { return epoch_.load(); }
    // Changes to the data, as one value that moves with every unit of work
    // that changed a row, once it has committed or rolled back, and on every
    // new opening; inside its own unit, a thread sees it move with each
    // statement. Equal values saw the same data: a thread that reads the
    // value and then the data never labels older data with a newer value.
    struct DataVersion {
        std::uint64_t epoch = 0;
        std::int64_t changes = 0;
        bool operator==(const DataVersion&) const = default;
    };
    DataVersion data_version();
    // True while a transaction is open on the writing connection (waits for
    // another thread's unit to end).
    bool in_transaction();
    // True while the calling thread is inside a unit of work.
    bool in_unit() const;
    // Whether reads outside units run on connections of their own (the file
    // took the WAL journal and readers were asked for).
    bool has_readers() const { return reader_limit_.load() > 0; }

    // Runs `work(Tx&)` as one unit: holds the writes and an open transaction
    // from before its first statement until its commit or rollback. Returns
    // normally: commits and logs "Transaction committed successfully".
    // Throws: rolls back, logs "Transaction rolled back: {type}: {message}"
    // and rethrows.
    // A unit started inside another unit (on the thread that holds it) joins
    // the outer one: it neither commits nor rolls back, so a step that stands
    // alone elsewhere never commits its caller's half-done work; its failure
    // reaches the outer unit, which rolls back.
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

    // Work that every outermost unit does last, inside its transaction, just
    // before the commit: what the file's triggers left for this program to
    // finish. Its failure rolls the unit back. Set once, before other threads
    // use the manager.
    void run_before_each_commit(std::function<void(Tx&)> work) { before_commit_ = std::move(work); }

    // What hold() and hold_writes() answer: released when destroyed.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept : db_(other.db_), kind_(other.kind_) { other.db_ = nullptr; }
        Hold& operator=(Hold&&) = delete;
        ~Hold();

    private:
        friend class DatabaseManager;
        enum class Kind { writes, snapshot };
        Hold(DatabaseManager* db, Kind kind) : db_(db), kind_(kind) {}
        DatabaseManager* db_ = nullptr;
        Kind kind_ = Kind::writes;
    };

    // For the lifetime of the result, the reads of this thread see one state
    // of the data: one transaction of a reader, taken at the first read, or
    // the writing connection inside a unit or hold_writes(). Other threads
    // go on reading and writing meanwhile. Re-entrant.
    [[nodiscard]] Hold hold();
    // For the lifetime of the result, no unit of another thread runs, and
    // this thread's reads run on the writing connection: what it reads stays
    // as read until it writes. Re-entrant.
    [[nodiscard]] Hold hold_writes();

    struct Connection;

private:
    friend class Tx;
    enum class Access { read, write };

    template <typename F>
    decltype(auto) run_unit(F&& work, bool announce) {
        auto lock = hold_writes();
        Tx tx(*this, unit_depth_ > 0);
        if (unit_depth_ > 0) return work(tx);
        struct Depth {
            DatabaseManager& m;
            explicit Depth(DatabaseManager& db) : m(db) { m.enter_unit(); }
            ~Depth() { m.leave_unit(); }
        };
        try {
            Depth depth(*this);
            if constexpr (std::is_void_v<decltype(work(tx))>) {
                work(tx);
                if (before_commit_) before_commit_(tx);
                finish_unit(announce);
            } else {
                decltype(auto) result = work(tx);
                if (before_commit_) before_commit_(tx);
                finish_unit(announce);
                return result;
            }
        } catch (...) {
            abort_unit(std::current_exception(), announce);
            throw;
        }
    }
    void enter_unit();
    void leave_unit();
    void finish_unit(bool announce);
    void abort_unit(std::exception_ptr failure, bool announce) noexcept;
    // Throws UnitOfWorkRequired unless the calling thread is inside a unit.
    void require_unit() const;

    StatementResult run(std::string_view query, const Params& params, Access access);
    // Prepares, checks, binds and steps one statement, handing each row to
    // `on_row`; fills the column names and counts of `counts` when given.
    void step_rows(std::string_view query, const Params& params, Access access,
                   const std::function<void(sqlite3_stmt*)>& on_row, StatementResult* counts = nullptr);
    void step_on(Connection& c, std::string_view query, const Params& params, Access access,
                 const std::function<void(sqlite3_stmt*)>& on_row, StatementResult* counts);
    // Opens the writing connection when it is closed; connect() without the hold.
    void open_writer();
    void exec_control(const char* statement);
    void commit();
    void rollback() noexcept;
    // Marks the data version after a unit's end on the writing connection.
    void note_changes();
    void release(Hold& hold) noexcept;
    // A reader for the calling thread's use, opened when none is idle and
    // fewer than the limit are open; waits for one otherwise.
    Connection* borrow_reader();
    void give_back(Connection* reader) noexcept;
    // Closes the readers once none is lent; false when some stays lent.
    bool close_readers();

    std::string path_;
    Options options_;
    std::unique_ptr<Connection> writer_;
    std::atomic<std::uint64_t> epoch_{0};
    // The writes: held by every unit and by hold_writes().
    std::recursive_mutex writes_;
    // The data version outside units (see data_version).
    std::atomic<std::int64_t> settled_changes_{0};
    // Units of work entered and not yet left, and the thread inside them;
    // only the holder of the writes reads or changes them.
    int unit_depth_ = 0;
    // Read without the writes held by require_unit, so that a thread that
    // does not hold the unit is refused at once instead of waiting.
    std::atomic<std::thread::id> unit_thread_{};

    // The readers: all of them, the idle ones, how many are lent, and
    // whether a close waits for the lent ones (then none is lent out);
    // guarded by readers_mutex_.
    std::atomic<std::size_t> reader_limit_{0};
    std::mutex readers_mutex_;
    std::condition_variable readers_changed_;
    std::vector<std::unique_ptr<Connection>> readers_;
    std::vector<Connection*> idle_readers_;
    std::size_t lent_readers_ = 0;
    bool closing_readers_ = false;
    bool open_ = false;       // the file is open: readers may be opened on it
    bool swapping_ = false;   // another file is being put in its place
    std::function<void(Tx&)> before_commit_;
};

template <typename F>
void Tx::with_foreign_keys_off(F&& work) {
    checkpoint_foreign_keys(false);
    try {
        work(*this);
    } catch (...) {
        db_.rollback();
        checkpoint_foreign_keys(true);
        throw;
    }
    checkpoint_foreign_keys(true);
}

// The manager the server uses: reads of many threads at once on readers of
// their own, in the WAL journal, and the units one after another.
class ThreadSafeDatabaseManager : public DatabaseManager {
public:
    // Readers: enough for the cores of an office machine to read at once;
    // each holds a page cache of its own, which bounds the memory.
    static constexpr std::size_t READERS = 4;
    explicit ThreadSafeDatabaseManager(std::string path)
        : DatabaseManager(std::move(path), Options{READERS, true}) {}
};

}  // namespace quorvel
