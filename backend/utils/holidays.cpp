// The national holidays of a year: the law's days by the years they were in
// force, then the substitute and citizens' holidays that follow from them.
#include "utils/holidays.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <map>

namespace quorvel::holidays {
namespace {

enum class Kind { fixed, nth_monday, vernal_equinox, autumnal_equinox };

// One holiday as the law had it over a span of years: a fixed day, the nth
// Monday of the month, or an equinox day.
struct Rule {
    const char* name;
    int from, to;  // inclusive years
    int month;
    Kind kind;
    int day = 0;  // the day of a fixed rule, n of an nth-Monday rule
};

constexpr int NO_END = LAST_YEAR;

// Ordered by month; a day's name changes by starting a new span.
constexpr std::array RULES{
    Rule{"元日", FIRST_YEAR, NO_END, 1, Kind::fixed, 1},
    Rule{"成人の日", FIRST_YEAR, 1999, 1, Kind::fixed, 15},
    Rule{"成人の日", 2000, NO_END, 1, Kind::nth_monday, 2},
    Rule{"建国記念の日", 1967, NO_END, 2, Kind::fixed, 11},
    Rule{"天皇誕生日", 2020, NO_END, 2, Kind::fixed, 23},
    Rule{"昭和天皇の大喪の礼", 1989, 1989, 2, Kind::fixed, 24},
    Rule{"春分の日", FIRST_YEAR, NO_END, 3, Kind::vernal_equinox},
    Rule{"皇太子明仁親王の結婚の儀", 1959, 1959, 4, Kind::fixed, 10},
    Rule{"天皇誕生日", FIRST_YEAR, 1988, 4, Kind::fixed, 29},
    Rule{"みどりの日", 1989, 2006, 4, Kind::fixed, 29},
    Rule{"昭和の日", 2007, NO_END, 4, Kind::fixed, 29},
    Rule{"天皇の即位の日", 2019, 2019, 5, Kind::fixed, 1},
    Rule{"憲法記念日", FIRST_YEAR, NO_END, 5, Kind::fixed, 3},
    Rule{"みどりの日", 2007, NO_END, 5, Kind::fixed, 4},
    Rule{"こどもの日", FIRST_YEAR, NO_END, 5, Kind::fixed, 5},
    Rule{"皇太子徳仁親王の結婚の儀", 1993, 1993, 6, Kind::fixed, 9},
    Rule{"海の日", 1996, 2002, 7, Kind::fixed, 20},
    Rule{"海の日", 2003, 2019, 7, Kind::nth_monday, 3},
    Rule{"海の日", 2020, 2020, 7, Kind::fixed, 23},
    Rule{"海の日", 2021, 2021, 7, Kind::fixed, 22},
    Rule{"海の日", 2022, NO_END, 7, Kind::nth_monday, 3},
    Rule{"スポーツの日", 2020, 2020, 7, Kind::fixed, 24},
    Rule{"スポーツの日", 2021, 2021, 7, Kind::fixed, 23},
    Rule{"山の日", 2016, 2019, 8, Kind::fixed, 11},
    Rule{"山の日", 2020, 2020, 8, Kind::fixed, 10},
    Rule{"山の日", 2021, 2021, 8, Kind::fixed, 8},
    Rule{"山の日", 2022, NO_END, 8, Kind::fixed, 11},
    Rule{"敬老の日", 1966, 2002, 9, Kind::fixed, 15},
    Rule{"敬老の日", 2003, NO_END, 9, Kind::nth_monday, 3},
    Rule{"秋分の日", FIRST_YEAR, NO_END, 9, Kind::autumnal_equinox},
    Rule{"体育の日", 1966, 1999, 10, Kind::fixed, 10},
    Rule{"体育の日", 2000, 2019, 10, Kind::nth_monday, 2},
    Rule{"スポーツの日", 2022, NO_END, 10, Kind::nth_monday, 2},
    Rule{"即位礼正殿の儀", 2019, 2019, 10, Kind::fixed, 22},
    Rule{"文化の日", FIRST_YEAR, NO_END, 11, Kind::fixed, 3},
    Rule{"即位礼正殿の儀", 1990, 1990, 11, Kind::fixed, 12},
    Rule{"勤労感謝の日", FIRST_YEAR, NO_END, 11, Kind::fixed, 23},
    Rule{"天皇誕生日", 1989, 2018, 12, Kind::fixed, 23},
};

constexpr const char* SUBSTITUTE = "振替休日";
constexpr const char* CITIZENS = "国民の休日";

const long long SUBSTITUTE_FROM = dates::to_days({1973, 4, 12});
const long long CITIZENS_FROM = dates::to_days({1985, 12, 27});
// From here the substitute moves past holidays that follow the Sunday, and
// a Sunday between two holidays is no longer left out.
const long long WIDENED_FROM = dates::to_days({2007, 1, 1});

bool is_sunday(long long days) {
    // 1970-01-01, day 0, was a Thursday.
    return ((days + 4) % 7 + 7) % 7 == 0;
}

int nth_monday(int year, int month, int n) {
    const long long first = dates::to_days({year, month, 1});
    const int weekday = static_cast<int>(((first + 4) % 7 + 7) % 7);  // 0 Sunday .. 6 Saturday
    return 1 + (8 - weekday) % 7 + 7 * (n - 1);
}

// The day of the month on which the equinox instant falls in Japan time:
// the instant of a reference year advanced by the tropical year's excess
// over 365 days, less the leap days since then.
int equinox_day(int year, double base_before_1980, double base_from_1980) {
    const double base = year < 1980 ? base_before_1980 : base_from_1980;
    const int leap_days = year >= 1980 ? (year - 1980) / 4 : -((1983 - year) / 4);
    return static_cast<int>(std::floor(base + 0.242194 * (year - 1980) - leap_days));
}

int day_of(const Rule& rule, int year) {
    switch (rule.kind) {
        case Kind::fixed: return rule.day;
        case Kind::nth_monday: return nth_monday(year, rule.month, rule.day);
        case Kind::vernal_equinox: return vernal_equinox_day(year);
        case Kind::autumnal_equinox: return autumnal_equinox_day(year);
    }
    return rule.day;
}

}  // namespace

int vernal_equinox_day(int year) { return equinox_day(year, 20.8357, 20.8431); }
int autumnal_equinox_day(int year) { return equinox_day(year, 23.2588, 23.2488); }

std::vector<Holiday> of_year(long long asked) {
    if (asked < FIRST_YEAR || asked > LAST_YEAR)
        throw YearOutOfRange(fmt::format("祝日を求められるのは{}年から{}年までです（{}年）", FIRST_YEAR, LAST_YEAR, asked));
    const int year = static_cast<int>(asked);

    // By day number, so that "the day after" is plain arithmetic.
    std::map<long long, const char*> national;
    for (const auto& rule : RULES)
        if (rule.from <= year && year <= rule.to)
            national.emplace(dates::to_days({year, rule.month, day_of(rule, year)}), rule.name);

    std::map<long long, const char*> rest;
    for (const auto& [day, name] : national) {
        if (day < SUBSTITUTE_FROM || !is_sunday(day)) continue;
        long long next = day + 1;
        if (day >= WIDENED_FROM)
            while (national.count(next)) ++next;
        if (!national.count(next)) rest.emplace(next, SUBSTITUTE);
    }
    for (const auto& [day, name] : national) {
        const long long between = day + 1;
        if (between < CITIZENS_FROM || national.count(between) || rest.count(between)) continue;
        if (!national.count(between + 1)) continue;
        if (between < WIDENED_FROM && is_sunday(between)) continue;
        rest.emplace(between, CITIZENS);
    }

    national.merge(rest);
    std::vector<Holiday> out;
    out.reserve(national.size());
    for (const auto& [day, name] : national) {
        const auto date = dates::from_days(day);
        // A substitute never leaves the year today; keep the answer to the year anyway.
        if (date.year == year) out.push_back({date, name});
    }
    return out;
}

std::vector<Holiday> of_month(long long year, long long month) {
    auto all = of_year(year);
    std::vector<Holiday> out;
    for (auto& h : all)
        if (h.date.month == month) out.push_back(std::move(h));
    return out;
}

}  // namespace quorvel::holidays
