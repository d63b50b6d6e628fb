// The monthly billing rules over the invoice repository.
#include "service/billing.h"

#include "domain/errors.h"
#include "repository/repositories.h"
#include "service/archive.h"
#include "service/failures.h"
#include "service/numbered_documents.h"
#include "service/operation_log.h"
#include "service/carried_forward.h"
#include "service/shared_answers.h"
#include "service/versions.h"
#include "utils/dates.h"

#include <fmt/format.h>

#include <charconv>
#include <set>

namespace quorvel::service::billing {
namespace {

using json = nlohmann::ordered_json;

// Shared by invoice_detail and change_invoice, so a missing id gets the same answer whether the
// invoice is read, changed or deleted.
const std::string NOT_FOUND = "請求書が見つかりません";

// The prefix takes the first six characters of the compact date: if that is "20240501", the prefix
// is "INV202405-". The repository's highest sequence is looked up for that prefix alone, so
// invoices under other prefixes do not move the count.
std::string allocate_number(InvoiceRepository& repo, const std::string& date_text) {
    const auto day = numbering_date(date_text);
    const std::string prefix = "INV" + compact_date(day).substr(0, 6) + "-";
    return next_sequence_number(prefix, repo.get_max_invoice_sequence(prefix));
}

// The stored invoice's number once `change` has run in one unit with the
// check that it exists.
template <typename Change>
std::string change_invoice(AppContext& app, long long invoice_id, Change&& change) {
    auto& repo = app.repos().invoice;
    return change_stored(
        app.db(), NOT_FOUND, "invoice_number", [&] { return repo.get_invoice_by_id(invoice_id); }, change);
}

// An invoice line bills an order line only through that line's own order:
// an id of another order's line would mark that line billed under an order
// it does not belong to. REQUIRES: inside the unit that stores the lines.
void require_own_order_lines(InvoiceRepository& repo, const std::vector<InvoiceLineInput>& lines) {
    // The repository reports a zero-based position, the message counts from one: position 0 is
    // reported as "1行目".
    if (const auto at = repo.first_line_outside_its_order(lines))
        throw NotFound(fmt::format("{}行目の受注明細が見つかりません", *at + 1));
}

// Replaces only null; every other value, numbers included, passes through with its type unchanged.
json text_or_empty(const json& v) { return v.is_null() ? json("") : v; }

// A whole number of decimal digits only, as the month's two parts are read.
std::optional<int> whole(std::string_view t) {
    int n = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    // from_chars stops at the first character it cannot use, so the end test is what rejects
    // "05x". It also accepts a minus sign, hence the separate test that refuses "-5". Empty text
    // already fails through `ec`, so front() is not reached for it. Leading zeros are fine: "05"
    // gives 5.
    if (ec != std::errc() || end != t.data() + t.size() || t.empty() || t.front() == '-') return std::nullopt;
    return n;
}

}  // namespace

// The period runs from the day after the closing day in the previous month to the closing day in
// the named month: "2024-05" with closing day 20 gives 2024-04-21 to 2024-05-20. Text that is not
// a year and month within the calendar gives nothing instead of throwing.
std::optional<BillingPeriod> billing_period(const std::string& period_month, std::optional<long long> closing_day) {
    // Splits at the first dash only. With "2024-05-01" the month part becomes "05-01", which
    // whole() refuses, so a full date is not taken for a month.
    const auto dash = period_month.find('-');
    if (dash == std::string::npos) return std::nullopt;
    const auto year = whole(std::string_view(period_month).substr(0, dash));
    const auto month = whole(std::string_view(period_month).substr(dash + 1));
    if (!year || !month || *year < 1 || *year > 9999 || *month < 1 || *month > 12) return std::nullopt;
    const dates::YearMonth ym{*year, *month};
    // No closing day, or 0, means the calendar month: "2024-02" gives 2024-02-01 to 2024-02-29.
    if (!closing_day || *closing_day == 0)
        return BillingPeriod{dates::to_text(dates::first_day(ym)), dates::to_text(dates::last_day(ym))};
    const long long d = *closing_day;
    const int length = dates::days_in_month(ym.year, ym.month);
    // A closing day past the month's end falls back to its last day: 31 in April ends on the 30th.
    // The minimum is taken before the cast, so a very large value cannot be cut down to some other
    // day.
    const dates::Date end{ym.year, ym.month, static_cast<int>(std::min<long long>(d, length))};
    // The previous month of year 1 lies outside the calendar: its period
    // starts on the 1st.
    if (ym.year == 1 && ym.month == 1) return BillingPeriod{dates::to_text(dates::first_day(ym)), dates::to_text(end)};
    const auto before = dates::previous(ym);
    const int previous_length = dates::days_in_month(before.year, before.month);
    // The comparison is strict because the start is d + 1, which must still exist in the previous
    // month. For March 2024, closing day 28 starts on February 29, while 29, 30 and 31 start on
    // March 1. As February's own period is then cut to the 29th, the two periods meet without a
    // gap or an overlap.
    const dates::Date start = d < previous_length ? dates::Date{before.year, before.month, static_cast<int>(d) + 1}
                                                  : dates::first_day(ym);
    return BillingPeriod{dates::to_text(start), dates::to_text(end)};
}

// Works with default-constructed terms, not a customer's. draft() reads the customer's terms, so
// its due date can differ from this one.
std::optional<std::string> payment_due_date(const std::string& period_end) {
    return receivables::due_date(period_end, BillingTerms{});
}

// Stores nothing. The customer's order lines for the period are sorted into those offered for
// billing and the orders already billed, and the answer carries both along with the shipped orders
// still pending.
Record draft(AppContext& app, const DraftRequest& r) {
    return as_operation("請求ドラフト作成", "請求ドラフトの作成に失敗しました", [&]() -> Record {
        const auto period = billing_period(r.period_month, r.closing_day);
        if (!period) throw std::invalid_argument("締め月が年-月ではありません: " + r.period_month);
        auto& repo = app.repos().invoice;
        std::vector<Record> lines, pending;
        BillingTerms terms;
        {
            // One lock for both reads, so the warnings match the lines.
            auto lock = app.db().hold();
            terms = receivables::terms_of(app, r.customer_id);
            lines = repo.get_billable_orders(r.customer_id, period->start, period->end, r.editing_invoice_id);
            pending = repo.get_shipped_pending_orders(r.customer_id, period->start, period->end);
        }
        json details = json::array(), billed = json::array();
        std::set<long long> billed_orders;
        for (auto& l : lines) {
            // The choice is made per line, not per order: in a partly billed order, the lines
            // without an invoice still become details while the order is also listed as billed.
            if (!l["billed_invoice_id"].is_null()) {
                // Rows are order lines, so an order with three billed lines comes up three times.
                // insert() reports true only for the first, whose values stand for the order.
                if (billed_orders.insert(l["order_id"].get<long long>()).second)
                    billed.push_back({{"order_id", l["order_id"]},
                                      {"order_number", l["order_number"]},
                                      {"branch_number", l["branch_number"]},
                                      {"delivery_date", text_or_empty(l["delivery_date"])},
                                      {"instruction_number", text_or_empty(l["instruction_number"])},
                                      {"billed_invoice_number", text_or_empty(l["billed_invoice_number"])}});
                continue;
            }
            details.push_back({{"order_id", l["order_id"]},
                               {"order_detail_id", l["detail_id"]},
                               {"order_number", l["order_number"]},
                               {"order_date", l["order_date"]},
                               {"delivery_date", text_or_empty(l["delivery_date"])},
                               {"instruction_number", text_or_empty(l["instruction_number"])},
                               {"product_code", text_or_empty(l["product_code"])},
                               {"product_name", text_or_empty(l["product_name"])},
                               {"quantity", l["quantity"]},
                               {"unit", l["unit"]},
                               {"unit_price", l["unit_price"]},
                               {"amount", l["amount"]},
                               {"remarks", ""}});
        }
        // The customer's payment terms decide the due date where it has them.
        const auto due = receivables::due_date(period->end, terms);
        // The period's last day is proposed as the invoice date. The due date is null when the
        // terms yield none.
        return {{"customer_id", r.customer_id},
                {"invoice_date", period->end},
                {"billing_period_start", period->start},
                {"billing_period_end", period->end},
                {"payment_due_date", due ? json(*due) : json()},
                {"details", details},
                {"shipped_pending", pending},
                {"already_billed", billed}};
    });
}

Record list_invoices(AppContext& app, const InvoiceFilters& filters, long long page, long long per_page) {
    return as_operation("請求書一覧取得", "請求書一覧の取得に失敗しました", [&] {
        auto rows = app.repos().invoice.load_invoice_list(filters, per_page, offset_of(page, per_page));
        // Runs on the rows of the requested page only, and has to come before they are moved into
        // the answer.
        receivables::add_payment_states(app, rows.rows);
        return page_answer(std::move(rows), page, per_page);
    });
}

SharedJsonText unbilled_orders(AppContext& app) {
    return as_operation("未請求一覧取得", "未請求一覧の取得に失敗しました", [&] {
        // Rows go straight from the statement into the answer's text: a
        // record per row cost more than the query itself. Clients asking
        // at once share one text.
        const std::string name = "unbilled_orders";
        const auto build = [&] {
            std::string text = reusable_text(app);
            // Room for a little growth of the list since the last build.
            const std::size_t last = last_size(app, name);
            // Adds a sixteenth to the last size: 160,000 bytes reserve 170,000, which spares
            // regrowing the text while rows are appended.
            text.reserve(last + last / 16);
            // An assignment, not an append: it replaces whatever the reused text still held.
            text = "{\"items\":";
            // The count is known only once the rows have been written, which is why it follows the
            // items in the answer.
            const auto count = app.repos().invoice.append_unbilled_orders(text);
            text += ",\"count\":" + std::to_string(count) + "}";
            return text;
        };
        // The summary counts its own changes: the text is kept from one
        // request to the next until they move, as most writes (other
        // screens' saves, the log) leave the list as it was.
        if (const auto changes = app.repos().invoice.unbilled_changes())
            return SharedJsonText{counted_answer(app, name, *changes, build)};
        // Without a change count there is nothing to tell whether a kept text is still current.
        return SharedJsonText{shared_answer(app, name, build)};
    });
}

Record invoice_detail(AppContext& app, long long invoice_id) {
    return as_operation("請求書詳細取得", "請求書詳細の取得に失敗しました", [&] {
        auto& repo = app.repos().invoice;
        // One hold covers the header, lines, version and payments. Read apart, a save in between
        // could pair old lines with a new version, and update_invoice would then accept an edit
        // based on those old lines.
        auto lock = app.db().hold();
        Record out = header_and_lines(
            app.db(), NOT_FOUND, [&] { return repo.get_invoice_by_id(invoice_id); },
            [&] { return repo.get_details_by_invoice_id(invoice_id); },
            [&] { return versions::current(app, EditedRecord::invoice, invoice_id).value_or(""); });
        // What its payments make of it, beside the status the user keeps.
        std::vector<Record> header{out["header"]};
        // add_payment_states takes a list, so the header goes in as a copy and just the two
        // payment fields are taken back.
        receivables::add_payment_states(app, header);
        out["header"]["paid_amount"] = header[0]["paid_amount"];
        out["header"]["payment_state"] = header[0]["payment_state"];
        return out;
    });
}

// Nothing is reserved: calling twice with no save in between gives the same number.
// store_new_invoice allocates again inside its own creation step.
std::string next_invoice_number(AppContext& app, const std::string& date_text) {
    return as_operation("請求番号採番", "請求番号の採番に失敗しました",
                        [&] { return allocate_number(app.repos().invoice, date_text); });
}

// Writes no operation log entry; that is left to the caller, as create_invoice does once this
// returns.
Created store_new_invoice(AppContext& app, const InvoiceInput& in) {
    auto& repo = app.repos().invoice;
    // Computed before anything is stored, and used for the header, the carried-forward amount and
    // the returned total, so the three agree.
    const auto totals = checked_totals(in.details, in.tax_rate);
    const auto [id, number] = as_operation("請求書登録", "請求書の登録に失敗しました", [&] {
        return create_numbered(
            app.db(), in.invoice_number, "請求番号が重複しています: ",
            [&] { return allocate_number(repo, in.invoice_date); },
            [&](const std::string& n) { return repo.get_invoice_by_number(n).has_value(); },
            [&](Tx& tx, const std::string& n) {
                require_own_order_lines(repo, in.details);
                // The header goes first because the lines and the carried-forward record need its
                // new id.
                const long long new_id = repo.insert_invoice(tx, n, in, totals);
                insert_lines(repo, tx, new_id, in.details);
                receivables::store_carried_forward(app, tx, new_id, in.customer_id, in.invoice_date,
                                                   in.billing_period_end, totals.total_amount);
                return new_id;
            });
    });
    return {id, number, totals.total_amount};
}

// Only builds the entry, with the same action and text that create_invoice records; keep the two
// alike.
operation_log::Entry creation_entry(const Created& created) {
    return {LogAction::create, LogTarget::invoice, "請求書を登録: " + created.number, created.number, std::nullopt,
            "", ""};
}

Created create_invoice(AppContext& app, const InvoiceInput& in) {
    const Created created = store_new_invoice(app, in);
    operation_log::record(app, LogAction::create, LogTarget::invoice, "請求書を登録: " + created.number, created.number);
    return created;
}

void update_invoice(AppContext& app, long long invoice_id, const InvoiceInput& in, const std::optional<std::string>& version) {
    auto& repo = app.repos().invoice;
    const auto totals = checked_totals(in.details, in.tax_rate);
    const std::string number = as_operation("請求書更新", "請求書の更新に失敗しました", [&] {
        return change_invoice(app, invoice_id, [&](Tx& tx) {
            // Checked inside the unit and ahead of every write, so an edit based on an outdated
            // version changes nothing.
            versions::require_unchanged(app, EditedRecord::invoice, invoice_id, version);
            require_own_order_lines(repo, in.details);
            // Has to precede the writes below: after them the previous header and lines are no
            // longer there to keep.
            archive::keep_revision(app, tx, ArchiveKind::invoice, invoice_id, RevisionEvent::changed);
            repo.update_invoice(tx, invoice_id, in, totals);
            // Lines are replaced as a whole, not matched one by one. Deleting after the insert
            // would remove the new lines too.
            repo.delete_details_by_invoice_id(tx, invoice_id);
            insert_lines(repo, tx, invoice_id, in.details);
            // Stored anew because the customer, the dates and the total it depends on may all have
            // changed.
            receivables::store_carried_forward(app, tx, invoice_id, in.customer_id, in.invoice_date,
                                               in.billing_period_end, totals.total_amount);
        });
    });
    operation_log::record(app, LogAction::update, LogTarget::invoice, "請求書を更新: " + number, number);
}

// Touches the status alone, so unlike update_invoice it takes no version and leaves lines, totals
// and carried-forward amounts as they are.
void set_invoice_status(AppContext& app, long long invoice_id, InvoiceStatus status) {
    auto& repo = app.repos().invoice;
    const std::string number = as_operation("請求書ステータス更新", "ステータスの更新に失敗しました", [&] {
        return change_invoice(app, invoice_id, [&](Tx& tx) { repo.update_invoice_status(tx, invoice_id, status); });
    });
    operation_log::record(app, LogAction::update, LogTarget::invoice,
                          "請求書ステータス変更: " + number + " → " + text_value(status), number);
}

void delete_invoice(AppContext& app, long long invoice_id) {
    auto& repo = app.repos().invoice;
    const std::string number = as_operation("請求書削除", "請求書の削除に失敗しました", [&] {
        return change_invoice(app, invoice_id, [&](Tx& tx) {
            // Comes before the deletion, while there is still an invoice to keep.
            archive::keep_revision(app, tx, ArchiveKind::invoice, invoice_id, RevisionEvent::deleted);
            repo.delete_invoice(tx, invoice_id);
        });
    });
    // The number was handed out by change_invoice, since the row can no longer be looked up here.
    operation_log::record(app, LogAction::delete_, LogTarget::invoice, "請求書を削除: " + number, number);
}

}  // namespace quorvel::service::billing
