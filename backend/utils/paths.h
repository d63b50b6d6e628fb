// Where the data folder, the database file, the backup folder and the log
// file live, decided from the environment and the kind of build.
#pragma once

#include <functional>
#include <string>

namespace quorvel::paths {

enum class BuildKind { development, packaged };

// The kind of the running program: development unless its entry point set
// packaged, before any other thread started.
BuildKind this_build();
void set_this_build(BuildKind kind);

// Reads one environment variable; empty text when it is unset.
using EnvLookup = std::function<std::string(const char* name)>;
// The process environment.
std::string process_env(const char* name);

// The data folder for `kind` under `env`:
//   QUORVEL_DATA_DIR set and non-empty: that folder (created with parents);
//   packaged: LOCALAPPDATA, else USERPROFILE, else the home folder, joined
//             with "Quorvel" (created with parents);
//   development: the server's source root (not created).
// Throws std::filesystem::filesystem_error when a folder cannot be created.
std::string data_dir_for(BuildKind kind, const EnvLookup& env);
// The folder of app.log: LOCALAPPDATA, else the home folder, joined with
// "Quorvel". It ignores QUORVEL_DATA_DIR and USERPROFILE on purpose, so the
// log stays in the per-user folder when the database is moved. Not created.
std::string log_dir_for(const EnvLookup& env);

// The same for this build and the process environment.
std::string get_data_dir();
// The data folder joined with the database file name.
std::string get_db_path();
// The data folder joined with the backup folder name; created when missing.
// Reads the environment anew on every call.
std::string get_backup_dir();
std::string get_log_dir();

}  // namespace quorvel::paths
