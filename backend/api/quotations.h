// Routes of the quotation endpoints.
#pragma once

#include "http/router.h"
#include "service/app_context.h"

namespace quorvel::api::quotations {

void register_routes(http::Router& router, AppContext& app);

}  // namespace quorvel::api::quotations
