// The values of accounts receivable that pass between the layers: a
// customer's billing terms, a payment with its allocations, and the rule
// that turns an invoice's allocations into its payment state.
#pragma once

#include "domain/vocabulary.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// The day that stands for a month's last day, wherever a day of the month is
// kept (a closing day, a payment day): every month has it as its end.
inline constexpr int MONTH_END_DAY = 31;

// A customer's billing terms; every part may be unset, and an unset part
// keeps the monthly billing's own rule (the calendar month, due at the end
// of the next month, the plain invoice).
struct BillingTerms {
    std::optional<int> closing_day;           // 1..28, or MONTH_END_DAY
    std::optional<int> payment_month_offset;  // months after the closing month: 0 当月, 1 翌月, 2 翌々月 ...
    std::optional<int> payment_day;           // 1..28, or MONTH_END_DAY
    std::optional<InvoiceForm> invoice_form;
};

// Whether `day` may be kept as a closing or payment day.
constexpr bool is_term_day(long long day) { return (day >= 1 && day <= 28) || day == MONTH_END_DAY; }

// One share of a payment set against one invoice.
struct AllocationInput {
    long long invoice_id = 0;
    double amount = 0;
};

struct PaymentInput {
    long long customer_id = 0;
    std::string payment_date;
    double amount = 0;
    double bank_fee = 0;  // deducted by the customer; counts as received
    PaymentMethod method = PaymentMethod::transfer;
    std::string memo;
    // Absent: the payment goes to the customer's open invoices, oldest first.
    std::optional<std::vector<AllocationInput>> allocations;
};

// An invoice's state from what is allocated to it; an invoice of no amount
// owes nothing and is paid.
inline PaymentState payment_state_of(double total, double allocated) {
    if (allocated >= total) return PaymentState::paid;
    if (allocated > 0) return PaymentState::partial;
    return PaymentState::unpaid;
}

}  // namespace quorvel
