// The delivery note: the copy and the customer's note of the lines
// delivered with their prices and totals, on half-page sheets of 11 lines.
#pragma once

#include "documents/page.h"

#include <string>
#include <vector>

namespace quorvel::documents {

inline constexpr std::size_t DELIVERY_NOTE_ROWS_PER_PAGE = 11;

// `orders`: header (order_number, branch_number, instruction_number,
// customer_name, order_delivery_date) and the lines to print
// (manufacturer_name, product_name, product_code, quantity, unit_price,
// amount). `date`: the delivery day printed after "納品日:".
std::string _build_delivery_note_html(const std::vector<PrintedOrder>& orders, const std::string& date,
                                      const CompanyBlock& company);

}  // namespace quorvel::documents
