// Routes of the stock list, bookings, counted quantities, history and valuation.
#pragma once

#include "http/router.h"
#include "service/app_context.h"

namespace quorvel::api::inventory {

void register_routes(http::Router& router, AppContext& app);

}  // namespace quorvel::api::inventory
