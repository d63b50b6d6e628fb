// Start-up cost of the server executable: time from process start to the
// first answer of /api/health on an empty data folder (schema, version run
// and the first administrator's PBKDF2 included), and resident memory of the
// idle server afterwards. Prints one Markdown table.
//
//   startup <server executable> [runs]      (data folders under $TMPDIR, else /tmp)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The port field stays zero, which lets the kernel pick an unused port; getsockname then reads the
// choice. The socket is closed so that the server can bind the number itself.
static int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// One GET /api/health; true on a 200 answer.
static bool health(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    // A refused connection is normal while the server is still starting; it gives false and the
    // caller tries again.
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const char req[] = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (send(fd, req, sizeof req - 1, 0) > 0) {
            char buf[256];
            const ssize_t n = recv(fd, buf, sizeof buf - 1, 0);
            // The expected status line start is 12 characters long. Testing n first also keeps a
            // failed recv, which returns -1, from being turned into a huge length.
            ok = n > 12 && std::string(buf, static_cast<std::size_t>(n)).rfind("HTTP/1.1 200", 0) == 0;
        }
    }
    close(fd);
    return ok;
}

// The colon is part of the match, so a longer field name with the same beginning is not taken.
// strtol skips the blanks and stops at the unit: "VmRSS:   5120 kB" gives 5120. Without such a
// line the result is -1.
static long status_kb(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    return -1;
}

// Figures of one server process. The peak covers its whole life so far, start-up included, while
// the resident size is the one seen after the idle pause.
struct Run {
    double ms;
    long rss_kb;
    long hwm_kb;
};

static Run one_run(const std::string& exe) {
    // TMPDIR picks the file system under test (a disk, or tmpfs to leave out fsync).
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the X characters in place, so the template has to be a writable string.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/quorvel-bench-XXXXXX";
    const fs::path dir = mkdtemp(tmpl.data());
    const int port = free_port();
    std::vector<std::string> env;
    // Inherited settings of the server are left out, so the caller's shell cannot change what is
    // measured.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("QUORVEL_", 0) != 0) env.emplace_back(*e);
    env.push_back("QUORVEL_DATA_DIR=" + (dir / "data").string());
    env.push_back("QUORVEL_PORT=" + std::to_string(port));
    // These pointers lead into the strings of `env`, so nothing may be added to `env` from here
    // on. The list has to end with a null pointer.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};

    pid_t pid = 0;
    // Taken before the spawn, so creating the process and loading the executable are part of the
    // figure.
    const auto start = Clock::now();
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data()) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    // The short pause between tries keeps the polling from adding much to a figure in
    // milliseconds. The time limit is looked at only after a failed try.
    while (!health(port)) {
        if (Clock::now() - start > std::chrono::seconds(30)) {
            std::fprintf(stderr, "no answer within 30 s\n");
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::seconds(2));  // settle into idle
    // Memory is read while the process still runs, since its entry under /proc loses these fields
    // once it ends.
    Run r{ms, status_kb(pid, "VmRSS"), status_kb(pid, "VmHWM")};
    kill(pid, SIGTERM);
    // Waiting collects the child and makes sure it no longer writes to the folder removed below.
    waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&fa);
    fs::remove_all(dir);
    return r;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <server executable> [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 10;
    std::vector<Run> all;
    // Runs follow one another, each with a new folder, so every one pays for the first start and
    // none competes with another.
    for (int i = 0; i < runs; ++i) all.push_back(one_run(argv[1]));
    // An even count takes the mean of the two middle values: for 10 runs those at index 4 and 5
    // after sorting.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    std::vector<double> ms, rss, hwm;
    for (const auto& r : all) {
        ms.push_back(r.ms);
        rss.push_back(static_cast<double>(r.rss_kb) / 1024);
        hwm.push_back(static_cast<double>(r.hwm_kb) / 1024);
    }
    std::printf("| figure (%d runs, empty data folder) | median | min | max |\n|---|---|---|---|\n", runs);
    std::printf("| start to first /api/health answer (ms) | %.1f | %.1f | %.1f |\n", median(ms),
                *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()));
    std::printf("| idle resident memory (MB) | %.1f | %.1f | %.1f |\n", median(rss),
                *std::min_element(rss.begin(), rss.end()), *std::max_element(rss.begin(), rss.end()));
    std::printf("| peak resident memory (MB) | %.1f | %.1f | %.1f |\n", median(hwm),
                *std::min_element(hwm.begin(), hwm.end()), *std::max_element(hwm.begin(), hwm.end()));
    return 0;
}
