// The shared parts of the quotation and the invoice.
#include "documents/priced_sheet.h"

#include "documents/formats.h"

#include <fmt/format.h>

namespace quorvel::documents {

// Cells cut overlong text instead of growing: these two documents have no
// fitting script, so a row must never push the table off its page. Product
// names are the exception and wrap.
const std::string_view PRICED_SHEET_STYLE = R"(
body { font-size: 10pt; background: #fff; }
.title { text-align: center; font-size: 24px; font-weight: bold; letter-spacing: 0.4em; border-bottom: 2px solid #000; }
.address-row { display: flex; align-items: flex-start; }
.address-row > div { flex: 1; }
.to { padding-right: 30px; }
.to .customer { display: inline-block; font-size: 16px; font-weight: bold; border-bottom: 1px solid #000;
  padding: 2px 30px 2px 2px; }
.to .contact { font-size: 13px; margin-top: 3px; }
.to .message { font-size: 11px; margin: 14px 0; }
.to .info { font-size: 12px; margin-bottom: 12px; }
.to .label { display: inline-block; text-align: justify; text-align-last: justify; }
.from { text-align: right; }
.from .company { font-size: 15px; font-weight: bold; margin-bottom: 12px; }
.from .line { font-size: 11px; }
.total-box { display: inline-block; border: 2px solid #000; font-size: 16px; font-weight: bold; }
table.detail { font-size: 11px; }
table.detail th { background: #e8e8e8; }
table.detail td { white-space: nowrap; overflow: hidden; text-overflow: ellipsis; vertical-align: middle;
  line-height: 1.3; }
table.detail td.name { white-space: normal; word-break: break-all; overflow-wrap: anywhere; line-height: 1.2; }
table.detail td.name .clip { max-height: 2.4em; overflow: hidden; display: -webkit-box; -webkit-box-orient: vertical;
  -webkit-line-clamp: 2; }
table.summary { width: 55%; margin-left: auto; border-collapse: collapse; font-size: 12px; }
table.summary th, table.summary td { border: 1px solid #000; padding: 4px 8px; }
table.summary th { background: #f0f0f0; font-weight: bold; width: 40%; text-align: left; }
table.summary td { text-align: right; }
table.summary tr.grand th, table.summary tr.grand td { font-size: 14px; font-weight: bold; background: #fff7ee; }
.remarks-box { border: 1px solid #000; padding: 8px; font-size: 11px; }
.remarks-box .box-title { font-weight: bold; }
)";

// The text comes back unescaped, with an absent field read as null and turned into "". Callers
// pass it through safe before putting it in HTML, except where the receiving helper escapes by
// itself, as name_cell does with its title; escaping before that would show entities to the
// reader.
std::string field_text(const Record& record, const char* name) {
    return text_or_empty(record.value(name, Value()));
}

// An absent amount becomes 0, so a sum still prints as a figure. Cells that must tell "none" from
// zero need the raw value instead.
double field_number(const Record& record, const char* name) { return number_or_zero(record.value(name, Value())); }

// The message and the labels and values of `info` go in as HTML, so a caller escapes stored text
// before building an InfoLine, as the quotation does with its subject.
std::string addressee_block(const std::string& customer, const std::string& contact, std::string_view message,
                            const std::vector<InfoLine>& info) {
    std::string out = fmt::format("<div class=\"to\"><div><span class=\"customer\">{}</span></div>",
                                  addressed(customer, " 御中"));
    // Without a contact the whole line is dropped, so that no bare 様 is printed.
    if (!contact.empty()) out += fmt::format("<div class=\"contact\">{}</div>", addressed(contact, " 様"));
    out += fmt::format("<div class=\"message\">{}</div><div class=\"info\">", message);
    for (const auto& [label, value] : info)
        out += fmt::format("<div><span class=\"label\">{}</span>: {}</div>", label, value);
    // Closes the information block and the outer "to" block; both were left open above so that the
    // loop could append into them.
    return out + "</div></div>";
}

// `extra` lands inside the "from" block as it stands, so it must be balanced HTML with stored text
// already escaped.
std::string sender_block(const CompanyBlock& c, const std::string& extra) {
    return fmt::format(
        "<div class=\"from\"><div class=\"company\">{}</div><div class=\"line\">{}</div><div class=\"line\">{}</div>"
        "<div class=\"line\">TEL: {}</div><div class=\"line\">FAX: {}</div>{}</div>",
        safe(c.company_name), postal_text(c.postal_code), safe(c.address), safe(c.phone), safe(c.fax), extra);
}

// The label is printed directly before the yen sign and brings its own separator, as in "御見積金額： ".
std::string total_box(std::string_view label, double total) {
    return fmt::format("<div><div class=\"total-box\">{}¥{} （税込）</div></div>\n", label, whole_yen(total));
}

// Rows print in the order given and nothing is added up here, so the caller's grand amount must
// already agree with the rows above it. Labels go in unescaped.
std::string summary_table(const std::vector<SummaryRow>& rows) {
    std::string out = "<table class=\"summary\">";
    for (const auto& r : rows)
        out += fmt::format("<tr{}><th>{}</th><td>¥{}</td></tr>", r.grand ? " class=\"grand\"" : "", r.label,
                           whole_yen(r.amount));
    return out + "</table>\n";
}

// The text is split before it is escaped, so the inserted <br> tags stay markup. For "a\nb" the
// feed is found at 1, "a<br>" is appended, `from` becomes 2, and the rest adds "b".
std::string remarks_html(const std::string& remarks) {
    if (remarks.empty()) return "&nbsp;";
    std::string out;
    std::size_t from = 0;
    for (auto at = remarks.find('\n'); at != std::string::npos; at = remarks.find('\n', from)) {
        out += safe(std::string_view(remarks).substr(from, at - from)) + "<br>";
        from = at + 1;
    }
    // After a trailing line feed `from` equals the length, which substr accepts, giving an empty
    // last piece.
    return out + safe(std::string_view(remarks).substr(from));
}

// The body is not escaped; stored remarks must come through remarks_html first.
std::string remarks_box(std::string_view title, const std::string& body_html, std::string_view cls) {
    return fmt::format("<div class=\"remarks-box {}\"><div class=\"box-title\">{}</div><div class=\"box-body\">{}</div></div>\n",
                       cls, title, body_html);
}

std::string name_cell(const std::string& html, const std::string& title) {
    if (title.empty()) return fmt::format("<td class=\"name\"><div class=\"clip\">{}</div></td>", html);
    return fmt::format("<td class=\"name\" title=\"{}\"><div class=\"clip\">{}</div></td>", safe(title), html);
}

// The seven cells must match the columns of the table being filled, or its borders break.
std::string filler_rows(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += "<tr><td>&nbsp;</td><td></td><td></td><td></td><td></td><td></td><td></td></tr>\n";
    return out;
}

// `page` is printed as given, so callers add 1 to a PageRange index. `number` must be unescaped
// text.
std::string numbered_footer(const std::string& number, std::size_t page, std::size_t pages) {
    return fmt::format("<div class=\"page-footer\"><span>{}</span><span>{} / {}</span></div>\n", safe(number), page,
                       pages);
}

}  // namespace quorvel::documents
