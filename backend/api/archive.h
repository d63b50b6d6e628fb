// Routes of the archive of issued documents: search, history, the pages as
// issued, the check of the chains and the export for an audit.
#pragma once

#include "http/router.h"
#include "service/app_context.h"

namespace quorvel::api::archive {

void register_routes(http::Router& router, AppContext& app);

}  // namespace quorvel::api::archive
