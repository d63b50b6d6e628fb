// The purchase order sent to suppliers: per supplier and per order, the
// lines bought from that supplier on full-page sheets of 18 lines, with
// columns for the supplier's answer on price and delivery date.
#pragma once

#include "documents/page.h"

#include <string>
#include <vector>

namespace quorvel::documents {

inline constexpr std::size_t PURCHASE_ORDER_ROWS_PER_PAGE = 18;

// Takes out the lines nobody is asked to supply: free lines (no product_id)
// without a supplier_id, work or charges the business provides itself. A
// product line without a supplier stays, to be printed as 未設定仕入先.
void keep_bought_lines(std::vector<PrintedOrder>& orders);

// True when `orders` hold at least one line, i.e. the document has a page.
bool has_purchase_order_lines(const std::vector<PrintedOrder>& orders);

// `orders` in request order (a repeated order prints its lines again):
// header (order_number, branch_number, instruction_number,
// purchase_delivery_date) and lines (supplier_id, supplier_name,
// manufacturer_name, product_name, product_code, quantity, order_quantity,
// purchase_price). Lines are grouped by supplier in order of first
// appearance ("未設定仕入先" for a nameless one), then by order.
// `today`: the order date printed, "YYYY-MM-DD".
// REQUIRES: has_purchase_order_lines(orders).
std::string _build_purchase_order_html(const std::vector<PrintedOrder>& orders, const CompanyBlock& company,
                                       const std::string& today);

}  // namespace quorvel::documents
