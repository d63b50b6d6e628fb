// The half-page sheet that the shipping notice and the delivery note share:
// each A4 page holds the same lines twice, the copy half above the cutting
// line and the customer's half below, with the same header rows.
#pragma once

#include "documents/page.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::documents {

struct HalfSheetDocument {
    std::string_view title;           // of the HTML page
    std::string_view copy_title;      // upper half (the copy)
    std::string_view customer_title;  // lower half
    std::size_t rows_per_page = 0;    // line rows of each half's table
    std::string_view style;           // beyond the half-page sheet
    // The right side of the second header row for one order (escaped HTML).
    std::function<std::string(const Record& header)> dates;
    // The detail table of one page of one order (escaped HTML).
    std::function<std::string(const PrintedOrder& order, const PageRange& page)> table;
};

// The document: for each order in turn, its lines paged at rows_per_page,
// one sheet per page with the copy half and then the customer's half.
std::string render_half_sheets(const HalfSheetDocument& doc, const std::vector<PrintedOrder>& orders,
                               const CompanyBlock& company);

// The style both half-page documents give their tables and headers.
extern const std::string_view HALF_SHEET_COMMON_STYLE;

}  // namespace quorvel::documents
