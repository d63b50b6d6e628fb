// QuotationRepository: all SQL of quotations and their lines.
#pragma once

#include "domain/quotations.h"
#include "repository/database.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class QuotationRepository {
public:
    explicit QuotationRepository(DatabaseManager& db) : db_(db) {}

    // Reads. Inside a unit of work (on its thread) they see its writes and
    // hold its lock. Throw DatabaseError.

    // Every header column plus customer_name (null when the customer is gone).
    std::optional<Record> get_quotation_by_id(long long quotation_id);
    std::optional<long long> get_quotation_by_number(const std::string& quotation_number);
    // The digits of the greatest sequence among the numbers that are
    // `prefix` followed by digits only, compared as numbers (so 1000 follows
    // 999); nullopt when there is none.
    std::optional<std::string> get_max_quotation_sequence(const std::string& prefix);
    // List rows by quotation_date, then id, both descending.
    RecordPage load_quotation_list(const QuotationFilters& filters, long long limit, long long offset);
    // Every line column plus manufacturer_name, by display_order then id.
    std::vector<Record> get_details_by_quotation_id(long long quotation_id);

    // What order entry is pre-filled with, per line in display order:
    // product_code, product_name, quantity, unit_price, manufacturer_name
    // (the line's manufacturer), product_maker (the manufacturer of the
    // product with that code), and purchase_price and supplier_name of the
    // product's first default supplier row whose supplier exists, else the
    // product's own purchase price and standard supplier (null without one).
    std::vector<Record> get_transfer_lines(long long quotation_id);
    // The orders taken from the quotation: order_number, branch_number.
    std::vector<Record> get_orders_of_quotation(long long quotation_id);
    // The customer's code, or nullopt when the customer row is missing.
    std::optional<Value> get_customer_code(long long customer_id);

    // Writes: steps of the caller's unit of work, which commits or rolls back.
    // Throw DatabaseError (a unique number, or a customer, product or
    // manufacturer that does not exist).
    long long insert_quotation(Tx& tx, const std::string& quotation_number, const QuotationInput& q,
                               const PricedTotals& totals);
    // Every header column but the number and created_at.
    void update_quotation(Tx& tx, long long quotation_id, const QuotationInput& q, const PricedTotals& totals);
    // Its orders' links, its lines, then the header.
    void delete_quotation(Tx& tx, long long quotation_id);
    // Sets the status an ordered quotation has; false when there is no such quotation.
    bool mark_ordered(Tx& tx, long long quotation_id);
    void insert_detail(Tx& tx, long long quotation_id, const QuotationLineInput& line, long long display_order);
    void delete_details_by_quotation_id(Tx& tx, long long quotation_id);

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
