// The customer ledger ("得意先元帳"): a customer's invoices and payments in
// date order with the balance after each, on A4 pages of a fixed number of
// rows, the balance brought in heading the first.
#pragma once

#include "documents/page.h"

#include <string>

namespace quorvel::documents {

inline constexpr std::size_t CUSTOMER_LEDGER_ROWS_PER_PAGE = 30;

// `ledger`: customer (customer_code, customer_name), date_from (null: from
// the first entry), date_to, opening_balance, entries (kind, entry_date,
// number, invoice_amount, payment_amount, bank_fee, method, memo, balance),
// invoiced, received, closing_balance.
std::string _build_customer_ledger_html(const Record& ledger, const CompanyBlock& company);

}  // namespace quorvel::documents
