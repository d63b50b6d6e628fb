// Handlers of the company settings endpoints.
#include "api/settings.h"

#include "api/middleware.h"
#include "domain/errors.h"
#include "repository/repositories.h"
#include "http/errors.h"
#include "http/responses.h"
#include "http/validation.h"
#include "utils/log.h"

#include <array>
#include <string>
#include <string_view>

namespace quorvel::api::settings {
namespace {

using json = nlohmann::json;

// Routes (all need a session):
//   GET  /api/settings/company
//   PUT  /api/settings/company

// The members of the settings record, in the order the front end shows them.
constexpr std::array<const char*, 7> SETTINGS_MEMBERS = {
    "company_name", "postal_code", "address", "phone", "fax", "invoice_registration_number", "bank_info"};

bool is_unicode_space(char32_t c) {
    // The White_Space property of Unicode; users paste the ideographic space
    // (U+3000) and no-break spaces from other documents.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the UTF-8 sequence starting at `i`; sets `len` to its length.
// Invalid bytes decode as themselves (never white space).
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    const auto b = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
    auto at = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
    if (b < 0x80) { len = 1; return b; }
    if ((b & 0xE0) == 0xC0 && cont(1)) { len = 2; return (char32_t(b & 0x1F) << 6) | at(1); }
    if ((b & 0xF0) == 0xE0 && cont(1) && cont(2)) { len = 3; return (char32_t(b & 0x0F) << 12) | (at(1) << 6) | at(2); }
    if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
        len = 4;
        return (char32_t(b & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
    }
    len = 1;
    return 0xFFFD;
}

// Removes leading and trailing Unicode white space; inner text stays as sent.
std::string trim_unicode(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t len = 0;
        if (!is_unicode_space(decode_at(s, begin, len))) break;
        begin += len;
    }
    std::size_t end = begin;  // one past the last character that is not white space
    for (std::size_t i = begin; i < s.size();) {
        std::size_t len = 0;
        const bool space = is_unicode_space(decode_at(s, i, len));
        i += len;
        if (!space) end = i;
    }
    return std::string(s.substr(begin, end - begin));
}

void get_company(AppContext& app, http::Request& req, http::Response& res) {
    middleware::require_login(req);
    json out = json::object();
    try {
        auto row = app.repos().settings.get_company_settings();
        for (const char* member : SETTINGS_MEMBERS) {
            const json* value = row && row->contains(member) ? &(*row)[member] : nullptr;
            out[member] = value && value->is_string() ? *value : json("");
        }
    } catch (const std::exception& e) {
        log::error("会社情報取得エラー: {}", e.what());
        throw OperationFailed("会社情報の取得に失敗しました");
    }
    http::send_json(res, out);
}

void put_company(AppContext& app, http::Request& req, http::Response& res) {
    middleware::require_login(req);
    http::Validator v;
    auto body = v.body(req);
    json settings = json::object();
    settings["company_name"] = trim_unicode(body.require_str("company_name"));
    for (const char* member : SETTINGS_MEMBERS)
        if (std::string_view(member) != "company_name") settings[member] = trim_unicode(body.str_or(member, ""));
    v.check();
    if (settings["company_name"].get_ref<const std::string&>().empty())
        throw Refused("会社名は必須です");
    try {
        app.repos().settings.save_company_settings(settings);
    } catch (const std::exception& e) {
        log::error("会社情報保存エラー: {}", e.what());
        throw OperationFailed("会社情報の保存に失敗しました");
    }
    http::send_json(res, {{"message", "会社情報を保存しました"}});
}

}  // namespace

void register_routes(http::Router& router, AppContext& app) {
    router.get("/api/settings/company", [&app](http::Request& req, http::Response& res) { get_company(app, req, res); });
    router.put("/api/settings/company", [&app](http::Request& req, http::Response& res) { put_company(app, req, res); });
}

}  // namespace quorvel::api::settings
