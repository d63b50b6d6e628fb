// The values of stock keeping: a page of the stock list and the outcome of a
// counted quantity.
#pragma once

#include "domain/record.h"

#include <string>
#include <vector>

namespace quorvel {

// The two labels of a booking; the sign of the quantity carries the
// direction, so a booking out is sent negative.
inline constexpr const char* BOOKING_IN = "入庫";
inline constexpr const char* BOOKING_OUT = "出庫";
// The label of a counted quantity replacing the stock.
inline constexpr const char* STOCK_SET = "在庫設定";

// Which products the stock list shows. A non-empty keyword replaces both
// switches: a search lists zero stock too.
struct InventoryFilter {
    std::string keyword;
    bool show_zero = true;
    bool show_negative_only = false;
};

// One page of the stock list, with the counts of all matching rows.
struct InventoryPage {
    long long total = 0;
    long long negative_count = 0;  // matching rows whose stock is below 0
    std::vector<Record> items;
};

// A counted quantity replacing the stock.
struct StockSetting {
    long long old_quantity = 0;
    long long new_quantity = 0;
};

}  // namespace quorvel
