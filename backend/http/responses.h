// Helpers that write JSON, HTML and error bodies onto a response.
#pragma once

#include "domain/record.h"
#include "http/request.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::http {

// Invalid UTF-8 read from the database is replaced, never a failure.
void send_json(Response& res, const nlohmann::ordered_json& body, int status = 200);
void send_json_text(Response& res, JsonText body, int status = 200);
// The same for a text shared with other answers: sent from the shared text
// itself, never copied into the answer.
void send_json_text(Response& res, SharedJsonText body, int status = 200);
// Any shared text, sent the same way.
void send_shared_text(Response& res, std::shared_ptr<const std::string> text, const std::string& content_type,
                      int status = 200);
void send_detail(Response& res, int status, const std::string& detail);
void send_html(Response& res, std::string html, int status = 200);
// Sends the file `file` as an attachment named `file_name` (ASCII), read in
// pieces as the answer goes out, and removes it once the answer is done or
// abandoned: for a file made for this answer alone. Throws
// std::filesystem::filesystem_error when the file cannot be read.
void send_file_once(Response& res, const std::filesystem::path& file, const std::string& content_type,
                    const std::string& file_name);

}  // namespace quorvel::http
