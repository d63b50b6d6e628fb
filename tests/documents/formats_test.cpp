// The shared formats of the printed documents: escaping, prices, whole yen,
// the Japanese date forms, the display order number and the paging rule.
#include "documents/formats.h"
#include "documents/page.h"

#include <gtest/gtest.h>

namespace quorvel::documents {
namespace {

using json = nlohmann::ordered_json;

// Table test for the single-value formatters. Each row names a function, an input and the exact
// text expected, so a new edge case needs only a new row.
TEST(DocumentFormats, ValueFormsTable) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the formatters under test share one
        // signature. One that needs a second argument, such as addressed, cannot join this table.
        std::string (*format)(const Value&);
        Value input;
        std::string expected;
    };
    // Null has no common result: safe and format_price_str give an empty string, _format_date_jp a
    // phrase, quantity_text "0" and tax_rate_text "10". A price shows two decimals only when its
    // input has a fraction, and that is decided before rounding, so 0.999 prints "1.00" and not
    // "1". Text that cannot be read as a number or date comes back unchanged except for HTML
    // escaping. padded_date_jp also checks the calendar, so February 30 stays as typed.
    const std::vector<Case> cases = {
        {"safe null", safe, nullptr, ""},
        {"safe all five", safe, "<a href=\"x\">'&'</a>", "&lt;a href=&quot;x&quot;&gt;&#x27;&amp;&#x27;&lt;/a&gt;"},
        {"safe integer", safe, 42, "42"},
        {"price null", format_price_str, nullptr, ""},
        {"price whole", format_price_str, 1000, "1,000"},
        {"price millions", format_price_str, 1234567.0, "1,234,567"},
        {"price zero", format_price_str, 0, "0"},
        {"price negative", format_price_str, -1500, "-1,500"},
        {"price fraction", format_price_str, 1000.5, "1,000.50"},
        {"price rounds up", format_price_str, 0.999, "1.00"},
        {"price numeric text", format_price_str, "2500", "2,500"},
        {"price other text", format_price_str, "abc", "abc"},
        {"price escaped text", format_price_str, "<1", "&lt;1"},
        {"jp empty", _format_date_jp, "", "別途ご相談"},
        {"jp null", _format_date_jp, nullptr, "別途ご相談"},
        {"jp date", _format_date_jp, "2026-01-05", "2026年1月5日"},
        {"jp extra fields", _format_date_jp, "2026-03-08-x", "2026年3月8日"},
        {"jp slashes", _format_date_jp, "2026/01/05", "2026/01/05"},
        {"jp escaped", _format_date_jp, "<b>-1-2", "&lt;b&gt;-1-2"},
        {"padded", padded_date_jp, "2026-3-8", "2026年03月08日"},
        {"padded invalid day", padded_date_jp, "2026-02-30", "2026-02-30"},
        {"padded escaped", padded_date_jp, "<x>", "&lt;x&gt;"},
        {"padded null", padded_date_jp, nullptr, ""},
        {"month/day", month_day_date, "2026-03-08", "3/8"},
        {"month/day empty", month_day_date, "", ""},
        {"month/day free text", month_day_date, "3月5日", "3月5日"},
        {"month/day missing day", month_day_date, "2026-03", "2026-03"},
        {"quantity float", integer_text, 3.0, "3"},
        {"fractional quantity keeps its decimals", quantity_text, 2.5, "2.5"},
        {"fine fraction", quantity_text, 0.125, "0.125"},
        {"whole real quantity", quantity_text, 3.0, "3"},
        {"large fractional quantity", quantity_text, 1234.75, "1,234.75"},
        {"quantity null", quantity_text, nullptr, "0"},
        {"quantity text escaped", quantity_text, "<x", "&lt;x"},
        {"tax rate zero stays zero", tax_rate_text, 0.0, "0"},
        {"tax rate with decimals", tax_rate_text, 8.5, "8.5"},
        {"tax rate whole", tax_rate_text, 10.0, "10"},
        {"tax rate null falls back", tax_rate_text, nullptr, "10"},
    };
    // Many rows share a formatter, so the case name is what identifies a failing row.
    for (const auto& c : cases) EXPECT_EQ(c.format(c.input), c.expected) << "case: " << c.name;
}

// A half goes to the even neighbour: 1234.5 lies between 1234 and 1235 and gives 1,234, while
// 1235.5 gives 1,236. Rounding halves up would break the first and third checks.
TEST(DocumentFormats, WholeYenRoundsHalvesToEven) {
    EXPECT_EQ(whole_yen(1234.5), "1,234");
    EXPECT_EQ(whole_yen(1235.5), "1,236");
    EXPECT_EQ(whole_yen(2.5), "2");
    EXPECT_EQ(whole_yen(3.5), "4");
    // A negative amount that rounds to zero must lose its sign, or the document would show "-0".
    EXPECT_EQ(whole_yen(-0.4), "0");
    EXPECT_EQ(whole_yen(-1234567.6), "-1,234,568");
}

// Branch 0 and a null branch both mean the bare number; other branches follow a hyphen.
TEST(DocumentFormats, DisplayOrderNumberOmitsBranchZero) {
    EXPECT_EQ(display_order_number("A1", 0), "A1");
    EXPECT_EQ(display_order_number("A1", nullptr), "A1");
    EXPECT_EQ(display_order_number("A1", 2), "A1-2");
}

// A mark the user typed already is not printed twice, and only a mark at
// the right end counts as one.
TEST(DocumentFormats, PostalMarkAndHonorificAreNotDoubled) {
    struct Case {
        std::string typed, expected;
    };
    // Leading blanks are dropped before the mark is looked for, and the typed text is escaped.
    // Empty input still prints the mark alone.
    for (const auto& [typed, expected] : std::vector<Case>{{"100-0001", "〒100-0001"},
                                                           {"〒100-0001", "〒100-0001"},
                                                           {" 〒100-0001", "〒100-0001"},
                                                           {"", "〒"},
                                                           {"<1>", "〒&lt;1&gt;"}})
        EXPECT_EQ(postal_text(typed), expected) << "case: " << typed;
    // A trailing ideographic space (U+3000) is trimmed before the ending is compared, otherwise
    // the mark before it would be missed. 様式工業 only begins with the character, so it still gets
    // the suffix.
    for (const auto& [typed, expected] : std::vector<Case>{{"佐藤", "佐藤 様"},
                                                           {"佐藤様", "佐藤様"},
                                                           {"佐藤様\u3000", "佐藤様"},
                                                           {"株式会社A 御中", "株式会社A 御中"},
                                                           {"佐藤殿", "佐藤殿"},
                                                           {"様式工業", "様式工業 様"},
                                                           {"<b>", "&lt;b&gt; 様"}})
        EXPECT_EQ(addressed(typed, " 様"), expected) << "case: " << typed;
    // The ending already typed wins even when it differs from the suffix asked for.
    EXPECT_EQ(addressed("山田様", " 御中"), "山田様");
    EXPECT_EQ(addressed("Alpha", " 御中"), "Alpha 御中");
}

TEST(DocumentFormats, PagingRule) {
    struct Case {
        std::size_t lines, per_page, pages, last_first, last_end;
    };
    // Ranges are half-open: 19 lines at 18 per page give 0 to 18 and 18 to 19, so the last page
    // starts at 18 and ends at 19. No lines still make one empty page, and an exact multiple such
    // as 24 by 12 adds no blank one.
    for (const Case c : {Case{0, 18, 1, 0, 0}, Case{18, 18, 1, 0, 18}, Case{19, 18, 2, 18, 19}, Case{24, 12, 2, 12, 24},
                         Case{25, 12, 3, 24, 25}}) {
        const auto ranges = page_ranges(c.lines, c.per_page);
        // This must stop the test on a mismatch, because back() on an empty vector is undefined.
        ASSERT_EQ(ranges.size(), c.pages) << "case: " << c.lines;
        EXPECT_EQ(ranges.back().first, c.last_first) << "case: " << c.lines;
        EXPECT_EQ(ranges.back().last, c.last_end) << "case: " << c.lines;
        EXPECT_EQ(ranges.back().pages, c.pages) << "case: " << c.lines;
    }
}

}  // namespace
}  // namespace quorvel::documents
