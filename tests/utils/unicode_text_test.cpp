// Caseless keys and hidden characters of names, on each platform's own
// Unicode normaliser: both must tell the same names apart.
#include "utils/unicode_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::testing {
namespace {

using unicode_text::caseless_key;
using unicode_text::has_invisible_or_control;

TEST(UnicodeText, CaselessKeysMatchWhatReadersCannotTellApart) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"bob", "BOB", true},
        {"bob", "ＢＯＢ", true},        // full-width letters
        {"ｻﾄｳ", "サトウ", true},        // half-width katakana
        {"ｶﾞ", "ガ", true},             // half-width voiced mark joins its letter
        {"Å", "A\u030a", true},         // composed and decomposed
        {"ﬁle", "FILE", true},          // ligature
        {"①", "1", true},              // circled digit
        {"bob", "böb", false},
        {"bob", "bob2", false},
        {"さとう", "サトウ", false},     // hiragana and katakana are different names
        {"", "", true},
        {"a\xff", "A\xff", true},       // an invalid byte stands for itself
        {"a\xff", "a\xfe", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(caseless_key(c.a) == caseless_key(c.b), c.same) << "case: " << c.a << " / " << c.b;
    EXPECT_EQ(caseless_key("ＢＯＢ"), "bob");
}

TEST(UnicodeText, HiddenCharactersAreFound) {
    const struct {
        const char* text;
        bool hidden;
    } cases[] = {
        {"admin", false},         {"佐藤 太郎", false},      {"ｻﾄｳ", false},           {"émile", false},
        {"admin\u200b", true},    {"a\u200cb", true},        {"a\u200db", true},       {"\u2060x", true},
        {"\ufeffx", true},        {"x\u202e", true},         {"x\u00ad", true},        {"x\ufe0f", true},
        {"x\u3164", true},        {"x\U000E0041", true},     {"a\tb", true},           {"a\nb", true},
        {"a\x7f", true},          {"a\u0085", true},         {"a\u2028b", true},       {"a\xc3", true},
        {"a\uffff", true},        {"a\ufdd0", true},
    };
    for (const auto& c : cases) EXPECT_EQ(has_invisible_or_control(c.text), c.hidden) << "case: " << c.text;
    EXPECT_TRUE(has_invisible_or_control(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace quorvel::testing
