// A page kept as its difference from a base page: runs of the base's lines
// it repeats, and the text it has of its own. Pages of one kind repeat most
// of their markup (style sheet, script, frame, blank rows), so the
// difference is a small part of the page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::page_delta {

// The difference of `page` from `base`: "C{first} {count}\n" copies that
// many lines of the base from line `first` (counted from 0), "L{bytes}\n"
// followed by that many bytes is text of its own. A line ends after its
// line feed, or at the end of the text.
std::string encode(std::string_view page, std::string_view base);

// The page `delta` was made from with `base`; none when `delta` is not one
// that encode() makes or names lines the base does not have.
std::optional<std::string> decode(std::string_view delta, std::string_view base);

}  // namespace quorvel::page_delta
