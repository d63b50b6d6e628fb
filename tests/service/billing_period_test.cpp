// Billing periods by closing day and their payment due dates.
#include "service/billing.h"

#include <gtest/gtest.h>

namespace quorvel::service::billing {
namespace {

// A period runs from the day after the previous month's closing to this month's: day 20 gives
// 2026-02-21 to 2026-03-20. No day, 0, or a day beyond the month's end closes on its last day.
// With day 28, March 2026 starts on the 1st because February closed on the 28th, while April
// starts on March 29. The due date is the last day of the month after the one the period ends in.
TEST(BillingPeriod, ClosingDaysMeetWithoutGapOrOverlap) {
    struct Case {
        std::string month;
        std::optional<long long> closing_day;
        std::string start, end, due;
    } cases[] = {
        {"2026-03", std::nullopt, "2026-03-01", "2026-03-31", "2026-04-30"},
        {"2026-03", 0, "2026-03-01", "2026-03-31", "2026-04-30"},
        {"2026-03", 20, "2026-02-21", "2026-03-20", "2026-04-30"},
        {"2026-01", 20, "2025-12-21", "2026-01-20", "2026-02-28"},
        {"2026-03", 28, "2026-03-01", "2026-03-28", "2026-04-30"},
        {"2026-04", 28, "2026-03-29", "2026-04-28", "2026-05-31"},
        {"2026-04", 30, "2026-03-31", "2026-04-30", "2026-05-31"},
        {"2026-04", 31, "2026-04-01", "2026-04-30", "2026-05-31"},
        {"2026-12", std::nullopt, "2026-12-01", "2026-12-31", "2027-01-31"},
        {"2024-03", 29, "2024-03-01", "2024-03-29", "2024-04-30"},
        {"2026-3", 1000, "2026-03-01", "2026-03-31", "2026-04-30"},
    };
    for (const auto& c : cases) {
        const auto p = billing_period(c.month, c.closing_day);
        // Stops before p is dereferenced when no period came back.
        ASSERT_TRUE(p) << "case: " << c.month;
        EXPECT_EQ(p->start, c.start) << "case: " << c.month << " " << c.closing_day.value_or(-1);
        EXPECT_EQ(p->end, c.end) << "case: " << c.month << " " << c.closing_day.value_or(-1);
        EXPECT_EQ(payment_due_date(p->end).value_or(""), c.due) << "case: " << c.month;
    }
}

TEST(BillingPeriod, MonthsThatAreNotYearAndMonthHaveNone) {
    for (const char* month : {"2026-13", "2026/03", "text", "2026-00", "2026-03-01", "-2026-03", "2026-", ""})
        EXPECT_FALSE(billing_period(month, std::nullopt)) << "case: " << month;
    // February has no 30th, so the date is refused rather than moved.
    EXPECT_FALSE(payment_due_date("2026-02-30"));
}

}  // namespace
}  // namespace quorvel::service::billing
