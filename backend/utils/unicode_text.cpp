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

}  // namespace

std::string caseless_key(std::string_view utf8) {
    // Runs of valid text are folded; an invalid byte stands for itself.
    std::string out;
    std::size_t start = 0;
    auto flush = [&](std::size_t end) {
        if (end > start) out += caseless_key_of_valid(utf8.substr(start, end - start));
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const text_utils::Utf8Char ch = text_utils::decode_at(utf8, i);
        if (!ch.valid) {
            flush(i);
            out.push_back(utf8[i]);
            start = i + ch.length;
        }
        i += ch.length;
    }
    flush(utf8.size());
    return out;
}

bool has_invisible_or_control(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        const text_utils::Utf8Char ch = text_utils::decode_at(utf8, i);
        if (!ch.valid || hidden(ch.cp)) return true;
        i += ch.length;
    }
    return false;
}

}  // namespace quorvel::unicode_text
