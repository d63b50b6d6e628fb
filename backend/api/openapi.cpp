// Handlers of the written contract and its reference page.
#include "api/openapi.h"

#include "http/responses.h"

#include <fmt/format.h>

#include <memory>

namespace quorvel::api::openapi {
namespace {

// The renderer's own script and styles come from this server; it fetches
// the document from here and draws its icons from data addresses.
constexpr const char* PAGE_POLICY =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self' data:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

std::string reference_page() {
    return fmt::format(
        "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Quorvel API リファレンス</title>\n"
        "<link rel=\"stylesheet\" href=\"{0}swagger-ui.css\">\n</head>\n<body>\n"
        "<div id=\"reference\"><noscript>この画面の表示には JavaScript が必要です。文書そのものは "
        "<a href=\"/api/openapi.json\">/api/openapi.json</a> にあります。</noscript></div>\n"
        "<script src=\"{0}swagger-ui-bundle.js\"></script>\n<script src=\"{0}start.js\"></script>\n"
        "</body>\n</html>\n",
        RENDERER_PATH);
}

}  // namespace

void register_routes(http::Router& router, AppContext&) {
    // Shared by every answer: the document is fixed for the life of the program.
    auto document = std::make_shared<const std::string>(document_json());
    router.get("/api/openapi.json", [document](http::Request&, http::Response& res) {
        http::send_shared_text(res, document, "application/json");
    });
    router.get("/api/docs", [page = reference_page()](http::Request&, http::Response& res) {
        res.set_header("Content-Security-Policy", PAGE_POLICY);
        res.set_content(page, "text/html; charset=utf-8");
    });
}

}  // namespace quorvel::api::openapi
