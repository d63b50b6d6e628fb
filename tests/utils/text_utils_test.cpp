// The width forms of search keywords: worked examples and the width tables;
// the folded search form and the LIKE test the in-memory search applies.
#include "utils/text_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::testing {
namespace {

using text_utils::search_variants;

std::string utf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Splits UTF-8 text into its characters.
std::vector<std::string> chars(const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

struct Case {
    const char* name;
    std::string input;
    std::string half;
    std::string full;
};

TEST(SearchVariants, WorkedExamples) {
    const Case cases[] = {
        {"half-width voiced", "ｶﾞｽ", "ｶﾞｽ", "ガス"},
        {"full-width voiced", "ガス", "ｶﾞｽ", "ガス"},
        {"semi-voiced", "ﾊﾟﾝ", "ﾊﾟﾝ", "パン"},
        {"vu full", "ヴィ", "ｳﾞｨ", "ヴィ"},
        {"vu half", "ｳﾞｨ", "ｳﾞｨ", "ヴィ"},
        {"ascii with space", "ABC 12", "ABC 12", "ＡＢＣ\u3000１２"},
        {"full-width ascii with space", "ＡＢＣ\u3000１２", "ABC 12", "ＡＢＣ\u3000１２"},
        {"mixed widths", "ＡBｶﾞガ", "ABｶﾞｶﾞ", "ＡＢガガ"},
        {"hyphen pairs with fullwidth hyphen-minus", "A-1", "A-1", "Ａ－１"},
        {"prolonged sound mark is kana, not a hyphen", "ｰ", "ｰ", "ー"},
        {"kanji pass", "株式会社ﾃｽﾄ", "株式会社ﾃｽﾄ", "株式会社テスト"},
        {"hiragana unchanged", "がぎ", "がぎ", "がぎ"},
        {"mark without composed form", "ｱﾞ", "ｱﾞ", "ア゛"},
        {"typed spacing mark composes", "カ゛", "ｶﾞ", "ガ"},
        {"stand-alone spacing marks", "゛゜", "ﾞﾟ", "゛゜"},
        {"empty", "", "", ""},
        {"percent stays a wildcard in half form", "％", "%", "％"},
        {"letter case kept", "aBc", "aBc", "ａＢｃ"},
        {"no wave dash, minus sign or yen in the table", "\u301C\u2212\u00A5", "\u301C\u2212\u00A5",
         "\u301C\u2212\u00A5"},
        {"half-width punctuation untouched", "｡｢｣､･", "｡｢｣､･", "｡｢｣､･"},
        {"kana outside the tables untouched", "ヰヱヮヵヶヷヺ・", "ヰヱヮヵヶヷヺ・", "ヰヱヮヵヶヷヺ・"},
        {"line breaks and tabs untouched", "a\nb\tc", "a\nb\tc", "ａ\nｂ\tｃ"},
        {"marks apply once", "ｶﾞﾞ", "ｶﾞﾞ", "ガ゛"},
        {"invalid UTF-8 bytes pass through", std::string("A\xff\xc3", 3), std::string("A\xff\xc3", 3),
         std::string("Ａ\xff\xc3")},
    };
    for (const auto& c : cases) {
        const auto [half, full] = search_variants(c.input);
        EXPECT_EQ(half, c.half) << "case: " << c.name;
        EXPECT_EQ(full, c.full) << "case: " << c.name;
    }
}

// Both directions of every pair: each member of a pair yields the same
// (half, full) pair, so a keyword in either width finds the other.
TEST(SearchVariants, EveryWidthPairRoundTrips) {
    auto expect_pair = [](const std::string& half, const std::string& full) {
        EXPECT_EQ(search_variants(half), std::make_pair(half, full)) << "half: " << half;
        EXPECT_EQ(search_variants(full), std::make_pair(half, full)) << "full: " << full;
    };
    for (char32_t c = 0x21; c <= 0x7E; ++c) expect_pair(utf8(c), utf8(c + 0xFEE0));
    expect_pair(" ", "\u3000");

    const auto full_kana =
        chars("ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜");
    ASSERT_EQ(full_kana.size(), 58u);
    for (char32_t c = 0xFF66; c <= 0xFF9F; ++c) expect_pair(utf8(c), full_kana[c - 0xFF66]);

    // The 26 composed letters split into half-width base and mark, and back.
    const auto composed = chars("ガギグゲゴザジズゼゾダヂヅデドバビブベボヴパピプペポ");
    const auto bases = chars("ｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾊﾋﾌﾍﾎｳﾊﾋﾌﾍﾎ");
    ASSERT_EQ(composed.size(), 26u);
    for (std::size_t i = 0; i < composed.size(); ++i)
        expect_pair(bases[i] + (i < 21 ? "ﾞ" : "ﾟ"), composed[i]);
}


TEST(SearchFold, FoldsCaseWidthAndKana) {
    struct FoldCase {
        std::string input, folded;
    };
    for (const FoldCase& c : std::vector<FoldCase>{
             {"LED", "led"},
             {"ＬＥＤ", "led"},
             {"ｌｅｄ", "led"},
             {"ＡＢＣ－１２", "abc-12"},
             {"ぐりす", "ク゛リス"},
             {"グリス", "ク゛リス"},
             {"ｸﾞﾘｽ", "ク゛リス"},
             {"さんぷる", "サンフ゜ル"},
             {"ｻﾝﾌﾟﾙ", "サンフ゜ル"},
             {"ゔぁ", "ウ゛ァ"},
             {"ヷ", "ワ゛"},
             {"ゝゞ", "ヽヽ゛"},
             {"カ\u3099", "カ゛"},  // a combining mark, as some keyboards send it
             {"ｱﾞ", "ア゛"},
             {"株式会社　テスト", "株式会社 テスト"},
             {"％＿%_", "%_%_"},
             {"ー・｡", "ー・｡"},
             {"", ""},
             {std::string("a\xFF" "B", 3), std::string("a\xFF" "b", 3)},
         })
        EXPECT_EQ(text_utils::search_fold(c.input), c.folded) << c.input;
}

// Whatever the two width forms find, the folded form finds: each form folds
// to the keyword's own fold, for every character the width tables and the
// fold touch, alone and next to a sound mark.
TEST(SearchFold, BothWidthFormsFoldLikeTheKeyword) {
    std::vector<std::string> singles;
    for (char32_t c = 0x20; c <= 0x7E; ++c) singles.push_back(utf8(c));
    for (char32_t c = 0xFF01; c <= 0xFF9F; ++c) singles.push_back(utf8(c));
    for (char32_t c = 0x3000; c <= 0x30FF; ++c) singles.push_back(utf8(c));
    std::vector<std::string> keywords = singles;
    for (const auto& s : singles)
        for (const char* mark : {"ﾞ", "ﾟ", "゛", "゜"}) keywords.push_back(s + mark);
    for (const auto& k : keywords) {
        const auto [half, full] = search_variants(k);
        const std::string folded = text_utils::search_fold(k);
        EXPECT_EQ(text_utils::search_fold(half), folded) << k;
        EXPECT_EQ(text_utils::search_fold(full), folded) << k;
    }
}

TEST(LikeMatch, ActsAsTheDatabasesLike) {
    struct LikeCase {
        std::string pattern, text;
        bool matches;
    };
    for (const LikeCase& c : std::vector<LikeCase>{
             {"%abc%", "xxABCxx", true},
             {"abc%", "xabc", false},
             {"abc%", "abc", true},
             {"%ＡＢＣ%", "ａｂｃ", false},  // only ASCII letters ignore case
             {"%a_c%", "aガc", true},       // `_` is one character, not one byte
             {"%a__c%", "aガc", false},
             {"%a%c%", "a-ガ-c", true},
             {"%%", "", true},
             {"_", "", false},
             {"%x%", "", false},
             {"%100\xEF\xBC\x85%", "100％", true},  // the full-width percent is a plain character
             {"%a%b%c%", "xxaxxbxxcxx", true},
             {"%a%b%c%", "xxcxxbxxaxx", false},
             {"a%_%b", "ab", false},
             {"a%_%b", "aガb", true},
             {"%aab", "aaab", true},  // the match starts after a false start
             {std::string(40, '%') + "x" + std::string(40, '%') + "y", std::string(200, 'x'), false},
         })
        EXPECT_EQ(text_utils::like_match(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
}

}  // namespace
}  // namespace quorvel::testing
