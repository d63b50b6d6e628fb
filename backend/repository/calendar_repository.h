// CalendarRepository: the queries of the arrival calendar, which reads the
// orders by the day their goods are wanted from the suppliers.
#pragma once

#include "repository/database.h"

#include <string>
#include <vector>

namespace quorvel {

// Read-only. Throws DatabaseError when SQLite fails. Thread-safe.
class CalendarRepository {
public:
    explicit CalendarRepository(DatabaseManager& db) : db_(db) {}

    // One record {date, count} per purchase delivery date `from` <= date <
    // `until` (compared as text), counting distinct orders of every status;
    // null and empty dates never appear.
    std::vector<Record> get_arrival_counts(const std::string& from, const std::string& until);

    // The orders whose purchase delivery date is exactly `date`, one record
    // per line (an order without lines gives one record whose line columns
    // are null), sorted by order number, branch number and product code.
    // Names are the masters' current ones, null where a master is missing:
    // order_number, branch_number, instruction_number, customer_name,
    // order_delivery_date, product_code, product_name, manufacturer_name,
    // quantity, order_quantity, supplier_name, order_id.
    std::vector<Record> get_arrivals_for_date(const std::string& date);

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
