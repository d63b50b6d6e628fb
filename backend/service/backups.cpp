// Backup names, copies of the live database under its lock, the list, the
// restore and the daily automatic backup.
#include "service/backups.h"

#include "config.h"
#include "repository/backup_file.h"
#include "repository/database.h"
#include "service/archive.h"
#include "service/failures.h"
#include "service/operation_log.h"
#include "service/print_views.h"
#include "service/sessions.h"
#include "utils/dates.h"
#include "utils/file_names.h"
#include "utils/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <regex>
#include <stdexcept>

namespace quorvel::service::backups {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

constexpr const char* NOT_FOUND = "バックアップファイルが見つかりません";

// A moment of the local clock, to the microsecond.
struct LocalTime {
    std::tm tm{};
    long long micros = 0;
};

LocalTime local(Clock::time_point t) {
    const auto since = t.time_since_epoch();
    // floor rounds towards the past, unlike duration_cast, so the rest stays within 0 to 999999
    // microseconds even for a time before 1970.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    LocalTime out;
    out.micros = std::chrono::duration_cast<std::chrono::microseconds>(since - seconds).count();
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    out.tm = dates::local_time(whole);
    return out;
}

// "20240501_093015", the form of backup names.
std::string stamp(const LocalTime& t) {
    // tm_year counts from 1900 and tm_mon from 0. The zero-padded, fixed-width fields make text
    // order equal time order, which the sorting in list and auto_backup relies on.
    return fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}", t.tm.tm_year + 1900, t.tm.tm_mon + 1, t.tm.tm_mday,
                       t.tm.tm_hour, t.tm.tm_min, t.tm.tm_sec);
}

// "2024-05-01T09:30:15", with ".000123" when the fraction is not zero.
std::string iso(const LocalTime& t) {
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", t.tm.tm_year + 1900, t.tm.tm_mon + 1,
                                  t.tm.tm_mday, t.tm.tm_hour, t.tm.tm_min, t.tm.tm_sec);
    if (t.micros != 0) out += fmt::format(".{:06}", t.micros);
    return out;
}

Clock::time_point to_system(fs::file_time_type t) {
    // The file clock may have another epoch and a finer tick than the system clock, hence both the
    // conversion and the cast.
    return std::chrono::time_point_cast<Clock::duration>(std::chrono::file_clock::to_sys(t));
}

// The time written in a backup's name, when it holds a valid one.
std::optional<std::string> time_in_name(const std::string& name) {
    // Searched for anywhere in the name, so one pattern serves each prefix:
    // "quorvel_pre_restore_20240501_093015.db" gives "2024-05-01T09:30:15".
    static const std::regex run(R"((\d{4})(\d{2})(\d{2})_(\d{2})(\d{2})(\d{2}))");
    std::smatch m;
    if (!std::regex_search(name, m, run)) return std::nullopt;
    int v[6];
    // m[0] is the whole match, so the groups start at 1. None is longer than four digits, so stoi
    // cannot overflow.
    for (int i = 0; i < 6; ++i) v[i] = std::stoi(m[i + 1].str());
    // The month is tested before days_in_month is asked about it: "20241301_000000" stops at month
    // 13. A refused time makes list fall back to the file's own.
    if (v[0] < 1 || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > dates::days_in_month(v[0], v[1]) || v[3] > 23 ||
        v[4] > 59 || v[5] > 59)
        return std::nullopt;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", v[0], v[1], v[2], v[3], v[4], v[5]);
}

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }
bool ends_with(const std::string& text, std::string_view suffix) {
    // The size test comes first, since the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Throws the name's Refused answer unless it names a file directly in the
// backup folder: letters, digits, "_" and "-", then ".db".
void check_name(const std::string& name) {
    // The form below would refuse these names as well; testing them first gives a path-like name
    // its own answer.
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find("..") != std::string::npos)
        throw Refused("無効なファイル名です");
    static const std::regex form(R"([A-Za-z0-9_\-]+\.db)");
    // regex_match has to cover the whole name, so only the dot of the extension is allowed:
    // "a.b.db" is refused.
    if (!std::regex_match(name, form)) throw Refused("バックアップファイル名の形式が不正です");
}

// Only a regular file is a backup. A link in the folder could point at any
// database on the machine, and restoring it would make that one live.
bool is_plain_file(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(file, ec));
}

// The named backup's path. Throws the name's answers, or NotFound.
fs::path existing_backup(AppContext& app, const std::string& name) {
    check_name(name);
    const fs::path file = backup_dir(app) / file_names::to_path(name);
    if (!is_plain_file(file)) throw NotFound(NOT_FOUND);
    return file;
}

fs::path staging_path(AppContext& app) { return file_names::to_path(app.db_path() + ".restoring"); }

// Copies the live database to `file` with the live file's modification
// time. The writes are held before the time is read, so both the time and
// the copy belong to the same committed state.
void copy_live(ThreadSafeDatabaseManager& db, const fs::path& file) {
    auto lock = db.hold_writes();
    const auto modified = fs::last_write_time(file_names::to_path(db.path()));
    db.backup_to(file_names::to_text(file));
    fs::last_write_time(file, modified);
}

}  // namespace

fs::path backup_dir(AppContext& app) {
    // Without a database path there is no data folder; a folder relative to
    // nothing would be made in the working folder.
    if (app.db_path().empty())
        throw std::runtime_error("データフォルダが決まっていないため、バックアップフォルダがありません");
    const fs::path dir = file_names::to_path(app.db_path()).parent_path() / config::BACKUP_DIR;
    fs::create_directories(dir);
    return dir;
}

CreatedBackup create(AppContext& app) {
    std::error_code ec;
    if (!fs::exists(file_names::to_path(app.db_path()), ec)) throw NotFound("データベースファイルが見つかりません");
    CreatedBackup out = as_operation("バックアップ作成", "バックアップの作成に失敗しました", [&] {
        const LocalTime now = local(Clock::now());
        CreatedBackup made;
        made.backup_name = "quorvel_" + stamp(now) + ".db";
        const fs::path file = backup_dir(app) / file_names::to_path(made.backup_name);
        copy_live(app.db(), file);
        made.size_bytes = static_cast<long long>(fs::file_size(file));
        made.created_at = iso(now);
        return made;
    });
    operation_log::record(app, LogAction::backup, LogTarget::backup, "バックアップを作成: " + out.backup_name,
                          out.backup_name);
    return out;
}

std::vector<BackupEntry> list(AppContext& app) {
    return as_operation("バックアップ一覧取得", "バックアップ一覧の取得に失敗しました", [&] {
        std::vector<BackupEntry> out;
        for (const auto& entry : fs::directory_iterator(backup_dir(app))) {
            const std::string name = file_names::to_text(entry.path().filename());
            if (!ends_with(name, ".db") || !(starts_with(name, "auto_") || starts_with(name, "quorvel_"))) continue;
            if (!fs::is_regular_file(entry.symlink_status())) continue;
            BackupEntry e;
            e.name = name;
            e.size_bytes = static_cast<long long>(entry.file_size());
            e.created_at = time_in_name(name).value_or(iso(local(to_system(entry.last_write_time()))));
            e.kind = starts_with(name, "auto_")                  ? "auto"
                     : starts_with(name, "quorvel_pre_restore_") ? "pre_restore"
                                                                 : "manual";
            out.push_back(std::move(e));
        }
        std::sort(out.begin(), out.end(), [](const BackupEntry& a, const BackupEntry& b) { return a.name > b.name; });
        return out;
    });
}

namespace {

Restored restore_file(AppContext& app, const std::string& backup_name) {
    const fs::path source = as_operation("バックアップ復元", "復元に失敗しました",
                                         [&] { return existing_backup(app, backup_name); });
    std::string detail;
    switch (backup_file::check(file_names::to_text(source), detail)) {
        case backup_file::Verdict::sound: break;
        case backup_file::Verdict::corrupt:
            log::warning("復元を拒否しました（{}）: {}", backup_name, detail);
            throw Refused("バックアップファイルが破損しています（integrity_check失敗）");
        case backup_file::Verdict::unreadable:
            log::warning("復元を拒否しました（{}）: {}", backup_name, detail);
            throw Refused("バックアップファイルが SQLite データベースとして読めません");
    }
    // The replacement is made and upgraded beside the live file first, so
    // the swap itself is one rename and the live file is never written half.
    const fs::path staging = staging_path(app);
    try {
        return as_operation("バックアップ復元", "復元に失敗しました", [&] {
            backup_file::prepare_replacement(file_names::to_text(source), file_names::to_text(staging),
                                             config::DB_SCHEMA_VERSION);
            Restored out;
            out.restored_from = backup_name;
            ThreadSafeDatabaseManager& db = app.db();
            // One hold over the aside copy and the swap: a write between them
            // would be in neither file.
            auto lock = db.hold_writes();
            out.pre_restore_backup = "quorvel_pre_restore_" + stamp(local(Clock::now())) + ".db";
            copy_live(db, backup_dir(app) / out.pre_restore_backup);
            db.replace_file_with(file_names::to_text(staging));
            // What was granted against the old data ends with it: a session
            // names a user id that the restored file may give to someone
            // else, or to no one, with another role.
            sessions::end_all_sessions(app);
            print_views::drop_all(app);
            return out;
        });
    } catch (...) {
        std::error_code ec;
        fs::remove(staging, ec);
        throw;
    }
}

}  // namespace

Restored restore(AppContext& app, const std::string& backup_name) {
    Restored out = restore_file(app, backup_name);
    // The restored file's archive and log are checked as they now stand,
    // after its upgrade: the 管理 screen shows the outcome, and a break is
    // logged. A check that cannot run does not undo the restore.
    try {
        archive::verify(app);
    } catch (const std::exception& e) {
        log::error("復元後の帳票保存記録の検証エラー: {}", e.what());
    }
    return out;
}

void remove(AppContext& app, const std::string& backup_name) {
    // The name is checked before anything is deleted. A file that vanishes between the check and
    // the removal is not an error, as fs::remove then just returns false.
    as_operation("バックアップ削除", "削除に失敗しました", [&] { fs::remove(existing_backup(app, backup_name)); });
}

void remove_leftover_staging(AppContext& app) {
    if (app.db_path().empty()) return;
    const fs::path staging = staging_path(app);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(staging, ec))) return;
    if (fs::remove(staging, ec))
        log::warning("中断された復元の一時ファイルを削除しました: {}", file_names::to_text(staging.filename()));
    else
        log::error("中断された復元の一時ファイルを削除できません: {}", ec.message());
}

void auto_backup(AppContext& app) {
    try {
        const fs::path dir = backup_dir(app);
        std::error_code ec;
        if (!fs::exists(file_names::to_path(app.db_path()), ec)) return;
        const LocalTime now = local(Clock::now());
        // The first eight characters are the date: "20240501_093015" gives "auto_20240501".
        const std::string today = "auto_" + stamp(now).substr(0, 8);
        std::vector<std::string> autos;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = file_names::to_text(entry.path().filename());
            // One automatic backup of today ends the run, so old ones are pruned only on a run
            // that makes a new one.
            if (starts_with(name, today)) return;
            if (starts_with(name, "auto_")) autos.push_back(name);
        }
        const std::string name = "auto_" + stamp(now) + ".db";
        // Copied before anything is deleted: when the copy fails, the older generations all
        // remain.
        copy_live(app.db(), dir / name);
        log::info("自動バックアップ作成: {}", name);
        // The folder was read before this file existed, so it is added by hand to count as one of
        // the generations.
        autos.push_back(name);
        std::sort(autos.begin(), autos.end(), std::greater<>());
        // Newest first, so the indexes from BACKUP_GENERATIONS on are the oldest. With a limit of
        // 7 and 8 names only index 7 goes; with 7 or fewer the loop does not run.
        for (std::size_t i = static_cast<std::size_t>(config::BACKUP_GENERATIONS); i < autos.size(); ++i) {
            fs::remove(dir / autos[i]);
            log::info("古い自動バックアップ削除: {}", autos[i]);
        }
    } catch (const std::exception& e) {
        // Logged and not passed on, so a failed automatic backup does not stop the caller.
        log::error("自動バックアップエラー: {}", e.what());
    }
}

}  // namespace quorvel::service::backups
