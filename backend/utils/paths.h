// Where the data folder, the database file and the backup folder live.
#pragma once

#include <string>

namespace quorvel::paths {

// QUORVEL_DATA_DIR when set and non-empty (created with parents); in the
// packaged build the per-user folder (LOCALAPPDATA, else USERPROFILE, else
// HOME, joined with "Quorvel"; created); in the development run the source
// root (not created). Throws std::filesystem::filesystem_error when a folder
// cannot be created.
std::string get_data_dir();
// The data folder joined with the database file name.
std::string get_db_path();
// The data folder joined with the backup folder name; created when missing.
std::string get_backup_dir();
// The folder of app.log in the packaged build: LOCALAPPDATA (else HOME)
// joined with "Quorvel". Not created here.
std::string get_log_dir();

}  // namespace quorvel::paths
