// The printed purchase ledger's pages.
#include "documents/purchase_ledger.h"

#include "documents/formats.h"
#include "utils/text_utils.h"

#include <fmt/format.h>

namespace quorvel::documents {
namespace {

// These rules follow the sheet's own, so the footer settings here override the full-page ones.
// Equal flex shares keep the middle footer text centred however long the outer two are. Cells stay
// on one line by default; the wrap-cell rule is more specific and lets the three text columns
// wrap, after which the autofit script shrinks them back to the row height.
constexpr std::string_view STYLE = R"(
body { font-size: 10pt; }
.title { text-align: center; font-size: 22px; font-weight: bold; border-bottom: 2px solid #000; margin-bottom: 20px; }
.info { font-size: 12px; margin-bottom: 15px; }
.info-row { display: flex; }
.info-row > div { flex: 1; white-space: normal; overflow-wrap: break-word; word-break: break-word; }
.info-row > div:last-child { text-align: right; }
.info b { margin-right: 4px; }
table.detail { font-size: 11px; margin-bottom: 15px; }
table.detail th, table.detail td { padding: 5px 4px; line-height: 1.3; vertical-align: middle; height: 31px;
  white-space: nowrap; overflow: hidden; }
table.detail td.wrap-cell { white-space: normal; word-break: break-all; line-height: 1.25; }
table.detail tr.total-row td { font-weight: bold; }
.page-footer { font-weight: bold; color: #000; padding-top: 4px; white-space: nowrap; }
.page-footer > span { flex: 1; }
.page-footer > span:nth-child(2) { text-align: center; }
.page-footer > span:last-child { text-align: right; }
)";

// Purchase sums the field purchase_amount and sales the field amount. The same pair serves for the
// whole order and for the running sums.
struct Totals {
    double purchase = 0;
    double sales = 0;
};

// Appends the pages of one order to `pages`. The texts of the header and footer are prepared once
// and repeated on the order's pages, while the table is cut by page_ranges.
void order_pages(const PrintedOrder& order, std::vector<std::string>& pages) {
    const Record& h = order.header;
    const std::string display =
        safe(display_order_number(h.value("order_number", Value()), h.value("branch_number", Value())));
    const std::string instruction = safe(h.value("instruction_number", Value()));
    // The heading has room for one supplier, so the first line's name stands for the order, even
    // if later lines name others. An order without lines must not reach front(), hence the test.
    std::string supplier = order.lines.empty() ? "" : text_or_empty(order.lines.front().value("supplier_name", Value()));
    if (supplier.empty()) supplier = "未設定";
    std::string destination = text_or_empty(h.value("delivery_destination", Value()));
    if (destination.empty()) destination = "未設定";
    // With no instruction number the pattern leaves a space at the end, which the trim removes:
    // order A1 with branch 2 becomes "A1 (2)". The parts are escaped here, so the footer below
    // inserts the result directly.
    const std::string footer_order = text_utils::trim(
        fmt::format("{} ({}) {}", safe(h.value("order_number", Value())), safe(h.value("branch_number", Value())),
                    instruction),
        text_utils::Spaces::ascii);

    // The sums over the full order are taken before paging, and the gross profit is worked out
    // from them. A missing amount counts as 0.
    Totals order_total;
    for (const auto& l : order.lines) {
        order_total.purchase += number_or_zero(l.value("purchase_amount", Value()));
        order_total.sales += number_or_zero(l.value("amount", Value()));
    }
    // Declared outside the page loop so that the sums carry over. With 40 lines the pages hold 19,
    // 19 and 2, and the second page's total row covers the first 38 lines.
    Totals running;
    for (const auto& page : page_ranges(order.lines.size(), PURCHASE_LEDGER_ROWS_PER_PAGE)) {
        std::string out = "<div class=\"title\">仕　入　帳</div>\n";
        out += fmt::format(
            "<div class=\"info\"><div class=\"info-row\"><div><b>オーダーNo:</b>{} <b>指令No:</b>{}</div>"
            "<div><b>仕入先:</b>{}</div></div>"
            "<div class=\"info-row\"><div><b>受注日:</b>{} <b>受注納期:</b>{}</div>"
            "<div><b>納品先:</b>{}</div></div></div>\n",
            display, instruction, safe(supplier), _format_date_jp(h.value("order_date", Value())),
            _format_date_jp(h.value("order_delivery_date", Value())), safe(destination));
        out +=
            "<table class=\"detail\"><thead><tr><th style=\"width:11%\">メーカー</th><th style=\"width:18%\">品名</th>"
            "<th style=\"width:22%\">型式</th><th style=\"width:5%\">数量</th><th style=\"width:9%\">仕入単価</th>"
            "<th style=\"width:9%\">売上単価</th><th style=\"width:10%\">売上金額</th><th style=\"width:8%\">仕入日</th>"
            "<th style=\"width:8%\">納品日</th></tr></thead>\n<tbody>\n";
        for (std::size_t at = page.first; at < page.last; ++at) {
            const Record& l = order.lines[at];
            running.purchase += number_or_zero(l.value("purchase_amount", Value()));
            running.sales += number_or_zero(l.value("amount", Value()));
            out += fmt::format(
                "<tr><td class=\"wrap-cell auto-shrink\">{}</td><td class=\"wrap-cell auto-shrink\">{}</td>"
                "<td class=\"wrap-cell auto-shrink\">{}</td><td class=\"center\">{}</td>"
                "<td class=\"num auto-shrink\">{}</td><td class=\"num auto-shrink\">{}</td>"
                "<td class=\"num auto-shrink\">{}</td><td class=\"center\">{}</td><td class=\"center\">{}</td></tr>\n",
                safe(l.value("manufacturer_name", Value())), safe(l.value("product_name", Value())),
                safe(l.value("product_code", Value())), integer_text(l.value("quantity", Value())),
                format_price_str(l.value("purchase_price", Value())), format_price_str(l.value("unit_price", Value())),
                whole_yen(number_or_zero(l.value("amount", Value()))), month_day_date(l.value("arrival_date", Value())),
                month_day_date(l.value("delivery_date", Value())));
        }
        // Filling up to 19 rows keeps the total row at the same place on full and partly filled
        // pages; a last page with 2 lines gets 17 blank rows. The 9 is the number of columns in
        // the heading above.
        out += blank_rows(PURCHASE_LEDGER_ROWS_PER_PAGE - (page.last - page.first), 9);
        const bool last_page = page.index + 1 == page.pages;
        // The spans 4, 1, 1, 1 and 2 add up to the nine columns. The first sum stands under the
        // purchase unit price but adds purchase amounts, which have no column of their own; the
        // second stands under the sales amount.
        out += fmt::format(
            "<tr class=\"total-row\"><td colspan=\"4\" class=\"center\">合計</td><td class=\"num auto-shrink\">{}</td>"
            "<td></td><td class=\"num auto-shrink\">{}</td>{}</tr>\n",
            whole_yen(running.purchase), whole_yen(running.sales),
            last_page ? fmt::format("<td colspan=\"2\" class=\"center auto-shrink\">粗利: {}</td>",
                                    whole_yen(order_total.sales - order_total.purchase))
                      : std::string("<td colspan=\"2\"></td>"));
        out += "</tbody></table>\n";
        // Page numbers count within the order, because page_ranges is called per order; the index
        // starts at 0 and is raised by one for print.
        out += fmt::format(
            "<div class=\"page-footer\"><span>{}</span><span>受注納期：{}\u3000発注納期：{}</span><span>{}/{}</span></div>\n",
            footer_order, month_day_date(h.value("order_delivery_date", Value())),
            month_day_date(h.value("purchase_delivery_date", Value())), page.index + 1, page.pages);
        pages.push_back(std::move(out));
    }
}

}  // namespace

// All orders append to one list, so render_document puts page breaks between orders as well as
// within them. The autofit script is included by default, and the auto-shrink cells depend on it.
std::string _build_purchase_ledger_html(const std::vector<PrintedOrder>& orders) {
    std::vector<std::string> pages;
    for (const auto& order : orders) order_pages(order, pages);
    return render_document("仕入帳", Sheet::full_page, STYLE, pages);
}

}  // namespace quorvel::documents
