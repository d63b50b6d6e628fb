// Routes of the order entry endpoints.
#pragma once

#include "service/app_context.h"
#include "http/router.h"

namespace quorvel::api::orders {

void register_routes(http::Router& router, AppContext& app);

}  // namespace quorvel::api::orders
