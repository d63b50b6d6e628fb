// The kept document pages: how long one answers, and that the store drops
// its oldest page rather than growing.
#include "domain/errors.h"
#include "service/app_context.h"
#include "service/print_views.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::testing {
namespace {

namespace print_views = service::print_views;

std::string ticket_of(const std::string& url) { return url.substr(std::string(print_views::VIEW_PATH_PREFIX).size()); }

TEST(PrintViews, APageAnswersUntilItsTimeIsUpAndReloadsDoNotExtendIt) {
    AppContext app{"unused.db"};
    app.set_fixed_time(1000);
    const std::string url = print_views::keep(app, "<p>one</p>");
    ASSERT_EQ(url.size(), std::string(print_views::VIEW_PATH_PREFIX).size() + 32) << url;
    const std::string ticket = ticket_of(url);
    EXPECT_EQ(ticket.find_first_not_of("0123456789abcdef"), std::string::npos) << ticket;
    EXPECT_NE(ticket_of(print_views::keep(app, "<p>one</p>")), ticket);  // the same page gets a new ticket

    app.advance_time(print_views::VIEW_TTL - 1);
    EXPECT_EQ(print_views::page(app, ticket), "<p>one</p>");
    app.advance_time(1);
    EXPECT_THROW(print_views::page(app, ticket), NotFound);
    EXPECT_THROW(print_views::page(app, ""), NotFound);
}

TEST(PrintViews, TheOldestPageGoesWhenTheStoreIsFull) {
    AppContext app{"unused.db"};
    std::vector<std::string> tickets;
    for (std::size_t i = 0; i <= print_views::MAX_VIEWS; ++i)
        tickets.push_back(ticket_of(print_views::keep(app, "page " + std::to_string(i))));
    EXPECT_THROW(print_views::page(app, tickets.front()), NotFound);
    EXPECT_EQ(print_views::page(app, tickets[1]), "page 1");
    EXPECT_EQ(print_views::page(app, tickets.back()), "page " + std::to_string(print_views::MAX_VIEWS));
    EXPECT_EQ(app.print_views().entries.size(), print_views::MAX_VIEWS);
}

TEST(PrintViews, TheOldestPagesGoWhenTheirBytesPassTheBound) {
    AppContext app{"unused.db"};
    const std::size_t quarter = print_views::MAX_VIEW_BYTES / 4;
    std::vector<std::string> tickets;
    for (char c : std::string("abcde")) tickets.push_back(ticket_of(print_views::keep(app, std::string(quarter, c))));
    EXPECT_THROW(print_views::page(app, tickets[0]), NotFound);
    EXPECT_EQ(print_views::page(app, tickets[1]), std::string(quarter, 'b'));
    EXPECT_EQ(app.print_views().entries.size(), 4u);

    // A page beyond the bound by itself is kept, alone.
    const std::string huge = ticket_of(print_views::keep(app, std::string(print_views::MAX_VIEW_BYTES + 1, 'x')));
    EXPECT_EQ(print_views::page(app, huge).size(), print_views::MAX_VIEW_BYTES + 1);
    EXPECT_EQ(app.print_views().entries.size(), 1u);
    const std::string small = ticket_of(print_views::keep(app, "small"));
    EXPECT_THROW(print_views::page(app, huge), NotFound);
    EXPECT_EQ(print_views::page(app, small), "small");
}

}  // namespace
}  // namespace quorvel::testing
