// Windows forms of the desktop pieces: a message box and the shell's
// default browser.
#ifdef _WIN32
#include "utils/platform.h"

#include "utils/file_names.h"

#include <windows.h>
#include <shellapi.h>

#include <filesystem>

namespace quorvel::platform {

std::optional<std::string> show_error_dialog(const std::string& message) {
    const std::wstring text = file_names::widen(message);
    if (MessageBoxW(nullptr, text.c_str(), L"Quorvel", MB_OK | MB_ICONERROR | MB_SETFOREGROUND) == 0)
        return "MessageBoxW failed: " + std::to_string(GetLastError());
    return std::nullopt;
}

std::optional<std::string> open_browser(const std::string& url) {
    const std::wstring target = file_names::widen(url);
    // The address is ours (loopback and a port), never a user's text; the shell
    // hands an http address to the default browser.
    const auto rc = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr,
                                                             SW_SHOWNORMAL));
    if (rc <= 32) return "ShellExecuteW failed with " + std::to_string(rc);
    return std::nullopt;
}

std::string program_dir() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return ".";
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return file_names::to_text(std::filesystem::path(buffer).parent_path());
}

// The Windows heap gives large blocks back by itself.
void release_free_memory() {}

}  // namespace quorvel::platform
#endif  // _WIN32
