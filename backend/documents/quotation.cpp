// The quotation's pages.
#include "documents/quotation.h"

#include "documents/formats.h"
#include "documents/priced_sheet.h"

#include <fmt/format.h>

namespace quorvel::documents {
namespace {

// Appended after PRICED_SHEET_STYLE, so these rules add to the shared ones and win where selectors
// are equally specific. The 2.4em row height equals the two-line limit of the name cell's clip
// box.
constexpr std::string_view STYLE = R"(
.title { margin-bottom: 14px; }
.address-row { margin-bottom: 14px; }
.to .label { width: 6em; }
.stamps { display: flex; justify-content: flex-end; gap: 10px; margin-top: 8px; }
.stamp { width: 52px; height: 52px; border: 1px solid #999; }
.total-box { padding: 5px 20px; margin-bottom: 8px; }
table.detail { margin-bottom: 8px; }
table.detail th, table.detail td { padding: 4px; height: 2.4em; }
table.summary { margin-bottom: 8px; }
table.summary th, table.summary td { height: 1.8em; }
.quotation-remarks { min-height: 55px; }
)";

// The second placeholder has no td around it because name_cell returns a complete cell. It takes
// the name twice: escaped for display, and raw for the title, which it escapes itself.
std::string line_row(const Record& l, std::size_t no) {
    std::string unit = field_text(l, "unit");
    // A line without a unit is counted as 式, so the unit column is not left empty.
    if (unit.empty()) unit = "式";
    return fmt::format(
        "<tr><td class=\"center\">{}</td>{}<td>{}</td><td class=\"num\">{}</td>"
        "<td class=\"center\">{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td></tr>\n",
        no, name_cell(safe(field_text(l, "product_name")), field_text(l, "product_name")), safe(field_text(l, "product_code")), quantity_text(l.value("quantity", Value())),
        safe(unit), format_price_str(l.value("unit_price", Value())), whole_yen(field_number(l, "amount")));
}

}  // namespace

// The heading block is built once and repeated on each page, while the summary and remarks are
// built once for the last page.
std::string _build_quotation_html(const Record& q, const std::vector<Record>& lines, const CompanyBlock& company) {
    // Kept unescaped because the footer escapes it itself; the other uses call safe.
    const std::string number_text = field_text(q, "quotation_number");
    const std::string valid_until = field_text(q, "valid_until");
    const std::string head = fmt::format(
        "<div class=\"title\">御　見　積　書</div>\n<div class=\"address-row\">{}{}</div>\n{}",
        addressee_block(field_text(q, "customer_name"), field_text(q, "contact_person"), "下記の通りお見積り申し上げます。",
                        {{"見積番号", safe(number_text)},
                         {"見積日", _format_date_jp(q.value("quotation_date", Value()))},
                         {"有効期限", valid_until.empty() ? "発行日より30日間" : _format_date_jp(valid_until)},
                         {"件名", safe(field_text(q, "subject"))}}),
        sender_block(company, "<div class=\"stamps\"><div class=\"stamp\"></div><div class=\"stamp\"></div></div>"),
        total_box("御見積金額： ", field_number(q, "total_amount")));
    // Subtotal, tax and total are the stored figures and are not recalculated from the lines.
    const std::string tail =
        summary_table({{"小計", field_number(q, "subtotal"), false},
                       {fmt::format("消費税（{}%）", tax_rate_text(q.value("tax_rate", Value()))),
                        field_number(q, "tax_amount"), false},
                       {"合計金額", field_number(q, "total_amount"), true}}) +
        remarks_box("備考", remarks_html(field_text(q, "remarks")), "quotation-remarks");

    std::vector<std::string> pages;
    for (const auto& page : page_ranges(lines.size(), QUOTATION_ROWS_PER_PAGE)) {
        std::string out = head;
        out +=
            "<table class=\"detail\"><thead><tr><th style=\"width:5%\">No</th><th style=\"width:24%\">品名</th>"
            "<th style=\"width:32%\">型式</th><th style=\"width:8%\">数量</th><th style=\"width:7%\">単位</th>"
            "<th style=\"width:12%\">単価</th><th style=\"width:12%\">金額</th></tr></thead>\n<tbody>\n";
        // Numbers run on across pages: a page whose range starts at 14 begins with No 15.
        for (std::size_t at = page.first; at < page.last; ++at) out += line_row(lines[at], at + 1);
        // Two lines are followed by 12 filler rows. The range must not exceed the page size, as
        // the unsigned difference would wrap.
        out += filler_rows(QUOTATION_ROWS_PER_PAGE - (page.last - page.first));
        out += "</tbody></table>\n";
        // The index counts from 0, so on a single page 0 + 1 equals 1 and the tail is printed
        // there.
        if (page.index + 1 == page.pages) out += tail;
        out += numbered_footer(number_text, page.index + 1, page.pages);
        pages.push_back(std::move(out));
    }
    // The fitting script is turned off because the shared style already cuts overlong cells. The
    // joined style is a temporary that lives until the call returns.
    return render_document("見積書 " + safe(number_text), Sheet::full_page, std::string(PRICED_SHEET_STYLE) + std::string(STYLE),
                           pages, false);
}

}  // namespace quorvel::documents
