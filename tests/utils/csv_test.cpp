// The CSV writer's quoting and row endings, the reader, decoding uploads,
// real numbers and the formula guard.
#include "utils/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quorvel::testing {
namespace {

// A comma, a double quote, a line feed or a carriage return each forces quoting, and inner quotes
// are doubled: the 8 characters of say "hi" become 12, two for the doubling and two for the
// enclosing pair.
TEST(Csv, QuotesOnlyFieldsThatNeedIt) {
    struct Case {
        const char* name;
        std::string field;
        std::string written;
    } const cases[] = {
        {"plain", "abc 日本語", "abc 日本語"},
        {"empty", "", ""},
        {"comma", "a,b", "\"a,b\""},
        {"quote doubled", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"line feed", "a\nb", "\"a\nb\""},
        {"carriage return", "a\rb", "\"a\rb\""},
        {"leading and trailing blanks kept", " a ", " a "},
        {"semicolon is no separator", "a;b", "a;b"},
    };
    for (const auto& c : cases) EXPECT_EQ(csv::quote_field(c.field), c.written) << "case: " << c.name;
}

TEST(Csv, RowsEndInCrLf) {
    std::string out;
    // Rows are added to what out already holds. The empty last field still gets its separator, so
    // the first row ends in a comma before its CR LF; dropping it would read back as two fields.
    csv::append_row(out, {"a", "b,c", ""});
    csv::append_row(out, std::vector<std::string>{"x"});
    EXPECT_EQ(out, "a,\"b,c\",\r\nx\r\n");
}

using Records = std::vector<std::vector<std::string>>;

// A blank line gives no record, while a line holding only "" gives a record with one empty field.
// The last record counts even without a line end, as "e,f" shows.
TEST(CsvParse, RecordsFieldsAndLineEnds) {
    struct Case {
        const char* name;
        std::string text;
        Records records;
    } const cases[] = {
        {"CR LF and LF", "a,b\r\nc,d\ne,f", {{"a", "b"}, {"c", "d"}, {"e", "f"}}},
        {"quoted comma, quote and line breaks", "\"a,b\",\"say \"\"hi\"\"\",\"x\r\ny\"\r\n",
         {{"a,b", "say \"hi\"", "x\r\ny"}}},
        {"blank lines skipped", "a\r\n\r\n\nb\n", {{"a"}, {"b"}}},
        {"empty fields kept", ",,\n\"\"\n", {{"", "", ""}, {""}}},
        {"quote inside a field is text", "ab\"c,d", {{"ab\"c", "d"}}},
        {"blanks kept", " a , b ", {{" a ", " b "}}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(csv::parse(c.text), c.records) << "case: " << c.name;
}

// A carriage return is refused only outside quotes and without a line feed after it; the quoted
// "x\r\ny" above is kept as text. The NUL case gives its length so that the literal is not cut at
// the NUL.
TEST(CsvParse, RefusesWhatCannotBeReadSafely) {
    const std::pair<const char*, std::string> cases[] = {
        {"lone CR", "a\rb\n"},
        {"CR at the end", "a,b\r"},
        {"quote left open", "\"abc\ndef"},
        {"NUL byte", std::string("a\0b\n", 4)},
    };
    for (const auto& [name, text] : cases) EXPECT_THROW(csv::parse(text), csv::ParseError) << name;
}

// The reader stops at its bounds while it reads: what lies beyond them, a
// quote left open here, is never reached.
TEST(CsvParse, StopsAtItsBoundsWithoutReadingFurther) {
    // An open quote makes parse throw, so getting records back from these texts proves that it
    // stopped earlier. Input that ends exactly at a bound reports none. A record unfinished at the
    // stop is left out, as the long one is, but max_cells is no exact cap on the result: the last
    // case returns 1 + 2 + 2 = 5 cells under a bound of 4.
    const struct {
        const char* name;
        std::string text;
        csv::ParseLimits limits;
        csv::ParseStop stop;
        Records records;
    } cases[] = {
        {"records", "a\nb\nc\n\"open", {.max_records = 2}, csv::ParseStop::records, {{"a"}, {"b"}}},
        {"exactly the records", "a\nb\n", {.max_records = 2}, csv::ParseStop::none, {{"a"}, {"b"}}},
        {"cells of one long record", "a,b\n,,,,,,,,\"open", {.max_cells = 5}, csv::ParseStop::cells, {{"a", "b"}}},
        {"exactly the cells", "a,b\nc,d,e\n", {.max_cells = 5}, csv::ParseStop::none, {{"a", "b"}, {"c", "d", "e"}}},
        {"cells of many records", "a\n,\n,\n,\n\"open", {.max_cells = 4}, csv::ParseStop::cells, {{"a"}, {"", ""}, {"", ""}}},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so that a stop reported by one case cannot carry over into the
        // next.
        csv::ParseStop stop = csv::ParseStop::none;
        EXPECT_EQ(csv::parse(c.text, c.limits, stop), c.records) << "case: " << c.name;
        EXPECT_EQ(stop, c.stop) << "case: " << c.name;
    }
}

TEST(CsvDecode, Utf8FirstThenCp932) {
    std::string encoding;
    // The byte order mark is dropped from the text. Each call reports through the same encoding
    // string, so it has to be checked before the next call overwrites it.
    EXPECT_EQ(csv::decode("\xEF\xBB\xBF得意先", encoding), "得意先");
    EXPECT_EQ(encoding, "utf-8");
    // 得意先,ｱ in CP932: two-byte kanji and a one-byte half-width kana.
    EXPECT_EQ(csv::decode("\x93\xBE\x88\xD3\x90\xE6,\xB1", encoding), "得意先,ｱ");
    EXPECT_EQ(encoding, "cp932");
    EXPECT_THROW(csv::decode("\x93", encoding), csv::ParseError) << "a lead byte without its pair";
    // 0xFF never occurs in UTF-8, so the first attempt fails, and the CP932 attempt has to fail as
    // well for this to throw.
    EXPECT_THROW(csv::decode("\xFF\xFF", encoding), csv::ParseError);
}

TEST(CsvFormat, RealsInTheirShortestForm) {
    // Whole values keep ".0", so they still read as reals. The pairs straddle the switches to
    // exponent form: 9999999999999998.0 is the double just below 1e16, and 0.0001 stays plain
    // while 0.00001 does not. The sum 0.1 + 0.2 needs all 17 digits to read back as the same
    // double.
    const std::pair<double, const char*> cases[] = {
        {25.0, "25.0"},     {12.5, "12.5"},     {0.0, "0.0"},
        {-3.0, "-3.0"},     {1e16, "1e+16"},    {9999999999999998.0, "9999999999999998.0"},
        {0.0001, "0.0001"}, {0.00001, "1e-05"}, {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(csv::format_real(value), text);
}

TEST(CsvFormula, GuardedOnExportAndGivenBackOnImport) {
    // Text that already has apostrophes before a formula character gets one more: '=x is written
    // as ''=x, and import removes one to give '=x back. Without the extra one, import would turn
    // '=x into =x. An apostrophe before ordinary text, as in 'quoted, is neither added to nor
    // removed.
    const std::pair<std::string, std::string> cases[] = {
        {"=SUM(A1)", "'=SUM(A1)"}, {"+81-3", "'+81-3"}, {"-1", "'-1"},       {"@cmd", "'@cmd"},
        {"\tx", "'\tx"},           {"\rx", "'\rx"},     {"'=x", "''=x"},     {"''+x", "'''+x"},
        {"plain", "plain"},        {"'quoted", "'quoted"}, {"", ""},         {"a=b", "a=b"},
    };
    for (const auto& [text, exported] : cases) {
        EXPECT_EQ(csv::neutralise_formula(text), exported) << text;
        EXPECT_EQ(csv::restore_formula_text(exported), text) << exported;
    }
}

}  // namespace
}  // namespace quorvel::testing
