// The quotation ("見積書"): the company's offer to a customer on full-page
// sheets of 14 lines, the summary and remarks on the last page.
#pragma once

#include "documents/page.h"

#include <string>
#include <vector>

namespace quorvel::documents {

inline constexpr std::size_t QUOTATION_ROWS_PER_PAGE = 14;

// `quotation`: the stored header with customer_name; `lines` in print order
// (product_name, product_code, quantity, unit, unit_price, amount). Missing
// texts print empty, missing amounts as 0.
std::string _build_quotation_html(const Record& quotation, const std::vector<Record>& lines,
                                  const CompanyBlock& company);

}  // namespace quorvel::documents
