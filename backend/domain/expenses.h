// The expenses of one order that the purchase adjustment records.
#pragma once

#include <string>

namespace quorvel {

// One stored expense row; the adjustment writes its type as its name too.
struct ExpenseRow {
    std::string expense_type;
    std::string expense_name;
    double amount = 0;
    std::string remarks;
};

}  // namespace quorvel
