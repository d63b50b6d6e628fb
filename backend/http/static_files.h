// Serving files of one folder, never anything outside it.
#pragma once

#include "http/request.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::http {

class StaticFolder {
public:
    explicit StaticFolder(std::filesystem::path root);

    // The regular file that `relative` names inside the folder, or nullopt.
    // ".." segments, absolute paths, NUL bytes and symbolic links that lead
    // outside the folder all count as naming no file.
    std::optional<std::filesystem::path> resolve(std::string_view relative) const;

    // Writes the file with its content type; false when it cannot be read.
    static bool send_file(const std::filesystem::path& file, Response& res);

    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;  // canonical
};

// Content type by file extension.
std::string content_type_for(const std::filesystem::path& file);

}  // namespace quorvel::http
