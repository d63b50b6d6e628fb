// Calendar dates as the system stores them: "YYYY-MM-DD" text, zero-padded, so
// that comparing two dates as text compares them as dates. Reading what users
// and screens send, checking it, and the little arithmetic the rules need.
#pragma once

#include <ctime>

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::dates {

struct Date {
    int year = 0;   // 1 to 9999
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to the month's last day
};

struct YearMonth {
    int year = 0;   // 1 to 9999
    int month = 0;  // 1 to 12
};

bool is_leap_year(int year);
// REQUIRES: 1 <= month <= 12.
int days_in_month(int year, int month);

// A date written as year-month-day with a four-digit year and a month and
// day of one or two digits ("2026-3-5", "2026-03-05"), naming a day that
// exists. Nothing else: no blanks, no time, no other separators.
std::optional<Date> parse_date(std::string_view text);
// A month written "YYYY-MM" (or "YYYY-M"), month 1 to 12.
std::optional<YearMonth> parse_year_month(std::string_view text);

// The stored forms: "2026-03-05" and "2026-03".
std::string to_text(const Date& date);
std::string to_text(const YearMonth& month);

// The stored form of `text` when it is a date parse_date reads, else nothing.
std::optional<std::string> normalized(std::string_view text);

// Days since 1970-01-01 and back, over the proleptic Gregorian calendar.
long long to_days(const Date& date);
Date from_days(long long days);
Date add_days(const Date& date, long long days);
// The first and the last day of the month; the month before and after.
Date first_day(const YearMonth& month);
Date last_day(const YearMonth& month);
YearMonth previous(const YearMonth& month);
YearMonth next(const YearMonth& month);

// Today on this computer's clock and time zone (the office's), as the
// screens show dates. Thread-safe.
Date today_local();
// The local calendar time of `t` (the machine's time zone).
std::tm local_time(std::time_t t);

}  // namespace quorvel::dates
