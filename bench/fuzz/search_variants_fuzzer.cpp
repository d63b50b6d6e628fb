// Fuzz target for the search width forms and the folded form: arbitrary
// bytes in, never a failure, and on valid UTF-8 the forms keep their
// defining properties.
#include "utils/text_utils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Decodes one code point; -1 on an invalid sequence (overlong, surrogate,
// beyond U+10FFFF, truncated).
long decode(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) return -1;
    long cp = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((c & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (c & 0x3F);
    }
    static const long MIN[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < MIN[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    i += static_cast<std::size_t>(len);
    return cp;
}

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();)
        if (decode(s, i) < 0) return false;
    return true;
}

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto [half, full] = quorvel::text_utils::search_variants(text);
    if (text.empty()) {
        require(half.empty() && full.empty());
        return 0;
    }
    if (!valid_utf8(text)) return 0;  // only "never fails" is promised here

    require(valid_utf8(half) && valid_utf8(full));
    // The half-width form holds no full-width ASCII and no ideographic space;
    // the full-width form holds no printable ASCII and no half-width katakana.
    for (std::size_t i = 0; i < half.size();) {
        const long cp = decode(half, i);
        require(!(cp >= 0xFF01 && cp <= 0xFF5E) && cp != 0x3000);
    }
    for (std::size_t i = 0; i < full.size();) {
        const long cp = decode(full, i);
        require(!(cp >= 0x20 && cp <= 0x7E) && !(cp >= 0xFF66 && cp <= 0xFF9F));
    }
    // Each form is a fixed point of its own conversion.
    require(quorvel::text_utils::search_variants(half).first == half);
    require(quorvel::text_utils::search_variants(full).second == full);
    // Both forms fold to the text's own fold, so the folded search finds
    // whatever either form finds; folding twice changes nothing more; any
    // pattern matches itself as text.
    const std::string folded = quorvel::text_utils::search_fold(text);
    require(quorvel::text_utils::search_fold(half) == folded);
    require(quorvel::text_utils::search_fold(full) == folded);
    require(quorvel::text_utils::search_fold(folded) == folded);
    require(quorvel::text_utils::like_match("%" + folded + "%", folded));
    return 0;
}
