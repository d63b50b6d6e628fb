// The LIKE patterns of a master list's keyword search.
#pragma once

#include "domain/record.h"
#include "utils/text_utils.h"

#include <string>

namespace quorvel {

// The four LIKE patterns of a keyword: code and name, each against the
// half-width and the full-width form, in that order. `%` and `_` typed by the
// user stay wildcards; the pattern itself is always a bound value.
inline Params code_or_name_patterns(const std::string& keyword) {
    auto [half, full] = text_utils::search_variants(keyword);
    const std::string h = "%" + half + "%";
    const std::string f = "%" + full + "%";
    return {h, f, h, f};
}

}  // namespace quorvel
