// Japanese national holidays worked out from the rules of the national
// holiday law as it stood in each year, with each day's name as of that year.
//
// The rules, by the year they took effect:
//   - fixed days from 1949 (元日, 憲法記念日, こどもの日, 文化の日, 勤労感謝の日;
//     天皇誕生日 on 4-29 until 1988, 12-23 from 1989 to 2018, none in 2019,
//     2-23 from 2020), 敬老の日 and 体育の日 from 1966, 建国記念の日 from 1967,
//     4-29 named みどりの日 from 1989 and 昭和の日 from 2007 (みどりの日 then
//     5-4), 海の日 from 1996, 山の日 from 2016, 体育の日 renamed スポーツの日
//     from 2020;
//   - the Monday moves: 成人の日 and 体育の日 from 2000, 海の日 and 敬老の日
//     from 2003; 海の日, スポーツの日 and 山の日 moved for the games of 2020
//     and 2021;
//   - the equinox days (春分の日, 秋分の日) by the astronomical approximation
//     below;
//   - the substitute holiday (振替休日): from 1973-04-12 the day after a
//     holiday that falls on a Sunday; from 2007 the first day after it that
//     is not itself a holiday;
//   - the citizens' holiday (国民の休日), from 1985-12-27: a day whose day
//     before and day after are both holidays; until 2006 not when it is a
//     Sunday or a substitute holiday;
//   - the one-off days of imperial ceremonies (1959, 1989, 1990, 1993, 2019),
//     which count as holidays for the two rules above.
//
// The equinox days are announced by the government only a year ahead; here
// they come from the usual approximation of the equinox instant (Japan time)
// as a day of the month, with one set of constants for 1900-1979 and another
// for 1980-2099. It is trusted for 1900 to 2099, where it agrees with the
// days announced so far, and not outside them, so the calendar answers
// FIRST_YEAR to LAST_YEAR only. Where the approximated instant lies within
// minutes of midnight the day itself is uncertain; the closest such year is
// 2088 (the vernal equinox, seconds after midnight of March 20). Days of years
// not yet announced are what the law gives if nothing in it changes.
//
// Pure functions of their arguments: thread-safe, no state.
#pragma once

#include "utils/dates.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel::holidays {

// The first full year under the law, and the last year the equinox
// approximation is trusted for.
inline constexpr int FIRST_YEAR = 1949;
inline constexpr int LAST_YEAR = 2099;

struct Holiday {
    dates::Date date;
    std::string name;
};

// A year the calendar does not answer for.
class YearOutOfRange : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// Every holiday of the year, in date order.
// Throws YearOutOfRange unless FIRST_YEAR <= year <= LAST_YEAR.
std::vector<Holiday> of_year(long long year);

// The holidays of one month, in date order; none for a month outside 1 to 12.
// Throws YearOutOfRange as of_year.
std::vector<Holiday> of_month(long long year, long long month);

// The day of March and of September that the approximation gives.
// REQUIRES: 1900 <= year <= 2099.
int vernal_equinox_day(int year);
int autumnal_equinox_day(int year);

}  // namespace quorvel::holidays
