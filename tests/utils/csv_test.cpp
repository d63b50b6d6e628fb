// The CSV writer's quoting and row endings.
#include "utils/csv.h"

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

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
    csv::append_row(out, {"a", "b,c", ""});
    csv::append_row(out, std::vector<std::string>{"x"});
    EXPECT_EQ(out, "a,\"b,c\",\r\nx\r\n");
}

}  // namespace
}  // namespace quorvel::testing
