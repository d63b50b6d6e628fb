// Routes of the CSV export and import endpoints.
#pragma once

#include "http/router.h"
#include "service/app_context.h"

namespace quorvel::api::export_import {

void register_routes(http::Router& router, AppContext& app);

}  // namespace quorvel::api::export_import
