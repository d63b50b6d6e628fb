// Routes of the master data endpoints.
#pragma once

#include "service/app_context.h"
#include "http/router.h"

namespace quorvel::api::masters {

void register_routes(http::Router& router, AppContext& app);

}  // namespace quorvel::api::masters
