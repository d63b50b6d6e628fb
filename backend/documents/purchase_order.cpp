// The purchase order: supplier groups and their pages.
#include "documents/purchase_order.h"

#include "documents/formats.h"

#include <fmt/format.h>

#include <unordered_map>

namespace quorvel::documents {
namespace {

// A table cell treats height as a minimum, so 31px keeps short and blank rows even but does not
// stop a long text from growing its row. The auto-shrink cells leave that to the fitting script,
// which render_document includes by default.
constexpr std::string_view STYLE = R"(
body { font-size: 10pt; background: #fff; }
.corner { text-align: right; font-size: 10px; font-weight: bold; }
.title { text-align: center; font-size: 22px; font-weight: bold; border-bottom: 2px solid #000; margin-bottom: 20px; }
.address-row { display: flex; align-items: flex-start; margin-bottom: 15px; }
.address-row > div { flex: 1; }
.to { padding-right: 30px; }
.to .supplier { font-size: 15px; font-weight: bold; }
.to .info { margin-top: 14px; font-size: 12px; }
.to .label { display: inline-block; width: 5em; text-align: justify; text-align-last: justify; }
.from { text-align: right; line-height: 1.35; }
.from .company { font-size: 15px; font-weight: bold; }
.from .line { font-size: 11px; }
.message { font-size: 12px; line-height: 1.6; margin-bottom: 15px; }
table.detail { font-size: 11px; }
table.detail th, table.detail td { padding: 5px 4px; line-height: 1.3; vertical-align: middle; height: 31px; overflow: hidden; }
table.detail td.auto-shrink { white-space: normal; overflow-wrap: break-word; word-wrap: break-word; }
)";

// Points into the caller's orders and copies no records, so those orders must stay alive and
// unmoved while the entry is used.
struct OrderEntry {
    const Record* header = nullptr;
    std::string display_number;
    std::vector<const Record*> lines;
};

// `entry_of` holds indexes because growing `entries` may move its elements. Entries are only
// appended, so an index stays right.
struct SupplierGroup {
    std::string name;
    std::vector<OrderEntry> entries;
    std::unordered_map<std::string, std::size_t> entry_of;  // display number -> index
};

// Walks orders and lines once, keeping first-appearance order at both levels. If order A has lines
// from suppliers 1 and 2, and order B one from supplier 1, the result is supplier 1 with A and B,
// then supplier 2 with A. An order without lines leaves no entry.
std::vector<SupplierGroup> group_by_supplier(const std::vector<PrintedOrder>& orders) {
    std::vector<SupplierGroup> groups;
    std::unordered_map<std::string, std::size_t> group_of;  // supplier id as text ("null" for none)
    for (const auto& order : orders) {
        const auto display = display_order_number(order.header.value("order_number", Value()),
                                                  order.header.value("branch_number", Value()));
        for (const auto& line : order.lines) {
            // Lines without a supplier id share one group, even if their supplier names differ.
            const std::string key = line.value("supplier_id", Value()).dump();
            // The index stored is the one the next push_back will fill: the first supplier gets 0,
            // the second 1. A known key keeps its old index, and `created` is false.
            auto [g, created] = group_of.try_emplace(key, groups.size());
            if (created) {
                // The first line of a group names it; later lines with the same id do not change
                // the name.
                std::string name = text_or_empty(line.value("supplier_name", Value()));
                groups.push_back({name.empty() ? "未設定仕入先" : name, {}, {}});
            }
            auto& group = groups[g->second];
            auto [e, new_entry] = group.entry_of.try_emplace(display, group.entries.size());
            // An order number met again under this supplier adds its lines to the existing entry,
            // which keeps the first header.
            if (new_entry) group.entries.push_back({&order.header, display, {}});
            group.entries[e->second].lines.push_back(&line);
        }
    }
    return groups;
}

// Only the company name is printed unconditionally; an empty phone or fax leaves no bare "TEL: "
// or "FAX: " behind.
std::string company_lines(const CompanyBlock& c) {
    std::string out = fmt::format("<div class=\"company\">{}</div>", safe(c.company_name));
    auto line = [&](std::string_view prefix, const std::string& value) {
        if (!value.empty()) out += fmt::format("<div class=\"line\">{}{}</div>", prefix, safe(value));
    };
    if (!c.postal_code.empty()) out += fmt::format("<div class=\"line\">{}</div>", postal_text(c.postal_code));
    line("", c.address);
    line("TEL: ", c.phone);
    line("FAX: ", c.fax);
    return out;
}

// Renders one sheet. `page` must be a range over entry.lines holding at most
// PURCHASE_ORDER_ROWS_PER_PAGE lines.
std::string page_html(const SupplierGroup& group, const OrderEntry& entry, const PageRange& page,
                      const std::string& sender, const std::string& today) {
    // Both parts are escaped here, so the corner, the order number line and the footer can insert
    // the result as it is.
    const std::string number =
        safe(entry.display_number) + "\u3000" + safe(entry.header->value("instruction_number", Value()));
    std::string out = fmt::format("<div class=\"corner\">{}</div>\n<div class=\"title\">注　文　書</div>\n", number);
    out += fmt::format(
        "<div class=\"address-row\"><div class=\"to\"><div class=\"supplier\">{}</div><div class=\"info\">"
        "<div><span class=\"label\">注文日</span>: {}</div>"
        "<div><span class=\"label\">注文番号</span>: {}</div>"
        "<div><span class=\"label\">納入希望日</span>: {}</div></div></div>"
        "<div class=\"from\">{}</div></div>\n",
        addressed(group.name, " 御中"), _format_date_jp(today), number,
        _format_date_jp(entry.header->value("purchase_delivery_date", Value())), sender);
    out += "<div class=\"message\">下記の通り注文いたします。単価・納期のご回答をお願いいたします。</div>\n";
    out +=
        "<table class=\"detail\"><thead><tr><th style=\"width:11%\">メーカー</th><th style=\"width:16%\">品名</th>"
        "<th style=\"width:30%\">型式</th><th style=\"width:6%\">数量</th><th style=\"width:10%\">単価</th>"
        "<th style=\"width:13%\">単価回答</th><th style=\"width:14%\">納期回答</th></tr></thead>\n<tbody>\n";
    for (std::size_t at = page.first; at < page.last; ++at) {
        const Record& l = *entry.lines[at];
        // A recorded order quantity wins even when it is 0: with order_quantity 0 and quantity 5
        // the sheet shows 0. Only null or an absent field falls back to quantity.
        const Value& ordered = l.value("order_quantity", Value());
        out += fmt::format(
            "<tr><td class=\"auto-shrink\">{}</td><td class=\"auto-shrink\">{}</td><td class=\"auto-shrink\">{}</td>"
            "<td class=\"center\">{}</td><td class=\"num\">{}</td><td></td><td></td></tr>\n",
            safe(l.value("manufacturer_name", Value())), safe(l.value("product_name", Value())),
            safe(l.value("product_code", Value())),
            integer_text(ordered.is_null() ? l.value("quantity", Value()) : ordered),
            format_price_str(l.value("purchase_price", Value())));
    }
    // Two lines leave 16 blank rows. The subtraction is unsigned, so a longer range would wrap to
    // a huge count. The 7 matches the header's columns.
    out += blank_rows(PURCHASE_ORDER_ROWS_PER_PAGE - (page.last - page.first), 7);
    out += "</tbody></table>\n";
    out += fmt::format("<div class=\"page-footer\"><span>{}</span><span>{}/{}</span></div>\n", number,
                       page.index + 1, page.pages);
    return out;
}

}  // namespace

// Edits the orders in place. An order that loses all its lines stays in the vector, so
// has_purchase_order_lines gives a useful answer only after this has run.
void keep_bought_lines(std::vector<PrintedOrder>& orders) {
    for (auto& o : orders)
        std::erase_if(o.lines, [](const Record& l) {
            // Both ids must be null or absent for a line to go; a free line with a supplier is
            // still ordered.
            return l.value("product_id", Value()).is_null() && l.value("supplier_id", Value()).is_null();
        });
}

bool has_purchase_order_lines(const std::vector<PrintedOrder>& orders) {
    for (const auto& o : orders)
        if (!o.lines.empty()) return true;
    return false;
}

// Each order under each supplier is paged on its own, so page numbers restart there. Pages come
// only from lines: without any, render_document would receive an empty list.
std::string _build_purchase_order_html(const std::vector<PrintedOrder>& orders, const CompanyBlock& company,
                                       const std::string& today) {
    const std::string sender = company_lines(company);
    std::vector<std::string> pages;
    for (const auto& group : group_by_supplier(orders)) {
        for (const auto& entry : group.entries) {
            for (const auto& page : page_ranges(entry.lines.size(), PURCHASE_ORDER_ROWS_PER_PAGE))
                pages.push_back(page_html(group, entry, page, sender, today));
        }
    }
    return render_document("注文書", Sheet::full_page, STYLE, pages);
}

}  // namespace quorvel::documents
