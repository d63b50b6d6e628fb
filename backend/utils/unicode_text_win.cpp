// The caseless key through Windows' own NFKC normaliser and invariant lower
// case, so the Windows program needs no Unicode library of its own.
#ifdef _WIN32
#include "utils/unicode_text.h"

#include "utils/file_names.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace quorvel::unicode_text {
namespace {

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + " failed: " + std::to_string(GetLastError()));
}

std::wstring nfkc(const std::wstring& text) {
    if (text.empty()) return text;
    // Text Windows will not normalise (a noncharacter stored long ago) is
    // compared as it stands rather than failing every comparison.
    // The estimate can be short for a few texts; the call then says so.
    int size = NormalizeString(NormalizationKC, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0 && GetLastError() == ERROR_NO_UNICODE_TRANSLATION) return text;
    for (int attempt = 0; attempt < 4 && size > 0; ++attempt) {
        std::wstring out(static_cast<std::size_t>(size), L'\0');
        const int length =
            NormalizeString(NormalizationKC, text.data(), static_cast<int>(text.size()), out.data(), size);
        if (length > 0) {
            out.resize(static_cast<std::size_t>(length));
            return out;
        }
        if (GetLastError() == ERROR_NO_UNICODE_TRANSLATION) return text;
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
        size = -length > size ? -length : size * 2;
    }
    fail("NormalizeString");
}

std::wstring lower(const std::wstring& text) {
    if (text.empty()) return text;
    const int size = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0, nullptr, nullptr, 0);
    if (size <= 0) fail("LCMapStringEx");
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(),
                                     static_cast<int>(text.size()), out.data(), size, nullptr, nullptr, 0);
    if (length <= 0) fail("LCMapStringEx");
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace

std::string caseless_key_of_valid(std::string_view utf8) {
    // Lower case can undo a normal form in rare cases: normalised again.
    return file_names::narrow(nfkc(lower(nfkc(file_names::widen(utf8)))));
}

}  // namespace quorvel::unicode_text
#endif  // _WIN32
