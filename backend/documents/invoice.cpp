// The invoice's cover and detail pages.
#include "documents/invoice.h"

#include "documents/formats.h"
#include "documents/priced_sheet.h"
#include "domain/vocabulary.h"

#include <fmt/format.h>

namespace quorvel::documents {
namespace {

// Turns stored invoice records into a cover page followed by detail pages, for one invoice or for
// a batch. Both entry points go through invoice_pages, which pages the lines, builds the cover
// with cover_page and fills each table through line_row. The page total is worked out before the
// cover is built, since every footer shows it. Amounts are printed from the stored header and line
// fields; nothing is summed here. The finished pages go to render_document with the autofit script
// switched off.
constexpr std::string_view STYLE = R"(
.title { margin-bottom: 18px; }
.address-row { margin-bottom: 18px; }
.to .label { width: 7em; }
.from .registration { font-size: 11px; margin-top: 2px; }
.from .registration b { letter-spacing: 0.05em; }
.total-box { padding: 6px 20px; margin-bottom: 10px; }
table.summary th, table.summary td { height: 2em; }
table.carried { margin-bottom: 10px; }
table.carried th, table.carried td { padding: 4px 6px; }
.detail-note { font-size: 11px; color: #333; margin: 12px 0; }
.invoice-remarks { min-height: 40px; margin-bottom: 10px; }
.bank { margin-top: 8px; }
.bank .box-body { white-space: pre-wrap; }
.qualified-note { font-size: 10px; color: #555; line-height: 1.5; margin-top: 8px; }
.detail-head { display: flex; justify-content: space-between; align-items: baseline; border-bottom: 2px solid #000;
  padding: 4px; margin-bottom: 10px; }
.detail-head .heading { font-size: 18px; font-weight: bold; letter-spacing: 0.3em; }
.detail-head .ref { font-size: 11px; color: #333; }
table.detail { margin-bottom: 12px; }
table.detail th, table.detail td { padding: 5px 4px; height: 2.6em; }
table.detail th { white-space: normal; line-height: 1.2; }
table.detail td.name .clip { display: block; }
table.detail td.name .with-model, table.detail td.name .model { white-space: nowrap; overflow: hidden;
  text-overflow: ellipsis; }
.void-mark { position: absolute; top: 40px; left: 50%; transform: translateX(-50%) rotate(-12deg);
  border: 4px double #c00; color: #c00; font-size: 40px; font-weight: bold; letter-spacing: 0.3em;
  padding: 2px 10px 2px 22px; opacity: 0.85; pointer-events: none; }
)";

// The pages argument is the invoice's full count with the cover included, because it goes straight
// into the footer. The optional parts are prepared first as strings that stay empty when their
// data is missing.
std::string cover_page(const Record& inv, const CompanyBlock& company, std::size_t pages) {
    const std::string start = field_text(inv, "billing_period_start"), end = field_text(inv, "billing_period_end");
    // The period needs both ends: with only a start or only an end stored it stays empty rather
    // than showing half a range.
    const std::string period =
        start.empty() || end.empty() ? std::string() : _format_date_jp(start) + " 〜 " + _format_date_jp(end);
    // The empty check comes before formatting because _format_date_jp turns "" into "別途ご相談", which
    // would then print as the payment date.
    const std::string due = field_text(inv, "payment_due_date");
    const std::string registration =
        company.invoice_registration_number.empty()
            ? std::string()
            : fmt::format("<div class=\"registration\">登録番号: <b>{}</b></div>", safe(company.invoice_registration_number));
    // One text serves both summary labels and the qualified-invoice note, so the rate reads the
    // same everywhere on the cover. A stored 8.5 gives "8.5", and a missing rate gives "10".
    const std::string rate = tax_rate_text(inv.value("tax_rate", Value()));

    std::string out = fmt::format(
        "<div class=\"title\">請　求　書</div>\n<div class=\"address-row\">{}{}</div>\n",
        addressee_block(field_text(inv, "customer_name"), field_text(inv, "contact_person"), "下記の通りご請求申し上げます。",
                        {{"請求番号", safe(field_text(inv, "invoice_number"))},
                         {"請求日", _format_date_jp(inv.value("invoice_date", Value()))},
                         {"請求対象期間", period},
                         {"お支払期限", due.empty() ? std::string() : _format_date_jp(due)}}),
        sender_block(company, registration));
    // The carried-forward form bills the balance as well: the previous
    // invoice, what has been received since, and this period's purchases.
    const bool carried = field_text(inv, "invoice_form") == text(InvoiceForm::carried_forward) &&
                         inv.value("current_billed_amount", Value()).is_number();
    // The headline amount follows the form. With a stored current_billed_amount of 11,500 and a
    // total_amount of 5,500, a carried-forward invoice asks for 11,500 and any other for 5,500. A
    // carried-forward invoice whose current_billed_amount is null or text falls back to
    // total_amount and also omits the table below.
    out += total_box("ご請求金額： ", field_number(inv, carried ? "current_billed_amount" : "total_amount"));
    if (carried)
        out += fmt::format(
            "<table class=\"detail carried\"><thead><tr><th>前回請求額</th><th>今回入金額</th><th>繰越金額</th>"
            "<th>今回お買上額</th><th>消費税</th><th>今回請求額</th></tr></thead>\n<tbody><tr><td class=\"num\">{}</td>"
            "<td class=\"num\">{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td>"
            "<td class=\"num\"><b>{}</b></td></tr></tbody></table>\n",
            whole_yen(field_number(inv, "previous_billed_amount")), whole_yen(field_number(inv, "period_received_amount")),
            whole_yen(field_number(inv, "carried_over_amount")), whole_yen(field_number(inv, "subtotal")),
            whole_yen(field_number(inv, "tax_amount")), whole_yen(field_number(inv, "current_billed_amount")));
    // These rows cover this period's purchases only, so on a carried-forward invoice the last one
    // can differ from the headline amount.
    out += summary_table({{fmt::format("{}%対象（税抜）", rate), field_number(inv, "subtotal"), false},
                          {fmt::format("消費税（{}%）", rate), field_number(inv, "tax_amount"), false},
                          {"合計金額（税込）", field_number(inv, "total_amount"), true}});
    out += "<div class=\"detail-note\">明細は2ページ目以降（請求明細書）をご参照ください。</div>\n";
    out += remarks_box("備考", remarks_html(field_text(inv, "remarks")), "invoice-remarks");
    // Escaping leaves line breaks in the bank details as they are; the pre-wrap rule for .bank
    // .box-body is what shows them.
    if (!company.bank_info.empty()) out += remarks_box("お振込先", safe(company.bank_info), "bank");
    // This tests the same field as the registration line in the sender block, so the number and
    // the statement appear together or not at all.
    if (!company.invoice_registration_number.empty())
        out += fmt::format(
            "<div class=\"qualified-note\">※本書は適格請求書（インボイス）です。記載の取引はすべて標準税率（{}%）対象です。</div>\n",
            rate);
    return out + numbered_footer(field_text(inv, "invoice_number"), 1, pages);
}

// Builds one table row with seven cells, matching the seven headings in invoice_pages; a column
// added here needs its heading and width there. The name cell is assembled first, as HTML, and
// name_cell also receives the unescaped name and code joined as plain text.
std::string line_row(const Record& l) {
    const std::string name = field_text(l, "product_name"), code = field_text(l, "product_code");
    // The model has a line of its own under the name, and a name that would
    // wrap onto it is cut to one line instead: the cell holds two lines, and
    // a model pushed out of it is a line the customer cannot check.
    std::string cell;
    // The with-model class is set only when a code follows, so a name standing alone may still
    // wrap. For name "Bolt" and code "B-12" the cell gets two blocks and the plain text is "Bolt
    // B-12"; with only the code, that text is "B-12" without a leading space.
    if (!name.empty())
        cell += fmt::format("<div class=\"product{}\" title=\"{}\">{}</div>", code.empty() ? "" : " with-model",
                            safe(name), safe(name));
    if (!code.empty()) cell += fmt::format("<div class=\"model\" title=\"{}\">{}</div>", safe(code), safe(code));
    if (cell.empty()) cell = "&nbsp;";
    // Unit prices keep their decimals, as on the delivery note, so that a
    // price times its quantity is seen to give the amount.
    return fmt::format(
        "<tr><td class=\"center\">{}</td><td class=\"center\">{}</td><td class=\"center\">{}</td>"
        "{}<td class=\"num\">{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td></tr>\n",
        month_day_date(l.value("delivery_date", Value())),
        safe(display_order_number(field_text(l, "order_number"), l.value("order_branch_number", Value()))),
        safe(field_text(l, "instruction_number")), name_cell(cell, code.empty() || name.empty() ? name + code : name + " " + code), quantity_text(l.value("quantity", Value())),
        format_price_str(l.value("unit_price", Value())), whole_yen(field_number(l, "amount")));
}

// The sheets of one invoice: its cover, then its detail pages.
std::vector<std::string> invoice_pages(const Record& inv, const std::vector<Record>& lines,
                                       const CompanyBlock& company) {
    const std::string number_text = field_text(inv, "invoice_number");
    const auto ranges = page_ranges(lines.size(), INVOICE_DETAIL_ROWS_PER_PAGE);
    // The extra page is the cover. Fifty lines at 22 a page make three detail pages, so the
    // footers count four.
    const std::size_t pages = ranges.size() + 1;
    // The heading is built once and reused for every detail page. It leaves the table and tbody
    // open for the rows, and the loop below closes them.
    const std::string head = fmt::format(
        "<div class=\"detail-head\"><span class=\"heading\">請求明細書</span><span class=\"ref\">請求番号: {}　／　{}</span></div>\n"
        "<table class=\"detail\"><thead><tr><th style=\"width:7%\">納品日</th><th style=\"width:10%\">オーダーNo</th>"
        "<th style=\"width:13%\">指令No</th><th style=\"width:41%\">品名・型式</th><th style=\"width:8%\">数量</th>"
        "<th style=\"width:10%\">単価</th><th style=\"width:11%\">金額</th></tr></thead>\n<tbody>\n",
        safe(number_text), addressed(field_text(inv, "customer_name"), " 御中"));

    // A cancelled invoice still prints, for the file, but no sheet of it
    // may pass for a valid one.
    const bool cancelled = field_text(inv, "status") == text(InvoiceStatus::cancelled);
    // The mark is an empty string for other statuses, so it can be put before every page without a
    // further test. It is positioned absolutely, against the relatively positioned .page block
    // that render_document wraps around each page.
    const std::string mark =
        cancelled ? fmt::format("<div class=\"void-mark\">{}</div>\n", text(InvoiceStatus::cancelled)) : std::string();

    std::vector<std::string> out{mark + cover_page(inv, company, pages)};
    for (const auto& page : ranges) {
        std::string html = mark + head;
        for (std::size_t at = page.first; at < page.last; ++at) html += line_row(lines[at]);
        // Filler rows bring a short page up to the full table. A last page with 6 lines gets 16,
        // and an invoice without lines gets one page of 22. A range holds at most 22 lines, so the
        // unsigned subtraction cannot wrap.
        html += filler_rows(INVOICE_DETAIL_ROWS_PER_PAGE - (page.last - page.first));
        html += "</tbody></table>\n";
        // The first detail page has index 0 and follows the cover, hence page 2.
        html += numbered_footer(number_text, page.index + 2, pages);
        out.push_back(std::move(html));
    }
    return out;
}

std::string invoice_style() { return std::string(PRICED_SHEET_STYLE) + std::string(STYLE); }

}  // namespace

// The number is escaped here because render_document writes the title into the page unchanged.
std::string _build_invoice_html(const Record& inv, const std::vector<Record>& lines, const CompanyBlock& company) {
    return render_document("請求書 " + safe(field_text(inv, "invoice_number")), Sheet::full_page, invoice_style(),
                           invoice_pages(inv, lines, company), false);
}

std::string _build_invoices_html(const std::vector<PrintedInvoice>& invoices, const CompanyBlock& company) {
    std::vector<std::string> pages;
    // Each invoice is paged separately, so its footers start again at 1 and count only its own
    // sheets. Pages are moved out of the local vector, which is not used afterwards.
    for (const auto& i : invoices) {
        auto sheets = invoice_pages(i.header, i.lines, company);
        pages.insert(pages.end(), std::make_move_iterator(sheets.begin()), std::make_move_iterator(sheets.end()));
    }
    const std::string title = invoices.empty() ? std::string("請求書")
                                               : fmt::format("請求書 {}件", invoices.size());
    return render_document(title, Sheet::full_page, invoice_style(), pages, false);
}

}  // namespace quorvel::documents
