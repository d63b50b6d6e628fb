// Data locations from the environment, the build kind and the user's folders.
#include "utils/paths.h"

#include "config.h"

#include "utils/file_names.h"

#ifdef _WIN32
#include <cwchar>
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdlib>
#include <filesystem>

namespace quorvel::paths {
namespace fs = std::filesystem;
namespace {

// Empty when the user has none: the working folder is no stand-in for it.
std::string home_dir(const EnvLookup& env) {
    if (std::string home = env("HOME"); !home.empty()) return home;
#ifndef _WIN32
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
#endif
    return {};
}

using file_names::to_path;
using file_names::to_text;

// Relaxed access is enough, since no other data is published through this value.
std::atomic<BuildKind> running_build{BuildKind::development};

}  // namespace

BuildKind this_build() { return running_build.load(std::memory_order_relaxed); }
void set_this_build(BuildKind kind) { running_build.store(kind, std::memory_order_relaxed); }

std::string process_env(const char* name) {
#ifdef _WIN32
    // The wide environment, so that a Japanese user folder arrives intact.
    const wchar_t* v = _wgetenv(file_names::widen(name).c_str());
    return v ? file_names::narrow(v) : std::string();
#else
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
#endif
}

std::string data_dir_for(BuildKind kind, const EnvLookup& env) {
    if (std::string dir = env("QUORVEL_DATA_DIR"); !dir.empty()) {
        fs::create_directories(to_path(dir));
        return dir;
    }
    if (kind == BuildKind::packaged) {
        std::string base = env("LOCALAPPDATA");
        if (base.empty()) base = env("USERPROFILE");
        if (base.empty()) base = home_dir(env);
        if (base.empty()) throw MissingSetting(MISSING_DATA_DIR);
        const fs::path dir = to_path(base) / "Quorvel";
        fs::create_directories(dir);
        return to_text(dir);
    }
    // The development run names its folder: a default would put a database
    // into whatever folder the server happened to be started from.
    throw MissingSetting(MISSING_DATA_DIR);
}

std::string log_dir_for(const EnvLookup& env) {
    std::string base = env("LOCALAPPDATA");
    if (base.empty()) base = home_dir(env);
    if (base.empty()) throw MissingSetting("ログフォルダを決められません（LOCALAPPDATA もホームフォルダもありません）");
    return to_text(to_path(base) / "Quorvel");
}

std::string get_data_dir() { return data_dir_for(this_build(), process_env); }

// Can create the data folder on the way, but does not touch the database file.
std::string get_db_path() { return to_text(to_path(get_data_dir()) / config::DATABASE_FILE); }

std::string get_backup_dir() {
    const fs::path dir = to_path(get_data_dir()) / config::BACKUP_DIR;
    // A folder that already exists is no error, so repeated calls work.
    fs::create_directories(dir);
    return to_text(dir);
}

std::string get_log_dir() { return log_dir_for(process_env); }

}  // namespace quorvel::paths
