// Routes of the vocabulary: the closed sets of words the screens offer.
#pragma once

#include "service/app_context.h"
#include "http/router.h"

namespace quorvel::api::vocabulary {

void register_routes(http::Router& router, AppContext& app);

}  // namespace quorvel::api::vocabulary
