// Diagnostic log writer: formats the timestamp and level, serialises lines.
#include "utils/log.h"

#include "utils/dates.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace quorvel::log {
namespace {

// Turns each message into one timestamped line on standard error and, while a capture runs, a copy
// in memory. write drops a message below the threshold before reading the clock, builds the line
// without the lock, then holds the mutex for both outputs. The mutex guards the capture flag and
// buffer, while the threshold is atomic and read outside it.
std::mutex g_mutex;
std::atomic<int> g_threshold{static_cast<int>(Level::INFO)};
bool g_capturing = false;
std::string g_capture;

const char* level_name(Level level) {
    switch (level) {
        case Level::DEBUG: return "DEBUG";
        case Level::INFO: return "INFO";
        case Level::WARNING: return "WARNING";
        case Level::ERROR: return "ERROR";
    }
    return "INFO";
}

}  // namespace

void set_threshold(Level level) { g_threshold = static_cast<int>(level); }

void write(Level level, std::string_view message) {
    if (static_cast<int>(level) < g_threshold.load()) return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    // Only the part within the second: 1700000000007 ms leaves 7, which the format pads to 007.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::tm local = dates::local_time(secs);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string line = fmt::format("{},{:03d} [{}] {}\n", stamp, static_cast<int>(millis),
                                   level_name(level), message);
    std::lock_guard lock(g_mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    if (g_capturing) g_capture += line;
}

void begin_capture() {
    std::lock_guard lock(g_mutex);
    g_capturing = true;
    // Drops what an earlier capture left, and gives the string a known state after end_capture has
    // moved from it.
    g_capture.clear();
}

std::string captured() {
    std::lock_guard lock(g_mutex);
    return g_capture;
}

std::string end_capture() {
    std::lock_guard lock(g_mutex);
    g_capturing = false;
    return std::move(g_capture);
}

}  // namespace quorvel::log
