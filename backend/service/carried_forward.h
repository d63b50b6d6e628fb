// What monthly billing takes from accounts receivable: a customer's billing
// terms, the due date they give, and the carried-forward figures stored when
// an invoice is saved. Internal to the services.
#pragma once

#include "domain/receivables.h"
#include "repository/database.h"
#include "service/app_context.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel::service::receivables {

// The due date of a period ending on `period_end` under `terms`: the
// payment day (the month's last day for MONTH_END_DAY or a day the month
// lacks) of the month `payment_month_offset` months after the period's end;
// the end of the next month where the terms leave that unset. nullopt when
// `period_end` is not a date.
std::optional<std::string> due_date(const std::string& period_end, const BillingTerms& terms);

// The customer's terms (all unset for an unknown customer). Throws DatabaseError.
BillingTerms terms_of(AppContext& app, long long customer_id);

// Inside the unit that saved invoice `invoice_id`: stores the customer's
// invoice form on it and, for the carried-forward form, the previous
// invoice's billed amount, what was received since, the difference carried
// over and the amount billed now (carried over plus `total_amount`), so that
// a later payment does not change an invoice once printed.
// REQUIRES: inside that unit. Throws DatabaseError.
void store_carried_forward(AppContext& app, Tx& tx, long long invoice_id, long long customer_id,
                           const std::string& invoice_date, const std::optional<std::string>& period_end,
                           double total_amount);

// Adds to each invoice record (id, total_amount, status) its paid_amount and
// payment_state, derived from its allocations (a cancelled invoice owes
// nothing and has no state). One read for all of them.
void add_payment_states(AppContext& app, std::vector<Record>& invoices);

}  // namespace quorvel::service::receivables
