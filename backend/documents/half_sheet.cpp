// The halves of the half-page sheet: title, the addressee and sender row,
// the order row, the table and the page number.
#include "documents/half_sheet.h"

#include "documents/formats.h"

#include <fmt/format.h>

namespace quorvel::documents {

// Builds the half-page document by printing the same lines twice on each sheet, the copy half
// first and the customer's half under it. render_half_sheets splits each order's lines into page
// ranges and calls half twice per range. The HalfSheetDocument supplies what differs between
// documents: titles, row count, extra style and the two callbacks for the dates and the table.
// Nothing is kept between calls.
const std::string_view HALF_SHEET_COMMON_STYLE = R"(
.half-title { text-align: center; font-size: 18px; font-weight: bold; border-bottom: 2px solid #000; }
.header-row { display: flex; justify-content: space-between; font-size: 12px; line-height: 1.6; margin-bottom: 7px; }
.customer { font-size: 14px; font-weight: bold; }
.sender { text-align: right; line-height: 1.3; }
.sender .company { font-size: 14px; font-weight: bold; }
.sender .small { font-size: 9px; }
table.detail { font-size: 10px; }
table.detail th, table.detail td { padding: 0 4px; text-align: left; white-space: nowrap; overflow: hidden; }
table.detail th { background: #e0e0e0; text-align: center; }
table.detail tbody td { height: 30px; }
table.detail td.center { text-align: center; }
table.detail td.num { text-align: right; }
table.detail td.name-cell { white-space: normal; word-break: break-all; line-height: 1.2; vertical-align: middle; }
)";

namespace {

// The two halves of a sheet differ only in the hikae class and the title, so both show the same
// rows. The strings from doc.dates and doc.table go in as they are and must already be escaped
// HTML. Both callbacks must be set, because calling an empty std::function throws.
std::string half(const HalfSheetDocument& doc, const PrintedOrder& order, const PageRange& page,
                 const CompanyBlock& company, bool is_hikae) {
    const Record& h = order.header;
    std::string customer = text_or_empty(h.value("customer_name", Value()));
    // A null, non-text or empty name arrives here as "", and the placeholder then takes the
    // honorific like a real name.
    if (customer.empty()) customer = "得意先未設定";
    std::string out = fmt::format("<div class=\"half{}\">\n", is_hikae ? " hikae" : "");
    out += fmt::format("<div class=\"half-title\">{}</div>\n", is_hikae ? doc.copy_title : doc.customer_title);
    out += fmt::format(
        "<div class=\"header-row\"><div class=\"customer\">{}</div>"
        "<div class=\"sender\"><div class=\"company\">{}</div>"
        "<div class=\"small\">{}\u3000{}</div><div class=\"small\">TEL: {}\u3000FAX: {}</div></div></div>\n",
        addressed(customer, " 御中"), safe(company.company_name), postal_text(company.postal_code), safe(company.address),
        safe(company.phone), safe(company.fax));
    out += fmt::format(
        "<div class=\"header-row\"><div><b>オーダーNo:</b> {}&nbsp;&nbsp;<b>指令No:</b> {}</div>"
        "<div>{}</div></div>\n",
        safe(display_order_number(h.value("order_number", Value()), h.value("branch_number", Value()))),
        safe(h.value("instruction_number", Value())), doc.dates(h));
    out += doc.table(order, page);
    // The index counts from zero, so index 1 of 3 pages prints "2 / 3"; a single page carries no
    // number.
    if (page.pages > 1) out += fmt::format("<div class=\"page-number\">{} / {}</div>\n", page.index + 1, page.pages);
    out += "</div>\n";
    return out;
}

}  // namespace

std::string render_half_sheets(const HalfSheetDocument& doc, const std::vector<PrintedOrder>& orders,
                               const CompanyBlock& company) {
    std::vector<std::string> sheets;
    for (const auto& order : orders) {
        for (const auto& page : page_ranges(order.lines.size(), doc.rows_per_page))
            sheets.push_back(half(doc, order, page, company, true) + half(doc, order, page, company, false));
    }
    // The document's own rules come last, so at equal specificity they override the common ones.
    const std::string style = std::string(HALF_SHEET_COMMON_STYLE) + std::string(doc.style);
    return render_document(doc.title, Sheet::half_page, style, sheets);
}

}  // namespace quorvel::documents
