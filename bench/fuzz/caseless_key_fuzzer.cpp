// Fuzz target for the caseless key and the hidden-character test of names:
// arbitrary bytes in, never a failure; the key of a key is the key itself,
// so a stored name and a name typed anew always meet on the same form.
#include "utils/unicode_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)quorvel::unicode_text::has_invisible_or_control(text);
    const std::string key = quorvel::unicode_text::caseless_key(text);
    if (quorvel::unicode_text::caseless_key(key) != key) std::abort();
    return 0;
}
