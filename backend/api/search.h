// Routes of the quick search.
#pragma once

#include "http/router.h"
#include "service/app_context.h"

namespace quorvel::api::search {

void register_routes(http::Router& router, AppContext& app);

}  // namespace quorvel::api::search
