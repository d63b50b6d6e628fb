// OrderRepository: all SQL of orders and their lines.
//
// Shown names follow the snapshot rule everywhere: a line or order shows the
// copy it took at save time when that copy is non-empty text, otherwise the
// current master value (masters are always left-joined, so a row whose master
// is gone is still returned).
#pragma once

#include "domain/orders.h"
#include "repository/database.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

// A save that would lose what later documents recorded on a line.
class LineRetentionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class OrderRepository {
public:
    // The sort keys a caller may name, with the SQL expression each sorts by
    // (the list query's column aliases).
    static const std::vector<std::pair<std::string, std::string>> SORT_COLUMNS;
    // ORDER BY clause (without the keywords) for a sort pair: the named key
    // ("asc" in any case ascending, anything else descending), then order
    // number descending, branch ascending; the default is order date
    // descending, order number descending, branch ascending.
    static std::string _build_order_by(const SortOption& sort_option);

    explicit OrderRepository(DatabaseManager& db) : db_(db) {}

    std::optional<Record> get_order_by_id(long long order_id);
    // Inside a unit of work (on its thread) the reads below see the unit's
    // own writes and hold its lock.
    std::optional<long long> get_order_by_number(const std::string& order_number, long long branch_number = 0);
    // The customer's name and code (as decimal text) that a save copies into
    // the order, or nullopt when no such customer. Read here rather than via
    // the customer repository because it feeds only the order's snapshot.
    std::optional<std::pair<std::string, std::string>> get_customer_snapshot(long long customer_id);
    // Greatest order number by text comparison; nullopt when none or empty.
    std::optional<std::string> get_max_order_number();
    // The digits of the greatest sequence among the order numbers that are
    // `prefix` followed by one or more digits, compared by value (length once
    // leading zeros are dropped, then as text), so 1000 follows 999; nullopt
    // when there is none. `prefix` may hold any characters: it is matched
    // literally. Throws DatabaseError.
    std::optional<std::string> get_max_order_sequence(const std::string& prefix);

    // Every order as a list row (total_sales = sum of line amounts).
    std::vector<Record> load_order_list(const SortOption& sort_option = std::nullopt);
    // The matching orders as list rows (total_sales = stored total_amount).
    std::vector<Record> search_orders(const OrderFilters& filters, const SortOption& sort_option = std::nullopt);
    // The same rows as the two lists above (filtered when `filters` is given),
    // paged and counted in SQL: the totals are computed for the page only.
    OrderPage list_orders_page(const std::optional<OrderFilters>& filters, const SortOption& sort_option,
                               long long limit, long long offset);

    // REQUIRES (the Tx& steps): the caller's unit of work, which commits or rolls back.
    // Throws DatabaseError (is_unique_violation()) when the order key exists.
    long long create_order(Tx& tx, const Record& order_data);
    void update_order(Tx& tx, long long order_id, const Record& order_data);

    // Makes the order's lines exactly `lines`, in that order, while keeping
    // what later documents recorded on the lines that stay (see the .cpp).
    // Throws LineRetentionError (nothing written by it) when the save would
    // drop or re-create a line that must stay.
    void replace_order_lines(Tx& tx, long long order_id, const std::vector<OrderLineValues>& lines);

    // Lines, then the order. An invoice line or purchase adjustment referring
    // to either refuses it (DatabaseError); the caller's unit then rolls
    // back, so nothing is deleted.
    void delete_order(Tx& tx, long long order_id);
    // What keeps an order from being deleted, so that the refusal can say
    // why: the numbers of the invoices that bill it (ascending), and whether
    // a purchase adjustment recorded expenses on it.
    std::vector<std::string> invoice_numbers_of_order(long long order_id);
    bool has_expenses(long long order_id);

    // Lines of every branch of the order number, by shown product code.
    std::vector<Record> get_order_details(const std::string& order_number);
    std::optional<Record> get_order_for_edit(const std::string& order_number, long long branch_number);
    // Lines in line-creation order.
    std::vector<Record> get_order_details_for_edit(long long order_id);
    std::vector<Record> get_existing_branches(const std::string& order_number);

    // Unshipped: status none of 出荷済, 完了, キャンセル. Overdue as of `today`:
    // order delivery date below `today` as text and status neither 完了 nor
    // キャンセル (so an empty delivery date is overdue, a null one is not).
    long long get_unshipped_count();
    long long get_overdue_count(const std::string& today);
    std::vector<Record> get_overdue_orders(const std::string& today, int limit = 5);
    std::vector<Record> get_unshipped_orders(int limit = 5);
    // Purchase amounts of all lines of orders whose order date starts with `year_month`.
    double get_monthly_purchase_total(const std::string& year_month);

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
