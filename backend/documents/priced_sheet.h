// The parts the quotation and the invoice share: a customer addressed by
// name with an information block, the company as sender, a boxed total, a
// tax summary, remarks boxes and the numbered footer. Pure functions;
// thread-safe.
#pragma once

#include "documents/page.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::documents {

// A field of a stored record as text ("" when absent) and as a number (0).
std::string field_text(const Record& record, const char* name);
double field_number(const Record& record, const char* name);

// The style of both documents; each adds its own sizes after it.
extern const std::string_view PRICED_SHEET_STYLE;

// One line of the information block: the label and its value as HTML.
using InfoLine = std::pair<std::string_view, std::string>;

// The addressee: "{customer} 御中", the contact line when `contact` is not
// empty, the `message` line and the information block. Values are stored
// texts, escaped here.
std::string addressee_block(const std::string& customer, const std::string& contact, std::string_view message,
                            const std::vector<InfoLine>& info);

// The sender: company name and its four address lines, printed even when
// empty, then `extra` HTML (stamp boxes, registration number).
std::string sender_block(const CompanyBlock& company, const std::string& extra);

// "{label}¥{total} （税込）" in the total box.
std::string total_box(std::string_view label, double total);

// One row of the tax summary; the grand row is set apart.
struct SummaryRow {
    std::string label;  // HTML
    double amount = 0;
    bool grand = false;
};
std::string summary_table(const std::vector<SummaryRow>& rows);

// Stored remarks as HTML: escaped, each line feed a line break, a
// non-breaking space when there are none.
std::string remarks_html(const std::string& remarks);
// A bordered box titled `title` holding `body_html`; `cls` adds the
// document's own sizing.
std::string remarks_box(std::string_view title, const std::string& body_html, std::string_view cls);

// A product-name cell: the name wraps, but at most onto two lines, so that a
// long name cannot grow its row and push the table onto another page; what
// is cut there ends in an ellipsis, and the cell's title holds `title`, the
// whole text (plain text, escaped here; empty: no title, where the parts of
// `html` carry titles of their own).
std::string name_cell(const std::string& html, const std::string& title);

// `count` rows of seven cells, only the first holding a non-breaking space.
std::string filler_rows(std::size_t count);

// The document number on the left, "{page} / {pages}" on the right.
std::string numbered_footer(const std::string& number, std::size_t page, std::size_t pages);

}  // namespace quorvel::documents
