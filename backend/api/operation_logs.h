// Routes of the operation log endpoints: the filtered, paged list and its
// CSV export.
#pragma once

#include "service/app_context.h"
#include "http/router.h"

namespace quorvel::api::operation_logs {

// GET /api/operation-logs, GET /api/operation-logs/export (both need a session).
void register_routes(http::Router& router, AppContext& app);

}  // namespace quorvel::api::operation_logs
