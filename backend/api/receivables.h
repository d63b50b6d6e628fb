// Routes of accounts receivable: payments, balances, the customer ledger,
// the dashboard's payments due and billing a closing day at once.
#pragma once

#include "http/router.h"
#include "service/app_context.h"

namespace quorvel::api::receivables {

void register_routes(http::Router& router, AppContext& app);

}  // namespace quorvel::api::receivables
