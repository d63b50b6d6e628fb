/*
 * Opens one SQLite connection per object and turns query answers into rows of text. The
 * constructor either leaves an open handle, which the destructor closes, or throws. The integrity
 * check runs through the same row reader as other queries, so its failures also arrive as
 * exceptions.
 */
#include "support/db_file.h"

#include <stdexcept>

namespace quorvel::bench {

DbFile::DbFile(const std::filesystem::path& path, bool read_only) {
    if (sqlite3_open_v2(path.c_str(), &db_, read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and no destructor runs after
        // a throwing constructor, so it is closed here.
        sqlite3_close(db_);
        throw std::runtime_error("cannot open " + path.string());
    }
    sqlite3_busy_timeout(db_, 10000);
}

DbFile::~DbFile() { sqlite3_close(db_); }

std::vector<std::vector<std::string>> DbFile::rows(const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("query failed: ") + sqlite3_errmsg(db_) + ": " + sql);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::vector<std::string> r;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            const auto* t = sqlite3_column_text(st, i);
            // The text pointer is valid only until the next step, so it is copied at once.
            r.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
        }
        out.push_back(std::move(r));
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("query failed: ") + sqlite3_errmsg(db_));
    return out;
}

std::string DbFile::integrity() {
    std::string all;
    for (auto& r : rows("PRAGMA integrity_check")) all += (all.empty() ? "" : "; ") + r[0];
    return all;
}

}  // namespace quorvel::bench
