// Data locations from the environment, the build kind and the user's folders.
#include "utils/paths.h"

#include "config.h"

#include <cstdlib>
#include <filesystem>

namespace quorvel::paths {
namespace fs = std::filesystem;
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string home_dir() {
    std::string home = env("HOME");
    return home.empty() ? std::string(".") : home;
}

}  // namespace

std::string get_data_dir() {
    if (std::string dir = env("QUORVEL_DATA_DIR"); !dir.empty()) {
        fs::create_directories(dir);
        return dir;
    }
    if constexpr (config::PACKAGED) {
        std::string base = env("LOCALAPPDATA");
        if (base.empty()) base = env("USERPROFILE");
        if (base.empty()) base = home_dir();
        const fs::path dir = fs::path(base) / "Quorvel";
        fs::create_directories(dir);
        return dir.string();
    }
    return std::string(config::SOURCE_ROOT);
}

std::string get_db_path() { return (fs::path(get_data_dir()) / config::DATABASE_FILE).string(); }

std::string get_backup_dir() {
    const fs::path dir = fs::path(get_data_dir()) / config::BACKUP_DIR;
    fs::create_directories(dir);
    return dir.string();
}

std::string get_log_dir() {
    std::string base = env("LOCALAPPDATA");
    if (base.empty()) base = home_dir();
    return (fs::path(base) / "Quorvel").string();
}

}  // namespace quorvel::paths
