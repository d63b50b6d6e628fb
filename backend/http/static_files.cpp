// Path checks and content types of static file serving.
#include "http/static_files.h"

#include "utils/file_names.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace quorvel::http {

namespace fs = std::filesystem;

// Maps a relative request path to a regular file under one root folder and writes such a file as
// an answer. The root is resolved once at construction, and resolve() compares resolved paths with
// it. send_file() does no path checks of its own, so pass it a path that came from resolve().
StaticFolder::StaticFolder(fs::path root) {
    std::error_code ec;
    root_ = fs::canonical(root, ec);
    if (ec) root_ = fs::absolute(root);
}

std::optional<fs::path> StaticFolder::resolve(std::string_view relative) const {
    if (relative.empty() || relative.find('\0') != std::string_view::npos) return std::nullopt;
    if (relative.front() == '/' || relative.front() == '\\') return std::nullopt;
    // On Windows a backslash separates folders and a colon marks a drive or an alternate stream,
    // so both are refused before the text becomes a path.
    if (relative.find('\\') != std::string_view::npos || relative.find(':') != std::string_view::npos)
        return std::nullopt;
    const fs::path rel = file_names::to_path(relative);
    if (rel.is_absolute() || rel.has_root_name()) return std::nullopt;
    for (const auto& part : rel)
        if (part == "..") return std::nullopt;
    std::error_code ec;
    // canonical() needs the file to exist, so a missing file ends here as nullopt, without an
    // exception.
    const fs::path real = fs::canonical(root_ / rel, ec);
    if (ec) return std::nullopt;
    // The resolved path (links followed) must still lie inside the folder.
    auto [r, f] = std::mismatch(root_.begin(), root_.end(), real.begin(), real.end());
    // The comparison goes by path component, not by character: with root /srv/www, the file
    // /srv/www2/a differs at "www2" and is refused, though the root's text is a prefix of it.
    if (r != root_.end()) return std::nullopt;
    if (!fs::is_regular_file(real, ec)) return std::nullopt;
    return real;
}

// Reads the whole file into memory. When it cannot be opened, the response is left untouched, so
// the caller can still write another answer.
bool StaticFolder::send_file(const fs::path& file, Response& res) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    res.status = 200;
    res.set_content(buf.str(), content_type_for(file));
    return true;
}

std::string content_type_for(const fs::path& file) {
    std::string ext = file.extension().string();
    // Lower-casing lets "LOGO.PNG" match ".png"; the table's keys must therefore stay in lower
    // case.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"}, {".json", "application/json"},
        {".map", "application/json"}, {".svg", "image/svg+xml"},
        {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
        {".gif", "image/gif"}, {".ico", "image/x-icon"}, {".webp", "image/webp"},
        {".woff", "font/woff"}, {".woff2", "font/woff2"}, {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"}, {".webmanifest", "application/manifest+json"},
    };
    for (const auto& [e, t] : types)
        if (ext == e) return t;
    return "application/octet-stream";
}

}  // namespace quorvel::http
