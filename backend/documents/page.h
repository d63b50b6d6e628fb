// What every printed document is made of: the company block it shows, the
// orders it prints, the page skeleton with its two sheet styles, the blank
// rows that keep all tables of a document the same height, and the script
// that fits long texts into fixed-height rows in the browser.
#pragma once

#include "domain/record.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::documents {

// The business's own details as the documents print them: a company name
// always ("会社名未設定" when none is kept), the other fields "" when unset.
struct CompanyBlock {
    std::string company_name;
    std::string postal_code;
    std::string address;
    std::string phone;
    std::string fax;
    std::string invoice_registration_number;
    std::string bank_info;
};

// One order to print: its header record and the lines to print, in line-id
// order (names already resolved by the snapshot rule).
struct PrintedOrder {
    Record header;
    std::vector<Record> lines;
};

// Full-page sheets are A4 pages with a footer line; half-page sheets hold
// the same lines twice, the copy half above the customer's half.
enum class Sheet { full_page, half_page };

// The page sheets of one document, in order, each rendered from `first` to
// `last` (exclusive) of `count` lines: ranges of the paging rule.
struct PageRange {
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t index = 0;  // from 0
    std::size_t pages = 1;
};
std::vector<PageRange> page_ranges(std::size_t count, std::size_t per_page);

// `count` rows of `cells` cells, each holding a non-breaking space.
std::string blank_rows(std::size_t count, std::size_t cells);

// The whole HTML page: the skeleton with the common style, the sheet's
// style and the document's own `style`; each of `pages` in a page block
// (a page break after all but the last); the print button; the autofit
// script when `autofit`.
std::string render_document(std::string_view title, Sheet sheet, std::string_view style,
                            const std::vector<std::string>& pages, bool autofit = true);

// Runs when the page has loaded: in every table, wraps the text of each
// `auto-shrink` cell in a box of at most two lines (one where the cell does
// not wrap) and shrinks it half a pixel at a time, never below 7pt, until it
// fits the box and the row is no taller than a row of empty cells; a row still
// too tall keeps one line. A text that still does not fit ends in an ellipsis
// and its whole text becomes the cell's title.
extern const std::string_view TABLE_AUTOFIT_SCRIPT;

}  // namespace quorvel::documents
