// Readers that the quotation and invoice handlers share: the priced members
// of a line, the tax rate, the version a save brings back and the page of a list.
#pragma once

#include "domain/priced_documents.h"
#include "http/validation.h"

namespace quorvel::api {

// The members a quotation line and an invoice line have alike: code, name,
// quantity (fractions allowed), unit, price, amount and remarks.
inline void read_priced_line(http::Fields& d, PricedLine& l) {
    l.product_code = d.nullable_str_or("product_code", "", http::CODE_TEXT);
    l.product_name = d.require_str("product_name", http::NAME_TEXT);
    l.quantity = d.number_or("quantity", 1, http::QUANTITY_NUMBER);
    l.unit = d.nullable_str_or("unit", "個", http::SHORT_TEXT);
    l.unit_price = d.number_or("unit_price", 0, http::AMOUNT);
    l.amount = d.number_or("amount", 0, http::AMOUNT);
    l.remarks = d.nullable_str_or("remarks", "", http::REMARKS_TEXT);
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
