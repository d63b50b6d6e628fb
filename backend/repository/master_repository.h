// MasterRepository: all SQL of the simple code-and-name masters.
#pragma once

#include "repository/database.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class MasterRepository {
public:
    explicit MasterRepository(DatabaseManager& db) : db_(db) {}

    // Used by order entry. Rows (id, delivery_code, delivery_name) / (id, sales_code, sales_name).
    std::vector<Record> get_all_delivery_destinations();
    std::vector<Record> get_all_sales_destinations();

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
