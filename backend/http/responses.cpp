// JSON, HTML and error bodies.
#include "http/responses.h"

#include "http/request_policy.h"


namespace quorvel::http {

void send_json(Response& res, const nlohmann::ordered_json& body, int status) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                    "application/json");
}

void send_json_text(Response& res, JsonText body, int status) {
    res.status = status;
    res.body = std::move(body.text);  // moved, not copied: it may run to megabytes
    res.set_header("Content-Type", "application/json");
}

void send_detail(Response& res, int status, const std::string& detail) {
    send_json(res, nlohmann::ordered_json{{"detail", detail}}, status);
}

void send_html(Response& res, std::string html, int status) {
    res.status = status;
    // The page's own inline script and styles run; nothing else would.
    res.set_header("Content-Security-Policy", inline_content_policy(html));
    res.set_content(std::move(html), "text/html; charset=utf-8");
}

}  // namespace quorvel::http
