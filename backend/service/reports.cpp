// The rules of the printed documents over the report, settings and
// operation-log stores.
#include "service/reports.h"

#include "documents/delivery_note.h"
#include "documents/formats.h"
#include "documents/invoice.h"
#include "documents/purchase_ledger.h"
#include "documents/purchase_order.h"
#include "documents/quotation.h"
#include "documents/shipping_notice.h"
#include "domain/errors.h"
#include "repository/repositories.h"
#include "service/archive.h"
#include "service/company_block.h"
#include "service/failures.h"
#include "service/operation_log.h"
#include "utils/dates.h"
#include "utils/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace quorvel::service {

// An absent settings row is read as an empty object, and each missing field becomes an empty
// string, so printing works before any company settings are saved.
documents::CompanyBlock company_block(Repositories& repos) {
    const auto row = repos.settings.get_company_settings().value_or(Record::object());
    auto field = [&](const char* name) { return documents::text_or_empty(row.value(name, Value())); };
    documents::CompanyBlock c{field("company_name"), field("postal_code"), field("address"), field("phone"),
                              field("fax"), field("invoice_registration_number"), field("bank_info")};
    // Only the name gets a placeholder; the other fields stay empty when they are not set.
    if (c.company_name.empty()) c.company_name = "会社名未設定";
    return c;
}

}  // namespace quorvel::service

namespace quorvel::service::reports {

// The limit is inclusive: exactly PRINT_MAX_LINES lines pass and one more throws. Order documents
// call this on a count taken before their lines are read, stored documents on the lines already
// read.
void refuse_over_print_limit(std::size_t lines) {
    if (lines > static_cast<std::size_t>(PRINT_MAX_LINES))
        throw TooLarge(fmt::format("印刷する明細が多すぎます（上限{}行）。分けて印刷してください", PRINT_MAX_LINES));
}

namespace {

using json = nlohmann::ordered_json;
using documents::PrintedOrder;
using documents::text_or_empty;
using Key = ReportRepository::OrderKey;

constexpr const char* NO_VALID_ORDERS = "有効な注文が見つかりません";
constexpr const char* BAD_DATE = "日付の形式が正しくありません（YYYY-MM-DD）";
constexpr const char* BAD_DELIVERY_DATE = "納品日の形式が正しくありません（YYYY-MM-DD）";

// The joined form, such as "A100" and 2 giving "A100-2", is the key in merged, the member of
// nothing_to_buy and the target in the operation log. These uses must keep the same format,
// because purchase_order compares texts made from requests with texts made from stored headers.
std::string target_of(const std::string& order_number, long long branch_number) {
    return order_number + "-" + std::to_string(branch_number);
}

// Needs a header that carries both fields with a text number and an integer branch; other types
// make the JSON conversion throw.
std::string target_of(const Record& header) {
    return target_of(header["order_number"].get<std::string>(), header["branch_number"].get<long long>());
}

// Makes one key per reference and in the same order. read_orders relies on that: the request_index
// of a header is used as an index into the references the keys came from.
std::vector<Key> keys_of(const std::vector<OrderRef>& refs) {
    std::vector<Key> keys;
    keys.reserve(refs.size());
    for (const auto& r : refs) keys.emplace_back(r.order_number, r.branch_number);
    return keys;
}

// Takes the keys from the stored headers, so it names only orders that were found, unlike the
// overload over the request's references.
std::vector<Key> keys_of(const std::vector<PrintedOrder>& orders) {
    std::vector<Key> keys;
    for (const auto& o : orders)
        keys.emplace_back(o.header["order_number"].get<std::string>(), o.header["branch_number"].get<long long>());
    return keys;
}


std::string today_text() { return dates::to_text(dates::today_local()); }

// Each order once, at its first mention, with the lines of all its mentions.
std::vector<OrderRef> merged(const std::vector<OrderRef>& refs) {
    std::vector<OrderRef> out;
    std::unordered_map<std::string, std::size_t> at;
    for (const auto& r : refs) {
        // out.size() is the position the reference will take if it is new, so the map always
        // points at the kept entry. For a repeat, try_emplace leaves the map alone and answers the
        // earlier position.
        const auto [it, first] = at.try_emplace(target_of(r.order_number, r.branch_number), out.size());
        if (first) {
            out.push_back(r);
            continue;
        }
        auto& kept = out[it->second].selected_detail_ids;
        // No selection means the whole order, and that outranks any list of lines. Once one
        // mention asks for the whole order, later selections cannot narrow it again.
        if (!kept) continue;
        // A later mention without a selection widens the kept one to the whole order and drops the
        // ids gathered so far.
        if (!r.selected_detail_ids) {
            kept.reset();
            continue;
        }
        kept->insert(kept->end(), r.selected_detail_ids->begin(), r.selected_detail_ids->end());
    }
    for (auto& r : out)
        if (r.selected_detail_ids) {
            auto& ids = *r.selected_detail_ids;
            // std::unique drops only neighbouring duplicates, so the ids must be sorted first.
            // Mentions selecting {5, 3} and {3, 9} are joined to {5, 3, 3, 9} and end as {3, 5,
            // 9}. read_orders uses the size of this list as a line count, which repeated ids would
            // inflate.
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        }
    return out;
}

// The named orders that exist, in request order, each with its lines (only
// the selected ones when the request selects; other orders' ids never match).
// `refs` names each order once (merged). Throws TooLarge when the lines to
// print would pass PRINT_MAX_LINES, counted before any is read.
std::vector<PrintedOrder> read_orders(Repositories& repos, const std::vector<OrderRef>& refs) {
    // Unknown orders have no header here, so the headers can be fewer than the references. From
    // here on a header finds its reference through request_index, not through its own position.
    auto headers = repos.report.get_order_headers(keys_of(refs));
    std::vector<long long> ids;
    for (const auto& h : headers) ids.push_back(h["id"].get<long long>());
    const auto counts = repos.report.count_order_lines(ids);
    std::size_t total = 0;
    for (const auto& h : headers) {
        const auto found = counts.find(h["id"].get<long long>());
        // An order missing from the counts has no lines. With a selection the smaller number
        // counts: 40 stored lines with 3 selected ids count as 3, and with 60 selected ids as 40.
        // This is an upper bound, since ids belonging to other orders are counted here but match
        // nothing below.
        std::size_t n = found == counts.end() ? 0 : static_cast<std::size_t>(found->second);
        // A selection prints at most its own size.
        if (const auto& chosen = refs.at(h["request_index"].get<std::size_t>()).selected_detail_ids)
            n = std::min(n, chosen->size());
        total += n;
    }
    refuse_over_print_limit(total);
    auto lines = repos.report.get_order_lines(ids);
    std::vector<PrintedOrder> out;
    out.reserve(headers.size());
    for (auto& h : headers) {
        // The reference must be looked up before the header is moved into the order on the next
        // statement; after that h can no longer be read.
        const auto& ref = refs.at(h["request_index"].get<std::size_t>());
        PrintedOrder order{std::move(h), {}};
        const auto found = lines.find(order.header["id"].get<long long>());
        if (found != lines.end()) {
            // An order without stored lines, or whose selection matches none, is still answered,
            // with an empty line list. Callers decide what that means: printable_orders drops it,
            // purchase_ledger prints it.
            if (!ref.selected_detail_ids) {
                order.lines = found->second;
            } else {
                const std::unordered_set<long long> chosen(ref.selected_detail_ids->begin(),
                                                           ref.selected_detail_ids->end());
                // Walking the stored lines rather than the selected ids keeps the order the store
                // answered them in, and ignores ids that are not lines of this order.
                for (const auto& l : found->second)
                    if (chosen.count(l["id"].get<long long>())) order.lines.push_back(l);
            }
        }
        out.push_back(std::move(order));
    }
    return out;
}

// The named orders that have a line to print. Throws NotFound when none has.
std::vector<PrintedOrder> printable_orders(Repositories& repos, const std::vector<OrderRef>& refs) {
    // Serves the documents that date what they print. The caller passes the remaining orders on to
    // the date updates, so an order with nothing to print is not dated either.
    auto kept = read_orders(repos, refs);
    kept.erase(std::remove_if(kept.begin(), kept.end(), [](const PrintedOrder& o) { return o.lines.empty(); }),
               kept.end());
    if (kept.empty()) throw NotFound(NO_VALID_ORDERS);
    return kept;
}

std::vector<long long> order_ids_of(const std::vector<PrintedOrder>& orders) {
    std::vector<long long> ids;
    for (const auto& o : orders) ids.push_back(o.header["id"].get<long long>());
    return ids;
}

// A move made inside the unit of work, kept with the status it left, since the old status can no
// longer be read once the write is done. The log entries are built from these after the commit.
struct StatusMove {
    std::string target;
    std::string from;
};

// Moves the named orders to `to` where `may_move(current status)` allows,
// reading and writing the statuses in one unit so that no concurrent print
// can slip in between and be overwritten (a status never moves backwards).
// An order named twice moves once. Never fails its caller. Answers the
// "status_change" entries, to be recorded after the commit.
template <typename MayMove>
std::vector<operation_log::Entry> move_statuses(AppContext& app, const std::vector<Key>& keys, OrderStatus to_status,
                                                MayMove may_move) {
    const std::string to = text_value(to_status);
    std::vector<StatusMove> moves;
    try {
        moves = app.db().unit_of_work([&](Tx& tx) {
            auto& repo = app.repos().report;
            std::vector<StatusMove> out;
            std::unordered_map<long long, std::string> current;
            std::vector<long long> ids;
            for (const auto& h : repo.get_order_headers(keys)) {
                const long long id = h["id"].get<long long>();
                // The map remembers the status each order has reached within this call. The first
                // header of an order puts its stored status in; a repeated header finds the
                // updated value instead, so may_move judges the new status and the order is not
                // moved or logged twice.
                auto [status, first] = current.try_emplace(id, text_or_empty(h["status"]));
                if (!may_move(status->second)) continue;
                out.push_back({target_of(h), status->second});
                status->second = to;
                ids.push_back(id);
            }
            repo.set_order_statuses(tx, ids, to_status);
            return out;
        });
    } catch (const std::exception& e) {
        // The document has already been built when this runs, so a failure here is only logged.
        // Answering no entries keeps the operation log from claiming a change that was not
        // committed.
        log::error("ステータス自動更新エラー: {}", e.what());
        return {};
    }
    std::vector<operation_log::Entry> entries;
    for (const auto& m : moves)
        entries.push_back({LogAction::status_change, LogTarget::order,
                           fmt::format("ステータス変更: {}→{}（{}）", m.from, to, m.target), m.target, std::nullopt, "",
                           ""});
    return entries;
}

// Moves only orders that are in `from_status`.
std::vector<operation_log::Entry> _auto_update_status(AppContext& app, const std::vector<Key>& keys,
                                                      OrderStatus from_status, OrderStatus to_status) {
    // An exact match is required: with received to ordered, an order that is already shipped or
    // cancelled is left as it is, so printing its purchase order again does not set it back.
    return move_statuses(app, keys, to_status, [&](const std::string& s) { return s == text(from_status); });
}

// Moves orders forward from any status but `to_status` and the blocked ones.
std::vector<operation_log::Entry> _advance_status(AppContext& app, const std::vector<Key>& keys,
                                                  OrderStatus to_status,
                                                  const std::vector<OrderStatus>& blocked_statuses) {
    return move_statuses(app, keys, to_status, [&](const std::string& s) {
        // A stored text outside the vocabulary is no blocked status: it moves.
        const auto current = word_of<OrderStatus>(s);
        // An order already in to_status is left out, so a reprint logs no second status change. An
        // unknown text gives an empty optional, which differs from to_status and skips the blocked
        // list.
        return current != to_status && (!current || std::find(blocked_statuses.begin(), blocked_statuses.end(),
                                                              *current) == blocked_statuses.end());
    });
}

// The status moves' entries, then the "print" entry naming every requested
// order, found or not, in request order, kept with the document's archive
// record: one commit for all of them.
void record_print(AppContext& app, const std::string& prefix, const std::vector<OrderRef>& refs, ArchiveEntry issued,
                  const std::string& html, const std::string& context, const std::string& failure,
                  std::vector<operation_log::Entry> entries = {}) {
    std::string list;
    for (const auto& r : refs) list += (list.empty() ? "" : ", ") + target_of(r.order_number, r.branch_number);
    // The print entry goes after any status entries passed in. Callers compute those entries in
    // the argument list, so the status moves have been committed in their own unit before the
    // archive record and the log are written here.
    entries.push_back({LogAction::print, LogTarget::report, prefix + list, list, std::nullopt, "", ""});
    archive::issue(app, std::move(issued), html, entries, context, failure);
}

// Appends `item` to the ", "-joined list `to` unless it is in it already.
void add_once(std::string& to, std::vector<std::string>& seen, const std::string& item) {
    // Whole items are compared through `seen` rather than searched for in the joined text, where
    // "A-1" would wrongly be found inside "A-10".
    if (std::find(seen.begin(), seen.end(), item) != seen.end()) return;
    seen.push_back(item);
    to += (to.empty() ? "" : ", ") + item;
}

// The archive's record of an order document: the printed orders' display
// numbers, and their customers (each once, in print order).
ArchiveEntry order_document(Repositories& repos, ArchiveKind kind, const std::vector<PrintedOrder>& printed,
                            const std::string& date, bool to_customers = true) {
    ArchiveEntry e;
    e.kind = kind;
    e.document_date = date;
    std::vector<std::string> numbers, codes, names;
    for (const auto& o : printed)
        add_once(e.document_numbers, numbers,
                 documents::display_order_number(o.header.value("order_number", Value()),
                                                 o.header.value("branch_number", Value())));
    // Purchase orders stop here with both counterparty fields empty, and address_to_suppliers then
    // fills them.
    if (!to_customers) return e;
    const auto customers = repos.archive.customers_of_orders(order_ids_of(printed));
    for (const auto& o : printed) {
        const auto found = customers.find(o.header["id"].get<long long>());
        if (found == customers.end()) continue;
        // Codes and names are made unique separately, so the two lists need not line up: two
        // customers with different codes and the same name give two codes but one name.
        add_once(e.counterparty_code, codes, found->second.code);
        add_once(e.counterparty_name, names, found->second.name);
    }
    return e;
}

// A purchase order is addressed to the suppliers of its lines, each once,
// named as its sheets name them.
void address_to_suppliers(Repositories& repos, const std::vector<PrintedOrder>& printed, ArchiveEntry& e) {
    // Lines without an integer supplier id are left out of the lookup, but the second pass still
    // lists their names.
    std::vector<long long> supplier_ids;
    for (const auto& o : printed)
        for (const auto& l : o.lines)
            if (l.value("supplier_id", Value()).is_number_integer()) supplier_ids.push_back(l["supplier_id"].get<long long>());
    const auto codes = repos.archive.supplier_codes(supplier_ids);
    std::vector<std::string> seen_codes, seen_names;
    for (const auto& o : printed)
        for (const auto& l : o.lines) {
            const Value& id = l.value("supplier_id", Value());
            const auto code = id.is_number_integer() ? codes.find(id.get<long long>()) : codes.end();
            // A supplier whose code is not found adds nothing to the codes, while its name is
            // still added below.
            if (code != codes.end()) add_once(e.counterparty_code, seen_codes, code->second);
            const std::string name = text_or_empty(l.value("supplier_name", Value()));
            // Lines without a supplier name share one placeholder, which add_once lists a single
            // time.
            add_once(e.counterparty_name, seen_names, name.empty() ? "未設定仕入先" : name);
        }
}

// The sum of the orders' printed totals of `field`, each order's total in
// whole yen as its sheet prints it.
long long printed_total(const std::vector<PrintedOrder>& orders, const char* field) {
    // Rounding happens per order, not on the grand total. Two orders of 100.4 each add 100 and
    // 100, giving 200, whereas rounding their sum of 200.8 would give 201 and disagree with the
    // sheets. Under the default rounding mode nearbyint sends exact halves to the even number, so
    // 2.5 becomes 2.
    long long sum = 0;
    for (const auto& o : orders) {
        double order_total = 0;
        for (const auto& l : o.lines) order_total += documents::number_or_zero(l.value(field, Value()));
        sum += static_cast<long long>(std::nearbyint(order_total));
    }
    return sum;
}

// Callers must go on with the answered text, not their input: it is the normalized form that gets
// stored, printed and compared. An unreadable date is refused with the message the caller chose.
std::string stored_date_or_refuse(const std::string& date, const char* message) {
    auto stored = dates::normalized(date);
    if (!stored) throw Refused(message);
    return *stored;
}

// Runs inside the caller's operation. The message names the order number only, without its branch.
Record header_or_not_found(Repositories& repos, const std::string& order_number, long long branch_number) {
    auto header = repos.report.get_order_header(order_number, branch_number);
    if (!header) throw NotFound("注文が見つかりません: " + order_number);
    return std::move(*header);
}

std::vector<Record> lines_of(Repositories& repos, const Record& header) {
    const long long id = header["id"].get<long long>();
    // The store answers a map by order id; an order without lines is absent from it and gives an
    // empty list rather than an error.
    auto lines = repos.report.get_order_lines({id});
    auto found = lines.find(id);
    return found == lines.end() ? std::vector<Record>{} : std::move(found->second);
}

// A field that is missing or null reads as zero here and as an empty text in text_of, so the
// screens get a value of the expected type for each field.
double number_of(const Record& r, const char* name) { return documents::number_or_zero(r.value(name, Value())); }
std::string text_of(const Record& r, const char* name) { return text_or_empty(r.value(name, Value())); }

// Reads one order with all its lines and writes nothing. The shipping notice and the delivery note
// share it; only the latter asks for the delivery date of each line.
Record preview(AppContext& app, const std::string& order_number, long long branch_number, std::string_view context,
               bool with_delivery_date) {
    return as_operation(context, "商品一覧の取得に失敗しました", [&] {
        auto& repos = app.repos();
        const Record header = header_or_not_found(repos, order_number, branch_number);
        json details = json::array();
        for (const auto& l : lines_of(repos, header)) {
            // This is the id that read_orders compares with selected_detail_ids, so it is passed
            // on unchanged.
            json d = {{"id", l["id"]},
                      {"product_name", text_of(l, "product_name")},
                      {"product_code", text_of(l, "product_code")},
                      {"quantity", number_of(l, "quantity")},
                      {"unit_price", number_of(l, "unit_price")},
                      {"amount", number_of(l, "amount")}};
            if (with_delivery_date) d["delivery_date"] = text_of(l, "delivery_date");
            details.push_back(std::move(d));
        }
        return Record{{"order_number", header["order_number"]},
                      {"branch_number", header["branch_number"]},
                      {"customer_name", text_of(header, "customer_name")},
                      {"details", std::move(details)}};
    });
}

}  // namespace

std::string purchase_order(AppContext& app, const std::vector<OrderRef>& named) {
    // Merging first matters for everything below: read_orders expects each order once, and the
    // list of printed orders in the log is written from these references.
    const std::vector<OrderRef> orders = merged(named);
    // Orders whose lines are all work the business does itself: nothing is
    // ordered for them, so they stay 受注 until they are shipped or delivered.
    std::unordered_set<std::string> nothing_to_buy;
    ArchiveEntry issued;
    const std::string html = as_operation("注文書生成", "注文書の生成に失敗しました", [&] {
        auto& repos = app.repos();
        const auto company = company_block(repos);
        // Uses read_orders rather than printable_orders, because orders that end up without lines
        // are still needed to decide which statuses stay.
        auto printed = read_orders(repos, orders);
        // Has to be noted before keep_bought_lines runs. Afterwards, an order that lost all its
        // lines looks the same as one that had none to begin with.
        std::vector<bool> had_lines;
        for (const auto& o : printed) had_lines.push_back(!o.lines.empty());
        documents::keep_bought_lines(printed);
        // had_lines is matched to the orders by position, so this depends on keep_bought_lines
        // removing lines only and leaving the orders themselves in place.
        for (std::size_t i = 0; i < printed.size(); ++i)
            if (had_lines[i] && printed[i].lines.empty()) nothing_to_buy.insert(target_of(printed[i].header));
        if (!documents::has_purchase_order_lines(printed)) throw NotFound(NO_VALID_ORDERS);
        const std::string today = today_text();
        std::string page = documents::_build_purchase_order_html(printed, company, today);
        // The page is built already; the empty orders are removed so that the archive record names
        // only orders that have lines on it.
        printed.erase(std::remove_if(printed.begin(), printed.end(), [](const PrintedOrder& o) { return o.lines.empty(); }),
                      printed.end());
        issued = order_document(repos, ArchiveKind::purchase_order, printed, today, false);
        address_to_suppliers(repos, printed, issued);
        return page;
    });
    // These are the requested orders less those with nothing to buy. The move to ordered applies
    // only to those still in received.
    std::vector<Key> moved;
    for (const auto& key : keys_of(orders))
        if (!nothing_to_buy.count(target_of(key.first, key.second))) moved.push_back(key);
    // Reached only when the page was built: a failure above throws before any status moves or any
    // print is recorded.
    record_print(app, "注文書を印刷: ", orders, std::move(issued), html, "注文書生成", "注文書の生成に失敗しました",
                 _auto_update_status(app, moved, OrderStatus::received, OrderStatus::ordered));
    return html;
}

std::string shipping_notice(AppContext& app, const std::vector<OrderRef>& named, const std::string& date) {
    const std::vector<OrderRef> orders = merged(named);
    // Checked before any read, so a bad date is refused with nothing written. The same normalized
    // text then goes into the orders, the page and the archive record.
    const std::string stored = stored_date_or_refuse(date, BAD_DATE);
    ArchiveEntry issued;
    const std::string html = as_operation("出荷案内書生成", "出荷案内書の生成に失敗しました", [&] {
        auto& repos = app.repos();
        const auto company = company_block(repos);
        // From the read of the lines to the commit of the dates in one unit:
        // the orders printed are the orders dated.
        const auto printed = app.db().unit_of_work([&](Tx& tx) {
            auto kept = printable_orders(repos, orders);
            // Only orders that kept a printable line get the shipping date.
            repos.report.update_shipping_date(tx, order_ids_of(kept), stored);
            return kept;
        });
        issued = order_document(repos, ArchiveKind::shipping_notice, printed, stored);
        return documents::_build_shipping_notice_html(printed, stored, company);
    });
    // Completed and cancelled are blocked, so printing a notice again for a completed order does
    // not pull it back to shipped.
    record_print(app, "出荷案内書を印刷: ", orders, std::move(issued), html, "出荷案内書生成",
                 "出荷案内書の生成に失敗しました",
                 _advance_status(app, keys_of(orders), OrderStatus::shipped,
                                 {OrderStatus::completed, OrderStatus::cancelled}));
    return html;
}

std::string delivery_note(AppContext& app, const std::vector<OrderRef>& named, const std::string& date,
                          bool overwrite) {
    const std::vector<OrderRef> orders = merged(named);
    const std::string stored = stored_date_or_refuse(date, BAD_DATE);
    // Filled inside the unit of work below and read after it, when the statuses are moved.
    std::vector<PrintedOrder> complete;
    ArchiveEntry issued;
    const std::string html = as_operation("納品書生成", "納品書の生成に失敗しました", [&] {
        auto& repos = app.repos();
        const auto company = company_block(repos);
        // As the shipping notice: the lines printed are the lines dated.
        const auto printed = app.db().unit_of_work([&](Tx& tx) {
            auto kept = printable_orders(repos, orders);
            // Collects the lines that are printed, so with a selection the unselected lines of an
            // order are not dated by this note.
            std::vector<long long> line_ids;
            for (const auto& o : kept)
                for (const auto& l : o.lines) line_ids.push_back(l["id"].get<long long>());
            repos.report.fill_detail_delivery_dates(tx, line_ids, stored, overwrite);
            // Must follow the dating of the lines, since the order's date is synced from them. The
            // ids it answers are taken as the orders whose delivery is complete.
            const auto done = repos.report.sync_order_delivery_date(tx, order_ids_of(kept));
            const std::unordered_set<long long> done_ids(done.begin(), done.end());
            // Only the header is kept, with no lines, because keys_of needs nothing more to move
            // the status.
            for (const auto& o : kept)
                if (done_ids.count(o.header["id"].get<long long>())) complete.push_back({o.header, {}});
            return kept;
        });
        issued = order_document(repos, ArchiveKind::delivery_note, printed, stored);
        issued.amount = printed_total(printed, "amount");
        return documents::_build_delivery_note_html(printed, stored, company);
    });
    // Orders that were printed but not answered as complete keep their status, so a part delivery
    // does not close an order. With none complete, the key list is empty and nothing moves.
    record_print(app, "納品書を印刷: ", orders, std::move(issued), html, "納品書生成", "納品書の生成に失敗しました",
                 _advance_status(app, keys_of(complete), OrderStatus::completed, {OrderStatus::cancelled}));
    return html;
}

std::string purchase_ledger(AppContext& app, const std::vector<OrderRef>& named) {
    const std::vector<OrderRef> orders = merged(named);
    ArchiveEntry issued;
    const std::string html = as_operation("仕入帳生成", "仕入帳の生成に失敗しました", [&] {
        // Orders without lines stay in this document, so NotFound is thrown only when none of the
        // named orders exists. Printing it changes no dates and no statuses.
        const auto printed = read_orders(app.repos(), orders);
        if (printed.empty()) throw NotFound(NO_VALID_ORDERS);
        issued = order_document(app.repos(), ArchiveKind::purchase_ledger, printed, today_text());
        issued.amount = printed_total(printed, "amount");
        return documents::_build_purchase_ledger_html(printed);
    });
    record_print(app, "仕入帳を印刷: ", orders, std::move(issued), html, "仕入帳生成", "仕入帳の生成に失敗しました");
    return html;
}

namespace {

// A stored document (見積書, 請求書) printed from its record and lines,
// both read in one unit so that the lines printed belong to the totals
// printed even while the record is being edited; then its "print" entry,
// targeting its number.
template <typename ReadRecord, typename ReadLines, typename Build>
std::string print_stored(AppContext& app, ArchiveKind kind, long long document_id, const char* number_field,
                         const char* date_field, ReadRecord read_record, ReadLines read_lines, Build build) {
    // The shown name of the kind is used in the operation name, the error messages and the log
    // text, so one template serves both documents.
    const std::string name(shown(kind));
    ArchiveEntry issued;
    issued.kind = kind;
    issued.document_id = document_id;
    const std::string html = as_operation(name + "生成", name + "の生成に失敗しました", [&] {
        auto& repos = app.repos();
        // The transaction itself is not used, as nothing is written. The unit is there to keep the
        // record and its lines from being read on either side of another write.
        const auto [record, lines] = app.db().unit_of_work([&](Tx&) {
            auto found = read_record(repos);
            if (!found) throw NotFound(name + "が見つかりません");
            return std::make_pair(std::move(*found), read_lines(repos));
        });
        // Here the lines have been read already; the check still comes before the page is built.
        refuse_over_print_limit(lines.size());
        issued.document_numbers = text_or_empty(record.value(number_field, Value()));
        issued.document_date = text_or_empty(record.value(date_field, Value()));
        issued.counterparty_code = repos.archive.customer_code(record.value("customer_id", Value()));
        issued.counterparty_name = text_or_empty(record.value("customer_name", Value()));
        issued.amount = static_cast<long long>(std::nearbyint(documents::number_or_zero(record.value("total_amount", Value()))));
        return build(record, lines, company_block(repos));
    });
    // Copied out first because `issued` is moved in the same call that needs the number, and the
    // order in which arguments are evaluated is not fixed.
    const std::string number = issued.document_numbers;
    archive::issue(app, std::move(issued), html,
                   {{LogAction::print, LogTarget::report, name + "を印刷: " + number, number, std::nullopt, "", ""}},
                   name + "生成", name + "の生成に失敗しました");
    return html;
}

}  // namespace

// The two readers run inside the unit of work of print_stored, the record first; an unknown id
// throws NotFound before the lines are read.
std::string quotation(AppContext& app, long long quotation_id) {
    return print_stored(
        app, ArchiveKind::quotation, quotation_id, "quotation_number", "quotation_date", [&](Repositories& r) { return r.quotation.get_quotation_by_id(quotation_id); },
        [&](Repositories& r) { return r.quotation.get_details_by_quotation_id(quotation_id); },
        documents::_build_quotation_html);
}

std::string invoice(AppContext& app, long long invoice_id) {
    return print_stored(
        app, ArchiveKind::invoice, invoice_id, "invoice_number", "invoice_date", [&](Repositories& r) { return r.invoice.get_invoice_by_id(invoice_id); },
        [&](Repositories& r) { return r.invoice.get_details_for_print(invoice_id); }, documents::_build_invoice_html);
}

Record shipping_notice_preview(AppContext& app, const std::string& order_number, long long branch_number) {
    return preview(app, order_number, branch_number, "出荷案内書プレビュー取得", false);
}

Record delivery_note_preview(AppContext& app, const std::string& order_number, long long branch_number) {
    return preview(app, order_number, branch_number, "納品書プレビュー取得", true);
}

// Gives the edit screen one order with all its lines. Each detail_id is the id save_ledger expects
// back in its line inputs.
Record ledger_for_edit(AppContext& app, const std::string& order_number, long long branch_number) {
    return as_operation("仕入帳編集データ取得", "仕入帳データの取得に失敗しました", [&] {
        auto& repos = app.repos();
        const Record h = header_or_not_found(repos, order_number, branch_number);
        json details = json::array();
        for (const auto& l : lines_of(repos, h)) {
            json d = {{"detail_id", l["id"]}};
            for (const char* name : {"product_code", "product_name", "manufacturer_name", "supplier_name"})
                d[name] = text_of(l, name);
            for (const char* name : {"quantity", "unit_price", "purchase_price", "amount", "purchase_amount"})
                d[name] = number_of(l, name);
            for (const char* name : {"supplier_reply_date", "arrival_date", "remarks", "delivery_date"})
                d[name] = text_of(l, name);
            details.push_back(std::move(d));
        }
        Record out = {{"order_number", h["order_number"]}, {"branch_number", h["branch_number"]}};
        for (const char* name : {"instruction_number", "customer_name", "order_date", "order_delivery_date",
                                 "purchase_delivery_date", "delivery_date"})
            out[name] = text_of(h, name);
        out["details"] = std::move(details);
        return out;
    });
}

void save_ledger(AppContext& app, const LedgerSave& input) {
    // Every delivery date is checked before anything is written, and stored
    // zero-padded: billing periods and monthly figures compare dates as text.
    std::optional<std::string> order_date;
    // An empty text is not checked as a date. For the order it counts as no date given; for a line
    // it is passed on as it is.
    if (input.delivery_date && !input.delivery_date->empty())
        order_date = stored_date_or_refuse(*input.delivery_date, BAD_DELIVERY_DATE);
    // The input is const, so the normalized dates are written into this copy, and the unit below
    // must read the copy.
    std::vector<LedgerLineInput> lines = input.details;
    for (auto& l : lines)
        if (l.delivery_date && !l.delivery_date->empty())
            l.delivery_date = stored_date_or_refuse(*l.delivery_date, BAD_DELIVERY_DATE);

    const std::string target = target_of(input.order_number, input.branch_number);
    const bool complete = as_operation("仕入帳保存", "仕入帳の保存に失敗しました", [&] {
        return app.db().unit_of_work([&](Tx& tx) {
            auto& repos = app.repos();
            const Record header = header_or_not_found(repos, input.order_number, input.branch_number);
            const long long order_id = header["id"].get<long long>();
            bool touched = order_date.has_value();
            // A line is reached only through its own order: an id of another
            // order, or one gone since the screen was loaded, refuses the whole
            // save rather than dropping that line's input unseen.
            for (const auto& l : lines) {
                if (!repos.report.update_ledger_fields(tx, order_id, l.detail_id, l.supplier_reply_date,
                                                       l.arrival_date, l.remarks, l.delivery_date))
                    throw NotFound(fmt::format("注文明細が見つかりません: {}", l.detail_id));
                // A delivery date that is present counts even when it is an empty text, so
                // clearing a line's date also syncs the order's date.
                if (l.delivery_date) touched = true;
            }
            // Runs after the line updates and without overwriting, so a date just entered on a
            // line is kept and the order's date goes to lines that have none. It covers all lines
            // of the order, not only those sent in.
            if (order_date) {
                std::vector<long long> ids;
                for (const auto& l : lines_of(repos, header)) ids.push_back(l["id"].get<long long>());
                repos.report.fill_detail_delivery_dates(tx, ids, *order_date, false);
            }
            // Without any delivery date in the input the sync is skipped through the short
            // circuit. Saving only remarks therefore cannot complete the order.
            return touched && !repos.report.sync_order_delivery_date(tx, {order_id}).empty();
        });
    });
    std::vector<operation_log::Entry> entries;
    // The status moves in its own unit after the save has been committed. If that move fails, the
    // saved fields remain and only the update entry below is logged.
    if (complete) entries = _advance_status(app, {{input.order_number, input.branch_number}}, OrderStatus::completed,
                                       {OrderStatus::cancelled});
    entries.push_back({LogAction::update, LogTarget::order, "仕入帳を更新: " + target, target, std::nullopt, "", ""});
    operation_log::record_all(app, entries);
}

Record ledger_navigation(AppContext& app, const std::optional<std::string>& month, bool with_completed) {
    dates::YearMonth ym{};
    // A given month is checked before the operation starts; without one, the current local month
    // is used.
    if (month) {
        const auto parsed = dates::parse_year_month(*month);
        if (!parsed) throw Refused("month の形式が正しくありません（YYYY-MM）");
        ym = *parsed;
    } else {
        const auto today = dates::today_local();
        ym = {today.year, today.month};
    }
    return as_operation("仕入帳ナビリスト取得", "仕入帳リストの取得に失敗しました", [&] {
        // The month's last day is always passed, its first day only when completed orders are
        // wanted. For 2024-02 that gives "2024-02-29", with "2024-02-01" or nothing as the second
        // argument.
        const auto first = with_completed ? std::optional(dates::to_text(dates::Date{ym.year, ym.month, 1})) : std::nullopt;
        auto rows = app.repos().report.get_ledger_navigation(dates::to_text(dates::last_day(ym)), first);
        // The month is answered along with the orders, so a caller that gave none learns which one
        // was used.
        return Record{{"month", dates::to_text(ym)}, {"orders", std::move(rows)}};
    });
}

}  // namespace quorvel::service::reports
