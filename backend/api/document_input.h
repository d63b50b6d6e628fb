// Readers that the quotation and invoice handlers share: the tax rate and the
// page of a list.
#pragma once

#include "http/validation.h"


namespace quorvel::api {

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
