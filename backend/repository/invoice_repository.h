// InvoiceRepository: all SQL of invoices and their lines, and the questions
// of monthly billing: which delivered order lines of a customer fall into a
// period and whether an invoice already covers each, which orders were
// shipped but not delivered, and which orders still have unbilled lines.
//
// Coverage: an invoice line covers an order line when it names that line's
// id, or names its order without naming a line; lines of cancelled ("取消")
// invoices cover nothing.
#pragma once

#include "domain/invoices.h"
#include "repository/database.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class InvoiceRepository {
public:
    explicit InvoiceRepository(DatabaseManager& db) : db_(db) {}

    // Reads. Inside a unit of work (on its thread) they see its writes and
    // hold its lock. Throw DatabaseError.

    // Every header column plus customer_name (null when the customer is gone).
    std::optional<Record> get_invoice_by_id(long long invoice_id);
    std::optional<long long> get_invoice_by_number(const std::string& invoice_number);
    // The digits of the greatest sequence among the numbers that are
    // `prefix` followed by digits only, compared as numbers; nullopt when none.
    std::optional<std::string> get_max_invoice_sequence(const std::string& prefix);
    // List rows by invoice_date, then id, both descending.
    RecordPage load_invoice_list(const InvoiceFilters& filters, long long limit, long long offset);
    // Every line column, by display_order then id.
    std::vector<Record> get_details_by_invoice_id(long long invoice_id);
    // The same lines as printed, each with `order_branch_number`: the branch
    // of the order the line was billed from while that order still carries
    // the line's order number, else null. A line keeps only the bare number,
    // and 1001 and 1001-1 must not print alike.
    std::vector<Record> get_details_for_print(long long invoice_id);
    // The invoices of `invoice_ids` that exist, in that order (each once),
    // with their lines as get_details_for_print gives them; two statements
    // whatever their number.
    std::vector<PrintedInvoice> get_invoices_for_print(const std::vector<long long>& invoice_ids);

    // The customer's delivered lines (delivery date within the period, both
    // ends inclusive) of orders not cancelled, by delivery date, order id,
    // line id, each with billed_invoice_id (greatest covering invoice id) and
    // billed_invoice_number (greatest covering number by text), null when no
    // invoice other than `exclude_invoice_id` covers it. One statement.
    std::vector<Record> get_billable_orders(long long customer_id, const std::string& period_start,
                                            const std::string& period_end,
                                            std::optional<long long> exclude_invoice_id = std::nullopt);
    // The customer's orders, not cancelled, shipped within the period and
    // without an order-level delivery date, by shipping date then id.
    std::vector<Record> get_shipped_pending_orders(long long customer_id, const std::string& period_start,
                                                   const std::string& period_end);
    // Every order, not cancelled, with delivered lines that nothing covers:
    // the earliest such delivery date and the sum of their amounts, by that
    // date then order id. Appended to `out` as a JSON array of records (tens
    // of thousands of them in a long-run office); returns their number.
    std::size_t append_unbilled_orders(std::string& out);
    // The count of the changes of what append_unbilled_orders reads, kept by
    // the file's triggers whoever writes it; none on a file that lacks it.
    std::optional<std::int64_t> unbilled_changes();
    // The position in `lines` of the first line that names an order line
    // which is not a line of the order it names (a line naming no order
    // included); nullopt when every named order line is its own order's.
    // One statement, whatever the number of lines.
    std::optional<std::size_t> first_line_outside_its_order(const std::vector<InvoiceLineInput>& lines);

    // Writes: steps of the caller's unit of work, which commits or rolls back.
    // Throw DatabaseError (a unique number, a customer or order that does not exist).
    long long insert_invoice(Tx& tx, const std::string& invoice_number, const InvoiceInput& in,
                             const PricedTotals& totals);
    // Every header column but the number and created_at.
    void update_invoice(Tx& tx, long long invoice_id, const InvoiceInput& in, const PricedTotals& totals);
    void update_invoice_status(Tx& tx, long long invoice_id, InvoiceStatus status);
    // Its lines, then the header.
    void delete_invoice(Tx& tx, long long invoice_id);
    void insert_detail(Tx& tx, long long invoice_id, const InvoiceLineInput& line, long long display_order);
    void delete_details_by_invoice_id(Tx& tx, long long invoice_id);

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
