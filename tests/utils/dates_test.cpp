// Dates as users type them and as the system stores them.
#include "utils/dates.h"

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

// The year needs four digits, month and day one or two, with nothing around them. The day is
// checked against its month: 2000 is a leap year because 400 divides it, 1900 is not.
TEST(Dates, ReadsWhatUsersTypeAndStoresItZeroPadded) {
    struct Case {
        const char* text;
        const char* stored;  // nullptr: refused
    } cases[] = {
        {"2026-03-05", "2026-03-05"}, {"2026-3-5", "2026-03-05"},  {"2026-12-31", "2026-12-31"},
        {"2024-02-29", "2024-02-29"}, {"2000-02-29", "2000-02-29"}, {"2026-02-29", nullptr},
        {"1900-02-29", nullptr},      {"2026-02-30", nullptr},      {"2026-13-01", nullptr},
        {"2026-00-10", nullptr},      {"2026-04-31", nullptr},      {"2026-01-00", nullptr},
        {"0000-01-01", nullptr},      {"26-01-01", nullptr},        {"2026-001-01", nullptr},
        {"2026/03/05", nullptr},      {" 2026-03-05", nullptr},     {"2026-03-05 ", nullptr},
        {"2026-03-05T00:00", nullptr}, {"", nullptr},               {"abcd-ef-gh", nullptr},
        {"2026-+3-05", nullptr},
    };
    for (const auto& c : cases) {
        const auto stored = dates::normalized(c.text);
        // A null stored must not reach std::string. The text after << is evaluated only when the
        // check fails, that is, when there is a value to print.
        if (c.stored)
            EXPECT_EQ(stored, std::optional<std::string>(c.stored)) << "case: " << c.text;
        else
            EXPECT_FALSE(stored.has_value()) << "case: " << c.text << " gave " << *stored;
    }
}

TEST(Dates, MonthsAndTheirBounds) {
    EXPECT_EQ(dates::to_text(*dates::parse_year_month("2026-3")), "2026-03");
    for (const char* bad : {"2026-13", "0000-00", "2026-00", "text", "2026", "20261-01", "2026-1-"})
        EXPECT_FALSE(dates::parse_year_month(bad).has_value()) << "case: " << bad;
    // February of a leap year, so the last day has to come from the year as well as the month.
    const dates::YearMonth feb{2024, 2};
    EXPECT_EQ(dates::to_text(dates::last_day(feb)), "2024-02-29");
    // January and December are the months where the year has to change too.
    EXPECT_EQ(dates::to_text(dates::previous(dates::YearMonth{2026, 1})), "2025-12");
    EXPECT_EQ(dates::to_text(dates::next(dates::YearMonth{2026, 12})), "2027-01");
}

TEST(Dates, DayCountsRoundTrip) {
    // Day 0 is 1970-01-01; earlier dates have negative counts.
    EXPECT_EQ(dates::to_days({1970, 1, 1}), 0);
    EXPECT_EQ(dates::to_text(dates::add_days({2024, 2, 28}, 1)), "2024-02-29");
    EXPECT_EQ(dates::to_text(dates::add_days({2026, 12, 31}, 1)), "2027-01-01");
    // The range covers negative counts and the century years 1900, 2000 and 2100, of which only
    // 2000 has a 29 February. Steps of 13 days keep the loop short while landing on varying days
    // of the month.
    for (long long d = dates::to_days({1899, 12, 25}); d < dates::to_days({2101, 1, 5}); d += 13) {
        const auto date = dates::from_days(d);
        // ASSERT stops at the first bad day instead of reporting thousands.
        ASSERT_EQ(dates::to_days(date), d);
        // The round trip alone could pass with an impossible date, so the text must also parse as
        // a real one.
        ASSERT_TRUE(dates::parse_date(dates::to_text(date)).has_value()) << dates::to_text(date);
    }
}

}  // namespace
}  // namespace quorvel::testing
