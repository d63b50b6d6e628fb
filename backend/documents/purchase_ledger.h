// The printed purchase ledger: per order, what was bought at what purchase
// and sales prices and when it arrived and was delivered, on full-page
// sheets of 19 lines with running totals and the order's gross profit.
#pragma once

#include "documents/page.h"

#include <string>
#include <vector>

namespace quorvel::documents {

inline constexpr std::size_t PURCHASE_LEDGER_ROWS_PER_PAGE = 19;

// `orders`: header (order_number, branch_number, instruction_number,
// order_date, order_delivery_date, purchase_delivery_date,
// delivery_destination) and all its lines (supplier_name,
// manufacturer_name, product_name, product_code, quantity, purchase_price,
// unit_price, amount, purchase_amount, arrival_date, delivery_date); an
// order without lines prints one blank page.
std::string _build_purchase_ledger_html(const std::vector<PrintedOrder>& orders);

}  // namespace quorvel::documents
