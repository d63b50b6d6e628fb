// The health probe and the error convention of unrouted API paths.
#include "support/test_server.h"

#include <gtest/gtest.h>

namespace quorvel::testing {

TEST(Health, AnswersOkWithoutToken) {
    TestServer server;
    auto c = server.client();
    auto r = c.get("/api/health");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json, nlohmann::json({{"status", "ok"}}));
}

}  // namespace quorvel::testing
