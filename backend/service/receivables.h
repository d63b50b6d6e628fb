// The rules of accounts receivable: payments and their allocation to
// invoices, what each invoice still owes, the balances and their aging at a
// date, a customer's ledger, the figures of the carried-forward invoice,
// the dashboard's payments due and overdue, and billing every customer of a
// closing day at once.
//
// Thread-safety: every function may be called from any worker thread; the
// writes hold the database lock for their whole unit of work, the reads read
// under one lock so that each answer shows one state. Failures past the
// rules are logged with the operation's name and thrown as OperationFailed.
#pragma once

#include "domain/receivables.h"
#include "domain/record.h"
#include "service/app_context.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel::service::receivables {

// ---- payments ----

struct PaymentFilters {
    std::optional<long long> customer_id;
    std::optional<std::string> date_from, date_to;
};

// One page (items, total, page, per_page, total_pages) of payments, latest
// first, each with allocated_amount and unallocated_amount.
Record list_payments(AppContext& app, const PaymentFilters& filters, long long page, long long per_page);

// {"payment": ..., "allocations": [...], "version": ...}. Throws NotFound.
Record payment_detail(AppContext& app, long long payment_id);

// Stores the payment and sets it against invoices: as the input's
// allocations give, else to the customer's open invoices oldest first, up
// to its amount and bank fee. One unit; logged after the commit.
// Throws (nothing written): NotFound for an unknown customer or invoice,
// Refused for an allocation the payment or the invoice cannot take.
long long create_payment(AppContext& app, const PaymentInput& in);
// Replaces the payment and its allocations as create makes them. With a
// `version`, only while the stored payment still has it (Conflict).
void update_payment(AppContext& app, long long payment_id, const PaymentInput& in,
                    const std::optional<std::string>& version = std::nullopt);
// Its allocations go with it, so its invoices owe again. Throws NotFound.
void delete_payment(AppContext& app, long long payment_id);

// ---- balances ----

// Per customer with a balance or an open invoice at `as_of` (one customer
// when given): invoiced, received, balance, open_amount, unapplied (what
// was received and set against no invoice), the aging of the open amounts
// by days past their due date, and the open invoices with their payment
// state. Then the totals over all of them.
// As JSON text: the open invoices of a long-run office run to tens of
// thousands, and written straight from the statement they cost little.
JsonText receivables_at(AppContext& app, const std::string& as_of, std::optional<long long> customer_id);

// The customer's ledger over [from, to]: the balance brought in, each
// invoice and payment in date order with the balance after it, and the
// balance at the end. Throws NotFound for an unknown customer.
Record ledger(AppContext& app, long long customer_id, const std::optional<std::string>& from,
              const std::optional<std::string>& to);
// The same ledger as a printed A4 document; logged as printed.
std::string ledger_document(AppContext& app, long long customer_id, const std::optional<std::string>& from,
                            const std::optional<std::string>& to);

// The dashboard's two lists from today's open invoices, each per customer:
// due_this_month (not yet past due, due by the month's end) and overdue.
Record payments_due(AppContext& app);

// ---- billing a closing day ----

// The customers with `closing_day` and unbilled delivered lines in the
// period that closes in `period_month`, with their draft totals.
// Throws Refused for a month that is not "YYYY-MM".
Record batch_preview(AppContext& app, const std::string& period_month, int closing_day);

// Saves the draft of each of `customer_ids` as its own invoice, each in its
// own unit: saved, refused (with the reason) and skipped (nothing to bill,
// so running a month again creates nothing twice).
Record batch_bill(AppContext& app, const std::string& period_month, int closing_day,
                  const std::vector<long long>& customer_ids);

// The stored invoices of `invoice_ids`, in that order, as one printed
// document. Throws NotFound when none of them exists.
std::string invoices_document(AppContext& app, const std::vector<long long>& invoice_ids);

}  // namespace quorvel::service::receivables
