// The configuration constants of the system; there is no configuration file.
#pragma once

#include <array>
#include <string_view>

namespace quorvel::config {

inline constexpr std::string_view DATABASE_FILE = "quorvel.db";
inline constexpr int DB_SCHEMA_VERSION = 27;
inline constexpr std::string_view BACKUP_DIR = "backups";
inline constexpr int BACKUP_GENERATIONS = 7;

inline constexpr std::string_view APP_TITLE = "Quorvel API";
inline constexpr std::string_view APP_VERSION = "1.1.0";

// Build settings, given by CMake. Whether a program is the office's packaged
// one or the development server is its entry point's to say (paths.h), so
// that both forms link the same compiled layers.
#ifndef QUORVEL_DEFAULT_INITIAL_PIN
#define QUORVEL_DEFAULT_INITIAL_PIN "1234"
#endif
// The first administrator's PIN unless QUORVEL_INITIAL_PIN overrides it.
inline constexpr std::string_view DEFAULT_INITIAL_PIN = QUORVEL_DEFAULT_INITIAL_PIN;

#ifndef QUORVEL_SOURCE_ROOT
#define QUORVEL_SOURCE_ROOT "."
#endif
// The server's source root (the folder holding config.h, utils and the
// other layers); the development run serves its static files from there.
inline constexpr std::string_view SOURCE_ROOT = QUORVEL_SOURCE_ROOT;

#ifndef QUORVEL_RESOURCE_ROOT
#define QUORVEL_RESOURCE_ROOT "."
#endif
// The packaged build's installation resource folder (holds backend/static).
inline constexpr std::string_view RESOURCE_ROOT = QUORVEL_RESOURCE_ROOT;

}  // namespace quorvel::config
