// The customer ledger's pages.
#include "documents/customer_ledger.h"

#include "documents/formats.h"
#include "domain/vocabulary.h"

#include <fmt/format.h>

namespace quorvel::documents {
namespace {

// The memo cell stays on one line and cuts long text with an ellipsis. A wrapped memo would make
// its row taller, and a page of a fixed number of rows could then outgrow its sheet.
constexpr std::string_view STYLE = R"(
.ledger-head { display: flex; justify-content: space-between; align-items: flex-end; border-bottom: 2px solid #000;
  padding-bottom: 6px; margin-bottom: 10px; }
.ledger-head .heading { font-size: 20px; font-weight: bold; letter-spacing: 0.3em; }
.ledger-head .who { font-size: 14px; }
.ledger-head .meta { font-size: 11px; text-align: right; }
table.detail th, table.detail td { padding: 3px 4px; height: 2.1em; font-size: 11px; }
table.detail td.memo { white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
tr.closing td { font-weight: bold; border-top: 2px solid #000; }
)";

// A field that is missing, null or text counts as 0, so an incomplete entry still gives a row.
double amount(const Record& r, const char* name) { return number_or_zero(r.value(name, Value())); }
// Zero prints as blank, which leaves the payment column of an invoice row empty and the invoice
// column of a payment row empty. Balances and totals call whole_yen directly because there a 0 has
// to show.
std::string money(double v) { return v == 0 ? std::string() : whole_yen(v); }

// Gives one entry as seven cells, in the order of the headings in the builder's `head`. The
// balance is printed as the record holds it, not worked out here.
std::string entry_row(const Record& e) {
    const bool payment = text_or_empty(e.value("kind", Value())) == text(LedgerEntryKind::payment);
    std::string memo;
    // The kind is compared as its stored word. Every other kind skips the method and fee and shows
    // its own memo alone.
    if (payment) {
        memo = text_or_empty(e.value("method", Value()));
        const double fee = amount(e, "bank_fee");
        // With the method 振込 and a fee of 440 the memo becomes "振込（振込手数料 440）"; a fee of 0 adds
        // nothing.
        if (fee != 0) memo += fmt::format("（振込手数料 {}）", whole_yen(fee));
    }
    const std::string own = text_or_empty(e.value("memo", Value()));
    if (!own.empty()) memo += (memo.empty() ? "" : " ") + own;
    // The payment column adds the fee to the money received: 99,560 paid with a fee of 440 prints
    // 100,000, and the memo tells the fee apart. The memo goes in twice, in the cell and in its
    // title, so that text cut by the ellipsis can still be read; safe() escapes quotes too, which
    // the attribute needs.
    return fmt::format(
        "<tr><td class=\"center\">{}</td><td class=\"center\">{}</td><td>{}</td><td class=\"memo\" title=\"{}\">{}</td>"
        "<td class=\"num\">{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td></tr>\n",
        safe(text_or_empty(e.value("entry_date", Value()))), safe(text_or_empty(e.value("kind", Value()))),
        safe(text_or_empty(e.value("number", Value()))), safe(memo), safe(memo), money(amount(e, "invoice_amount")),
        money(amount(e, "payment_amount") + amount(e, "bank_fee")), whole_yen(amount(e, "balance")));
}

}  // namespace

std::string _build_customer_ledger_html(const Record& l, const CompanyBlock& company) {
    const Record& customer = l.value("customer", Record::object());
    const std::string name = text_or_empty(customer.value("customer_name", Value()));
    const std::string from = text_or_empty(l.value("date_from", Value()));
    const std::string to = text_or_empty(l.value("date_to", Value()));
    // An empty start is tested here because _format_date_jp would print "別途ご相談" for it; the period
    // then begins with the 〜.
    const std::string period = (from.empty() ? std::string() : _format_date_jp(from)) + " 〜 " + _format_date_jp(to);

    // The balance brought in is the first row; the totals close the last page.
    std::vector<std::string> rows;
    rows.push_back(fmt::format(
        "<tr><td class=\"center\">{}</td><td></td><td></td><td>前期繰越</td><td></td><td></td>"
        "<td class=\"num\">{}</td></tr>\n",
        safe(from), whole_yen(amount(l, "opening_balance"))));
    for (const auto& e : l.value("entries", Value::array())) rows.push_back(entry_row(e));
    // The totals come from the record and are not summed from the entries.
    rows.push_back(fmt::format(
        "<tr class=\"closing\"><td></td><td></td><td></td><td>合計</td><td class=\"num\">{}</td>"
        "<td class=\"num\">{}</td><td class=\"num\">{}</td></tr>\n",
        whole_yen(amount(l, "invoiced")), whole_yen(amount(l, "received")), whole_yen(amount(l, "closing_balance"))));

    // The head is built once and repeated on each page. It leaves the table and its body open, and
    // the page loop closes them.
    const std::string head = fmt::format(
        "<div class=\"ledger-head\"><div><div class=\"heading\">得意先元帳</div><div class=\"who\">{} {}</div></div>"
        "<div class=\"meta\">期間: {}<br>{}</div></div>\n"
        "<table class=\"detail\"><thead><tr><th style=\"width:12%\">日付</th><th style=\"width:7%\">区分</th>"
        "<th style=\"width:15%\">伝票番号</th><th style=\"width:24%\">摘要</th><th style=\"width:14%\">売上金額</th>"
        "<th style=\"width:14%\">入金金額</th><th style=\"width:14%\">残高</th></tr></thead>\n<tbody>\n",
        safe(integer_text(customer.value("customer_code", Value()))), addressed(name, " 御中"), period,
        safe(company.company_name));
    std::vector<std::string> pages;
    // The opening and closing rows count as rows too: 28 entries fill one page of 30, while 29
    // make 31 rows and put the totals alone on a second page.
    for (const auto& page : page_ranges(rows.size(), CUSTOMER_LEDGER_ROWS_PER_PAGE)) {
        std::string html = head;
        for (std::size_t at = page.first; at < page.last; ++at) html += rows[at];
        // Blank rows fill the page to its fixed length; 7 is the number of columns and must follow
        // the headings.
        html += blank_rows(CUSTOMER_LEDGER_ROWS_PER_PAGE - (page.last - page.first), 7);
        html += "</tbody></table>\n";
        html += fmt::format("<div class=\"page-footer\"><span>得意先元帳 {}</span><span>{} / {}</span></div>\n",
                            safe(name), page.index + 1, page.pages);
        pages.push_back(std::move(html));
    }
    return render_document("得意先元帳 " + safe(name), Sheet::full_page, STYLE, pages, false);
}

}  // namespace quorvel::documents
