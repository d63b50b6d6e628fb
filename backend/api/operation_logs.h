// Routes of the operation log endpoints.
#pragma once

#include "app_context.h"
#include "http/router.h"

namespace quorvel::api::operation_logs {

void register_routes(http::Router& router, AppContext& app);

}  // namespace quorvel::api::operation_logs
