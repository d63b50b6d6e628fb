// The Windows forms of the launcher's operating-system pieces.
#ifdef _WIN32
#include "launcher/launcher.h"
#include "launcher/os.h"

#include "utils/file_names.h"
#include "utils/paths.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>

namespace quorvel::launcher {
namespace {

// Winsock must be started before the first socket; httplib starts it too,
// and the calls are counted, so one more pair is harmless.
struct Winsock {
    bool ready = false;
    Winsock() {
        WSADATA data;
        ready = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~Winsock() {
        if (ready) WSACleanup();
    }
};

}  // namespace

bool os::can_bind(const std::string& host, int port) {
    static Winsock winsock;
    if (!winsock.ready) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return false;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    bool ok = false;
    if (s != INVALID_SOCKET) {
        // The server takes its port for itself alone, so the probe asks the same.
        const BOOL yes = TRUE;
        setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
        ok = bind(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0;
        closesocket(s);
    }
    freeaddrinfo(found);
    return ok;
}

void os::set_env(const std::string& name, const std::string& value) {
    _wputenv_s(file_names::widen(name).c_str(), file_names::widen(value).c_str());
}

// The Windows heap reserves no arena per thread; nothing to tune.
void os::tune_memory() {}

bool redirect_missing_streams(const paths::EnvLookup& env) {
    // A program without a console starts with no valid standard streams.
    const bool out_missing = _fileno(stdout) < 0 || GetStdHandle(STD_OUTPUT_HANDLE) == nullptr;
    const bool err_missing = _fileno(stderr) < 0 || GetStdHandle(STD_ERROR_HANDLE) == nullptr;
    if (!out_missing && !err_missing) return false;
    std::wstring target = L"NUL";
    try {
        const std::filesystem::path dir = file_names::to_path(paths::log_dir_for(env));
        std::filesystem::create_directories(dir);
        target = (dir / "app.log").native();
    } catch (...) {
        // Without a log file the output is discarded: the program runs on regardless.
    }
    bool ok = true;
    if (out_missing) ok = _wfreopen(target.c_str(), L"a", stdout) != nullptr && ok;
    if (err_missing) ok = _wfreopen(target.c_str(), L"a", stderr) != nullptr && ok;
    if (!ok) {
        if (out_missing) _wfreopen(L"NUL", L"a", stdout);
        if (err_missing) _wfreopen(L"NUL", L"a", stderr);
    }
    return true;
}

}  // namespace quorvel::launcher
#endif  // _WIN32
