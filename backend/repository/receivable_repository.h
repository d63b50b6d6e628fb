// ReceivableRepository: all SQL of accounts receivable: the customers'
// billing terms, payments and their allocations to invoices, the open
// amounts and balances at a date, a customer's ledger, and the figures an
// invoice of the carried-forward form keeps.
//
// What an invoice has been paid is summed from its allocations on every read
// and never stored beside it: a program that knows nothing of payments may
// write invoices, and nothing it leaves can go stale. Allocations count only
// for invoices that are not cancelled; the file's triggers remove them when
// an invoice is cancelled or deleted, and the reads ignore any left over.
//
// Every operation throws DatabaseError when SQLite fails. Reads hold the
// per-call lock; writes are steps of the caller's unit of work.
#pragma once

#include "domain/priced_documents.h"
#include "domain/receivables.h"
#include "repository/database.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class ReceivableRepository {
public:
    explicit ReceivableRepository(DatabaseManager& db) : db_(db) {}

    // ---- billing terms ----

    // Terms of the customer with that id; unset parts are nullopt. nullopt
    // when there is no such customer.
    std::optional<BillingTerms> terms_of(long long customer_id);
    // Rows (customer_code, closing_day, payment_month_offset, payment_day,
    // invoice_form) of every customer, by code.
    std::vector<Record> all_terms();
    void set_terms(Tx& tx, long long customer_code, const BillingTerms& terms);

    // ---- payments ----

    // The payment's columns with customer_name and allocated_amount (what is
    // set against live invoices); nullopt when none.
    std::optional<Record> payment(long long payment_id);
    // Its allocations to live invoices: (id, invoice_id, invoice_number,
    // invoice_date, amount), by invoice date and id.
    std::vector<Record> allocations_of(long long payment_id);
    // Rows as payment() gives them, by payment date then id, both descending.
    RecordPage list_payments(std::optional<long long> customer_id, const std::optional<std::string>& date_from,
                             const std::optional<std::string>& date_to, long long limit, long long offset);
    long long insert_payment(Tx& tx, const PaymentInput& in);
    void update_payment(Tx& tx, long long payment_id, const PaymentInput& in);
    // Its allocations, then the payment.
    void delete_payment(Tx& tx, long long payment_id);
    void delete_allocations(Tx& tx, long long payment_id);
    void insert_allocation(Tx& tx, long long payment_id, long long invoice_id, double amount);

    // The customer's invoices that are not cancelled and not fully allocated,
    // oldest first (invoice date, then id): (id, invoice_number,
    // invoice_date, total_amount, allocated). Allocations of `except_payment`
    // do not count, so that a payment being edited can take its shares anew.
    std::vector<Record> open_invoices(long long customer_id, std::optional<long long> except_payment = std::nullopt);
    // For each of `invoice_ids`: (id, customer_id, invoice_number, status,
    // total_amount, allocated) with the same exception; missing ids absent.
    std::vector<Record> invoices_for_allocation(const std::vector<long long>& invoice_ids,
                                                std::optional<long long> except_payment);

    // What is allocated to each of `invoice_ids`: rows (invoice_id, paid).
    // Invoices with nothing allocated are absent.
    std::vector<Record> paid_amounts(const std::vector<long long>& invoice_ids);

    // ---- balances ----

    // The invoices not cancelled, dated on or before `as_of`, whose amount
    // is not covered by allocations of payments dated on or before it, of
    // one customer or all: (id, customer_id, invoice_number, invoice_date,
    // due_date (the payment due date, else the invoice date), total_amount,
    // paid_amount, days_past_due, customer_code, customer_name), by customer
    // code, due date, invoice id.
    std::vector<Record> open_at(const std::string& as_of, std::optional<long long> customer_id);
    // One invoice open at a date as each_open_invoice() hands it on; `json`
    // lasts until the next one.
    struct OpenInvoiceText {
        long long customer_id;
        double open_amount;
        long long days_past_due;
        // The invoice as a JSON object text: invoice_id, invoice_number,
        // invoice_date, due_date, total_amount, paid_amount, open_amount,
        // days_past_due, payment_state (`partial` when anything is paid, else
        // `unpaid`).
        std::string_view json;
    };
    // Hands on the invoices open at `as_of` (of one customer when given), by
    // customer code, due date and id. One statement, read row by row.
    void each_open_invoice(const std::string& as_of, std::optional<long long> customer_id, const std::string& unpaid,
                           const std::string& partial, const std::function<void(const OpenInvoiceText&)>& on_invoice);
    // Per customer with any invoice or payment (one customer when given), by
    // customer code: [id, customer_code, customer_name, invoiced, received],
    // both up to and including `as_of`.
    std::vector<Row> balances_at(const std::string& as_of, std::optional<long long> customer_id);

    // ---- ledger ----

    // The customer's invoiced total less received total before `date`.
    double balance_before(long long customer_id, const std::string& date);
    // Invoices (not cancelled) and payments of the customer dated within
    // [from, to], in date order, invoices before payments on one day, then
    // by id: (kind, id, entry_date, number, invoice_amount, payment_amount,
    // bank_fee, method, memo). `invoice_kind` and `payment_kind` are the
    // texts that `kind` takes.
    std::vector<Record> ledger_entries(long long customer_id, const std::string& from, const std::string& to);

    // ---- the carried-forward form ----

    // The customer's latest invoice, not cancelled, before the one at
    // (`invoice_date`, `invoice_id`) in date-then-id order (an id of none
    // stands after every id of that date): (id, invoice_date, cut_date,
    // total_amount, current_billed_amount); nullopt when none.
    std::optional<Record> previous_invoice(long long customer_id, const std::string& invoice_date,
                                           std::optional<long long> invoice_id);
    // The customer's invoiced total of invoices, not cancelled, in
    // date-then-id order up to and including invoice `id` of `date`.
    double invoiced_through(long long customer_id, const std::string& date, long long id);
    // Received (amount and bank fee) by the customer on payment dates after
    // `after` (none: from the first) up to and including `through`.
    double received_between(long long customer_id, const std::optional<std::string>& after,
                            const std::string& through);
    void set_carried_forward(Tx& tx, long long invoice_id, std::optional<InvoiceForm> form, double previous,
                             double received, double carried, double billed);

    // ---- closing days ----

    // The customers with that closing day and delivered lines in the period
    // on no live invoice: (customer_id, customer_code, customer_name,
    // line_count, subtotal), by code. One statement.
    std::vector<Record> unbilled_by_closing_day(int closing_day, const std::string& period_start,
                                                const std::string& period_end);
    // Customers (id, customer_code, customer_name, closing_day) of `ids`.
    std::vector<Record> customers(const std::vector<long long>& ids);

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
