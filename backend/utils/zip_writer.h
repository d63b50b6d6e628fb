// A zip archive written entry by entry: each entry is deflated into the file
// as it is added, so memory stays bounded by one entry and the directory of
// names, however many entries the archive holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>

namespace quorvel::zip {

// The archive could not be made: the file could not be written, or a name
// is not one an archive should hold. The message names the entry or file.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

class Writer {
public:
    // Creates or truncates `file`. Throws Error on failure.
    explicit Writer(const std::filesystem::path& file);
    // An archive not finished is incomplete: its file is removed.
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Adds `data` deflated under `name`: UTF-8 (marked so in the archive),
    // parts separated by '/', none of them empty, "." or "..", no control
    // character nor any of \ : * ? " < > | (which Windows file names cannot
    // hold), and not a name added before, so that unpacking the archive
    // anywhere gives one file per entry inside the chosen folder. A
    // refused name throws Error and leaves the archive as it was; a failed
    // write throws Error and the archive can only be dropped. `data` is not
    // kept after the call.
    void add(std::string_view name, std::string_view data);
    // Writes the directory and closes the file. Throws Error on failure (the
    // file is then removed).
    void finish();

    std::uint64_t entries() const { return entries_; }

private:
    struct File;
    void discard() noexcept;
    void complete_zip64_end();

    std::filesystem::path path_;
    std::unique_ptr<File> file_;
    void* zip_ = nullptr;
    std::unordered_set<std::string> names_;
    std::uint64_t entries_ = 0;
    unsigned long dos_time_ = 0;
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace quorvel::zip
