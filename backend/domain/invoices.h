// The invoice values that pass between the layers: an invoice and its lines
// as a save gives them, the filters of the list, and a billing period.
#pragma once

#include "domain/priced_documents.h"
#include "domain/record.h"
#include "domain/vocabulary.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// Texts that may be null carry std::nullopt for null; they are stored so.
// The order's values are copies: the line does not follow later changes.
struct InvoiceLineInput : PricedLine {
    std::optional<long long> order_id;         // the billed order (must exist)
    std::optional<long long> order_detail_id;  // the billed order line; none bills the whole order
    std::optional<std::string> order_number = std::string();
    std::optional<std::string> order_date = std::string();
    std::optional<std::string> delivery_date = std::string();
    std::optional<std::string> instruction_number = std::string();
};

struct InvoiceInput {
    std::optional<std::string> invoice_number;  // none or "": allocated on create; ignored on update
    long long customer_id = 0;
    std::string invoice_date;
    std::optional<std::string> contact_person = std::string();
    std::optional<std::string> billing_period_start;
    std::optional<std::string> billing_period_end;
    std::optional<std::string> payment_due_date;
    double tax_rate = 10;
    InvoiceStatus status = InvoiceStatus::unissued;
    std::optional<std::string> remarks = std::string();
    std::vector<InvoiceLineInput> details;
};

// An absent or empty text, and a customer_id of 0, add no condition.
struct InvoiceFilters {
    std::optional<std::string> invoice_number;  // substring
    std::optional<long long> customer_id;
    std::optional<std::string> status;  // equality
    std::optional<std::string> date_from;
    std::optional<std::string> date_to;
    std::optional<std::string> period_month;  // the start of the billing period begins with it
};

// A stored invoice as printed: its header with customer_name, and its lines
// in print order, each with order_branch_number.
struct PrintedInvoice {
    Record header;
    std::vector<Record> lines;
};

// First and last day of a billing period, both inclusive, "YYYY-MM-DD".
struct BillingPeriod {
    std::string start;
    std::string end;
};

}  // namespace quorvel
