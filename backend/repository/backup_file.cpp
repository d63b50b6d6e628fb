// The check of a backup file and the upgraded copy a restore puts in place.
#include "repository/backup_file.h"

#include "repository/database.h"
#include "repository/migration.h"
#include "repository/schema.h"

#include <sqlite3.h>

#include <array>
#include <string_view>

namespace quorvel::backup_file {
namespace {

// Tables every version of the system has had; a file lacking one of them
// is not a database of this system.
constexpr std::array<std::string_view, 6> CORE_TABLES = {"manufacturers", "suppliers", "customers",
                                                          "products",      "orders",    "order_details"};

// Closing in the destructor covers every early return of check, including a failed open, after
// which SQLite usually still hands back a handle that must be closed. A null handle is a harmless
// no-op.
struct Connection {
    sqlite3* handle = nullptr;
    ~Connection() { sqlite3_close_v2(handle); }
};

// In check, statements are declared after the connection, so they are finalized before it closes.
struct Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};

}  // namespace

Verdict check(const std::string& path, std::string& detail) {
    Connection db;
    if (sqlite3_open_v2(path.c_str(), &db.handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // The handle stays null only when SQLite could not allocate it, so there is no connection
        // to ask for a message.
        detail = db.handle ? sqlite3_errmsg(db.handle) : "out of memory";
        return Verdict::unreadable;
    }
    Statement integrity;
    if (sqlite3_prepare_v2(db.handle, "PRAGMA integrity_check", -1, &integrity.handle, nullptr) != SQLITE_OK) {
        detail = sqlite3_errmsg(db.handle);
        return Verdict::unreadable;
    }
    // Opening reads little of the file, so one that is not a database typically fails only at the
    // prepare or here. One step is enough: a healthy database gives the single row "ok", otherwise
    // the first row already describes a problem.
    const int rc = sqlite3_step(integrity.handle);
    if (rc == SQLITE_DONE) {
        detail = "no result";
        return Verdict::corrupt;
    }
    if (rc != SQLITE_ROW) {
        detail = sqlite3_errmsg(db.handle);
        return Verdict::unreadable;
    }
    const auto* first = reinterpret_cast<const char*>(sqlite3_column_text(integrity.handle, 0));
    detail = first ? first : "";
    if (detail != "ok") return Verdict::corrupt;

    Statement tables;
    if (sqlite3_prepare_v2(db.handle, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1,
                           &tables.handle, nullptr) != SQLITE_OK) {
        detail = sqlite3_errmsg(db.handle);
        return Verdict::unreadable;
    }
    for (auto table : CORE_TABLES) {
        // A statement that has been stepped must be reset before it takes a new binding.
        // SQLITE_STATIC makes no copy, which holds because the names are string literals.
        sqlite3_reset(tables.handle);
        sqlite3_bind_text(tables.handle, 1, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
        const int found = sqlite3_step(tables.handle);
        if (found == SQLITE_ROW) continue;
        if (found != SQLITE_DONE) {
            detail = sqlite3_errmsg(db.handle);
            return Verdict::unreadable;
        }
        // An empty database passes the integrity check and ends here with "missing table
        // manufacturers", the first name in the list.
        detail = "missing table " + std::string(table);
        return Verdict::corrupt;
    }
    return Verdict::sound;
}

void prepare_replacement(const std::string& source, const std::string& destination, int version) {
    {
        // The inner block ends this manager's life before the copy is opened below.
        DatabaseManager backup(source);
        backup.backup_to(destination);
    }
    DatabaseManager copy(destination);
    // Tables and indexes are created in one unit of work, and the migrations run only after it
    // returns.
    copy.unit_of_work([](Tx& tx) {
        schema::create_all_tables(tx);
        schema::create_all_indexes(tx);
    });
    migration::run_migrations(copy, version);
}

}  // namespace quorvel::backup_file
