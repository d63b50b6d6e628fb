// The delivery note's table, totals and dates on the shared half-page sheet.
#include "documents/delivery_note.h"

#include "documents/formats.h"
#include "documents/half_sheet.h"

#include <fmt/format.h>

namespace quorvel::documents {
namespace {

// The total row's shade and weight set it apart from the lines above, and the table gives up its
// bottom margin.
constexpr std::string_view STYLE = R"(
table.detail { margin-bottom: 0; }
table.detail tr.total-row td { background: #f0f0f0; font-weight: bold; font-size: 10px; text-align: right; }
)";

// Sums the lines from `first` up to but not including `last`. An amount that is null adds nothing,
// and rounding is left to whole_yen, so it happens once on the sum.
double amount_of(const std::vector<Record>& lines, std::size_t first, std::size_t last) {
    double sum = 0;
    for (std::size_t i = first; i < last; ++i) sum += number_or_zero(lines[i].value("amount", Value()));
    return sum;
}

// Draws one page's table for one order; the builder below hands it to the half sheet as a
// callback.
std::string table(const PrintedOrder& order, const PageRange& page) {
    std::string out =
        "<table class=\"detail\"><thead><tr><th style=\"width:10%\">メーカー</th><th style=\"width:25%\">品名</th>"
        "<th style=\"width:25%\">型式</th><th style=\"width:7%\">数量</th><th style=\"width:13%\">単価</th>"
        "<th style=\"width:20%\">金額</th></tr></thead>\n<tbody>\n";
    for (std::size_t at = page.first; at < page.last; ++at) {
        const Record& l = order.lines[at];
        out += fmt::format(
            "<tr><td class=\"name-cell auto-shrink\">{}</td><td class=\"name-cell auto-shrink\">{}</td>"
            "<td class=\"auto-shrink\">{}</td><td class=\"center\">{}</td><td class=\"num\">{}</td>"
            "<td class=\"num\">{}</td></tr>\n",
            safe(l.value("manufacturer_name", Value())), safe(l.value("product_name", Value())),
            safe(l.value("product_code", Value())), integer_text(l.value("quantity", Value())),
            format_price_str(l.value("unit_price", Value())), format_price_str(l.value("amount", Value())));
    }
    // The padding keeps the total row at the same height on each page: 14 lines give a full page
    // of 11, then 3 lines and 8 blank rows.
    out += blank_rows(DELIVERY_NOTE_ROWS_PER_PAGE - (page.last - page.first), 6);
    // The last page totals the whole order; earlier pages carry the sum so far.
    const bool last_page = page.index + 1 == page.pages;
    out += fmt::format(
        "<tr class=\"total-row\"><td colspan=\"5\">{}</td><td class=\"num auto-shrink\">{}円</td></tr>\n",
        last_page ? "合計金額" : "小計（次ページへ続く）",
        whole_yen(amount_of(order.lines, 0, last_page ? order.lines.size() : page.last)));
    return out + "</tbody></table>\n";
}

}  // namespace

std::string _build_delivery_note_html(const std::vector<PrintedOrder>& orders, const std::string& date,
                                      const CompanyBlock& company) {
    // Formatted once, since the delivery day is the same for all orders; the due date differs by
    // order and is read from each header.
    const std::string delivered = padded_date_jp(date);
    // The values are matched to the fields by position, so their order must follow the declaration
    // of HalfSheetDocument.
    HalfSheetDocument doc{"納品書",
                          "納　品　書（控）",
                          "納　品　書",
                          DELIVERY_NOTE_ROWS_PER_PAGE,
                          STYLE,
                          [&](const Record& h) {
                              // A null due date leaves the space after 納期 empty, because
                              // padded_date_jp has no substitute phrase.
                              return fmt::format("<b>納品日:</b> {}&nbsp;&nbsp;<b>納期:</b> {}", delivered,
                                                 padded_date_jp(h.value("order_delivery_date", Value())));
                          },
                          table};
    // The callback in `doc` refers to the local `delivered`, so it must not be used after this
    // function returns.
    return render_half_sheets(doc, orders, company);
}

}  // namespace quorvel::documents
