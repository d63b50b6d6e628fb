// Diagnostic logging: one line per event on standard error, in the form
// "YYYY-MM-DD HH:MM:SS,mmm [LEVEL] message" with the local clock.
#pragma once

#include <fmt/format.h>

#include <string_view>

namespace quorvel::log {

enum class Level { DEBUG = 0, INFO = 1, WARNING = 2, ERROR = 3 };

// Writes one line if `level` is at or above the threshold (INFO by default).
// Thread-safe: lines from several threads never interleave.
void write(Level level, std::string_view message);

// Lines below this level are dropped.
void set_threshold(Level level);

// Tests capture what was logged: while a capture is active every line that
// passes the threshold is also appended to it. Thread-safe.
void begin_capture();
std::string end_capture();
// What the running capture holds so far, leaving it running.
std::string captured();

template <typename... Args>
void debug(fmt::format_string<Args...> f, Args&&... args) {
    write(Level::DEBUG, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void info(fmt::format_string<Args...> f, Args&&... args) {
    write(Level::INFO, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void warning(fmt::format_string<Args...> f, Args&&... args) {
    write(Level::WARNING, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void error(fmt::format_string<Args...> f, Args&&... args) {
    write(Level::ERROR, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace quorvel::log
