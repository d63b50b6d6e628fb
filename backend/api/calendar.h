// Routes of the arrival calendar.
#pragma once

#include "http/router.h"
#include "service/app_context.h"

namespace quorvel::api::calendar {

void register_routes(http::Router& router, AppContext& app);

}  // namespace quorvel::api::calendar
