// JSON, HTML and error bodies.
#include "http/responses.h"

#include "http/request_policy.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

namespace quorvel::http {

// Fills in a response's status, content type and body. Error details go through the JSON path, and
// shared JSON through the shared-text one. Most bodies are stored in the response at once; shared
// texts and files register a provider that runs later, while the answer is written, so the
// provider must own what it reads.
void send_json(Response& res, const nlohmann::ordered_json& body, int status) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                    "application/json");
}

void send_json_text(Response& res, JsonText body, int status) {
    res.status = status;
    res.body = std::move(body.text);  // moved, not copied: it may run to megabytes
    // Assigning the body directly bypasses set_content, so the type is set by hand.
    res.set_header("Content-Type", "application/json");
}

void send_shared_text(Response& res, std::shared_ptr<const std::string> text, const std::string& content_type,
                      int status) {
    res.status = status;
    // Read before the capture below moves the pointer out of `text`.
    const std::size_t size = text->size();
    res.set_content_provider(
        size, content_type,
        [text = std::move(text)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // A piece at a time, so that a slow reader holds no copy either.
            constexpr std::size_t PIECE = 64 * 1024;
            // The library calls again from the new offset until `size` is reached: 150000 bytes go
            // out as 65536, 65536 and 18928.
            return sink.write(text->data() + offset, std::min(length, PIECE));
        });
}

void send_json_text(Response& res, SharedJsonText body, int status) {
    send_shared_text(res, std::move(body.text), "application/json", status);
}

void send_detail(Response& res, int status, const std::string& detail) {
    send_json(res, nlohmann::ordered_json{{"detail", detail}}, status);
}

void send_html(Response& res, std::string html, int status) {
    res.status = status;
    // The page's own inline script and styles run; nothing else would.
    res.set_header("Content-Security-Policy", inline_content_policy(html));
    // Moves the page away, so the policy's hashes had to be taken first.
    res.set_content(std::move(html), "text/html; charset=utf-8");
}

void send_file_once(Response& res, const std::filesystem::path& file, const std::string& content_type,
                    const std::string& file_name) {
    // Shared because a provider must be copyable and a stream is not; the last copy to go deletes
    // the file. Closing comes first, since Windows won't remove an open file.
    struct Sent {
        std::filesystem::path path;
        std::ifstream in;
        ~Sent() {
            in.close();
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    };
    const auto size = std::filesystem::file_size(file);
    auto sent = std::make_shared<Sent>();
    // From here on a throw removes the file too.
    sent->path = file;
    sent->in.open(file, std::ios::binary);
    if (!sent->in) {
        throw std::filesystem::filesystem_error("cannot open", file, std::make_error_code(std::errc::io_error));
    }
    res.status = 200;
    res.set_header("Content-Disposition", "attachment; filename=" + file_name);
    res.set_content_provider(
        static_cast<std::size_t>(size), content_type,
        [sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::vector<char> buffer(std::min<std::size_t>(length, 64 * 1024));
            sent->in.seekg(static_cast<std::streamoff>(offset));
            sent->in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto got = sent->in.gcount();
            // A file that shrank can't fill the announced length, so the answer is aborted.
            if (got <= 0) return false;
            return sink.write(buffer.data(), static_cast<std::size_t>(got));
        },
        // The file goes when the answer does, sent whole or not.
        [](bool) {});
}

}  // namespace quorvel::http
