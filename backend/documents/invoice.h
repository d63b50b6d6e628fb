// The invoice ("請求書"): a cover page with the amounts, the bank details and,
// for a registered business, the statement that makes it a qualified
// invoice; then detail pages of 22 lines.
#pragma once

#include "documents/page.h"
#include "domain/invoices.h"

#include <string>
#include <vector>

namespace quorvel::documents {

inline constexpr std::size_t INVOICE_DETAIL_ROWS_PER_PAGE = 22;

// `invoice`: the stored header with customer_name and status (a cancelled
// one is marked on every page); `lines` in print order (delivery_date,
// order_number with order_branch_number, instruction_number, product_name,
// product_code, quantity, unit_price, amount). Missing texts print empty,
// missing amounts as 0.
// An invoice of the carried-forward form (invoice_form "繰越" with its stored
// figures) shows on its cover the previous billed amount, the payments
// received, the amount carried over, this period's purchases and tax, and
// bills their sum.
std::string _build_invoice_html(const Record& invoice, const std::vector<Record>& lines,
                                const CompanyBlock& company);

// Several invoices as one document to print at once, each with its cover and
// detail pages as it prints alone, in the order given.
std::string _build_invoices_html(const std::vector<PrintedInvoice>& invoices, const CompanyBlock& company);

}  // namespace quorvel::documents
