// Routes of the opening screen's figures, alerts, trend and lists.
#pragma once

#include "http/router.h"
#include "service/app_context.h"

namespace quorvel::api::dashboard {

void register_routes(http::Router& router, AppContext& app);

}  // namespace quorvel::api::dashboard
