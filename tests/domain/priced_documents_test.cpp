// The totals and numbering shared by quotations and invoices.
#include "domain/priced_documents.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A tie goes to the even neighbour: 10% of 1015 is 101.5 and becomes 102, while 10% of 1025 is
// 102.5 and becomes 102 as well. The same rule turns -2.5 into -2, and an empty list yields a tax
// of 0.
TEST(PricedTotals, TaxRoundsHalvesToEvenOnTheComputedValue) {
    struct Case {
        std::vector<double> amounts;
        double rate;
        double tax;
    } cases[] = {
        {{1015}, 10, 102}, {{1025}, 10, 102}, {{1005}, 10, 100}, {{25}, 10, 2},
        {{1234.5}, 10, 123}, {{500, 499}, 8, 80}, {{}, 10, 0},   {{1000}, 0, 0},
        {{1000}, 8.5, 85},   {{-25}, 10, -2},
    };
    for (const auto& c : cases) {
        const auto t = totals_of(c.amounts, c.rate);
        EXPECT_EQ(t.tax_amount, c.tax) << "case: " << c.amounts.size() << " amounts at " << c.rate;
        EXPECT_EQ(t.total_amount, t.subtotal + c.tax);
    }
    EXPECT_EQ(totals_of({500, 499}, 8).total_amount, 1079);
    // Each amount is finite on its own, but their sum exceeds the range of a double and becomes
    // infinite.
    EXPECT_FALSE(is_finite(totals_of({1.7e308, 1.7e308}, 10)));
}

TEST(SequenceNumbers, FollowTheGreatestSequenceWithThreeDigitsAtLeast) {
    // Twenty nines exceed any 64-bit integer, so the carry must survive beyond that width. "0000"
    // shows that zeros are stripped before the result is padded to three digits.
    struct Case {
        std::optional<std::string> greatest;
        std::string next;
    } cases[] = {
        {std::nullopt, "P-001"}, {"001", "P-002"},     {"099", "P-100"},       {"999", "P-1000"},
        {"1000", "P-1001"},      {"0000", "P-001"},    {"99999999999999999999", "P-100000000000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(next_sequence_number("P-", c.greatest), c.next) << "case: " << c.next;
}

}  // namespace
}  // namespace quorvel
