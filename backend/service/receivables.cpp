// The accounts receivable rules over the receivable and invoice repositories.
#include "service/carried_forward.h"
#include "service/receivables.h"

#include "documents/customer_ledger.h"
#include "documents/invoice.h"
#include "domain/errors.h"
#include "domain/priced_documents.h"
#include "repository/repositories.h"
#include "service/billing.h"
#include "service/company_block.h"
#include "service/failures.h"
#include "service/operation_log.h"
#include "service/reports.h"
#include "service/versions.h"
#include "utils/dates.h"
#include "utils/json_text.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

namespace quorvel::service::receivables {
namespace {

using json = nlohmann::ordered_json;

const std::string PAYMENT_NOT_FOUND = "入金が見つかりません";
const std::string CUSTOMER_NOT_FOUND = "得意先が見つかりません";
const std::string INVOICE_NOT_FOUND = "請求書が見つかりません";

// Amounts are yen, summed in double precision: a remainder below this is
// the rounding of the sums, not money owed.
constexpr double YEN_EPSILON = 0.005;

// Null counts as 0, so a column without a value, such as a bank fee, can go straight into a sum.
double number(const Value& v) { return v.is_number() ? v.get<double>() : 0.0; }
std::string text(const Value& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// Drops the fraction toward zero rather than rounding: 1234.9 reads "1234円". Used for the log's
// text, not for stored amounts.
std::string yen(double v) { return fmt::format("{}円", static_cast<long long>(std::trunc(v))); }

std::string today() { return dates::to_text(dates::today_local()); }

// Sets the payment `payment_id` of `in` against invoices, as its own
// allocations say or else oldest first. REQUIRES: inside the payment's unit,
// its earlier allocations already gone.
void allocate(ReceivableRepository& repo, Tx& tx, long long payment_id, const PaymentInput& in) {
    // The bank fee counts as paid by the customer: 9,670 received with a fee of 330 settles
    // invoices worth 10,000.
    double left = in.amount + in.bank_fee;
    // No list at all asks for the automatic order. An empty list is a different answer: it skips
    // this branch, runs the loop below zero times and leaves the whole payment unallocated.
    if (!in.allocations) {
        for (const auto& inv : repo.open_invoices(in.customer_id)) {
            // When the invoices run out before the money does, the rest is simply not allocated
            // and shows later as unallocated_amount.
            if (left <= YEN_EPSILON) break;
            // Takes what the invoice still owes or what is left, whichever is less. With 15,000 to
            // place on invoices owing 10,000 and 8,000, the shares are 10,000 and 5,000.
            const double share = std::min(number(inv["total_amount"]) - number(inv["allocated"]), left);
            // Also passes over an invoice whose remainder is negative; subtracting such a share
            // would make `left` grow.
            if (share <= YEN_EPSILON) continue;
            repo.insert_allocation(tx, payment_id, inv["id"].get<long long>(), share);
            left -= share;
        }
        return;
    }
    std::vector<long long> ids;
    for (const auto& a : *in.allocations) ids.push_back(a.invoice_id);
    // All named invoices are read once, before any allocation is inserted, so the amounts in
    // `found` do not change while the loop runs. An id with no invoice is just absent.
    std::unordered_map<long long, Record> found;
    for (auto& r : repo.invoices_for_allocation(ids, std::nullopt)) found.emplace(r["id"].get<long long>(), r);
    std::set<long long> seen;
    for (const auto& a : *in.allocations) {
        const auto it = found.find(a.invoice_id);
        // Another customer's invoice is answered exactly like one that does not exist.
        if (it == found.end() || it->second["customer_id"] != json(in.customer_id)) throw NotFound(INVOICE_NOT_FOUND);
        const Record& inv = it->second;
        const std::string number_text = text(inv["invoice_number"]);
        // Needed because `allocated` was read before the loop: a second entry for the same invoice
        // would be checked against a remainder that ignores the first, and the two together could
        // exceed what is owed.
        if (!seen.insert(a.invoice_id).second)
            throw Refused("同じ請求書への消込が重複しています: " + number_text);
        if (text(inv["status"]) == text_value(InvoiceStatus::cancelled))
            throw Refused("取消の請求書には消込できません: " + number_text);
        // An invoice of 10,000 with 4,000 already allocated takes 6,000 but not 6,001. The epsilon
        // only lets through the rounding of the sums.
        if (a.amount > number(inv["total_amount"]) - number(inv["allocated"]) + YEN_EPSILON)
            throw Refused("消込額が請求書の残額を超えています: " + number_text);
        // `left` shrinks with each entry, so this bounds the sum of the entries: from 10,000,
        // entries of 7,000 and 4,000 fail at the second, when 3,000 is left. The throw leaves
        // through the caller's transaction, which holds the first insert.
        if (a.amount > left + YEN_EPSILON) throw Refused("消込額の合計が入金額を超えています");
        // Comes after the checks, so an entry of zero must still name a valid invoice, though no
        // row is stored for it.
        if (a.amount <= 0) continue;
        repo.insert_allocation(tx, payment_id, a.invoice_id, a.amount);
        left -= a.amount;
    }
}

void require_customer(AppContext& app, long long customer_id) {
    // No terms means no such customer here, whereas the public terms_of turns the same absence
    // into default terms.
    if (!app.repos().receivable.terms_of(customer_id)) throw NotFound(CUSTOMER_NOT_FOUND);
}

std::string payment_summary(const char* verb, const Record& p) {
    return fmt::format("入金を{}: {} {} {}", verb, text(p["customer_name"]), text(p["payment_date"]),
                       yen(number(p["amount"]) + number(p["bank_fee"])));
}

// Derives what the payment has not yet settled: 10,000 plus a fee of 330, with 8,000 allocated,
// leaves 2,330. It is computed on each read and only added to the answer.
Record with_unallocated(Record p) {
    p["unallocated_amount"] = number(p["amount"]) + number(p["bank_fee"]) - number(p["allocated_amount"]);
    return p;
}

}  // namespace

// Moves the period's end on by the customer's month offset and takes the payment day there. With
// an offset of 1 and day 31, 2026-01-31 gives 2026-02-28. An end that is no date gives no due
// date; missing terms mean the next month and MONTH_END_DAY.
std::optional<std::string> due_date(const std::string& period_end, const BillingTerms& terms) {
    const auto end = dates::parse_date(period_end);
    if (!end) return std::nullopt;
    const int offset = terms.payment_month_offset.value_or(1);
    const int day = terms.payment_day.value_or(MONTH_END_DAY);
    // Counts months from zero so that the year carries by itself: December 2026 plus 1 is 24324,
    // which divides into 2027 with remainder 0, January.
    const long long months = static_cast<long long>(end->year) * 12 + (end->month - 1) + offset;
    // Keeps the year within four digits, the width of the date texts.
    if (months / 12 > 9999) return std::nullopt;
    const dates::YearMonth ym{static_cast<int>(months / 12), static_cast<int>(months % 12) + 1};
    const int length = dates::days_in_month(ym.year, ym.month);
    // The day is capped at the month's length, so a payment day of 31 falls on the last day of a
    // shorter month.
    return dates::to_text(dates::Date{ym.year, ym.month, std::min(day, length)});
}

BillingTerms terms_of(AppContext& app, long long customer_id) {
    // A customer that is not found gets default terms, not an error; callers that need the
    // customer to exist must check it themselves.
    return app.repos().receivable.terms_of(customer_id).value_or(BillingTerms{});
}

// Works out the carried-forward figures of one invoice and stores them in the caller's
// transaction. If the last invoice billed 50,000 and 30,000 came in since its cut, 20,000 is
// carried, and a new total of 11,000 makes 31,000 billed.
void store_carried_forward(AppContext& app, Tx& tx, long long invoice_id, long long customer_id,
                           const std::string& invoice_date, const std::optional<std::string>& period_end,
                           double total_amount) {
    auto& repo = app.repos().receivable;
    const auto form = terms_of(app, customer_id).invoice_form;
    if (form != InvoiceForm::carried_forward) {
        // The form is recorded even when nothing is carried, with zeros for the figures, so an
        // invoice stored earlier as carried forward keeps no old amounts.
        repo.set_carried_forward(tx, invoice_id, form, 0, 0, 0, 0);
        return;
    }
    // The previous invoice's billed amount is what it printed; one of the
    // plain form printed none, and the balance at its cut stands for it.
    const auto previous = repo.previous_invoice(customer_id, invoice_date, invoice_id);
    // For a customer's first invoice these stay 0 and empty: nothing was billed before, and the
    // receipts are asked for without a starting date. A payment made in advance then gives a
    // negative carried amount.
    double previous_billed = 0;
    std::optional<std::string> previous_cut;
    if (previous) {
        previous_cut = text((*previous)["cut_date"]);
        const auto& billed = (*previous)["current_billed_amount"];
        // A number here is taken as it stands, even 0. Otherwise the balance is rebuilt as
        // everything invoiced through that invoice less everything received up to its cut.
        previous_billed = billed.is_number()
                              ? billed.get<double>()
                              : repo.invoiced_through(customer_id, text((*previous)["invoice_date"]),
                                                      (*previous)["id"].get<long long>()) -
                                    repo.received_between(customer_id, std::nullopt, *previous_cut);
    }
    // An invoice with no billing period is cut at its own date.
    const std::string cut = period_end && !period_end->empty() ? *period_end : invoice_date;
    // Starts from the same cut that ended the previous invoice's receipts, so that the two spans
    // follow on from each other.
    const double received = repo.received_between(customer_id, previous_cut, cut);
    const double carried = previous_billed - received;
    repo.set_carried_forward(tx, invoice_id, form, previous_billed, received, carried, carried + total_amount);
}

void add_payment_states(AppContext& app, std::vector<Record>& invoices) {
    // The ids are gathered first so that one query serves the whole list instead of one per
    // invoice.
    std::vector<long long> ids;
    for (const auto& i : invoices) ids.push_back(i["id"].get<long long>());
    std::unordered_map<long long, double> paid;
    for (const auto& r : app.repos().receivable.paid_amounts(ids))
        paid.emplace(r["invoice_id"].get<long long>(), number(r["paid"]));
    for (auto& i : invoices) {
        const auto it = paid.find(i["id"].get<long long>());
        // An invoice with no row in the answer has had nothing paid.
        const double amount = it == paid.end() ? 0.0 : it->second;
        const bool cancelled = text(i["status"]) == text_value(InvoiceStatus::cancelled);
        // A cancelled invoice shows 0 paid and a null state whatever is allocated to it, since
        // neither paid nor unpaid applies.
        i["paid_amount"] = cancelled ? 0.0 : amount;
        i["payment_state"] = cancelled ? Value() : Value(text_value(payment_state_of(number(i["total_amount"]), amount)));
    }
}

// ---- payments ----

Record list_payments(AppContext& app, const PaymentFilters& f, long long page, long long per_page) {
    return as_operation("入金一覧取得", "入金一覧の取得に失敗しました", [&] {
        auto rows = app.repos().receivable.list_payments(f.customer_id, f.date_from, f.date_to, per_page,
                                                         offset_of(page, per_page));
        for (auto& r : rows.rows) r = with_unallocated(std::move(r));
        return page_answer(std::move(rows), page, per_page);
    });
}

Record payment_detail(AppContext& app, long long payment_id) {
    return as_operation("入金詳細取得", "入金の取得に失敗しました", [&]() -> Record {
        auto& repo = app.repos().receivable;
        // Held over the three reads, so the version belongs to the payment and allocations
        // returned with it; update_payment compares against that version.
        auto lock = app.db().hold();
        auto p = repo.payment(payment_id);
        if (!p) throw NotFound(PAYMENT_NOT_FOUND);
        return {{"payment", with_unallocated(std::move(*p))},
                {"allocations", repo.allocations_of(payment_id)},
                {"version", versions::current(app, EditedRecord::payment, payment_id).value_or("")}};
    });
}

long long create_payment(AppContext& app, const PaymentInput& in) {
    auto& repo = app.repos().receivable;
    Record stored;
    const long long id = as_operation("入金登録", "入金の登録に失敗しました", [&] {
        return app.db().transaction([&](Tx& tx) {
            // Checked inside the unit and before the insert, so an unknown customer is answered as
            // not found rather than as a failed write.
            require_customer(app, in.customer_id);
            const long long new_id = repo.insert_payment(tx, in);
            allocate(repo, tx, new_id, in);
            // Read back because the log's summary uses the customer's name from the stored record.
            // The row was inserted just above in this same unit, which is why the result is used
            // without a test.
            stored = *repo.payment(new_id);
            return new_id;
        });
    });
    // Written once the transaction has returned, so a payment that was refused or failed leaves no
    // entry.
    operation_log::record(app, LogAction::create, LogTarget::payment, payment_summary("登録", stored),
                          std::to_string(id));
    return id;
}

void update_payment(AppContext& app, long long payment_id, const PaymentInput& in,
                    const std::optional<std::string>& version) {
    auto& repo = app.repos().receivable;
    Record stored;
    as_operation("入金更新", "入金の更新に失敗しました", [&] {
        app.db().transaction([&](Tx& tx) {
            if (!repo.payment(payment_id)) throw NotFound(PAYMENT_NOT_FOUND);
            // The existence, version and customer checks all precede the first write, and share
            // its unit so that nothing can change between check and write.
            versions::require_unchanged(app, EditedRecord::payment, payment_id, version);
            require_customer(app, in.customer_id);
            // Must come before allocate: if this payment already settles an invoice of 10,000 in
            // full, its old allocation would make the remainder 0, and saving the payment again
            // unchanged would be refused or find nothing to settle.
            repo.delete_allocations(tx, payment_id);
            repo.update_payment(tx, payment_id, in);
            allocate(repo, tx, payment_id, in);
            stored = *repo.payment(payment_id);
        });
    });
    operation_log::record(app, LogAction::update, LogTarget::payment, payment_summary("更新", stored),
                          std::to_string(payment_id));
}

void delete_payment(AppContext& app, long long payment_id) {
    auto& repo = app.repos().receivable;
    Record stored;
    as_operation("入金削除", "入金の削除に失敗しました", [&] {
        app.db().transaction([&](Tx& tx) {
            auto p = repo.payment(payment_id);
            if (!p) throw NotFound(PAYMENT_NOT_FOUND);
            // Kept before the delete, as the log entry below names the customer, date and amount
            // of a payment that is then gone.
            stored = std::move(*p);
            repo.delete_payment(tx, payment_id);
        });
    });
    operation_log::record(app, LogAction::delete_, LogTarget::payment, payment_summary("削除", stored),
                          std::to_string(payment_id));
}

// ---- balances ----

namespace {

// The position ties these names to the Aging array and to the index chosen in receivables_at; the
// three must change together.
constexpr std::array<const char*, 5> BUCKETS{"not_due", "days_1_30", "days_31_60", "days_61_90", "over_90"};
using Aging = std::array<double, 5>;

void append_aging(std::string& out, const Aging& a) {
    out += "{";
    for (std::size_t b = 0; b < BUCKETS.size(); ++b) {
        out += b == 0 ? "\"" : ",\"";
        out += BUCKETS[b];
        out += "\":";
        json_text::append_real(out, a[b]);
    }
    out += "}";
}

// Integers and strings, the usual values, are written directly; null and the rest go through the
// slower general dump.
void append_value(std::string& out, const Value& v) {
    if (v.is_number_integer()) json_text::append_integer(out, v.get<std::int64_t>());
    else if (v.is_string()) json_text::append_string(out, v.get_ref<const std::string&>());
    else out += v.dump();
}

}  // namespace

// Builds the answer in two passes: the first reads balances and open invoices under the lock, the
// second writes the JSON text customer by customer from the balance rows, adding up the totals as
// it goes.
JsonText receivables_at(AppContext& app, const std::string& as_of, std::optional<long long> customer_id) {
    return as_operation("売掛残高取得", "売掛残高の取得に失敗しました", [&] {
        auto& repo = app.repos().receivable;
        // The open invoices' texts are written one after another into one
        // buffer as they are read; they come by customer code, which is
        // unique, so each customer's are one stretch of it. The answer is
        // then written around those stretches: building records and writing
        // them again cost more than the reading.
        struct Open {
            std::size_t begin = 0, end = 0;  // the stretch of `invoices`
            Aging aging{};
            double amount = 0;
        };
        std::string invoices;
        std::unordered_map<long long, Open> by_customer;
        long long current = 0;
        Open* filling = nullptr;  // the customer whose stretch is being written
        const auto take = [&](const ReceivableRepository::OpenInvoiceText& r) {
            // A change of customer starts a new stretch. This relies on each customer's rows
            // coming together: a customer met again later would have `begin` moved, and the
            // earlier invoices would drop out of the text but stay in the amounts.
            if (!filling || r.customer_id != current) {
                current = r.customer_id;
                // The pointer stays valid as more customers are added, because an unordered_map
                // does not move its elements when it rehashes.
                filling = &by_customer[current];
                filling->begin = invoices.size();
            } else {
                // Only between invoices of the same customer, so that a stretch can be copied
                // between brackets as it is.
                invoices.push_back(',');
            }
            invoices += r.json;
            filling->end = invoices.size();
            const long long days = r.days_past_due;
            // Due today or later is bucket 0; 1 to 30 days late is 1, and 45 days gives 2,
            // "days_31_60". The first test also takes negative days, which are invoices not yet
            // due.
            filling->aging[days <= 0 ? 0 : days <= 30 ? 1 : days <= 60 ? 2 : days <= 90 ? 3 : 4] += r.open_amount;
            filling->amount += r.open_amount;
        };
        std::vector<Row> balances;
        {
            // One lock covers both reads, so balances and open invoices describe the same moment.
            // It ends before the text is put together, which needs no database.
            auto lock = app.db().hold();
            balances = repo.balances_at(as_of, customer_id);
            by_customer.reserve(balances.size());
            invoices.reserve(std::size_t{1} << 20);
            repo.each_open_invoice(as_of, customer_id, text_value(PaymentState::unpaid),
                                   text_value(PaymentState::partial), take);
        }
        Aging total_aging{};
        double total_balance = 0, total_open = 0;
        std::string out;
        out.reserve(invoices.size() + balances.size() * 400 + 256);
        out += "{\"as_of\":";
        json_text::append_string(out, as_of);
        out += ",\"customers\":[";
        bool first = true;
        // Stands in for a customer with a balance but no open invoice: its empty stretch copies no
        // text and its amounts add 0.
        const Open none;
        for (const auto& r : balances) {
            const auto it = by_customer.find(r[0].get<long long>());
            const Open& o = it == by_customer.end() ? none : it->second;
            // The columns go by position: id, code, name, invoiced, received. A change to the
            // order in balances_at has to be followed here.
            const double invoiced = number(r[3]), received = number(r[4]), balance = invoiced - received;
            // Leaves out customers with nothing to show. One with open invoices stays even at a
            // balance of 0, as when an unallocated payment equals what is open. The sums come
            // after this line, so they cover just the customers listed.
            if (it == by_customer.end() && std::abs(balance) < YEN_EPSILON) continue;
            total_balance += balance;
            total_open += o.amount;
            for (std::size_t b = 0; b < BUCKETS.size(); ++b) total_aging[b] += o.aging[b];
            out += first ? "{\"customer_id\":" : ",{\"customer_id\":";
            first = false;
            append_value(out, r[0]);
            out += ",\"customer_code\":";
            append_value(out, r[1]);
            out += ",\"customer_name\":";
            append_value(out, r[2]);
            out += ",\"invoiced\":";
            json_text::append_real(out, invoiced);
            out += ",\"received\":";
            json_text::append_real(out, received);
            out += ",\"balance\":";
            json_text::append_real(out, balance);
            out += ",\"open_amount\":";
            json_text::append_real(out, o.amount);
            out += ",\"unapplied\":";
            // What was received but not set against invoices. With 30,000 invoiced, 25,000
            // received and 12,000 still open, the balance is 5,000 and 7,000 is unapplied.
            json_text::append_real(out, o.amount - balance);
            out += ",\"aging\":";
            append_aging(out, o.aging);
            out += ",\"open_invoices\":[";
            // Copies the customer's invoices as already written; the range is empty when there are
            // none.
            out.append(invoices, o.begin, o.end - o.begin);
            out += "]}";
        }
        out += "],\"totals\":{\"balance\":";
        json_text::append_real(out, total_balance);
        out += ",\"open_amount\":";
        json_text::append_real(out, total_open);
        out += ",\"aging\":";
        append_aging(out, total_aging);
        out += "}}";
        return JsonText{std::move(out)};
    });
}

namespace {

// Shared by the ledger answer and the printed ledger, so both show the same figures. It throws
// NotFound for an unknown customer, and an empty date text counts as no date.
Record ledger_record(AppContext& app, long long customer_id, const std::optional<std::string>& from,
                     const std::optional<std::string>& to) {
    auto& repo = app.repos().receivable;
    // With no start the range begins at the lowest date text, so the entries reach back to the
    // first one.
    const std::string first = from && !from->empty() ? *from : "0000-01-01";
    // With no end the ledger stops at today; entries dated later appear only when `to` asks for
    // them.
    const std::string last = to && !to->empty() ? *to : today();
    std::vector<Record> entries;
    double opening = 0;
    std::optional<Record> customer;
    {
        // The opening balance and the entries must come from one state: a payment stored between
        // the two reads could be counted in one and missed in the other.
        auto lock = app.db().hold();
        const auto found = repo.customers({customer_id});
        if (found.empty()) throw NotFound(CUSTOMER_NOT_FOUND);
        customer = found.front();
        opening = repo.balance_before(customer_id, first);
        entries = repo.ledger_entries(customer_id, first, last);
    }
    // The balance runs from the opening one: 10,000, then an invoice of 5,000 makes 15,000, then a
    // payment of 7,670 with a fee of 330 makes 7,000. That last value is the closing balance,
    // which equals the opening one when there are no entries.
    double balance = opening, invoiced = 0, received = 0;
    json rows = json::array();
    for (auto& e : entries) {
        const double billed = number(e["invoice_amount"]);
        const double paid = number(e["payment_amount"]) + number(e["bank_fee"]);
        invoiced += billed;
        received += paid;
        balance += billed - paid;
        e["balance"] = balance;
        // The entry is moved away, so its amounts have to be read before this.
        rows.push_back(std::move(e));
    }
    return {{"customer",
             {{"id", customer_id},
              {"customer_code", (*customer)["customer_code"]},
              {"customer_name", (*customer)["customer_name"]}}},
            {"date_from", from && !from->empty() ? json(*from) : json()},
            {"date_to", last},
            {"opening_balance", opening},
            {"entries", rows},
            {"invoiced", invoiced},
            {"received", received},
            {"closing_balance", balance}};
}

}  // namespace

Record ledger(AppContext& app, long long customer_id, const std::optional<std::string>& from,
              const std::optional<std::string>& to) {
    return as_operation("得意先元帳取得", "得意先元帳の取得に失敗しました",
                        [&] { return ledger_record(app, customer_id, from, to); });
}

std::string ledger_document(AppContext& app, long long customer_id, const std::optional<std::string>& from,
                            const std::optional<std::string>& to) {
    // Filled inside the lambda and used after it, for the log entry that is written only once the
    // document has been rendered.
    std::string name;
    const std::string html = as_operation("得意先元帳生成", "得意先元帳の生成に失敗しました", [&] {
        const Record l = ledger_record(app, customer_id, from, to);
        name = text(l["customer"]["customer_name"]);
        return documents::_build_customer_ledger_html(l, company_block(app.repos()));
    });
    operation_log::record(app, LogAction::print, LogTarget::report, "得意先元帳を印刷: " + name,
                          std::to_string(customer_id));
    return html;
}

Record payments_due(AppContext& app) {
    return as_operation("入金予定取得", "入金予定の取得に失敗しました", [&]() -> Record {
        const auto day = dates::today_local();
        const std::string now = dates::to_text(day);
        const std::string month_end = dates::to_text(dates::last_day({day.year, day.month}));
        const auto open = app.repos().receivable.open_at(now, std::nullopt);
        // Per customer, in the order the rows come (customer code).
        std::vector<long long> order_due, order_late;
        std::map<long long, json> due, late;
        for (const auto& r : open) {
            const long long id = r["customer_id"].get<long long>();
            const bool overdue = r["days_past_due"].get<long long>() > 0;
            // Date texts of the form year-month-day sort as dates, so comparing strings is enough.
            // On 2026-06-10 an invoice due 2026-06-30 stays and one due 2026-07-31 is left out.
            if (!overdue && text(r["due_date"]) > month_end) continue;
            // A customer can stand in both lists, with an amount and count of its own in each.
            auto& list = overdue ? late : due;
            auto& order = overdue ? order_late : order_due;
            // try_emplace tells whether the customer is new to this list. The maps sort by id, so
            // the order of arrival is kept beside them and used again when the rows are written
            // out.
            auto [it, first] = list.try_emplace(id);
            if (first) {
                order.push_back(id);
                it->second = {{"customer_id", id},
                              {"customer_code", r["customer_code"]},
                              {"customer_name", r["customer_name"]},
                              {"amount", 0.0},
                              {"invoice_count", 0},
                              {"earliest_due_date", r["due_date"]}};
            }
            auto& row = it->second;
            // Adds what is still owed, not the invoice's full total: 10,000 with 4,000 paid adds
            // 6,000.
            row["amount"] = row["amount"].get<double>() + number(r["total_amount"]) - number(r["paid_amount"]);
            row["invoice_count"] = row["invoice_count"].get<long long>() + 1;
            if (text(r["due_date"]) < text(row["earliest_due_date"])) row["earliest_due_date"] = r["due_date"];
        }
        json due_rows = json::array(), late_rows = json::array();
        for (long long id : order_due) due_rows.push_back(due[id]);
        for (long long id : order_late) late_rows.push_back(late[id]);
        return {{"date", now}, {"due_this_month", due_rows}, {"overdue", late_rows}};
    });
}

// ---- billing a closing day ----

Record batch_preview(AppContext& app, const std::string& period_month, int closing_day) {
    const auto period = billing::billing_period(period_month, closing_day);
    if (!period) throw Refused("締め月が年-月ではありません: " + period_month);
    return as_operation("一括請求対象取得", "一括請求の対象の取得に失敗しました", [&]() -> Record {
        json items = json::array();
        for (auto& r : app.repos().receivable.unbilled_by_closing_day(closing_day, period->start, period->end)) {
            // The tax and total are worked out here from the subtotal, so the preview's figures
            // follow totals_of.
            const auto totals = totals_of({number(r["subtotal"])}, 10);
            r["subtotal"] = totals.subtotal;
            r["tax_amount"] = totals.tax_amount;
            r["total_amount"] = totals.total_amount;
            items.push_back(std::move(r));
        }
        return {{"period_month", period_month},
                {"closing_day", closing_day},
                {"billing_period_start", period->start},
                {"billing_period_end", period->end},
                {"items", items}};
    });
}

Record batch_bill(AppContext& app, const std::string& period_month, int closing_day,
                  const std::vector<long long>& customer_ids) {
    // Checked once for the whole run; a bad month would otherwise come back as a separate problem
    // for each customer.
    if (!billing::billing_period(period_month, closing_day))
        throw Refused("締め月が年-月ではありません: " + period_month);
    const auto customers = as_operation("一括請求", "一括請求に失敗しました",
                                        [&] { return app.repos().receivable.customers(customer_ids); });
    // Points into `customers`, which must outlive the map and stay unchanged.
    std::unordered_map<long long, const Record*> by_id;
    for (const auto& c : customers) by_id.emplace(c["id"].get<long long>(), &c);
    json saved = json::array(), refused = json::array(), skipped = json::array();
    // Each invoice's entry, all written in one commit once the run is over.
    std::vector<operation_log::Entry> entries;
    std::set<long long> done;
    for (long long id : customer_ids) {
        // An id given twice is billed once: for 5, 5, 9 the second 5 is passed over and appears in
        // none of the three lists again.
        if (!done.insert(id).second) continue;
        const auto it = by_id.find(id);
        const std::string name = it == by_id.end() ? std::string() : text((*it->second)["customer_name"]);
        const auto refuse = [&](const std::string& reason) {
            refused.push_back({{"customer_id", id}, {"customer_name", name}, {"reason", reason}});
        };
        if (it == by_id.end()) {
            refuse(CUSTOMER_NOT_FOUND);
            continue;
        }
        // A customer with no closing day holds null here, which equals no number, so it is refused
        // as well.
        if ((*it->second)["closing_day"] != json(closing_day)) {
            refuse("締日が一致しません");
            continue;
        }
        // The try is inside the loop, so a domain error refuses one customer and the run goes on;
        // invoices already stored for others stay in the answer.
        try {
            const Record d = billing::draft(app, {id, period_month, closing_day, std::nullopt});
            // Nothing to bill is an ordinary outcome, reported as skipped and not among the
            // refusals.
            if (d["details"].empty()) {
                skipped.push_back({{"customer_id", id}, {"customer_name", name}, {"reason", "請求する明細がありません"}});
                continue;
            }
            InvoiceInput in;
            in.customer_id = id;
            in.invoice_date = text(d["invoice_date"]);
            in.billing_period_start = text(d["billing_period_start"]);
            in.billing_period_end = text(d["billing_period_end"]);
            // A draft without a due date leaves the field unset rather than storing an empty text
            // as a date.
            if (d["payment_due_date"].is_string()) in.payment_due_date = text(d["payment_due_date"]);
            for (const auto& l : d["details"]) {
                InvoiceLineInput line;
                // The order and line ids carry over, so the stored invoice line still points to
                // what it bills.
                line.order_id = l["order_id"].get<long long>();
                line.order_detail_id = l["order_detail_id"].get<long long>();
                line.order_number = text(l["order_number"]);
                line.order_date = text(l["order_date"]);
                line.delivery_date = text(l["delivery_date"]);
                line.instruction_number = text(l["instruction_number"]);
                line.product_code = text(l["product_code"]);
                line.product_name = text(l["product_name"]);
                line.quantity = number(l["quantity"]);
                line.unit = text(l["unit"]);
                line.unit_price = number(l["unit_price"]);
                line.amount = number(l["amount"]);
                line.remarks = std::string();
                in.details.push_back(std::move(line));
            }
            const auto created = billing::store_new_invoice(app, in);
            // Collected only after the store succeeded, so a refused customer gets no creation
            // entry.
            entries.push_back(billing::creation_entry(created));
            saved.push_back({{"customer_id", id},
                             {"customer_name", name},
                             {"invoice_id", created.id},
                             {"invoice_number", created.number},
                             {"total_amount", created.total_amount}});
        } catch (const DomainError& e) {
            refuse(e.what());
        }
    }
    if (!entries.empty()) operation_log::record_all(app, entries);
    return {{"saved", saved}, {"refused", refused}, {"skipped", skipped}};
}

std::string invoices_document(AppContext& app, const std::vector<long long>& invoice_ids) {
    std::vector<std::string> numbers;
    const std::string html = as_operation("請求書一括生成", "請求書の生成に失敗しました", [&] {
        auto& repos = app.repos();
        std::vector<PrintedInvoice> printed;
        {
            // Only the read needs the lock; rendering a long document after it does not hold up
            // other threads.
            auto lock = app.db().hold();
            printed = repos.invoice.get_invoices_for_print(invoice_ids);
        }
        // Also ensures that `numbers` has at least one element, on which front() and back() in the
        // log entry depend.
        if (printed.empty()) throw NotFound(INVOICE_NOT_FOUND);
        // The invoices of a closing day print as one document, held whole
        // while it renders: it keeps the limit of any one print.
        std::size_t lines = 0;
        // The limit applies to the sum, so three invoices of 400 lines count as 1,200 even if each
        // would pass alone. It is checked before rendering, which is the costly part.
        for (const auto& p : printed) lines += p.lines.size();
        reports::refuse_over_print_limit(lines);
        for (const auto& p : printed) numbers.push_back(text(p.header["invoice_number"]));
        return documents::_build_invoices_html(printed, company_block(repos));
    });
    operation_log::record(app, LogAction::print, LogTarget::report,
                          fmt::format("請求書を一括印刷: {}件（{}〜{}）", numbers.size(), numbers.front(), numbers.back()));
    return html;
}

}  // namespace quorvel::service::receivables
