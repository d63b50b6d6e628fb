// Routes of the backup endpoints.
#pragma once

#include "http/router.h"
#include "service/app_context.h"

namespace quorvel::api::backup {

void register_routes(http::Router& router, AppContext& app);

}  // namespace quorvel::api::backup
