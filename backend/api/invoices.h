// Routes of the monthly billing endpoints.
#pragma once

#include "http/router.h"
#include "service/app_context.h"

namespace quorvel::api::invoices {

void register_routes(http::Router& router, AppContext& app);

}  // namespace quorvel::api::invoices
