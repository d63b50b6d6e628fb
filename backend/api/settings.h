// Routes of the company settings endpoints.
#pragma once

#include "service/app_context.h"
#include "http/router.h"

namespace quorvel::api::settings {

void register_routes(http::Router& router, AppContext& app);

}  // namespace quorvel::api::settings
