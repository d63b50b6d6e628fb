// Child-process control of the server for the bench drivers.
#include "support/server_process.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

// Runs the server as a child process and tracks it through pid_, which is positive from a
// successful fork until the child is reaped. start() picks a port, builds the environment, forks,
// then polls the health endpoint. stop(), kill_hard() and alive() each reap the child and set pid_
// back to -1, after which start() may be called again. login() is separate and needs only the port
// of a server that already answers.
extern char** environ;

namespace quorvel::bench {

namespace fs = std::filesystem;

int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick; getsockname below then writes the chosen number back into addr.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        throw std::runtime_error("bind failed");
    }
    close(fd);
    return ntohs(addr.sin_port);
}

ServerProcess::ServerProcess(fs::path binary, fs::path data_dir, std::string pin)
    : binary_(std::move(binary)), data_dir_(std::move(data_dir)), pin_(std::move(pin)) {}

ServerProcess::~ServerProcess() {
    // A child already reaped has pid_ at -1, so no signal goes to a process id the system may have
    // reused.
    if (pid_ > 0) kill_hard();
}

void ServerProcess::start(const fs::path& log_file, double timeout_s) {
    if (pid_ > 0) throw std::runtime_error("server already running");
    port_ = free_port();
    // The child's environment is built before fork: between fork and exec a
    // multi-threaded parent may only make async-signal-safe calls.
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Inherited QUORVEL_ settings are dropped, so of these variables the child sees just the
        // four added below.
        if (entry.rfind("QUORVEL_", 0) != 0) env_text.push_back(entry);
    }
    env_text.push_back("QUORVEL_DATA_DIR=" + data_dir_.string());
    env_text.push_back("QUORVEL_PORT=" + std::to_string(port_));
    env_text.push_back("QUORVEL_HOST=127.0.0.1");
    env_text.push_back("QUORVEL_INITIAL_PIN=" + pin_);
    std::vector<char*> envp;
    // These pointers refer into the strings of env_text, which must not grow or change from here
    // until execve.
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string log_path = log_file.string();
    const std::string binary = binary_.string();
    const std::uint64_t limit = address_space_limit_;
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        if (limit > 0) {
            // Set after fork, the limit binds the child alone, and it stays in force across
            // execve.
            const rlimit as{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            setrlimit(RLIMIT_AS, &as);
        }
        const int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // If the log cannot be opened, the child keeps the parent's output streams.
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
        char* const argv[] = {const_cast<char*>(binary.c_str()), nullptr};
        execve(binary.c_str(), argv, envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied
        // from the parent, which then sees a child that ended during start-up.
        _exit(127);
    }
    pid_ = child;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(1, 0);
    client.set_read_timeout(5, 0);
    while (std::chrono::steady_clock::now() < deadline) {
        // alive() has already reaped the child here, so the throw leaves pid_ at -1.
        if (!alive()) throw std::runtime_error("server exited during start-up (see " + log_file.string() + ")");
        if (auto res = client.Get("/api/health"); res && res->status == 200) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill_hard();
    throw std::runtime_error("server did not answer within the start-up time");
}

void ServerProcess::stop(double grace_s) {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(grace_s);
    while (std::chrono::steady_clock::now() < deadline) {
        // An exit within the grace time is reaped by alive(), so nothing is left to kill.
        if (!alive()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill_hard();
}

void ServerProcess::kill_hard() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Blocks until the child is really gone, so callers may open its database files afterwards.
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

bool ServerProcess::alive() {
    if (pid_ <= 0) return false;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has exited.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

std::optional<long> ServerProcess::status_field(const char* name) const {
    if (pid_ <= 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    const std::size_t n = std::strlen(name);
    while (std::getline(in, line)) {
        // The colon check demands the whole field name. For "VmRSS:    5120 kB", stol skips the
        // blanks, stops at the unit and gives 5120.
        if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':') return std::stol(line.substr(n + 1));
    }
    return std::nullopt;
}

std::optional<long> ServerProcess::rss_kb() const { return status_field("VmRSS"); }
std::optional<long> ServerProcess::peak_rss_kb() const { return status_field("VmHWM"); }

std::string login(int port, int user_id, const std::string& pin) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    const nlohmann::ordered_json body = {{"user_id", user_id}, {"pin", pin}};
    auto res = client.Post("/api/auth/login", body.dump(), "application/json");
    if (!res) throw std::runtime_error("login: no answer");
    if (res->status != 200) throw std::runtime_error("login: status " + std::to_string(res->status) + " " + res->body);
    // at() throws when the answer has no token, so an empty one is not made up.
    return nlohmann::ordered_json::parse(res->body).at("token").get<std::string>();
}

}  // namespace quorvel::bench
