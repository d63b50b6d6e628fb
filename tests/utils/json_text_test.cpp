// The text written straight into answers must be what the JSON library
// writes for the same value, or a streamed answer would differ from a built one.
#include "utils/json_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>

namespace quorvel::json_text {
namespace {

// Appends one value at a time to an empty string through append_real, append_integer or
// append_string and compares the bytes with library_text, which dumps the same value through
// nlohmann. The dump is compact, leaves non-ASCII characters as UTF-8, and puts U+FFFD in place of
// invalid bytes where the default handler would throw.
std::string library_text(const nlohmann::ordered_json& v) {
    return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

TEST(JsonText, RealsAreWrittenAsTheLibraryWritesThem) {
    // Comparing texts lets NaN be tested too, since it equals no number; the library writes it and
    // the infinities as null. 0.1 + 0.2 needs 17 digits, 0.30000000000000004.
    const double values[] = {0.0, -0.0, 1.0, -1.0, 132640.0, 0.5, 11.5, -250.25, 1e-7, 0.1 + 0.2,
                             999999999999999.0, 1e15, -1e15, 1e16, 123456789012345678.0, 9007199254740993.0,
                             1e300, -1e-300, std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::nan("")};
    for (double v : values) {
        std::string out;
        append_real(out, v);
        EXPECT_EQ(out, library_text(v)) << "value " << v;
    }
}

TEST(JsonText, IntegersAndStringsAreWrittenAsTheLibraryWritesThem) {
    for (std::int64_t v : {std::int64_t{0}, std::int64_t{-7}, std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max()}) {
        std::string out;
        append_integer(out, v);
        EXPECT_EQ(out, library_text(v));
    }
    // The explicit length 3 keeps the NUL inside the last string. The two before it are a
    // character cut short and an overlong form, both invalid UTF-8.
    for (std::string s : {std::string(""), std::string("井上商店\"1742\\"), std::string("a\nb\tc\x01\x1f"),
                          std::string("\xe6\x97"), std::string("\xc0\xaf"), std::string("x\0y", 3)}) {
        std::string out;
        append_string(out, s);
        EXPECT_EQ(out, library_text(s)) << s;
    }
}

}  // namespace
}  // namespace quorvel::json_text
