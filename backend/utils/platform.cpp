// Linux forms of the desktop pieces: standard error for the box, xdg-open.
#ifndef _WIN32
#include "utils/platform.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

// Each desktop call that can fail returns an error text, or an empty optional on success; the
// browser opener runs as a child process with this process's environment.
extern char** environ;

namespace quorvel::platform {

std::optional<std::string> show_error_dialog(const std::string& message) {
    if (std::fprintf(stderr, "[Quorvel] %s\n", message.c_str()) < 0) return std::string("stderr unavailable");
    std::fflush(stderr);
    return std::nullopt;
}

std::optional<std::string> open_browser(const std::string& url) {
    // The URL is one argument, so characters such as & reach xdg-open literally; the null pointer
    // ends the list.
    std::vector<char*> argv = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns its error number instead of setting errno, hence strerror(rc).
    const int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return std::string("xdg-open: ") + std::strerror(rc);
    int status = 0;
    // Blocks until xdg-open exits, which also reaps the child so no zombie remains.
    if (waitpid(pid, &status, 0) < 0) return std::string("waitpid: ") + std::strerror(errno);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::string("xdg-open exited with status ") + std::to_string(WEXITSTATUS(status));
    return std::nullopt;
}

void release_free_memory() {
#ifdef __GLIBC__
    // Zero asks for no spare padding at the top of the heap.
    malloc_trim(0);
#endif
}

}  // namespace quorvel::platform
#endif  // !_WIN32
