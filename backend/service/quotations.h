// The rules of quotations: the list, the detail, numbering, create, update,
// delete, and the transfer view that pre-fills order entry.
//
// Thread-safety: every function may be called from any worker thread; the
// writes hold the database lock for their whole unit of work. Failures past
// the rules are logged with the operation's name and thrown as
// OperationFailed with the operation's text.
#pragma once

#include "domain/quotations.h"
#include "domain/record.h"
#include "service/app_context.h"

#include <optional>
#include <string>

namespace quorvel::service::quotations {

// One page: items, total, page, per_page, total_pages (1 when none match).
// REQUIRES: page >= 1, 1 <= per_page. Throws OperationFailed.
Record list_quotations(AppContext& app, const QuotationFilters& filters, long long page, long long per_page);

// {"header": ..., "details": [...], "version": text for the update to bring
// back}. Throws NotFound, OperationFailed.
Record quotation_detail(AppContext& app, long long quotation_id);

// The number a create on `date_text` would be given now ("20260604-001"; a
// text that is no date means today). Nothing is reserved. Throws OperationFailed.
std::string next_quotation_number(AppContext& app, const std::string& date_text);

struct Created {
    long long id = 0;
    std::string number;
};

// Allocates the number (unless one is given), computes the totals, stores
// the header and lines in one unit, and logs after the commit. Throws
// (nothing written): Refused for a number already used, InvalidField when
// the amounts exceed what can be totalled, OperationFailed otherwise (an
// unknown customer, product or manufacturer among them).
Created create_quotation(AppContext& app, const QuotationInput& in);

// Replaces the header (its number kept) and all lines. With a `version`, only
// while the stored record still has it. Throws as create, NotFound, and
// Conflict for a version that is no longer the stored one.
void update_quotation(AppContext& app, long long quotation_id, const QuotationInput& in,
                      const std::optional<std::string>& version = std::nullopt);

// Throws NotFound, OperationFailed.
void delete_quotation(AppContext& app, long long quotation_id);

// customer_code, subject, quotation_number and details in order entry's line
// shape, priced from each product's default supplier row. Reads only.
// Throws NotFound, OperationFailed.
Record transfer_view(AppContext& app, long long quotation_id);

}  // namespace quorvel::service::quotations
