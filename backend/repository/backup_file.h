// Backup files as databases of their own: checking that one can stand in for
// the live database, and preparing the copy that replaces it.
#pragma once

#include <string>

namespace quorvel::backup_file {

enum class Verdict {
    sound,       // readable, passes the integrity check, holds the system's tables
    corrupt,     // the integrity check fails, or the system's tables are missing
    unreadable,  // SQLite cannot open or check it (not a database)
};

// Checks the file at `path` on a read-only connection of its own. A file
// without the system's tables (an empty or zero-length file, another
// program's database) is corrupt: restoring it would replace the office's
// data with nothing. `detail` receives SQLite's words or the check's result.
// Never throws.
Verdict check(const std::string& path, std::string& detail);

// Copies the database at `source` to `destination` (replacing a file there)
// and brings the copy to the current schema and `version`, as a start does,
// so that a restored older backup is never served half-old. Throws
// DatabaseError or std::filesystem::filesystem_error; a failed run leaves
// the copy behind for the caller to remove.
void prepare_replacement(const std::string& source, const std::string& destination, int version);

}  // namespace quorvel::backup_file
