// Text helpers over UTF-8: decoding one character, length in characters,
// control characters, trimming, and the search variants (the half-width and full-width forms of a
// keyword, so that list searches find a text typed in either width).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel::text_utils {

// One character decoded at a byte offset. Invalid UTF-8 (a stray byte, an
// overlong form, a surrogate, a value above U+10FFFF) is one raw byte with
// `valid` false and `cp` the byte's value.
struct Utf8Char {
    char32_t cp = 0;
    std::size_t length = 1;
    bool valid = true;
};
// REQUIRES: i < s.size().
Utf8Char decode_at(std::string_view s, std::size_t i);

// Appends the UTF-8 form of `cp` (REQUIRES: a Unicode scalar value).
void append_utf8(std::string& out, char32_t cp);

// Number of Unicode code points in UTF-8 text (continuation bytes are not
// counted, so each invalid byte counts as one).
std::size_t utf8_length(std::string_view text);

// True when `text` holds a control character no text of the system holds:
// NUL and the other C0 controls and DEL anywhere, and tab, line feed, vertical
// tab, form feed and carriage return anywhere but at the ends (white space a
// trim takes off, as a cell copied from a spreadsheet ends in a line feed).
// `multiline` texts (a remark, an address) may hold tab, line feed and
// carriage return inside too.
bool has_refused_control(std::string_view text, bool multiline);

// Which characters trim() removes from both ends.
enum class Spaces {
    ascii,                  // blank and \t \n \v \f \r
    ascii_and_ideographic,  // the same and U+3000, typed by Japanese input methods
    unicode,                // Unicode's White_Space property (no-break spaces too)
};
// `text` without the leading and trailing characters of `spaces`; inner text
// stays as it is. Invalid bytes are never white space.
std::string trim(std::string_view text, Spaces spaces);

// (half-width form, full-width form) of `text`; both are `text` itself when
// it is empty. Pure and thread-safe; never fails, also on invalid UTF-8.
std::pair<std::string, std::string> search_variants(std::string_view text);

// The folded search form of `text`: one spelling for what a Japanese reader
// takes as the same text. Full-width ASCII and the ideographic space become
// ASCII, ASCII letters lower case, half-width katakana and hiragana become
// full-width katakana, and every voiced or semi-voiced kana is split into
// its base letter and the spacing mark (ガ, が, ｶﾞ and カ゛ all fold to カ゛).
// Each character folds on its own, so a text that contains another folds to
// a text that contains the other's fold. `%` and `_` (and their full-width
// forms) fold to `%` and `_`. Invalid bytes stay as they are. Pure, thread-safe.
std::string search_fold(std::string_view text);
// The same, appended to `out` (no allocation once `out` has room).
void append_search_fold(std::string& out, std::string_view text);

// SQLite's LIKE without ESCAPE: `%` any run of characters, `_` one
// character, ASCII letters in either case, everything else exactly.
bool like_match(std::string_view pattern, std::string_view text);

}  // namespace quorvel::text_utils
