// The kept document pages: how long one answers, whose they are, and that a
// user's many prints drop that user's oldest page, never another's.
#include "domain/errors.h"
#include "service/app_context.h"
#include "service/print_views.h"
#include "service/sessions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::testing {
namespace {

namespace print_views = service::print_views;
namespace sessions = service::sessions;

// Cuts by length alone and never compares the prefix: a URL shorter than VIEW_PATH_PREFIX makes
// substr throw std::out_of_range, and one with a different start yields a wrong ticket.
std::string ticket_of(const std::string& url) { return url.substr(std::string(print_views::VIEW_PATH_PREFIX).size()); }


// Each call opens a new session, so two calls with the same user_id give owners that share the
// user but differ in token. The tests use this to tell limits held per user from access held per
// session.
print_views::Owner session_of(AppContext& app, long long user_id) {
    SessionRecord user;
    user.user_id = user_id;
    user.username = "u" + std::to_string(user_id);
    return {sessions::create_session(app, user), user_id};
}

TEST(PrintViews, APageAnswersUntilItsTimeIsUpAndReloadsDoNotExtendIt) {
    AppContext app{"unused.db"};
    // With the clock pinned, only advance_time moves it, so the expiry can be checked to the exact
    // unit.
    app.set_fixed_time(1000);
    const auto me = session_of(app, 1);
    const std::string url = print_views::keep(app, "<p>one</p>", me);
    ASSERT_EQ(url.size(), std::string(print_views::VIEW_PATH_PREFIX).size() + 32) << url;
    const std::string ticket = ticket_of(url);
    EXPECT_EQ(ticket.find_first_not_of("0123456789abcdef"), std::string::npos) << ticket;
    EXPECT_NE(ticket_of(print_views::keep(app, "<p>one</p>", me)), ticket);  // the same page gets a new ticket

    // The page was kept at 1000, so this read falls at 1000 + VIEW_TTL - 1, the last moment it
    // answers. The read is also the reload: if it renewed the page, the refusal one step later, at
    // exactly 1000 + VIEW_TTL, would not come.
    app.advance_time(print_views::VIEW_TTL - 1);
    EXPECT_EQ(print_views::page(app, ticket, me.token), "<p>one</p>");
    app.advance_time(1);
    EXPECT_THROW(print_views::page(app, ticket, me.token), NotFound);
    EXPECT_THROW(print_views::page(app, "", me.token), NotFound);
}

// A page answers its own session only, and only while that session lives.
TEST(PrintViews, APageAnswersOnlyItsOwnLiveSession) {
    AppContext app{"unused.db"};
    const auto me = session_of(app, 1);
    const auto mine_again = session_of(app, 1);  // the same user, logged in elsewhere
    const auto other = session_of(app, 2);
    const std::string ticket = ticket_of(print_views::keep(app, "<p>mine</p>", me));

    const struct {
        const char* name;
        std::string token;
    } refused[] = {
        {"no session", ""},
        {"another user's session", other.token},
        {"another session of the same user", mine_again.token},
        {"a token that is no session", std::string(64, 'a')},
    };
    for (const auto& c : refused) EXPECT_THROW(print_views::page(app, ticket, c.token), NotFound) << "case: " << c.name;
    // The four refusals above must leave the page in place for its owner.
    EXPECT_EQ(print_views::page(app, ticket, me.token), "<p>mine</p>");

    sessions::remove_session(app, me.token);
    EXPECT_THROW(print_views::page(app, ticket, me.token), NotFound) << "the page ends with its session";
}

TEST(PrintViews, ManyPrintsOfOneUserDropThatUsersOldestPageOnly) {
    AppContext app{"unused.db"};
    const auto first = session_of(app, 1);
    const auto busy = session_of(app, 2);
    const std::string kept = ticket_of(print_views::keep(app, "first user's page", first));
    std::vector<std::string> tickets;
    // The <= makes one print more than the limit, so exactly one page has to go: "page 0" is
    // dropped and "page 1" becomes the oldest left.
    for (std::size_t i = 0; i <= print_views::MAX_VIEWS_PER_USER; ++i)
        tickets.push_back(ticket_of(print_views::keep(app, "page " + std::to_string(i), busy)));

    // This page was kept before all the others, so dropping by age across users would have removed
    // it first.
    EXPECT_EQ(print_views::page(app, kept, first.token), "first user's page") << "another user's prints evict nothing";
    EXPECT_THROW(print_views::page(app, tickets.front(), busy.token), NotFound);
    EXPECT_EQ(print_views::page(app, tickets[1], busy.token), "page 1");
    EXPECT_EQ(print_views::page(app, tickets.back(), busy.token),
              "page " + std::to_string(print_views::MAX_VIEWS_PER_USER));
    // The busy user's full allowance plus the first user's single page.
    EXPECT_EQ(app.print_views().entries.size(), print_views::MAX_VIEWS_PER_USER + 1);
}

TEST(PrintViews, TheOldestPagesGoWhenTheirBytesPassTheBound) {
    AppContext app{"unused.db"};
    const auto me = session_of(app, 1);
    // Four quarters fit within the bound and the fifth passes it, so "a" goes and "b" to "e" stay.
    // MAX_VIEWS_PER_USER has to be above 4, or the count limit would drop the page instead of the
    // bytes.
    const std::size_t quarter = print_views::MAX_VIEW_BYTES_PER_USER / 4;
    std::vector<std::string> tickets;
    for (char c : std::string("abcde"))
        tickets.push_back(ticket_of(print_views::keep(app, std::string(quarter, c), me)));
    EXPECT_THROW(print_views::page(app, tickets[0], me.token), NotFound);
    EXPECT_EQ(print_views::page(app, tickets[1], me.token), std::string(quarter, 'b'));
    EXPECT_EQ(app.print_views().entries.size(), 4u);

    // A page beyond the bound by itself is kept, alone.
    const std::string huge =
        ticket_of(print_views::keep(app, std::string(print_views::MAX_VIEW_BYTES_PER_USER + 1, 'x'), me));
    // Making room removes the four older pages but stops short of the newest, even though it is
    // still one byte over.
    EXPECT_EQ(print_views::page(app, huge, me.token).size(), print_views::MAX_VIEW_BYTES_PER_USER + 1);
    EXPECT_EQ(app.print_views().entries.size(), 1u);
    const std::string small = ticket_of(print_views::keep(app, "small", me));
    // Once a newer page exists, the oversized one is the oldest and loses its exemption.
    EXPECT_THROW(print_views::page(app, huge, me.token), NotFound);
    EXPECT_EQ(print_views::page(app, small, me.token), "small");
}

// All users' pages together stay within their bound too, and the pages that
// go are those of whoever holds the most, not the small page of another.
TEST(PrintViews, AllPagesTogetherStayWithinTheirBytesAndTheLargestHolderGives) {
    AppContext app{"unused.db"};
    const auto light = session_of(app, 1);
    const std::string kept = ticket_of(print_views::keep(app, "light user's page", light));
    // As many users as it takes to fill the common bound when each holds a full personal
    // allowance.
    const std::size_t users = print_views::MAX_VIEW_BYTES / print_views::MAX_VIEW_BYTES_PER_USER;
    std::vector<print_views::Owner> heavy;
    // Ids start at 10 to stay clear of the light user's id 1.
    for (std::size_t u = 0; u < users; ++u) heavy.push_back(session_of(app, 10 + static_cast<long long>(u)));
    // Two halves reach at most the personal bound, so that limit drops nothing and only the common
    // one can act.
    const std::size_t half = print_views::MAX_VIEW_BYTES_PER_USER / 2;
    // Going round by round gives every heavy user one page before anyone gets a second. The light
    // user's page stays the oldest of all, so eviction by age alone would take it.
    for (int round = 0; round < 2; ++round)
        for (const auto& h : heavy) print_views::keep(app, std::string(half, 'h'), h);
    std::size_t total = 0;
    // Sums the stored entries directly, so the check covers every user's pages without needing
    // their tickets.
    for (const auto& e : app.print_views().entries) total += e.html.size();
    EXPECT_LE(total, print_views::MAX_VIEW_BYTES);
    EXPECT_EQ(print_views::page(app, kept, light.token), "light user's page");
}

}  // namespace
}  // namespace quorvel::testing
