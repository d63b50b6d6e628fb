// ReportRepository: the data the printed documents read (orders with their
// lines, by request), the dates and statuses printing records, and the
// purchase ledger's line fields and navigation list.
//
// Names follow the snapshot rule (repository/shown_names.h). Reads answer
// many orders in one query each, so a print of fifty orders costs the same
// two reads as a print of one. Throws DatabaseError on failure.
// Thread-safety: as the manager; writes run inside the caller's unit.
#pragma once

#include "domain/vocabulary.h"
#include "repository/database.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvel {

class ReportRepository {
public:
    // (order number, branch number) as a request names an order.
    using OrderKey = std::pair<std::string, long long>;

    explicit ReportRepository(DatabaseManager& db) : db_(db) {}

    // The header of each named order that exists, in the order of `keys` (a
    // key named twice answers twice): id, order_number, branch_number,
    // instruction_number, order_date, order_delivery_date,
    // purchase_delivery_date, delivery_destination, delivery_date, status,
    // customer_name (shown name, "" when none), and request_index: the
    // position in `keys` that named it.
    std::vector<Record> get_order_headers(const std::vector<OrderKey>& keys);
    std::optional<Record> get_order_header(const std::string& order_number, long long branch_number);

    // All lines of the given orders by order id, each in ascending line id:
    // id, order_id, product_id, supplier_id, quantity, order_quantity,
    // unit_price, purchase_price, amount, purchase_amount, supplier_reply_date,
    // arrival_date, remarks, delivery_date and the shown product_code,
    // product_name (null when neither copy nor product), manufacturer_name
    // and supplier_name ("" when none). An order without lines is absent.
    std::unordered_map<long long, std::vector<Record>> get_order_lines(const std::vector<long long>& order_ids);

    // The number of lines of each given order, by order id, counted without
    // reading them; an order without lines is absent.
    std::unordered_map<long long, long long> count_order_lines(const std::vector<long long>& order_ids);

    // Records `date` as the shipping date of each order whose date is still
    // empty: an order keeps the date of its first notice.
    void update_shipping_date(Tx& tx, const std::vector<long long>& order_ids, const std::string& date);

    // Sets the delivery date of the listed lines to `date`; without
    // `overwrite` only on lines that have none. An empty list does nothing.
    void fill_detail_delivery_dates(Tx& tx, const std::vector<long long>& detail_ids, const std::string& date,
                                    bool overwrite = false);

    // Re-derives each order's delivery date from its lines: the latest line
    // date when it has lines and all are dated, else null. Answers the ids
    // (of `order_ids`) whose orders are thereby complete.
    std::vector<long long> sync_order_delivery_date(Tx& tx, const std::vector<long long>& order_ids);

    // Sets the status of the listed orders. The caller decides which may
    // move, from statuses it read inside the same unit.
    void set_order_statuses(Tx& tx, const std::vector<long long>& order_ids, OrderStatus status);

    // One line's ledger fields: each given value replaces the stored one ("" clears
    // it), an absent one keeps it. A line that is not of `order_id` is left
    // alone. Answers whether a line was changed.
    bool update_ledger_fields(Tx& tx, long long order_id, long long detail_id,
                              const std::optional<std::string>& supplier_reply_date,
                              const std::optional<std::string>& arrival_date, const std::optional<std::string>& remarks,
                              const std::optional<std::string>& delivery_date);

    // Open orders (neither 完了 nor キャンセル) promised by `end_date` or
    // without a promised date: dated ones first, by date, order number and
    // instruction number. Rows: order_number, branch_number,
    // order_delivery_date, instruction_number, customer_name, status.
    // With `completed_from`, the orders completed in the month from that date
    // to `end_date` are listed among them too: those promised in it, or, with
    // no promised date, delivered in it.
    std::vector<Record> get_ledger_navigation(const std::string& end_date,
                                              const std::optional<std::string>& completed_from = std::nullopt);

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
