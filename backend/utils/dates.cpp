// Reading, checking, writing and counting calendar dates.
#include "utils/dates.h"

#include <fmt/format.h>

#include <ctime>

namespace quorvel::dates {
namespace {

// `n` decimal digits at `text[from]`, or -1.
int digits(std::string_view text, std::size_t from, std::size_t n) {
    // Too short a text gives -1 like a wrong character does, so callers need only one test for
    // failure.
    if (from + n > text.size()) return -1;
    int value = 0;
    for (std::size_t i = from; i < from + n; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A field of one or two digits starting at `at`; advances `at` past it.
int short_field(std::string_view text, std::size_t& at) {
    // Two digits are tried first, so "12" is not read as 1 with a 2 left over. In "3-5" the second
    // character is no digit, and the single digit 3 is taken. On failure `at` stays where it was.
    const int two = digits(text, at, 2);
    if (two >= 0) {
        at += 2;
        return two;
    }
    const int one = digits(text, at, 1);
    if (one >= 0) at += 1;
    return one;
}

}  // namespace

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
}

std::optional<YearMonth> parse_year_month(std::string_view text) {
    const int year = digits(text, 0, 4);
    // Six characters is the shortest form, as in "2026-3". The year 0000 is refused along with
    // unreadable ones.
    if (year < 1 || text.size() < 6 || text[4] != '-') return std::nullopt;
    std::size_t at = 5;
    const int month = short_field(text, at);
    // Anything left after the month refuses the text: "2026-123" reads month 12 and stops one
    // character short of the end.
    if (month < 1 || month > 12 || at != text.size()) return std::nullopt;
    return YearMonth{year, month};
}

std::optional<Date> parse_date(std::string_view text) {
    const auto dash = text.rfind('-');
    // The last dash stands at position 6 at the earliest, as in "2026-3-5". A month alone, such as
    // "2026-03", has it at 4 and is refused.
    if (dash == std::string_view::npos || dash < 6) return std::nullopt;
    const auto month = parse_year_month(text.substr(0, dash));
    if (!month) return std::nullopt;
    std::size_t at = dash + 1;
    const int day = short_field(text, at);
    // The month was checked by parse_year_month, which days_in_month relies on for its table
    // index. 2026-02-29 fails here, as that February has 28 days.
    if (day < 1 || at != text.size() || day > days_in_month(month->year, month->month)) return std::nullopt;
    return Date{month->year, month->month, day};
}

std::string to_text(const Date& d) { return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day); }
std::string to_text(const YearMonth& m) { return fmt::format("{:04}-{:02}", m.year, m.month); }

std::optional<std::string> normalized(std::string_view text) {
    const auto d = parse_date(text);
    if (!d) return std::nullopt;
    return to_text(*d);
}

// Howard Hinnant's days_from_civil and civil_from_days.
long long to_days(const Date& d) {
    // Years are counted from March, which puts the leap day at the end of the year; January and
    // February belong to the year before.
    const long long y = d.year - (d.month <= 2 ? 1 : 0);
    // Division in C++ rounds towards zero, so negative years are shifted first to land in the
    // right 400-year era.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long mp = (d.month + 9) % 12;
    const long long doy = (153 * mp + 2) / 5 + d.day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080;
    // 584388 + 135080 - 719468 gives 0.
    return era * 146097 + doe - 719468;
}

Date from_days(long long z) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. Day 0 has doe 135080, which gives yoe 369,
    // then doy 306, mp 10 and so 1970-01-01 again.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return Date{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}

// Going through the day count carries over month and year ends: 2026-02-28 plus 1 is 2026-03-01.
// Negative counts go back.
Date add_days(const Date& date, long long days) { return from_days(to_days(date) + days); }

Date first_day(const YearMonth& m) { return Date{m.year, m.month, 1}; }
Date last_day(const YearMonth& m) { return Date{m.year, m.month, days_in_month(m.year, m.month)}; }
YearMonth previous(const YearMonth& m) { return m.month == 1 ? YearMonth{m.year - 1, 12} : YearMonth{m.year, m.month - 1}; }
YearMonth next(const YearMonth& m) { return m.month == 12 ? YearMonth{m.year + 1, 1} : YearMonth{m.year, m.month + 1}; }

std::tm local_time(std::time_t t) {
    std::tm local{};
#ifdef _WIN32
    // Both variants fill the caller's own struct rather than a shared one, which keeps concurrent
    // calls apart. Their arguments come in opposite order.
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return local;
}

Date today_local() {
    const std::tm local = local_time(std::time(nullptr));
    // A std::tm counts years from 1900 and months from 0.
    return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace quorvel::dates
