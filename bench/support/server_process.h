// A server executable run as a child process over a data folder, for the
// benchmarks and reliability drivers: start, wait until it answers, stop or
// kill it, and read its memory figures.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvel::bench {

// A loopback port that was free a moment ago (the kernel's choice).
int free_port();

class ServerProcess {
public:
    ServerProcess(std::filesystem::path binary, std::filesystem::path data_dir, std::string pin);
    ~ServerProcess();  // kills a running child
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the child on a fresh port, its output appended to `log_file`, and
    // waits until /api/health answers. Throws std::runtime_error when it does
    // not within `timeout_s` seconds or the child exits first.
    void start(const std::filesystem::path& log_file, double timeout_s = 60);
    // The address space the child may take from its next start, in bytes
    // (as `prlimit --as` sets it); 0: no limit of its own.
    void set_address_space_limit(std::uint64_t bytes) { address_space_limit_ = bytes; }
    // SIGTERM, then SIGKILL after `grace_s`; reaps the child.
    void stop(double grace_s = 10);
    // SIGKILL at once; reaps the child.
    void kill_hard();
    // Whether the child still runs (reaps it when it has exited).
    bool alive();

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // Resident set size now and its peak so far, in KiB (from /proc); nullopt
    // when the child is gone.
    std::optional<long> rss_kb() const;
    std::optional<long> peak_rss_kb() const;

private:
    std::optional<long> status_field(const char* name) const;
    std::filesystem::path binary_;
    std::filesystem::path data_dir_;
    std::string pin_;
    std::uint64_t address_space_limit_ = 0;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Logs in as user `user_id` with `pin`; the session token, or throws.
std::string login(int port, int user_id, const std::string& pin);

}  // namespace quorvel::bench
