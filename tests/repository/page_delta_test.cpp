// A page kept as its difference from a base page reads back byte for byte,
// and a damaged difference reads back as nothing rather than as another page.
#include "repository/page_delta.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::page_delta {
namespace {

// Turns pages into differences from a base and back, checking that the round trip gives the same
// bytes and that malformed differences give no value. Both tests share this base of eight lines,
// two of them the same table row, with no final line feed. Good differences come from the encoder;
// the damaged ones are written by hand and go straight to the decoder.
const std::string BASE =
    "<html><head><style>\nbody { margin: 0 }\ntable.detail { width: 100% }\n</style></head>\n"
    "<tr><td>blank row</td></tr>\n<tr><td>blank row</td></tr>\n<div>page 1 / 1</div>\n</html>";

TEST(PageDelta, EveryPageReadsBackExactly) {
    struct Case {
        const char* name;
        std::string page, base;
    };
    const Case cases[] = {
        {"the base itself", BASE, BASE},
        {"lines of its own among the base's",
         "<html><head><style>\nbody { margin: 0 }\ntable.detail { width: 100% }\n</style></head>\n<p>請求書 INV-1</p>\n"
         "<tr><td>blank row</td></tr>\n<tr><td>blank row</td></tr>\n<tr><td>blank row</td></tr>\n</html>",
         BASE},
        {"no final line feed and short lines", "a\nb\n<tr><td>blank row</td></tr>", BASE},
        {"nothing shared", "全く別のページ\n", BASE},
        {"an empty page", "", BASE},
        {"an empty base", BASE, ""},
        {"lines that look like operations", "C0 1\nL5\nxyz\n", "C0 1\nL5\nxyz\n"},
    };
    for (const auto& c : cases) {
        const std::string delta = encode(c.page, c.base);
        EXPECT_EQ(decode(delta, c.base), c.page) << "case: " << c.name;
    }
    // A difference that stored the whole page would read back just as well, so its size is checked
    // too. Index 1 must stay the case with one line of its own.
    EXPECT_LT(encode(cases[1].page, BASE).size(), cases[1].page.size() / 2) << "the shared lines are references";
}

TEST(PageDelta, ADamagedDifferenceIsNoPage) {
    for (const char* damaged : {"X", "C0", "C0 99\n", "C99 1\n", "L999\nabc", "L-1\n", "C0 1", "L3\nab"})
        EXPECT_EQ(decode(damaged, BASE), std::nullopt) << "case: " << damaged;
}

}  // namespace
}  // namespace quorvel::page_delta
