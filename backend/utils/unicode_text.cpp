// The caseless key around the platform's normaliser, and the characters a
// name may not hold, from a fixed table so that both platforms refuse the
// same names.
#include "utils/unicode_text.h"

#include "utils/text_utils.h"

#include <algorithm>
#include <iterator>

namespace quorvel::unicode_text {
namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// Controls, separators and Unicode's default-ignorable code points: each is
// drawn as nothing, or moves or joins what is drawn around it.
constexpr Range HIDDEN[] = {
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},
    {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},
    {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},
    {0xFFF0, 0xFFF8},   {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool hidden(char32_t cp) {
    const auto* it = std::upper_bound(std::begin(HIDDEN), std::end(HIDDEN), cp,
                                      [](char32_t c, const Range& r) { return c < r.first; });
    return it != std::begin(HIDDEN) && cp <= std::prev(it)->last;
}

// Invalid bytes (0x80 to 0xFF) stand in the key as the private-use
// characters U+10FE80 to U+10FEFF: both normalisers leave them alone, and
// they keep clear of the plane's noncharacters, which Windows' refuses.
constexpr char32_t INVALID_BYTE_BASE = 0x10FE00;

}  // namespace

std::string caseless_key(std::string_view utf8) {
    // An invalid byte becomes a character of its own, so the text folded is
    // valid and no two stray bytes can join into a character once the
    // normaliser drops what stood between them.
    std::string valid;
    valid.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const text_utils::Utf8Char ch = text_utils::decode_at(utf8, i);
        if (ch.valid)
            valid.append(utf8.substr(i, ch.length));
        else
            text_utils::append_utf8(valid, INVALID_BYTE_BASE + static_cast<unsigned char>(utf8[i]));
        i += ch.length;
    }
    return caseless_key_of_valid(valid);
}

// Code points Unicode keeps out of interchange for good.
bool noncharacter(char32_t cp) { return (cp & 0xFFFE) == 0xFFFE || (cp >= 0xFDD0 && cp <= 0xFDEF); }

bool has_invisible_or_control(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        const text_utils::Utf8Char ch = text_utils::decode_at(utf8, i);
        if (!ch.valid || hidden(ch.cp) || noncharacter(ch.cp)) return true;
        i += ch.length;
    }
    return false;
}

}  // namespace quorvel::unicode_text
