// The POSIX forms of the launcher's operating-system pieces.
#ifndef _WIN32
#include "launcher/launcher.h"
#include "launcher/os.h"

#include "utils/paths.h"

#include <arpa/inet.h>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace quorvel::launcher {

// Lets the launcher try a port, publish environment variables and give closed standard streams
// somewhere to write. The probe socket is closed again before the answer is returned, so it does
// not hold the port against the server's own bind.
bool os::can_bind(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return false;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    bool ok = false;
    if (fd >= 0) {
        // Without address reuse, connections still winding down from an earlier run could make the
        // port look taken.
        const int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        ok = bind(fd, found->ai_addr, found->ai_addrlen) == 0;
        close(fd);
    }
    freeaddrinfo(found);
    return ok;
}

void os::set_env(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }

void os::tune_memory() {
#ifdef __GLIBC__
    // glibc gives every thread an arena of its own up to eight per core, each
    // reserving 64 MiB of address space and keeping what it freed: a
    // process limited in address space ran out with a fifth of it in use.
    mallopt(M_ARENA_MAX, 4);
    // A fixed threshold: blocks of a large answer are mapped on their own
    // and returned when freed (the default threshold rises after each such
    // block, and later ones then stay in the arenas).
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}

bool redirect_missing_streams(const paths::EnvLookup& env) {
    // F_GETFD fails on a descriptor that is not open, so a stream sent to a file or pipe counts as
    // present.
    const bool out_missing = fcntl(STDOUT_FILENO, F_GETFD) < 0;
    const bool err_missing = fcntl(STDERR_FILENO, F_GETFD) < 0;
    if (!out_missing && !err_missing) return false;
    int fd = -1;
    try {
        const std::filesystem::path dir = paths::log_dir_for(env);
        std::filesystem::create_directories(dir);
        fd = open((dir / "app.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    } catch (...) {
        fd = -1;
    }
    // Without a log file the output is discarded: the program runs on regardless.
    if (fd < 0) fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    if (out_missing) dup2(fd, STDOUT_FILENO);
    if (err_missing) dup2(fd, STDERR_FILENO);
    // open may have returned 1 or 2 itself when that stream was closed; closing it then would undo
    // the redirect.
    if (fd != STDOUT_FILENO && fd != STDERR_FILENO) close(fd);
    return true;
}

}  // namespace quorvel::launcher
#endif  // !_WIN32
