// The holiday calendar: whole years where several rules meet, single days
// at the years each rule began or changed, and the law's conditions checked
// over every year the calendar answers for.
#include "utils/holidays.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace quorvel::holidays {
namespace {

// "MM-DD name" for every holiday of the year.
std::vector<std::string> year_list(int year) {
    std::vector<std::string> out;
    for (const auto& h : of_year(year)) out.push_back(dates::to_text(h.date).substr(5) + " " + h.name);
    return out;
}

// The name of the holiday on `text` ("" when the day is none).
std::string name_on(const std::string& text) {
    const auto date = *dates::parse_date(text);
    for (const auto& h : of_month(date.year, date.month))
        if (h.date.day == date.day) return h.name;
    return "";
}

int weekday(const dates::Date& d) { return static_cast<int>(((dates::to_days(d) + 4) % 7 + 7) % 7); }

TEST(Holidays, WholeYearsWhereTheRulesMeet) {
    const struct {
        int year;
        std::vector<std::string> holidays;
    } cases[] = {
        // The accession: two citizens' holidays around 5-1 make ten days in a
        // row from 4-27 (a Saturday) with the substitute of 5-6; no 天皇誕生日.
        {2019, {"01-01 元日", "01-14 成人の日", "02-11 建国記念の日", "03-21 春分の日", "04-29 昭和の日",
                "04-30 国民の休日", "05-01 天皇の即位の日", "05-02 国民の休日", "05-03 憲法記念日",
                "05-04 みどりの日", "05-05 こどもの日", "05-06 振替休日", "07-15 海の日", "08-11 山の日",
                "08-12 振替休日", "09-16 敬老の日", "09-23 秋分の日", "10-14 体育の日", "10-22 即位礼正殿の儀",
                "11-03 文化の日", "11-04 振替休日", "11-23 勤労感謝の日"}},
        // The games: three days moved, October without a holiday, the new
        // birthday on a Sunday, the substitute of 5-3 passing two holidays.
        {2020, {"01-01 元日", "01-13 成人の日", "02-11 建国記念の日", "02-23 天皇誕生日", "02-24 振替休日",
                "03-20 春分の日", "04-29 昭和の日", "05-03 憲法記念日", "05-04 みどりの日", "05-05 こどもの日",
                "05-06 振替休日", "07-23 海の日", "07-24 スポーツの日", "08-10 山の日", "09-21 敬老の日",
                "09-22 秋分の日", "11-03 文化の日", "11-23 勤労感謝の日"}},
        {2021, {"01-01 元日", "01-11 成人の日", "02-11 建国記念の日", "02-23 天皇誕生日", "03-20 春分の日",
                "04-29 昭和の日", "05-03 憲法記念日", "05-04 みどりの日", "05-05 こどもの日", "07-22 海の日",
                "07-23 スポーツの日", "08-08 山の日", "08-09 振替休日", "09-20 敬老の日", "09-23 秋分の日",
                "11-03 文化の日", "11-23 勤労感謝の日"}},
        // The change of era: 4-29 renamed, the birthday moved to 12-23, the
        // funeral, two Sunday holidays in January.
        {1989, {"01-01 元日", "01-02 振替休日", "01-15 成人の日", "01-16 振替休日", "02-11 建国記念の日",
                "02-24 昭和天皇の大喪の礼", "03-21 春分の日", "04-29 みどりの日", "05-03 憲法記念日",
                "05-04 国民の休日", "05-05 こどもの日", "09-15 敬老の日", "09-23 秋分の日", "10-10 体育の日",
                "11-03 文化の日", "11-23 勤労感謝の日", "12-23 天皇誕生日"}},
        // The first substitutes: 2-11 on a Sunday came before the rule, 4-29 after it.
        {1973, {"01-01 元日", "01-15 成人の日", "02-11 建国記念の日", "03-21 春分の日", "04-29 天皇誕生日",
                "04-30 振替休日", "05-03 憲法記念日", "05-05 こどもの日", "09-15 敬老の日", "09-23 秋分の日",
                "09-24 振替休日", "10-10 体育の日", "11-03 文化の日", "11-23 勤労感謝の日"}},
        // Before 敬老の日, 体育の日 and 建国記念の日; a ceremony day.
        {1959, {"01-01 元日", "01-15 成人の日", "03-21 春分の日", "04-10 皇太子明仁親王の結婚の儀",
                "04-29 天皇誕生日", "05-03 憲法記念日", "05-05 こどもの日", "09-24 秋分の日", "11-03 文化の日",
                "11-23 勤労感謝の日"}},
    };
    for (const auto& c : cases) EXPECT_EQ(year_list(c.year), c.holidays) << "year " << c.year;
}

TEST(Holidays, DaysWhereARuleBeganOrChanged) {
    const struct {
        const char* date;
        const char* name;  // "" for no holiday
    } cases[] = {
        // The Emperor's Birthday and the names of 4-29.
        {"1988-04-29", "天皇誕生日"}, {"1988-12-23", ""}, {"2006-04-29", "みどりの日"}, {"2006-05-04", "国民の休日"},
        {"2007-04-29", "昭和の日"}, {"2007-05-04", "みどりの日"}, {"2018-12-23", "天皇誕生日"},
        {"2019-12-23", ""}, {"2020-12-23", ""},
        // The Monday moves of 2000 and 2003.
        {"1999-01-15", "成人の日"}, {"2000-01-15", ""}, {"2000-01-10", "成人の日"}, {"1999-10-10", "体育の日"},
        {"1999-10-11", "振替休日"}, {"2000-10-10", ""}, {"2000-10-09", "体育の日"}, {"2002-07-20", "海の日"},
        {"2003-07-20", ""}, {"2003-07-21", "海の日"}, {"2002-09-15", "敬老の日"}, {"2002-09-16", "振替休日"},
        {"2003-09-15", "敬老の日"}, {"2004-09-15", ""}, {"2004-09-20", "敬老の日"},
        // スポーツの日 back in October after the games.
        {"2019-10-14", "体育の日"}, {"2020-10-12", ""}, {"2021-10-11", ""}, {"2022-10-10", "スポーツの日"},
        // Years of introduction.
        {"1965-09-15", ""}, {"1966-09-15", "敬老の日"}, {"1966-10-10", "体育の日"}, {"1966-02-11", ""},
        {"1967-02-11", "建国記念の日"}, {"1995-07-20", ""}, {"1996-07-20", "海の日"}, {"2015-08-11", ""},
        {"2016-08-11", "山の日"},
        // Substitutes around 1973 and 2007: only the next day under the old
        // rule (5-4 of 2003 a Sunday, 5-6 no holiday), the first free day
        // under the new one (5-4 of 2008 a Sunday, 5-6 a substitute).
        {"1973-02-12", ""}, {"1973-04-30", "振替休日"}, {"1987-05-04", "振替休日"}, {"2003-05-04", ""},
        {"2003-05-06", ""}, {"2008-05-06", "振替休日"}, {"2024-02-12", "振替休日"},
        // Citizens' holidays: the first one, one on a Saturday, the Septembers.
        {"1986-05-04", ""}, {"1988-05-04", "国民の休日"}, {"2002-05-04", "国民の休日"}, {"2009-09-22", "国民の休日"},
        {"2015-09-22", "国民の休日"}, {"2026-09-22", "国民の休日"}, {"2032-09-21", "国民の休日"},
        {"2020-09-22", "秋分の日"},
        // The equinoxes where the approximation is near a day's edge or the
        // date is unusual.
        {"1979-09-24", "秋分の日"}, {"2012-09-22", "秋分の日"}, {"2024-03-20", "春分の日"},
        {"2025-09-23", "秋分の日"}, {"2092-03-19", "春分の日"}, {"2099-03-20", "春分の日"},
        // The other ceremonies.
        {"1990-11-12", "即位礼正殿の儀"}, {"1993-06-09", "皇太子徳仁親王の結婚の儀"},
    };
    for (const auto& c : cases) EXPECT_EQ(name_on(c.date), c.name) << "date " << c.date;
}

// What the law requires of every year's list, checked on the list itself.
TEST(Holidays, EveryYearMeetsTheRules) {
    const std::set<std::string> mondays = {"成人の日", "海の日", "敬老の日", "体育の日", "スポーツの日"};
    for (int year = 1955; year <= LAST_YEAR; ++year) {
        const auto list = of_year(year);
        std::map<long long, std::string> names;
        for (const auto& h : list) names[dates::to_days(h.date)] = h.name;
        ASSERT_EQ(names.size(), list.size()) << "a day twice in " << year;
        auto has = [&](long long d) { return names.count(d) > 0; };
        for (const auto& h : list) {
            const long long d = dates::to_days(h.date);
            const std::string at = dates::to_text(h.date) + " " + h.name;
            EXPECT_EQ(h.date.year, year) << at;
            if (h.name == "春分の日") {
                EXPECT_TRUE(h.date.month == 3 && h.date.day >= 19 && h.date.day <= 21) << at;
            }
            if (h.name == "秋分の日") {
                EXPECT_TRUE(h.date.month == 9 && h.date.day >= 22 && h.date.day <= 24) << at;
            }
            const bool moved_for_the_games = year == 2020 || year == 2021;
            if (mondays.count(h.name) && year >= 2003 && !moved_for_the_games) {
                EXPECT_EQ(weekday(h.date), 1) << at;
            }
            if (h.name == "振替休日") {
                // A Sunday holiday before it, with only holidays between.
                long long back = d - 1;
                while (has(back) && weekday(dates::from_days(back)) != 0) --back;
                EXPECT_TRUE(has(back) && weekday(dates::from_days(back)) == 0) << at;
            }
            if (h.name == "国民の休日") {
                EXPECT_TRUE(has(d - 1) && has(d + 1)) << at;
            }
            // Every Sunday holiday after 1973-04-12 gets its substitute.
            if (weekday(h.date) == 0 && d >= dates::to_days({1973, 4, 12}) && h.name != "国民の休日") {
                long long next = d + 1;
                while (year >= 2007 && has(next) && names[next] != "振替休日") ++next;
                EXPECT_TRUE(has(next)) << "no substitute for " << at;
            }
        }
    }
}

TEST(Holidays, MonthsAndYearsOutsideTheCalendar) {
    EXPECT_TRUE(of_month(2026, 6).empty());
    EXPECT_TRUE(of_month(2026, 13).empty());
    EXPECT_TRUE(of_month(2026, 0).empty());
    ASSERT_EQ(of_month(2026, 5).size(), 4u);
    EXPECT_EQ(of_month(2026, 5)[3].name, "振替休日");
    EXPECT_NO_THROW(of_year(FIRST_YEAR));
    EXPECT_NO_THROW(of_year(LAST_YEAR));
    EXPECT_THROW(of_year(FIRST_YEAR - 1), YearOutOfRange);
    EXPECT_THROW(of_month(LAST_YEAR + 1, 1), YearOutOfRange);
}

}  // namespace
}  // namespace quorvel::holidays
