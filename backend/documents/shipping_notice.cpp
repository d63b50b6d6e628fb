// The shipping notice's table and dates on the shared half-page sheet.
#include "documents/shipping_notice.h"

#include "documents/formats.h"
#include "documents/half_sheet.h"

#include <fmt/format.h>

namespace quorvel::documents {
namespace {

constexpr std::string_view STYLE = R"(
table.detail { margin-bottom: 5px; }
table.detail td.remarks { vertical-align: top; padding: 5px; white-space: normal; }
)";

// Passed to HalfSheetDocument as the callback that draws the table for one order and one page
// range. It writes exactly SHIPPING_NOTICE_ROWS_PER_PAGE rows whatever the range holds, so a
// longer range would lose its last lines.
std::string table(const PrintedOrder& order, const PageRange& page) {
    std::string out =
        "<table class=\"detail\"><thead><tr><th style=\"width:10%\">メーカー</th><th style=\"width:25%\">品名</th>"
        "<th style=\"width:25%\">型式</th><th style=\"width:7%\">数量</th><th style=\"width:33%\">摘要</th>"
        "</tr></thead>\n<tbody>\n";
    for (std::size_t i = 0; i < SHIPPING_NOTICE_ROWS_PER_PAGE; ++i) {
        const std::size_t at = page.first + i;
        // page.last is exclusive, and this test also keeps the index inside order.lines. With a
        // range of 0 to 5, rows 0 to 4 print lines and rows 5 to 11 stay blank.
        if (at < page.last) {
            const Record& l = order.lines[at];
            out += fmt::format(
                "<tr><td class=\"name-cell auto-shrink\">{}</td><td class=\"name-cell auto-shrink\">{}</td>"
                "<td class=\"auto-shrink\">{}</td><td class=\"center\">{}</td>",
                safe(l.value("manufacturer_name", Value())), safe(l.value("product_name", Value())),
                safe(l.value("product_code", Value())), integer_text(l.value("quantity", Value())));
        } else {
            // Four cells, not five: the remarks cell opened in the first row spans down over the
            // fifth column.
            out += "<tr><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td>";
        }
        // One cell for handwritten remarks beside all rows.
        if (i == 0)
            out += fmt::format("<td class=\"remarks\" rowspan=\"{}\">&nbsp;</td>", SHIPPING_NOTICE_ROWS_PER_PAGE);
        // The row is closed only here because the remarks cell must still land inside the first
        // row, whether that row is filled or blank.
        out += "</tr>\n";
    }
    return out + "</tbody></table>\n";
}

}  // namespace

std::string _build_shipping_notice_html(const std::vector<PrintedOrder>& orders, const std::string& date,
                                        const CompanyBlock& company) {
    // The shipping day is the one on record: a reprint keeps the first
    // notice's day, which billing reads too, so paper and data never differ.
    // 納期 is the order's own delivery date, not the day goods left.
    auto dates = [&](const Record& h) {
        const std::string recorded = text_or_empty(h.value("shipping_date", Value()));
        return fmt::format("<b>出荷日:</b> {}&nbsp;&nbsp;<b>納期:</b> {}", padded_date_jp(recorded.empty() ? date : recorded),
                           padded_date_jp(h.value("order_delivery_date", Value())));
    };
    HalfSheetDocument doc{"出荷案内書",
                          "受　領　書",
                          "出　荷　案　内　書",
                          SHIPPING_NOTICE_ROWS_PER_PAGE,
                          STYLE,
                          dates,
                          table};
    return render_half_sheets(doc, orders, company);
}

}  // namespace quorvel::documents
