// Readers that the document handlers share: texts that may be null, the tax
// rate, the version a save brings back, and the page of a list.
#pragma once

#include "http/validation.h"

#include <optional>
#include <string>

namespace quorvel::api {

// Absent: `fallback`; null: null (stored so); else the text.
inline std::optional<std::string> nullable_text(http::Fields& f, const std::string& name,
                                                std::optional<std::string> fallback = std::string()) {
    if (!f.has(name)) return fallback;
    if (f.is_null(name)) return std::nullopt;
    return f.optional_str(name);
}

// A percentage: a rate outside 0 to 100 would print a wrong tax on the document.
inline double tax_rate(http::Fields& f) { return f.number_or("tax_rate", 10, {.min = 0, .max = 100}); }

// The version an edit view gave, brought back by its save; absent, null and
// "" all mean a save over whatever is stored.
inline std::optional<std::string> edit_version(http::Fields& f) {
    auto version = f.optional_str("version");
    if (version && version->empty()) version.reset();
    return version;
}

struct PageRequest {
    long long page = 1;
    long long per_page = 20;
};

inline PageRequest page_request(http::Validator& v, const http::Request& req) {
    return {v.query_int(req, "page", 1, {.min = 1, .max = std::nullopt}),
            v.query_int(req, "per_page", 20, {.min = 1, .max = 200})};
}

}  // namespace quorvel::api
