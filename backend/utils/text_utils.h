// Search variants: the half-width and full-width forms of a keyword, so that
// list searches find a text typed in either width.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel::text_utils {

// (half-width form, full-width form) of `text`; both are `text` itself when
// it is empty. Pure and thread-safe; never fails, also on invalid UTF-8.
std::pair<std::string, std::string> search_variants(std::string_view text);

}  // namespace quorvel::text_utils
