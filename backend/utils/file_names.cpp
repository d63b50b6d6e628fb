/*
 * Converts file names between UTF-8 text and the file system's path type, and replaces one file
 * with another by renaming. On Windows to_path and to_text go through widen and narrow, because
 * native paths there are UTF-16; elsewhere the bytes pass through unchanged. No state is kept
 * between calls.
 */
#include "utils/file_names.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <stdexcept>

namespace quorvel::file_names {

#ifdef _WIN32
std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    // Called without a buffer, the function only returns the length needed, and the second call
    // fills a string of that size. Empty text is answered earlier because Windows rejects a zero
    // length.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) throw std::runtime_error("invalid UTF-8 in a file name");
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                      nullptr);
    if (n <= 0) throw std::runtime_error("invalid UTF-16 in a file name");
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::filesystem::path to_path(std::string_view utf8) { return std::filesystem::path(widen(utf8)); }

void rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without the replace flag an existing target would make the move fail.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw std::filesystem::filesystem_error(
            "rename", from, to, std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}
std::string to_text(const std::filesystem::path& path) { return narrow(path.native()); }
#else
std::filesystem::path to_path(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }
std::string to_text(const std::filesystem::path& path) { return path.native(); }

void rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::rename(from, to);
}
#endif

}  // namespace quorvel::file_names
