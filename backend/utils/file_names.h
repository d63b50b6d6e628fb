// File names as the rest of the program holds them: UTF-8 text. On Windows
// the operating system speaks UTF-16, so every name crosses through these
// two functions (and the wide-character API) rather than the ANSI code page,
// which would garble a Japanese user or folder name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::file_names {

// The path named by UTF-8 text.
std::filesystem::path to_path(std::string_view utf8);
// The UTF-8 text of a path.
std::string to_text(const std::filesystem::path& path);

// Renames `from` onto `to`, replacing `to` when it exists, in one step of
// the file system (as POSIX rename does; Windows needs to be asked for it).
// Throws std::filesystem::filesystem_error on failure.
void rename_over(const std::filesystem::path& from, const std::filesystem::path& to);

#ifdef _WIN32
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);
#endif

}  // namespace quorvel::file_names
