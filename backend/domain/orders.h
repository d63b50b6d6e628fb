// The values of the order store: list filters and sort, a page of
// the list, and the values of one order line as a save writes it.
#pragma once

#include "domain/record.h"
#include "domain/vocabulary.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

// (sort key, direction). Keys outside the allow-list fall back to the default order.
using SortOption = std::optional<std::pair<std::string, std::string>>;

// The filters of the order search. An absent value adds no condition; the
// texts are trimmed (full-width space included) and an empty one adds none.
// customer_id 0 counts as absent; the amounts count whenever given.
struct OrderFilters {
    std::optional<std::string> order_number{};
    std::optional<std::string> instruction_number{};
    std::optional<long long> customer_id{};
    std::optional<std::string> status{};
    std::optional<std::string> date_from{};
    std::optional<std::string> date_to{};
    std::optional<double> amount_from{};
    std::optional<double> amount_to{};
    std::optional<std::string> delivery_from{};
    std::optional<std::string> delivery_to{};
    std::optional<std::string> overdue_date{};
};

// One page of the order list and the number of all matching orders.
struct OrderPage {
    std::vector<Record> rows;
    long long total = 0;
};

// One line of a save, product and supplier already resolved. A free line
// (work, carriage, anything not in the product master) has no product: it is
// sent without a product code and keeps its own name in the name snapshot.
// It is bought only when it names a supplier.
struct OrderLineValues {
    std::optional<long long> product_id;
    std::optional<long long> supplier_id;
    long long quantity = 0;
    long long order_quantity = 0;
    double unit_price = 0;
    double purchase_price = 0;
    double amount = 0;
    double purchase_amount = 0;
    std::string product_code_snapshot;
    std::string product_name_snapshot;
    std::string manufacturer_name_snapshot;
    std::string supplier_name_snapshot;
    // The quotation's unit (式, 個, ...); empty for the default 個.
    std::string unit;

    bool is_free() const { return !product_id.has_value(); }
};

}  // namespace quorvel
