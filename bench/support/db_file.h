// Direct access to a database file for the measuring tools: their fixtures
// and checks read it as text rows, never while a server writes to it.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::bench {

class DbFile {
public:
    // Throws std::runtime_error when the file cannot be opened.
    DbFile(const std::filesystem::path& path, bool read_only);
    ~DbFile();
    DbFile(const DbFile&) = delete;
    DbFile& operator=(const DbFile&) = delete;

    // Every row of `sql`, NULL as the empty text; throws std::runtime_error
    // when the statement fails.
    std::vector<std::vector<std::string>> rows(const std::string& sql);
    // The text of PRAGMA integrity_check ("ok" for a sound file).
    std::string integrity();

private:
    sqlite3* db_ = nullptr;
};

}  // namespace quorvel::bench
