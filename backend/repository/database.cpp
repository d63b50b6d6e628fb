// Statement execution, value binding, the deferred-transaction rule, the
// unit-of-work scope over the writing connection and the readers beside it.
#include "repository/database.h"

#include "utils/file_names.h"
#include "utils/json_text.h"
#include "utils/log.h"
#include "utils/text_utils.h"

#include <cxxabi.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <typeinfo>

namespace quorvel {
namespace {

// Runs SQL for reads and units of work over a single SQLite connection. Both end in step_rows,
// which takes the lock, gets a prepared statement from the cache, binds the parameters, steps
// through the rows and resets the statement for its next use. A write must come from the thread
// that owns the open unit; entering the outermost unit begins the transaction, and finishing or
// aborting closes it. Backup and file replacement work on the whole file and refuse to run inside
// a unit. The connection, statement cache and unit depth are shared state, so a cached statement
// must not outlive its connection.
constexpr std::size_t STATEMENT_CACHE_LIMIT = 256;

// The offset of the first character of `q` from `i` on that is not blank,
// not inside a comment and not one of `also` (e.g. ";").
std::size_t skip_blanks_and_comments(std::string_view q, std::size_t i, std::string_view also = {}) {
    while (i < q.size()) {
        if (std::isspace(static_cast<unsigned char>(q[i])) || also.find(q[i]) != std::string_view::npos) {
            ++i;
        } else if (q.compare(i, 2, "--") == 0) {
            while (i < q.size() && q[i] != '\n') ++i;
        } else if (q.compare(i, 2, "/*") == 0) {
            auto end = q.find("*/", i + 2);
            // An unterminated block comment runs to the end of the text, as SQLite itself reads
            // it.
            i = end == std::string_view::npos ? q.size() : end + 2;
        } else {
            break;
        }
    }
    return i;
}

// The first keyword of a statement, upper-cased, skipping blanks and comments.
std::string leading_keyword(std::string_view q) {
    std::size_t i = skip_blanks_and_comments(q, 0);
    std::string word;
    while (i < q.size() && std::isalpha(static_cast<unsigned char>(q[i]))) {
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(q[i])));
        ++i;
    }
    return word;
}

// Statements that open or close a transaction: a unit owns its transaction,
// so neither a read nor a unit's own statements may issue them.
bool is_transaction_control(std::string_view query) {
    const std::string kw = leading_keyword(query);
    return kw == "BEGIN" || kw == "COMMIT" || kw == "END" || kw == "ROLLBACK" || kw == "SAVEPOINT" ||
           kw == "RELEASE";
}

// A deletion's refused foreign key means "still referred to"; any other
// statement's, "refers to nothing".
bool is_delete(std::string_view query) { return leading_keyword(query) == "DELETE"; }

// A value that has the shape of a stored PIN hash (either form) or of a
// session token: 64 hexadecimal characters, or the salted form's prefix.
bool looks_secret(const Value& v) {
    if (!v.is_string()) return false;
    const auto& s = v.get_ref<const std::string&>();
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    if (s.rfind("pbkdf2_sha256$", 0) == 0) return true;
    if (s.size() != 64) return false;
    for (unsigned char c : s)
        if (!std::isxdigit(c)) return false;
    return true;
}

std::string params_text(std::string_view query, const Params& params) {
    // PIN hashes never reach the log, not even in a failed statement: the whole
    // sequence of a statement on the hash column is withheld, and elsewhere any
    // value shaped like a hash or a token.
    if (query.find("pin_hash") != std::string_view::npos) return "[withheld]";
    nlohmann::ordered_json shown = nlohmann::ordered_json::array();
    for (const auto& v : params) shown.push_back(looks_secret(v) ? Value("[withheld]") : v);
    // With the replace handler, invalid UTF-8 in a parameter cannot make dump throw. This runs
    // while another exception is being handled, and a throw here would hide the original error.
    return shown.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// True when `rest` holds nothing but blanks, semicolons and comments.
bool only_blank(std::string_view rest) { return skip_blanks_and_comments(rest, 0, ";") == rest.size(); }

// Pragmas that take an argument and still only read: the argument names the
// table or index to describe, or bounds the number of errors reported.
bool is_reading_pragma(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr std::string_view READING[] = {"table_info",       "table_xinfo",       "table_list",
                                                   "index_info",       "index_xinfo",       "index_list",
                                                   "foreign_key_list", "foreign_key_check", "integrity_check",
                                                   "quick_check"};
    return std::find(std::begin(READING), std::end(READING), lower) != std::end(READING);
}

// What SQLite's parser saw in a statement, noted by an authorizer while the
// statement is prepared. sqlite3_stmt_readonly answers only for the file:
// a pragma that sets (foreign_keys = OFF), ATTACH and DETACH leave the file
// alone but change the connection every other caller shares. Many pragmas
// take effect while they are prepared, so a read refuses them right there
// (`refuse_changes`): afterwards would be too late.
struct StatementTraits {
    bool refuse_changes = false;
    bool changes_connection = false;
    bool controls_transaction = false;
};

int note_traits(void* data, int action, const char* arg1, const char* arg2, const char*, const char*) {
    auto& traits = *static_cast<StatementTraits*>(data);
    switch (action) {
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
            traits.changes_connection = true;
            return traits.refuse_changes ? SQLITE_DENY : SQLITE_OK;
        case SQLITE_PRAGMA:
            if (!arg2 || (arg1 && is_reading_pragma(arg1))) break;
            traits.changes_connection = true;
            return traits.refuse_changes ? SQLITE_DENY : SQLITE_OK;
        case SQLITE_TRANSACTION:
        case SQLITE_SAVEPOINT:
            traits.controls_transaction = true;
            break;
        default:
            break;
    }
    return SQLITE_OK;
}

// Prepares the first statement of `sql` with its traits noted.
int prepare_noting(sqlite3* conn, const char* sql, int bytes, unsigned flags, sqlite3_stmt** stmt,
                   const char** tail, StatementTraits& traits) {
    sqlite3_set_authorizer(conn, note_traits, &traits);
    const int rc = sqlite3_prepare_v3(conn, sql, bytes, flags, stmt, tail);
    sqlite3_set_authorizer(conn, nullptr, nullptr);
    return rc;
}

void bind_value(sqlite3_stmt* stmt, int index, const Value& v) {
    switch (v.type()) {
        case Value::value_t::null:
        case Value::value_t::discarded:
            sqlite3_bind_null(stmt, index);
            break;
        case Value::value_t::boolean:
            sqlite3_bind_int64(stmt, index, v.get<bool>() ? 1 : 0);
            break;
        case Value::value_t::number_integer:
            sqlite3_bind_int64(stmt, index, v.get<std::int64_t>());
            break;
        case Value::value_t::number_unsigned: {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(INT64_MAX))
                sqlite3_bind_double(stmt, index, static_cast<double>(u));
            else
                sqlite3_bind_int64(stmt, index, static_cast<std::int64_t>(u));
            break;
        }
        case Value::value_t::number_float:
            sqlite3_bind_double(stmt, index, v.get<double>());
            break;
        case Value::value_t::string: {
            const auto& s = v.get_ref<const std::string&>();
            sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            break;
        }
        case Value::value_t::binary: {
            const auto& bytes = v.get_binary();
            sqlite3_bind_blob(stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const std::string s = v.dump();
            sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            break;
        }
    }
}

Value column_value(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER: return Value(static_cast<std::int64_t>(sqlite3_column_int64(stmt, i)));
        case SQLITE_FLOAT: return Value(sqlite3_column_double(stmt, i));
        case SQLITE_NULL: return Value(nullptr);
        default: {
            // The text must be fetched before its length: the call may convert the value, and the
            // byte count then refers to the converted form. Blobs take this path too.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            const int n = sqlite3_column_bytes(stmt, i);
            return Value(std::string(text ? text : "", static_cast<std::size_t>(n)));
        }
    }
}

Record to_record(const std::vector<std::string>& columns, Row&& row) {
    Record rec = Record::object();
    rec.get_ref<Record::object_t&>().reserve(columns.size());
    // Two result columns of the same name share one key, and the later value wins, so queries that
    // join tables need aliases for such columns.
    for (std::size_t i = 0; i < columns.size(); ++i) rec[columns[i]] = std::move(row[i]);
    return rec;
}

std::string type_name(const std::exception& e) {
    int status = 0;
    // The demangled name is allocated with malloc and belongs to the caller, hence the free below,
    // which also accepts null. typeid on the reference gives the exception's actual type, not
    // std::exception.
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(e).name();
    std::free(demangled);
    return name;
}

}  // namespace

// One SQLite connection and the statements prepared on it.
struct DatabaseManager::Connection {
    sqlite3* handle = nullptr;
    // Prepared statements by text, reused on hot paths.
    std::unordered_map<std::string, sqlite3_stmt*> statements;
    // Those of them that change the connection's own state (a pragma that
    // sets, ATTACH, DETACH) though they write nothing to the file: a read
    // refuses them, as the state is every other caller's too.
    std::unordered_set<sqlite3_stmt*> changes_connection;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { close(); }

    void clear_statements() {
        for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
        statements.clear();
        changes_connection.clear();
    }
    void close() {
        clear_statements();
        if (handle) {
            sqlite3_close_v2(handle);
            handle = nullptr;
        }
    }
};

// ---- Tx: the handle of a unit; the lock is already held by the unit. ----
StatementResult Tx::execute(std::string_view q, const Params& p) { return db_.run(q, p, DatabaseManager::Access::write); }
std::optional<Row> Tx::fetchone(std::string_view q, const Params& p) { return db_.fetchone(q, p); }
std::vector<Row> Tx::fetchall(std::string_view q, const Params& p) { return db_.fetchall(q, p); }
std::optional<Record> Tx::fetchone_dict(std::string_view q, const Params& p) {
    return db_.fetchone_dict(q, p);
}
std::vector<Record> Tx::fetchall_dict(std::string_view q, const Params& p) {
    return db_.fetchall_dict(q, p);
}

int Tx::execute_quiet(std::string_view query, std::string& error) {
    db_.require_unit();
    auto lock = db_.hold_writes();
    sqlite3* conn = db_.writer_->handle;
    if (!conn) {
        error = "database connection is closed";
        return SQLITE_MISUSE;
    }
    // One statement, checked before it runs: a second one behind it (a
    // COMMIT, a DROP) would otherwise run unseen by every check.
    const std::string sql(query);
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    StatementTraits traits;
    int rc = prepare_noting(conn, sql.c_str(), static_cast<int>(sql.size()), 0, &stmt, &tail, traits);
    if (rc != SQLITE_OK) {
        error = sqlite3_errmsg(conn);
        return sqlite3_extended_errcode(conn);
    }
    const bool more = tail && !only_blank(std::string_view(tail, sql.c_str() + sql.size() - tail));
    if (!stmt || more || traits.controls_transaction) {
        sqlite3_finalize(stmt);
        if (traits.controls_transaction || is_transaction_control(query))
            throw UnitOfWorkRequired("transaction control inside a unit of work");
        throw DatabaseError(stmt ? "You can only execute one statement at a time." : "empty statement",
                            SQLITE_MISUSE);
    }
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    const int code = rc == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(conn);
    if (code != SQLITE_OK) error = sqlite3_errmsg(conn);
    sqlite3_finalize(stmt);
    return code;
}

sqlite3* Tx::native_handle() const { return db_.writer_->handle; }

bool Tx::is_outermost() const { return !joined_; }

void Tx::checkpoint_foreign_keys(bool on) {
    db_.require_unit();
    auto lock = db_.hold_writes();
    if (joined_) throw UnitOfWorkRequired("foreign keys can only be switched by the outermost unit");
    db_.commit();
    db_.exec_control(on ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
    db_.exec_control("BEGIN");
}

namespace {

// search_fold(text): the folded search form of a value (null stays null; a
// number folds through its text form, as LIKE reads it). Only queries call
// it, never a trigger, view or index, so programs that lack it can still
// read and write the file.
void fold_for_search(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // The type is tested before the text is read, because reading a value as text may convert it.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    // The value is known not to be null here, so a null pointer means that memory ran out during
    // the conversion.
    if (!text) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    const std::string_view value(text, static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
    // Codes and numbers are mostly lower-case ASCII already: answer them as
    // they are, without a copy.
    if (std::all_of(value.begin(), value.end(), [](char ch) { return ch > 0 && ch < 0x7F && !(ch >= 'A' && ch <= 'Z'); })) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    const std::string folded = text_utils::search_fold(value);
    sqlite3_result_text64(ctx, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// search_match(value, pattern): whether the folded search form of the value
// matches `pattern`, a LIKE pattern over folded text (null when the value is
// null). The same test as search_fold(value) LIKE pattern, without handing
// a folded copy back to the database for every row: a pattern "%text%"
// without wildcards inside is a plain search in the folded bytes.
void match_folded(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const auto* pattern_text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    if (!text || !pattern_text) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    const std::string_view value(text, static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
    const std::string_view pattern(pattern_text, static_cast<std::size_t>(sqlite3_value_bytes(argv[1])));
    // The connection's own scratch buffer: its mutex lets one statement run
    // at a time, so no row waits on another's copy.
    std::string& folded = *static_cast<std::string*>(sqlite3_user_data(ctx));
    // Clearing keeps the capacity, so after the first long values most rows need no new
    // allocation.
    folded.clear();
    text_utils::append_search_fold(folded, value);
    bool hit = false;
    // Drops the first and last character: "%abc%" leaves "abc". The size check keeps the
    // subtraction from wrapping below zero for a pattern of one character.
    const std::string_view inner = pattern.size() >= 2 ? pattern.substr(1, pattern.size() - 2) : std::string_view();
    // The plain search handles "%abc%". Patterns such as "abc%", "%a_c%" and "%%" go to
    // like_match, as does one with a zero byte inside.
    if (pattern.size() >= 2 && pattern.front() == '%' && pattern.back() == '%' && !inner.empty() &&
        inner.find_first_of(std::string_view("%_\0", 3)) == std::string_view::npos)
        hit = std::string_view(folded).find(inner) != std::string_view::npos;  // both sides are folded already
    else
        hit = text_utils::like_match(pattern, folded);
    sqlite3_result_int(ctx, hit ? 1 : 0);
}

}  // namespace

namespace {

void exec_on(sqlite3* conn, const char* statement) {
    if (!conn) throw DatabaseError("database connection is closed", SQLITE_MISUSE);
    char* err = nullptr;
    if (sqlite3_exec(conn, statement, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string message = err ? err : std::string(statement) + " failed";
        sqlite3_free(err);
        throw DatabaseError(message, sqlite3_extended_errcode(conn));
    }
}

// The first column of the first row `statement` answers ("" for none).
std::string exec_answer(sqlite3* conn, const char* statement) {
    std::string answer;
    char* err = nullptr;
    const auto first = [](void* out, int n, char** values, char**) {
        if (n > 0 && values[0]) *static_cast<std::string*>(out) = values[0];
        return 0;
    };
    if (sqlite3_exec(conn, statement, first, &answer, &err) != SQLITE_OK) {
        std::string message = err ? err : std::string(statement) + " failed";
        sqlite3_free(err);
        throw DatabaseError(message, sqlite3_extended_errcode(conn));
    }
    return answer;
}

// SQLite counts every allocation under one process-wide mutex unless told
// not to: readers on several cores would then take turns at every row a
// function formats. The setting takes only before SQLite's first use.
void configure_sqlite_once() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

// Opens `path` with the functions every query may call registered.
sqlite3* open_connection(const std::string& path, int flags, int cache_kib) {
    configure_sqlite_once();
    sqlite3* conn = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &conn, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = conn ? sqlite3_errmsg(conn) : sqlite3_errstr(rc);
        sqlite3_close(conn);
        throw DatabaseError("unable to open database file: " + message, rc);
    }
    sqlite3_extended_result_codes(conn, 1);
    // Other connections (a backup tool, a second process) may briefly hold the file.
    sqlite3_busy_timeout(conn, 5000);
    if (sqlite3_create_function_v2(conn, "search_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   nullptr, fold_for_search, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(conn);
        sqlite3_close(conn);
        throw DatabaseError("unable to register search_fold: " + message, SQLITE_ERROR);
    }
    if (sqlite3_create_function_v2(conn, "search_match", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   new std::string, match_folded, nullptr, nullptr,
                                   [](void* p) { delete static_cast<std::string*>(p); }) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(conn);
        sqlite3_close(conn);
        throw DatabaseError("unable to register search_match: " + message, SQLITE_ERROR);
    }
    try {
        // The page cache is the connection's memory between statements, and
        // no mapping of the file: mapped pages would count as the process's
        // own, without bound, on a file of hundreds of megabytes.
        exec_on(conn, fmt::format("PRAGMA cache_size = -{}", cache_kib).c_str());
        exec_on(conn, "PRAGMA mmap_size = 0");
        // A reader answers what the writer would, its settings included.
        exec_on(conn, "PRAGMA foreign_keys = ON");
    } catch (...) {
        sqlite3_close(conn);
        throw;
    }
    return conn;
}

sqlite3_stmt* prepare_on(DatabaseManager::Connection& c, std::string_view query, bool read);

// What the calling thread holds of each manager: the writes (how deep), and
// the reader its hold() keeps (how deep). An entry lives while it holds
// something, so a thread has as many as the managers it holds at once. Kept
// in plain storage without a destructor: a manager that outlives the
// thread's own objects (one closed at the process's exit) still finds it.
struct ThreadHold {
    const DatabaseManager* db;
    int writes;
    DatabaseManager::Connection* pinned;
    int pin_depth;
};
constexpr std::size_t MAX_HELD = 16;
thread_local ThreadHold t_holds[MAX_HELD];
thread_local std::size_t t_held = 0;

ThreadHold* find_hold(const DatabaseManager* db) {
    for (std::size_t i = 0; i < t_held; ++i)
        if (t_holds[i].db == db) return &t_holds[i];
    return nullptr;
}

ThreadHold& hold_of(const DatabaseManager* db) {
    if (auto* h = find_hold(db)) return *h;
    if (t_held == MAX_HELD) throw DatabaseError("too many databases held by one thread", SQLITE_MISUSE);
    t_holds[t_held] = {db, 0, nullptr, 0};
    return t_holds[t_held++];
}

void drop_if_idle(const DatabaseManager* db) {
    for (std::size_t i = 0; i < t_held; ++i) {
        if (t_holds[i].db != db) continue;
        if (t_holds[i].writes == 0 && t_holds[i].pin_depth == 0) t_holds[i] = t_holds[--t_held];
        return;
    }
}

// How long a close waits for reads of other threads to end.
constexpr auto READERS_DRAIN = std::chrono::seconds(30);

}  // namespace

DatabaseManager::DatabaseManager(std::string path, Options options)
    : path_(std::move(path)), options_(options), writer_(std::make_unique<Connection>()) {
    // No other thread knows the manager yet: nothing to hold, and holding
    // would order the writes after whatever lock its creator holds.
    open_writer();
}

DatabaseManager::~DatabaseManager() {
    try {
        close();
    } catch (...) {
        // No other thread may use a manager being destroyed; nothing is lent.
    }
}

DatabaseManager::Hold::~Hold() {
    if (db_) db_->release(*this);
}

DatabaseManager::Hold DatabaseManager::hold_writes() {
    ThreadHold& mine = hold_of(this);
    writes_.lock();
    ++mine.writes;
    return Hold(this, Hold::Kind::writes);
}

DatabaseManager::Hold DatabaseManager::hold() {
    if (reader_limit_.load() == 0) return hold_writes();
    ThreadHold* h = find_hold(this);
    if (h && h->writes > 0) return hold_writes();
    if (h && h->pinned) {
        ++h->pin_depth;
        return Hold(this, Hold::Kind::snapshot);
    }
    ThreadHold& mine = hold_of(this);
    Connection* reader = nullptr;
    try {
        reader = borrow_reader();
        // Deferred: the reader's state is that of its first read, so a value
        // read before it (data_version) is never newer than what is read.
        exec_on(reader->handle, "BEGIN");
    } catch (...) {
        if (reader) give_back(reader);
        drop_if_idle(this);
        throw;
    }
    mine.pinned = reader;
    mine.pin_depth = 1;
    return Hold(this, Hold::Kind::snapshot);
}

void DatabaseManager::release(Hold& hold) noexcept {
    ThreadHold* h = find_hold(this);
    if (!h) return;
    if (hold.kind_ == Hold::Kind::writes) {
        --h->writes;
        writes_.unlock();
    } else if (--h->pin_depth == 0) {
        Connection* reader = h->pinned;
        h->pinned = nullptr;
        if (sqlite3_exec(reader->handle, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            sqlite3_exec(reader->handle, "ROLLBACK", nullptr, nullptr, nullptr);
        give_back(reader);
    }
    drop_if_idle(this);
}

DatabaseManager::Connection* DatabaseManager::borrow_reader() {
    std::unique_lock lock(readers_mutex_);
    // A read waits while the file is being replaced, and then reads the new
    // one; on a closed manager it fails.
    readers_changed_.wait(lock, [&] {
        return !closing_readers_ && !swapping_ &&
               (!open_ || !idle_readers_.empty() || readers_.size() < std::max<std::size_t>(reader_limit_.load(), 1));
    });
    if (!open_) throw DatabaseError("database connection is closed", SQLITE_MISUSE);
    Connection* reader = nullptr;
    if (!idle_readers_.empty()) {
        reader = idle_readers_.back();
        idle_readers_.pop_back();
    } else {
        auto made = std::make_unique<Connection>();
        made->handle = open_connection(path_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, options_.cache_kib);
        reader = made.get();
        readers_.push_back(std::move(made));
    }
    ++lent_readers_;
    return reader;
}

void DatabaseManager::give_back(Connection* reader) noexcept {
    bool closing = false;
    {
        std::lock_guard lock(readers_mutex_);
        --lent_readers_;
        idle_readers_.push_back(reader);
        closing = closing_readers_;
    }
    // One reader came back, for one waiting read; a close waits for all.
    if (closing)
        readers_changed_.notify_all();
    else
        readers_changed_.notify_one();
}

bool DatabaseManager::close_readers() {
    std::unique_lock lock(readers_mutex_);
    closing_readers_ = true;
    const bool drained = readers_changed_.wait_for(lock, READERS_DRAIN, [&] { return lent_readers_ == 0; });
    if (drained) {
        idle_readers_.clear();
        readers_.clear();
        // Before any waiting read goes on: it must not open a reader again.
        open_ = false;
    }
    closing_readers_ = false;
    lock.unlock();
    readers_changed_.notify_all();
    return drained;
}

void DatabaseManager::connect() {
    auto lock = hold_writes();
    open_writer();
}

void DatabaseManager::open_writer() {
    if (writer_->handle) return;
    writer_->handle = open_connection(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                      options_.cache_kib);
    ++epoch_;
    settled_changes_ = 0;
    std::size_t readers = 0;
    try {
        if (options_.wal && options_.readers > 0 && !path_.empty() && path_ != ":memory:") {
            // A commit is then one sync of the journal, and readers see the
            // last commit without waiting for the next one.
            const std::string mode = exec_answer(writer_->handle, "PRAGMA journal_mode = WAL");
            exec_control("PRAGMA synchronous = FULL");
            if (mode == "wal")
                readers = options_.readers;
            else
                log::warning("WAL を使えないため、読み取りは書き込みと同じ接続で行います（journal_mode: {}）", mode);
        }
    } catch (...) {
        writer_->close();
        throw;
    }
    reader_limit_ = readers;
    {
        std::lock_guard guard(readers_mutex_);
        open_ = true;
    }
    readers_changed_.notify_all();
}

void DatabaseManager::close() {
    auto lock = hold_writes();
    if (!close_readers())
        throw DatabaseError("読み取り中の接続が終わらないため、データベースを閉じられません", SQLITE_BUSY);
    writer_->close();
}

namespace {

sqlite3_stmt* prepare_on(DatabaseManager::Connection& c, std::string_view query, bool read) {
    std::string key(query);
    if (auto it = c.statements.find(key); it != c.statements.end()) return it->second;
    if (!c.handle) throw DatabaseError("database connection is closed", SQLITE_MISUSE);
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    StatementTraits traits;
    traits.refuse_changes = read;
    const int rc = prepare_noting(c.handle, key.c_str(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT,
                                  &stmt, &tail, traits);
    if (rc != SQLITE_OK && traits.refuse_changes && traits.changes_connection)
        throw UnitOfWorkRequired("write outside a unit of work");
    if (rc != SQLITE_OK) throw DatabaseError(sqlite3_errmsg(c.handle), sqlite3_extended_errcode(c.handle));
    if (!stmt) throw DatabaseError("empty statement", SQLITE_MISUSE);
    // Only the first statement of a text would run; refuse the text rather than
    // drop the rest without a word.
    if (tail && !only_blank(std::string_view(tail, key.c_str() + key.size() - tail))) {
        sqlite3_finalize(stmt);
        throw DatabaseError("You can only execute one statement at a time.", SQLITE_MISUSE);
    }
    if (c.statements.size() >= STATEMENT_CACHE_LIMIT) c.clear_statements();
    c.statements.emplace(std::move(key), stmt);
    if (traits.changes_connection) c.changes_connection.insert(stmt);
    return stmt;
}

}  // namespace

void DatabaseManager::exec_control(const char* statement) { exec_on(writer_->handle, statement); }

void DatabaseManager::require_unit() const {
    // Only the unit's own thread can see its id here, and for that thread
    // the depth is its own to read.
    if (unit_thread_.load() != std::this_thread::get_id() || unit_depth_ == 0)
        throw UnitOfWorkRequired("write outside a unit of work");
}

bool DatabaseManager::in_unit() const { return unit_thread_.load() == std::this_thread::get_id(); }

void DatabaseManager::enter_unit() {
    // An inner unit only raises the depth; it joins the transaction that the outermost one began.
    if (unit_depth_++ > 0) return;
    unit_thread_ = std::this_thread::get_id();
    try {
        exec_control("BEGIN");
    } catch (...) {
        // If BEGIN fails, the depth has to go back to 0, or the next unit would take itself for an
        // inner one and run without a transaction.
        leave_unit();
        throw;
    }
}

void DatabaseManager::leave_unit() {
    if (--unit_depth_ == 0) unit_thread_ = std::thread::id();
}

StatementResult DatabaseManager::run(std::string_view query, const Params& params, Access access) {
    StatementResult result;
    step_rows(query, params, access, [&](sqlite3_stmt* stmt) {
        // step_rows fills the column names through `result` before it delivers the first row, so
        // the count is already known here.
        const int ncols = static_cast<int>(result.columns.size());
        Row row;
        row.reserve(result.columns.size());
        for (int i = 0; i < ncols; ++i) row.push_back(column_value(stmt, i));
        result.rows.push_back(std::move(row));
    }, &result);
    return result;
}

void DatabaseManager::step_rows(std::string_view query, const Params& params, Access access,
                                const std::function<void(sqlite3_stmt*)>& on_row, StatementResult* counts) {
    if (access == Access::write) require_unit();
    if (access == Access::read && reader_limit_.load() > 0) {
        // Outside units and hold_writes(), a read takes the thread's pinned
        // reader or one lent for this statement alone: it never waits for a
        // unit of another thread, and never sees its uncommitted rows.
        const ThreadHold* h = find_hold(this);
        if (h && h->writes == 0 && h->pinned) {
            step_on(*h->pinned, query, params, access, on_row, counts);
            return;
        }
        if (!h || h->writes == 0) {
            Connection* reader = borrow_reader();
            struct GiveBack {
                DatabaseManager& db;
                Connection* reader;
                ~GiveBack() { db.give_back(reader); }
            } back{*this, reader};
            step_on(*reader, query, params, access, on_row, counts);
            return;
        }
    }
    auto lock = hold_writes();
    step_on(*writer_, query, params, access, on_row, counts);
}

void DatabaseManager::step_on(Connection& c, std::string_view query, const Params& params, Access access,
                              const std::function<void(sqlite3_stmt*)>& on_row, StatementResult* counts) {
    sqlite3_stmt* stmt = nullptr;
    try {
        if (!c.handle) throw DatabaseError("database connection is closed", SQLITE_MISUSE);
        stmt = prepare_on(c, query, access == Access::read);
        // The statement itself says whether it writes, so no reading of its
        // text can be fooled (a WITH ... INSERT, a comment in front).
        if (is_transaction_control(query))
            throw UnitOfWorkRequired("transaction control is the unit of work's own");
        if (access == Access::read && (!sqlite3_stmt_readonly(stmt) || c.changes_connection.count(stmt)))
            throw UnitOfWorkRequired("write outside a unit of work");
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        const int expected = sqlite3_bind_parameter_count(stmt);
        if (static_cast<std::size_t>(expected) != params.size()) {
            throw DatabaseError("Incorrect number of bindings supplied. The current statement uses " +
                                    std::to_string(expected) + ", and there are " +
                                    std::to_string(params.size()) + " supplied.",
                                SQLITE_RANGE);
        }
        for (std::size_t i = 0; i < params.size(); ++i) bind_value(stmt, static_cast<int>(i) + 1, params[i]);
        if (counts) {
            const int ncols = sqlite3_column_count(stmt);
            counts->columns.reserve(static_cast<std::size_t>(ncols));
            for (int i = 0; i < ncols; ++i) counts->columns.emplace_back(sqlite3_column_name(stmt, i));
        }
        for (;;) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) {
                on_row(stmt);
            } else if (rc == SQLITE_DONE) {
                break;
            } else {
                throw DatabaseError(sqlite3_errmsg(c.handle), sqlite3_extended_errcode(c.handle), is_delete(query));
            }
        }
        if (counts) {
            counts->last_insert_id = sqlite3_last_insert_rowid(c.handle);
            counts->changes = sqlite3_changes(c.handle);
        }
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    } catch (const std::exception& e) {
        if (stmt) sqlite3_reset(stmt);
        log::error("SQL実行エラー: {}", e.what());
        log::error("Query: {}", query);
        log::error("Params: {}", params_text(query, params));
        throw;
    }
}

std::size_t DatabaseManager::append_json_rows(std::string& out, std::string_view query, const Params& params) {
    // Each column's name, quoted, with its colon, and what comes before it in
    // a row: the row's opening brace or the comma after the value before.
    std::vector<std::string> keys;
    std::size_t count = 0;
    out.push_back('[');
    step_rows(query, params, Access::read, [&](sqlite3_stmt* stmt) {
        const int ncols = sqlite3_column_count(stmt);
        if (keys.empty()) {
            for (int i = 0; i < ncols; ++i) {
                std::string key(i == 0 ? "{" : ",");
                json_text::append_string(key, sqlite3_column_name(stmt, i));
                key.push_back(':');
                keys.push_back(std::move(key));
            }
        }
        if (count++ > 0) out.push_back(',');
        for (int i = 0; i < ncols; ++i) {
            out += keys[static_cast<std::size_t>(i)];
            // The value once, then its parts: each sqlite3_column_ call
            // checks the statement anew, which costs more than the value.
            sqlite3_value* value = sqlite3_column_value(stmt, i);
            switch (sqlite3_value_type(value)) {
                case SQLITE_INTEGER: json_text::append_integer(out, sqlite3_value_int64(value)); break;
                case SQLITE_FLOAT: json_text::append_real(out, sqlite3_value_double(value)); break;
                case SQLITE_NULL: out += "null"; break;
                default: {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
                    const int n = sqlite3_value_bytes(value);
                    json_text::append_string(out, std::string_view(text ? text : "", static_cast<std::size_t>(n)));
                }
            }
        }
        out += ncols > 0 ? "}" : "{}";
    });
    out.push_back(']');
    return count;
}

std::size_t DatabaseManager::each_row(std::string_view query, const Params& params,
                                     const std::function<void(sqlite3_stmt*)>& on_row) {
    std::size_t count = 0;
    step_rows(query, params, Access::read, [&](sqlite3_stmt* stmt) {
        on_row(stmt);
        ++count;
    });
    return count;
}

std::optional<Row> DatabaseManager::fetchone(std::string_view query, const Params& params) {
    // The query runs to its end and all its rows are collected before the first is taken, so a
    // query that can match many rows should carry a LIMIT.
    auto r = run(query, params, Access::read);
    if (r.rows.empty()) return std::nullopt;
    return std::move(r.rows.front());
}

std::vector<Row> DatabaseManager::fetchall(std::string_view query, const Params& params) {
    return run(query, params, Access::read).rows;
}

std::optional<Record> DatabaseManager::fetchone_dict(std::string_view query, const Params& params) {
    auto r = run(query, params, Access::read);
    if (r.rows.empty()) return std::nullopt;
    return to_record(r.columns, std::move(r.rows.front()));
}

std::vector<Record> DatabaseManager::fetchall_dict(std::string_view query, const Params& params) {
    auto r = run(query, params, Access::read);
    std::vector<Record> out;
    out.reserve(r.rows.size());
    for (auto& row : r.rows) out.push_back(to_record(r.columns, std::move(row)));
    return out;
}

void DatabaseManager::commit() {
    sqlite3* conn = writer_->handle;
    if (conn && !sqlite3_get_autocommit(conn)) exec_control("COMMIT");
}

void DatabaseManager::rollback() noexcept {
    sqlite3* conn = writer_->handle;
    if (conn && !sqlite3_get_autocommit(conn)) sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
}

void DatabaseManager::note_changes() {
    // After the commit: a reader that sees this value sees the commit too.
    if (writer_->handle) settled_changes_ = static_cast<std::int64_t>(sqlite3_total_changes(writer_->handle));
}

DatabaseManager::DataVersion DatabaseManager::data_version() {
    if (in_unit()) {
        auto lock = hold_writes();
        return {epoch_.load(), writer_->handle ? static_cast<std::int64_t>(sqlite3_total_changes(writer_->handle)) : 0};
    }
    return {epoch_.load(), settled_changes_.load()};
}

bool DatabaseManager::in_transaction() {
    auto lock = hold_writes();
    return writer_->handle && !sqlite3_get_autocommit(writer_->handle);
}

namespace {

// Makes a rename in `folder` durable: the directory entry is flushed too.
void sync_folder(const std::filesystem::path& folder) {
#ifndef _WIN32
    // A bare file name has an empty parent path, which stands for the current folder.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    // The flush is best effort: the rename has already happened, so a folder that cannot be opened
    // is no failure.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
#else
    (void)folder;
#endif
}

}  // namespace

void DatabaseManager::backup_to(const std::string& destination) {
    auto lock = hold_writes();
    if (unit_depth_ > 0) throw UnitOfWorkRequired("backup inside a unit of work");
    if (!writer_->handle) throw DatabaseError("database connection is closed", SQLITE_MISUSE);
    namespace fs = std::filesystem;
    const std::string partial_name = destination + ".part";
    const fs::path partial = file_names::to_path(partial_name);
    fs::remove(partial);
    sqlite3* target = nullptr;
    int rc = sqlite3_open_v2(partial_name.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::string error;
    if (rc == SQLITE_OK) {
        if (sqlite3_backup* copy = sqlite3_backup_init(target, "main", writer_->handle, "main")) {
            const int stepped = sqlite3_backup_step(copy, -1);
            const int finished = sqlite3_backup_finish(copy);
            rc = stepped == SQLITE_DONE ? finished : stepped;
        } else {
            rc = sqlite3_errcode(target);
        }
        // The copy is one file: a copy of a WAL file would say it has a
        // journal beside it, which a hand copy of the file would leave behind.
        if (rc == SQLITE_OK) rc = sqlite3_exec(target, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) error = sqlite3_errmsg(target);
    } else {
        error = target ? sqlite3_errmsg(target) : sqlite3_errstr(rc);
    }
    sqlite3_close_v2(target);
    if (rc != SQLITE_OK) {
        fs::remove(partial);
        throw DatabaseError("backup failed: " + error, rc);
    }
    const fs::path final_path = file_names::to_path(destination);
    file_names::rename_over(partial, final_path);
    sync_folder(final_path.parent_path());
}

void DatabaseManager::replace_file_with(const std::string& replacement) {
    namespace fs = std::filesystem;
    auto lock = hold_writes();
    if (unit_depth_ > 0) throw UnitOfWorkRequired("file replacement inside a unit of work");
    // Reads that come meanwhile wait for the new file instead of failing.
    struct Swapping {
        DatabaseManager& db;
        explicit Swapping(DatabaseManager& m) : db(m) {
            std::lock_guard guard(db.readers_mutex_);
            db.swapping_ = true;
        }
        ~Swapping() {
            {
                std::lock_guard guard(db.readers_mutex_);
                db.swapping_ = false;
            }
            db.readers_changed_.notify_all();
        }
    } swapping(*this);
    close();
    try {
        const auto live = file_names::to_path(path_);
        // The last connection's close folds the WAL into the file and removes
        // it; one still there belongs to another program's connection, and
        // would be read as the new file's.
        std::error_code ec;
        if (fs::exists(file_names::to_path(path_ + "-wal"), ec))
            throw DatabaseError("データベースが他のプログラムで開かれているため、ファイルを置き換えられません",
                                SQLITE_BUSY);
        fs::remove(file_names::to_path(path_ + "-shm"), ec);
        file_names::rename_over(file_names::to_path(replacement), live);
        sync_folder(live.parent_path());
    } catch (...) {
        connect();
        throw;
    }
    connect();
}

bool DatabaseManager::table_exists(std::string_view table_name) {
    // Only real tables are found; a view of that name gives false.
    return fetchone("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                    {std::string(table_name)})
        .has_value();
}

bool DatabaseManager::column_exists(std::string_view table_name, std::string_view column_name) {
    const auto rows = fetchall_dict("PRAGMA table_info(" + std::string(table_name) + ")");
    for (const auto& r : rows)
        if (r["name"] == column_name) return true;
    return false;
}

void DatabaseManager::finish_unit(bool announce) {
    commit();
    note_changes();
    if (announce) log::info("Transaction committed successfully");
}

void DatabaseManager::abort_unit(std::exception_ptr failure, bool announce) noexcept {
    rollback();
    note_changes();
    if (!announce) return;
    // The log line needs memory, and the failure may be that there is none:
    // a throw from here would end the process.
    try {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            log::error("Transaction rolled back: {}: {}", type_name(e), e.what());
        } catch (...) {
            log::error("Transaction rolled back: unknown: unknown");
        }
    } catch (...) {
    }
}

}  // namespace quorvel
