// Where the data folder, the database file, the backup folder and the log
// file live, decided from the environment and the kind of build.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace quorvel::paths {

enum class BuildKind { development, packaged };

// The kind of the running program: development unless its entry point set
// packaged, before any other thread started.
BuildKind this_build();
void set_this_build(BuildKind kind);

// No data folder can be decided: the setting that names one is missing.
// The message says which setting to give.
class MissingSetting : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
inline constexpr const char* MISSING_DATA_DIR =
    "データフォルダが指定されていません。環境変数 QUORVEL_DATA_DIR にデータフォルダのパスを設定してから起動してください";

// Reads one environment variable; empty text when it is unset.
using EnvLookup = std::function<std::string(const char* name)>;
// The process environment.
std::string process_env(const char* name);

// The data folder for `kind` under `env`:
//   QUORVEL_DATA_DIR set and non-empty: that folder (created with parents);
//   packaged: LOCALAPPDATA, else USERPROFILE, else the home folder, joined
//             with "Quorvel" (created with parents);
//   development: none; the run must name its folder.
// Never the working folder. Throws MissingSetting (MISSING_DATA_DIR) when
// no folder is named or found, std::filesystem::filesystem_error when a
// folder cannot be created.
std::string data_dir_for(BuildKind kind, const EnvLookup& env);
// The folder of app.log: LOCALAPPDATA, else the home folder, joined with
// "Quorvel". It ignores QUORVEL_DATA_DIR and USERPROFILE on purpose, so the
// log stays in the per-user folder when the database is moved. Not created.
// Throws MissingSetting when neither folder exists.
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
