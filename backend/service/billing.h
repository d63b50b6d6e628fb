// The rules of monthly billing: billing periods by closing day, the draft of
// an invoice for a customer and a period, and the invoice store's list,
// detail, numbering, create, update, status moves and delete.
//
// Thread-safety: every function may be called from any worker thread; the
// writes hold the database lock for their whole unit of work, the draft and
// the lists read under one lock so that each answer shows one state. Failures
// past the rules are logged with the operation's name and thrown as
// OperationFailed with the operation's text.
#pragma once

#include "domain/invoices.h"
#include "domain/record.h"
#include "service/app_context.h"
#include "service/operation_log.h"

#include <optional>
#include <string>

namespace quorvel::service::billing {

// The period that closes in `period_month` ("YYYY-MM"): the calendar month
// without a closing day (none or 0); else it ends on day `closing_day` (the
// month's last day when shorter) and starts the day after the previous
// month's period ended, so consecutive periods meet without gap or overlap.
// nullopt when the month is not two whole numbers year and month of a real
// month. REQUIRES: closing_day >= 0 when given.
std::optional<BillingPeriod> billing_period(const std::string& period_month, std::optional<long long> closing_day);

// The last day of the month after the month of `period_end`; nullopt when
// `period_end` is not a date.
std::optional<std::string> payment_due_date(const std::string& period_end);

struct DraftRequest {
    long long customer_id = 0;
    std::string period_month;
    std::optional<long long> closing_day;         // REQUIRES: >= 0 when given
    std::optional<long long> editing_invoice_id;  // its own lines count as not billed
};

// The unsaved invoice for the customer's delivered, not yet billed lines of
// the period: customer_id, invoice_date (the period's end), the period, its
// payment_due_date, details, shipped_pending, already_billed. Writes nothing.
// Throws OperationFailed (also for a month that is not a real "YYYY-MM").
Record draft(AppContext& app, const DraftRequest& request);

// One page: items, total, page, per_page, total_pages.
// REQUIRES: page >= 1, per_page >= 1. Throws OperationFailed.
Record list_invoices(AppContext& app, const InvoiceFilters& filters, long long page, long long per_page);

// {"items": [...], "count": n}: every order with delivered lines on no
// live invoice, as JSON text: the list may hold tens of thousands of orders,
// so requests that ask for it at once share one text. Throws OperationFailed.
SharedJsonText unbilled_orders(AppContext& app);

// {"header": ..., "details": [...], "version": text for the update to bring
// back}. Throws NotFound, OperationFailed.
Record invoice_detail(AppContext& app, long long invoice_id);

// The number a create on `date_text` would be given now ("INV202606-001";
// a text that is no date means today). Nothing is reserved. Throws OperationFailed.
std::string next_invoice_number(AppContext& app, const std::string& date_text);

struct Created {
    long long id = 0;
    std::string number;
    double total_amount = 0;
};

// Allocates the number (unless one is given), computes the totals, stores
// the header and lines in one unit, and logs after the commit. Lines are
// stored as sent: the draft, not the save, keeps lines from being billed
// twice; but a line naming an order line must name that line's own order.
// Throws (nothing written): NotFound("{n}行目の受注明細が見つかりません")
// for the first line that does not, Refused for a number already used,
// InvalidField when the amounts exceed what can be totalled, OperationFailed
// otherwise (an unknown customer or order among them).
Created create_invoice(AppContext& app, const InvoiceInput& in);

// The same create without its log entry, for callers that record the
// entries of many creates at once (creation_entry gives each); throws as
// create_invoice does.
Created store_new_invoice(AppContext& app, const InvoiceInput& in);
operation_log::Entry creation_entry(const Created& created);

// Replaces the header (its number kept) and all lines. With a `version`, only
// while the stored record still has it. Throws as create, NotFound, and
// Conflict for a version that is no longer the stored one.
void update_invoice(AppContext& app, long long invoice_id, const InvoiceInput& in,
                    const std::optional<std::string>& version = std::nullopt);

// Sets the status; a cancelled invoice frees the order lines it covered, and
// any other status covers them again. Throws NotFound, OperationFailed.
void set_invoice_status(AppContext& app, long long invoice_id, InvoiceStatus status);

// Throws NotFound, OperationFailed. The lines it covered become unbilled.
void delete_invoice(AppContext& app, long long invoice_id);

}  // namespace quorvel::service::billing
