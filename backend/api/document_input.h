// Readers that the quotation and invoice handlers share: texts that may be
// null, the product and money of a line, the tax rate, and the page of a list.
#pragma once

#include "domain/priced_documents.h"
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

// The fields both kinds of line carry, read after the kind's own.
inline void read_priced_line(http::Fields& d, PricedLine& l) {
    l.product_code = nullable_text(d, "product_code");
    l.product_name = d.require_str("product_name");
    l.quantity = d.number_or("quantity", 1);
    l.unit = nullable_text(d, "unit", "個");
    l.unit_price = d.number_or("unit_price", 0);
    l.amount = d.number_or("amount", 0);
    l.remarks = nullable_text(d, "remarks");
}

// A percentage: a rate outside 0 to 100 would print a wrong tax on the document.
inline double tax_rate(http::Fields& f) { return f.number_or("tax_rate", 10, {.min = 0, .max = 100}); }

struct PageRequest {
    long long page = 1;
    long long per_page = 20;
};

inline PageRequest page_request(http::Validator& v, const http::Request& req) {
    return {v.query_int(req, "page", 1, {.min = 1, .max = std::nullopt}),
            v.query_int(req, "per_page", 20, {.min = 1, .max = 200})};
}

}  // namespace quorvel::api
