// Routes of the printed documents and the purchase ledger screen.
#pragma once

#include "http/router.h"
#include "service/app_context.h"

namespace quorvel::api::reports {

void register_routes(http::Router& router, AppContext& app);

}  // namespace quorvel::api::reports
