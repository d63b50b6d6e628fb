// Backups of the database file: the daily automatic one at start-up, manual
// ones, the list, restoring one over the live database, and deleting one.
#pragma once

#include "service/app_context.h"

#include <filesystem>
#include <string>
#include <vector>

// Every copy of the live database goes through SQLite's backup API while the
// database lock is held, so no write is half in a copy, and carries the live
// file's modification time (a backup's time is read from its name). All
// functions are thread-safe.
namespace quorvel::service::backups {

struct BackupEntry {
    std::string name;
    long long size_bytes = 0;
    std::string created_at;  // local time, "2024-05-01T09:30:15"
    std::string kind;        // "auto", "manual" or "pre_restore"
};

struct CreatedBackup {
    std::string backup_name;
    long long size_bytes = 0;
    std::string created_at;  // the local time of the copy, with microseconds when not zero
};

struct Restored {
    std::string restored_from;
    std::string pre_restore_backup;
};

// The backup folder beside the database file, created when missing.
// Throws std::runtime_error when the context has no database path.
std::filesystem::path backup_dir(AppContext& app);

// Copies the live database to "quorvel_{timestamp}.db" and records the
// entry. Throws NotFound("データベースファイルが見つかりません") without a
// database file, OperationFailed("バックアップの作成に失敗しました") otherwise.
CreatedBackup create(AppContext& app);

// Regular files (never links) named "auto_*.db" or "quorvel_*.db", by name
// descending.
// Throws OperationFailed("バックアップ一覧の取得に失敗しました").
std::vector<BackupEntry> list(AppContext& app);

// Checks the backup (a readable SQLite file that passes the integrity check
// and holds the system's tables), brings a copy of it up to the current
// version beside the live file, copies the live database aside as
// "quorvel_pre_restore_{timestamp}.db" and renames the copy over the live
// file, the last two holding the database lock, so requests before see the
// old data and requests after the restored data. The live file is never
// truncated: a failure leaves the old one in place and the connection open.
// Throws Refused("無効なファイル名です" / "バックアップファイル名の形式が不正です"
// / "バックアップファイルが破損しています（integrity_check失敗）" /
// "バックアップファイルが SQLite データベースとして読めません"),
// NotFound("バックアップファイルが見つかりません"), OperationFailed("復元に失敗しました").
// A name that is a link, not a regular file, is NotFound. A successful
// restore ends every session and drops every kept page, then checks the
// restored archive's and log's chains (archive::verify).
Restored restore(AppContext& app, const std::string& backup_name);

// Deletes the named backup, whatever its kind. Throws the name's Refused
// answers, NotFound, or OperationFailed("削除に失敗しました").
void remove(AppContext& app, const std::string& backup_name);

// The start-up step that removes the staging copy a restore killed midway
// left beside the live file. Logs, never throws. REQUIRES: requests are not
// served yet.
void remove_leftover_staging(AppContext& app);

// The start-up step: at most one automatic backup per calendar day, the
// newest BACKUP_GENERATIONS kept. Logs its failures ("自動バックアップエラー:
// ..."), never throws. REQUIRES: requests are not served yet.
void auto_backup(AppContext& app);

}  // namespace quorvel::service::backups
