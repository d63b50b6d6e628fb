// Routes of the sales summaries and the purchase adjustment.
#pragma once

#include "http/router.h"
#include "service/app_context.h"

namespace quorvel::api::summary {

void register_routes(http::Router& router, AppContext& app);

}  // namespace quorvel::api::summary
