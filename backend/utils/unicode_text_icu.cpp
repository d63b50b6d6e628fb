// The caseless key through ICU's NFKC_Casefold normaliser (Unicode's own
// mapping for caseless identifiers: compatibility forms, case folding).
#ifndef _WIN32
#include "utils/unicode_text.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <stdexcept>
#include <string>

namespace quorvel::unicode_text {
namespace {

[[noreturn]] void fail(const char* what, UErrorCode status) {
    throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

// UTF-16 of valid UTF-8 text. REQUIRES: `utf8` is valid.
std::u16string to_utf16(std::string_view utf8) {
    // A UTF-8 byte yields at most one UTF-16 unit, so the byte count plus a terminator is always
    // room enough: "aé" is 3 bytes, gets 4 units and uses 2.
    std::u16string out(utf8.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length, utf8.data(),
                  static_cast<int32_t>(utf8.size()), &status);
    if (U_FAILURE(status)) fail("u_strFromUTF8", status);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

void append_utf8_of(std::string& out, const std::u16string& text) {
    // A unit outside a surrogate pair takes at most 3 bytes and a pair takes 4 for its two units,
    // so three per unit plus the terminator cannot overflow.
    std::string buf(text.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(buf.data(), static_cast<int32_t>(buf.size()), &length, reinterpret_cast<const UChar*>(text.data()),
                static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) fail("u_strToUTF8", status);
    out.append(buf.data(), static_cast<std::size_t>(length));
}

std::u16string normalised(const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance; it must not be closed here.
    const UNormalizer2* nfkc_cf = unorm2_getNFKCCasefoldInstance(&status);
    if (U_FAILURE(status)) fail("unorm2_getNFKCCasefoldInstance", status);
    // Normalisation can grow a text; ask for the size it needs when the first
    // guess is short.
    std::u16string out(text.size() * 2 + 8, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        // ICU calls return at once on a status that already holds a failure, so the overflow of
        // the first pass has to be cleared.
        status = U_ZERO_ERROR;
        const int32_t length = unorm2_normalize(nfkc_cf, reinterpret_cast<const UChar*>(text.data()),
                                                static_cast<int32_t>(text.size()), reinterpret_cast<UChar*>(out.data()),
                                                static_cast<int32_t>(out.size()), &status);
        // Overflow also counts as U_FAILURE, so it is tested first. U+FDFA alone gets 10 units but
        // needs 18: length comes back as 18, and the second pass fills the buffer exactly.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length), u'\0');
            continue;
        }
        if (U_FAILURE(status)) fail("unorm2_normalize", status);
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    // Reached only when the resized buffer overflows too; fail never returns, so no value is
    // needed here.
    fail("unorm2_normalize", status);
}

}  // namespace

std::string caseless_key_of_valid(std::string_view utf8) {
    std::string out;
    append_utf8_of(out, normalised(to_utf16(utf8)));
    return out;
}

}  // namespace quorvel::unicode_text
#endif  // !_WIN32
