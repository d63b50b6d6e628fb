// The shipping notice: the receipt copy and the customer's notice of the
// lines sent, on half-page sheets of 12 lines.
#pragma once

#include "documents/page.h"

#include <string>
#include <vector>

namespace quorvel::documents {

inline constexpr std::size_t SHIPPING_NOTICE_ROWS_PER_PAGE = 12;

// `orders`: header (order_number, branch_number, instruction_number,
// customer_name, order_delivery_date, shipping_date) and the lines to print
// (manufacturer_name, product_name, product_code, quantity). "出荷日:" shows
// the order's recorded shipping_date, or `date` (the shipping day being
// recorded) where none is; "納期:" the order's delivery date. "YYYY-MM-DD".
std::string _build_shipping_notice_html(const std::vector<PrintedOrder>& orders, const std::string& date,
                                        const CompanyBlock& company);

}  // namespace quorvel::documents
