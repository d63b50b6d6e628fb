// Accounts receivable through real HTTP against a real server and a fresh
// database file: payments and their allocation, the derived payment state,
// the carried-forward figures and the ledger against a small model of their
// own, aging at the due date's boundaries, billing a closing day at once,
// and what a program that knows nothing of payments leaves behind.
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// Bills and collects through the HTTP endpoints and checks what is derived from both: payment
// states, carried-forward figures, balances and aging. SetUp gives customer 1 the carried-forward
// invoice form and leaves customer 2 without one, so the two kinds can be compared. The helpers
// invoice() and pay() write through the API and return ids; header() and receivables() read the
// state again on each call, since it changes with later payments and cancellations. sql() and
// scalar() reach the server's database directly. Invoices made by the helper carry 10 % tax, so an
// amount of 1000 is owed as 1100 throughout.
class ReceivablesApi : public ::testing::Test {
protected:
    void SetUp() override {
        c = std::make_unique<ApiClient>(server.admin_client());
        sql("INSERT INTO customers (id, customer_code, customer_name, invoice_form) VALUES"
            " (1, 1, 'Alpha', '繰越'), (2, 2, 'Beta', NULL)");
    }
    void sql(const std::string& q) {
        server.context().db().unit_of_work([&](Tx& tx) { tx.execute(q); });
    }
    // Returns the first column of the first row as a double, counts included. The query must yield
    // a row and a number: the result is dereferenced unchecked.
    double scalar(const std::string& q) {
        return (*server.context().db().fetchone(q))[0].get<double>();
    }
    // An invoice of one hand-typed line of `amount` (tax 10%) dated `date`,
    // its period ending on the same day.
    long long invoice(const std::string& date, double amount, long long customer = 1) {
        // The due date equals the invoice date, so an invoice is overdue from the next day on. The
        // check is an EXPECT because an ASSERT returns without a value and does not compile in a
        // function that returns one.
        auto r = c->post("/api/invoices", {{"customer_id", customer},
                                           {"invoice_date", date},
                                           {"billing_period_end", date},
                                           {"payment_due_date", date},
                                           {"details", json::array({{{"product_name", "品"}, {"amount", amount}}})}});
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json["id"].get<long long>();
    }
    // With allocations left null the key is not sent and the server spreads the payment itself; an
    // array sets the shares by hand. amount is the money that arrived, and the fee is sent beside
    // it, not taken out of it.
    long long pay(const std::string& date, double amount, double fee = 0, json allocations = nullptr,
                  long long customer = 1) {
        json body = {{"customer_id", customer}, {"payment_date", date}, {"amount", amount},
                     {"bank_fee", fee},         {"method", "振込"},     {"memo", ""}};
        if (!allocations.is_null()) body["allocations"] = allocations;
        auto r = c->post("/api/payments", body);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json.value("id", 0LL);
    }
    // Fetches the invoice anew, so call it again after a payment, cancellation or deletion instead
    // of keeping an earlier result.
    json header(long long invoice_id) {
        auto r = c->get("/api/invoices/" + std::to_string(invoice_id));
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json["header"];
    }
    json receivables(const std::string& as_of) {
        auto r = c->get("/api/receivables?as_of=" + as_of);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json;
    }

    TestServer server;
    std::unique_ptr<ApiClient> c;
};

// ---- the ledger cases against a model ----

// One step of a case: an invoice of `amount` before tax, a payment with its
// bank fee, the cancellation of the n-th invoice, or the deletion of the
// n-th payment.
struct Step {
    enum Kind { invoice, payment, cancel, remove } kind;
    std::string date;
    double amount = 0, fee = 0;
    // Counts from 0 among steps of the same kind: 0 on a cancel is the first invoice, 0 on a
    // remove the first payment, wherever they stand in the list of steps.
    int index = 0;
};

// The carried-forward rule kept apart from the server's: the previous live
// invoice's billed amount, the payments after its period's end up to this
// one's, the difference carried over, and the new invoice's total on top.
struct Model {
    struct Invoice {
        std::string date;
        double total = 0, billed = 0;
        // A cancelled invoice is flagged and stays in the vector, as a deleted payment does below,
        // so that the indexes of later steps still point at the right entry.
        bool cancelled = false;
    };
    struct Payment {
        std::string date;
        // The amount together with the bank fee, since both reduce what the customer owes.
        double received = 0;
        bool deleted = false;
    };
    std::vector<Invoice> invoices;
    std::vector<Payment> payments;
    // The figures of the invoice added last; each add_invoice overwrites them.
    double previous = 0, received = 0, carried = 0, billed = 0;

    // Steps must come in date order, because the previous invoice is the last live one entered,
    // not the latest by date. In the partial payment case the second call finds 1100 billed before
    // and 500 received, carries over 600, and bills 600 + 2200 = 2800.
    void add_invoice(const std::string& date, double amount) {
        // The tax is rounded by itself before it is added; under the default rounding mode
        // nearbyint takes a half to the even number.
        const double total = amount + std::nearbyint(amount * 0.1);
        const Invoice* prev = nullptr;
        for (const auto& i : invoices)
            if (!i.cancelled) prev = &i;
        previous = prev ? prev->billed : 0;
        received = 0;
        // The window leaves out the previous invoice's date and includes this one's, so a payment
        // on a closing day counts once. Without a previous live invoice it has no lower end: 300
        // paid before a first invoice of 1100 gives -300 carried over and 800 billed. ISO dates in
        // text compare in calendar order.
        for (const auto& p : payments)
            if (!p.deleted && (!prev || p.date > prev->date) && p.date <= date) received += p.received;
        carried = previous - received;
        billed = carried + total;
        // Must stay last: prev points into this vector, and push_back may move its elements.
        invoices.push_back({date, total, billed, false});
    }
    // Takes no date, so it matches the ledger's closing balance only if the ledger runs past the
    // last step. Below zero means credit.
    double balance() const {
        double b = 0;
        for (const auto& i : invoices) b += i.cancelled ? 0 : i.total;
        for (const auto& p : payments) b -= p.deleted ? 0 : p.received;
        return b;
    }
};

TEST_F(ReceivablesApi, CarriedForwardFiguresAndLedgerBalanceFollowTheModel) {
    using S = Step;
    const struct Case {
        const char* name;
        // An overpayment of 1500 against 1100 carries -400 into the next invoice, which bills
        // 1800. After a cancellation there is no live predecessor, so the whole 1100 paid becomes
        // credit and the next 2200 is billed at 1100. A deleted payment counts as never received:
        // 1100 + 2200 = 3300.
        std::vector<Step> steps;  // the last is the invoice whose figures are checked
    } cases[] = {
        {"first invoice", {{S::invoice, "2026-05-20", 1000}}},
        {"full payment", {{S::invoice, "2026-05-20", 1000}, {S::payment, "2026-06-05", 1100}, {S::invoice, "2026-06-20", 2000}}},
        {"partial payment", {{S::invoice, "2026-05-20", 1000}, {S::payment, "2026-06-05", 500}, {S::invoice, "2026-06-20", 2000}}},
        {"overpayment is credit", {{S::invoice, "2026-05-20", 1000}, {S::payment, "2026-06-05", 1500}, {S::invoice, "2026-06-20", 2000}}},
        {"bank fee counts as received", {{S::invoice, "2026-05-20", 1000}, {S::payment, "2026-06-05", 1045, 55}, {S::invoice, "2026-06-20", 2000}}},
        {"payment before its invoice", {{S::payment, "2026-05-10", 300}, {S::invoice, "2026-05-20", 1000}}},
        {"cancelled invoice with allocations",
         {{S::invoice, "2026-05-20", 1000}, {S::payment, "2026-06-05", 1100}, {S::cancel, "", 0, 0, 0}, {S::invoice, "2026-06-20", 2000}}},
        {"deleted payment",
         {{S::invoice, "2026-05-20", 1000}, {S::payment, "2026-06-05", 500}, {S::remove, "", 0, 0, 0}, {S::invoice, "2026-06-20", 2000}}},
    };
    long long customer_code = 100;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case gets a customer of its own, from 101 on, clear of the two from SetUp. The
        // cases can then share one database without mixing their invoices and payments.
        const long long customer = ++customer_code;
        sql("INSERT INTO customers (id, customer_code, customer_name, invoice_form) VALUES (" + std::to_string(customer) +
            ", " + std::to_string(customer) + ", 'C', '繰越')");
        Model m;
        std::vector<long long> invoice_ids, payment_ids;
        // The switch is the whole body of the loop, so each break ends one step and not the walk
        // through the steps.
        for (const auto& s : k.steps) switch (s.kind) {
                case S::invoice:
                    m.add_invoice(s.date, s.amount);
                    invoice_ids.push_back(invoice(s.date, s.amount, customer));
                    break;
                case S::payment:
                    m.payments.push_back({s.date, s.amount + s.fee, false});
                    payment_ids.push_back(pay(s.date, s.amount, s.fee, nullptr, customer));
                    break;
                case S::cancel:
                    // Model and server are changed side by side. The payment itself is left alone
                    // on both sides: only the claim goes, and the money turns into credit.
                    m.invoices[s.index].cancelled = true;
                    EXPECT_EQ(c->patch("/api/invoices/" + std::to_string(invoice_ids[s.index]) + "/status",
                                       {{"status", "取消"}}).status, 200);
                    break;
                case S::remove:
                    m.payments[s.index].deleted = true;
                    EXPECT_EQ(c->del("/api/payments/" + std::to_string(payment_ids[s.index])).status, 200);
                    break;
            }
        const json h = header(invoice_ids.back());
        EXPECT_EQ(h["invoice_form"], "繰越");
        EXPECT_DOUBLE_EQ(h["previous_billed_amount"].get<double>(), m.previous);
        EXPECT_DOUBLE_EQ(h["period_received_amount"].get<double>(), m.received);
        EXPECT_DOUBLE_EQ(h["carried_over_amount"].get<double>(), m.carried);
        EXPECT_DOUBLE_EQ(h["current_billed_amount"].get<double>(), m.billed);
        // The end date lies after the last step of every case, because the model's balance knows
        // no cut-off.
        auto ledger = c->get("/api/customers/" + std::to_string(customer) + "/ledger?date_to=2026-12-31");
        ASSERT_EQ(ledger.status, 200) << ledger.body;
        EXPECT_DOUBLE_EQ(ledger.json["closing_balance"].get<double>(), m.balance());
        // Each entry's balance runs from the one before it.
        double running = ledger.json["opening_balance"].get<double>();
        for (const auto& e : ledger.json["entries"]) {
            // Amount and fee stand in separate columns, and both lower the balance: 1100 invoiced,
            // then 1045 and a fee of 55, leaves 0.
            running += e["invoice_amount"].get<double>() - e["payment_amount"].get<double>() - e["bank_fee"].get<double>();
            EXPECT_DOUBLE_EQ(e["balance"].get<double>(), running);
        }
    }
}

TEST_F(ReceivablesApi, StoredFiguresDoNotMoveWithALaterPaymentAndThePlainFormKeepsNone) {
    const long long first = invoice("2026-05-20", 1000);
    pay("2026-06-01", 1100);
    // The billed amount is stored when the invoice is made. Reading it again after 1100 has been
    // paid still gives 1100 and not 0.
    EXPECT_DOUBLE_EQ(header(first)["current_billed_amount"].get<double>(), 1100);
    const long long plain = invoice("2026-05-20", 1000, 2);
    EXPECT_TRUE(header(plain)["current_billed_amount"].is_null());

    auto printed = c->post("/api/reports/invoices", {{"invoice_ids", {first, plain}}});
    ASSERT_EQ(printed.status, 200) << printed.body;
    EXPECT_NE(printed.body.find("前回請求額"), std::string::npos);
    // One carried-forward cover, both invoices' sheets.
    EXPECT_EQ(printed.body.find("前回請求額"), printed.body.rfind("前回請求額"));
    EXPECT_NE(printed.body.find(header(plain)["invoice_number"].get<std::string>()), std::string::npos);
}

// ---- payments and allocations ----

TEST_F(ReceivablesApi, PaymentGoesToOldestInvoicesFirstAndStatesAreDerived) {
    const long long may = invoice("2026-05-20", 1000), june = invoice("2026-06-20", 1000),
                    july = invoice("2026-07-20", 1000);
    // 1500 and the fee of 50 make 1550 to spread: May takes 1100, June the remaining 450, and July
    // gets nothing.
    const long long p = pay("2026-07-25", 1500, 50);
    EXPECT_EQ(header(may)["payment_state"], "入金済");
    EXPECT_EQ(header(june)["payment_state"], "一部入金");
    EXPECT_DOUBLE_EQ(header(june)["paid_amount"].get<double>(), 450);
    EXPECT_EQ(header(july)["payment_state"], "未入金");
    EXPECT_EQ(header(may)["status"], "未発行");  // the stored status stays the user's

    auto detail = c->get("/api/payments/" + std::to_string(p));
    ASSERT_EQ(detail.status, 200);
    EXPECT_EQ(detail.json["allocations"].size(), 2u);
    EXPECT_DOUBLE_EQ(detail.json["payment"]["unallocated_amount"].get<double>(), 0);

    // Editing re-derives: a smaller amount leaves June unpaid.
    json body = {{"customer_id", 1}, {"payment_date", "2026-07-25"}, {"amount", 1100}, {"method", "現金"},
                 {"version", detail.json["version"]}};
    // The edit sends no bank fee, and none is kept: 1100 covers May alone. Had the old 50 stayed,
    // June would still show a partial payment.
    ASSERT_EQ(c->put("/api/payments/" + std::to_string(p), body).status, 200);
    EXPECT_EQ(header(june)["payment_state"], "未入金");
    // The version it was opened with is stale now.
    EXPECT_EQ(c->put("/api/payments/" + std::to_string(p), body).status, 409);

    // Cancelling an invoice frees its share; deleting the payment frees all.
    ASSERT_EQ(c->patch("/api/invoices/" + std::to_string(may) + "/status", {{"status", "取消"}}).status, 200);
    auto freed = c->get("/api/payments/" + std::to_string(p));
    // The share freed from May stays unallocated. It does not move on to June by itself, although
    // June is open.
    EXPECT_DOUBLE_EQ(freed.json["payment"]["unallocated_amount"].get<double>(), 1100);
    ASSERT_EQ(c->del("/api/payments/" + std::to_string(p)).status, 200);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM payment_allocations"), 0);
    EXPECT_EQ(c->get("/api/payments/" + std::to_string(p)).status, 404);

    auto list = c->get("/api/invoices?customer_id=1");
    ASSERT_EQ(list.status, 200);
    // A cancelled invoice has no payment state, which is null in the list; with the payment
    // deleted, the other two are back to unpaid.
    for (const auto& i : list.json["items"])
        EXPECT_EQ(i["payment_state"], i["id"] == may ? json() : json("未入金")) << i.dump();
    const auto log = scalar("SELECT COUNT(*) FROM operation_logs WHERE target_type = 'payment'");
    // Neither the edit refused with 409 nor the cancellation of the invoice adds an entry for the
    // payment.
    EXPECT_EQ(log, 3);  // create, update, delete
}

TEST_F(ReceivablesApi, AllocationByHandIsCheckedAgainstInvoiceAndPayment) {
    const long long a = invoice("2026-05-20", 1000), b = invoice("2026-06-20", 1000);
    const long long cancelled = invoice("2026-04-20", 1000);
    const long long other = invoice("2026-05-20", 1000, 2);
    ASSERT_EQ(c->patch("/api/invoices/" + std::to_string(cancelled) + "/status", {{"status", "取消"}}).status, 200);
    // No fee is sent, so exactly 1500 can be shared out.
    const auto body = [](json allocations) {
        return json{{"customer_id", 1}, {"payment_date", "2026-07-01"}, {"amount", 1500},
                    {"allocations", std::move(allocations)}};
    };
    // Each share is held against what its invoice owes, 1100, and their sum against the payment:
    // 1100 + 500 = 1600 is above 1500. The invoice named twice would fit both limits with 200, so
    // it is refused for the repetition alone. The negative share fails validation, hence 422 and
    // not 400.
    const struct {
        const char* name;
        json allocations;
        int status;
    } refused[] = {
        {"more than the invoice owes", json::array({{{"invoice_id", a}, {"amount", 1200}}}), 400},
        {"more than the payment", json::array({{{"invoice_id", a}, {"amount", 1100}}, {{"invoice_id", b}, {"amount", 500}}}), 400},
        {"a cancelled invoice", json::array({{{"invoice_id", cancelled}, {"amount", 100}}}), 400},
        {"another customer's invoice", json::array({{{"invoice_id", other}, {"amount", 100}}}), 404},
        {"an invoice twice", json::array({{{"invoice_id", a}, {"amount", 100}}, {{"invoice_id", a}, {"amount", 100}}}), 400},
        {"a negative share", json::array({{{"invoice_id", a}, {"amount", -1}}}), 422},
    };
    for (const auto& r : refused) {
        auto answer = c->post("/api/payments", body(r.allocations));
        EXPECT_EQ(answer.status, r.status) << r.name << ": " << answer.body;
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM payments"), 0);  // nothing of a refused one is kept

    // By hand, the later invoice first; the rest stays unallocated.
    auto ok = c->post("/api/payments", body(json::array({{{"invoice_id", b}, {"amount", 1100}}})));
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(header(a)["payment_state"], "未入金");
    EXPECT_EQ(header(b)["payment_state"], "入金済");
    auto listed = c->get("/api/payments?customer_id=1");
    ASSERT_EQ(listed.json["items"].size(), 1u);
    // 1500 - 1100 = 400 is left over. Once shares are given by hand the rest is not spread, even
    // though the older invoice is open.
    EXPECT_DOUBLE_EQ(listed.json["items"][0]["unallocated_amount"].get<double>(), 400);

    EXPECT_EQ(c->post("/api/payments", {{"customer_id", 99}, {"payment_date", "2026-07-01"}, {"amount", 1}}).status, 404);
    // Comparing the whole list shows that the amount is the only field complained about: zero is
    // not a payment.
    EXPECT_EQ(c->post("/api/payments", {{"customer_id", 1}, {"payment_date", "2026-07-01"}, {"amount", 0}}).failing_fields(),
              std::vector<std::string>{"body.amount"});
    EXPECT_EQ(c->post("/api/payments", {{"customer_id", 1}, {"payment_date", "2026-07-01"}, {"amount", 1},
                                        {"method", "小切手"}}).status, 422);
}

// ---- balances and aging ----

TEST_F(ReceivablesApi, AgingBucketsTurnTheDayAfterEachBoundary) {
    invoice("2026-07-31", 1000);  // due the same day
    // Counted from the due date of 31 July, the dates are 0, 1, 30, 31, 60, 61, 90 and 91 days
    // past it, the last and first day on either side of each boundary.
    const struct {
        const char* as_of;
        const char* bucket;
    } cases[] = {
        {"2026-07-31", "not_due"},    {"2026-08-01", "days_1_30"},  {"2026-08-30", "days_1_30"},
        {"2026-08-31", "days_31_60"}, {"2026-09-29", "days_31_60"}, {"2026-09-30", "days_61_90"},
        {"2026-10-29", "days_61_90"}, {"2026-10-30", "over_90"},
    };
    for (const auto& k : cases) {
        const json r = receivables(k.as_of);
        ASSERT_EQ(r["customers"].size(), 1u) << k.as_of;
        // Walks through the buckets of the answer, so the amount must stand in the expected one
        // and the others must be 0.
        for (const auto& [bucket, amount] : r["customers"][0]["aging"].items())
            EXPECT_DOUBLE_EQ(amount.get<double>(), bucket == k.bucket ? 1100.0 : 0.0) << k.as_of << " " << bucket;
    }
    // Before its date the invoice is not owed yet; a payment after the date
    // asked for does not count at it.
    EXPECT_TRUE(receivables("2026-07-30")["customers"].empty());
    pay("2026-08-10", 600);
    const json before = receivables("2026-08-09")["customers"][0];
    // The payment of 10 August is already stored here, yet asking for the 9th still shows the full
    // 1100. On the 10th itself it counts, leaving 500.
    EXPECT_DOUBLE_EQ(before["balance"].get<double>(), 1100);
    const json after = receivables("2026-08-10")["customers"][0];
    EXPECT_DOUBLE_EQ(after["balance"].get<double>(), 500);
    EXPECT_EQ(after["open_invoices"][0]["payment_state"], "一部入金");
    // The bucket holds what is still open, not the invoice's total; 10 August is ten days past
    // due.
    EXPECT_DOUBLE_EQ(after["aging"]["days_1_30"].get<double>(), 500);
    // Paid in full later, it was still open on the days before.
    pay("2026-08-20", 500);
    const json earlier = receivables("2026-08-15")["customers"][0];
    // Paid amounts are worked out for the day asked about: by 15 August 600 had come in, and the
    // 500 of the 20th are not seen. From the 20th on nothing is owed and the customer drops out of
    // the list.
    EXPECT_DOUBLE_EQ(earlier["open_invoices"][0]["paid_amount"].get<double>(), 600);
    EXPECT_DOUBLE_EQ(earlier["balance"].get<double>(), 500);
    EXPECT_TRUE(receivables("2026-08-20")["customers"].empty());
    EXPECT_EQ(c->get("/api/receivables?as_of=2026-13-01").status, 422);
}

TEST_F(ReceivablesApi, OpenInvoicesAreListedByDueDateWhateverTheirOrderOfEntry) {
    // The later invoice is entered first and so has the smaller id; sorting by id would fail here.
    const long long late = invoice("2026-06-30", 1000), early = invoice("2026-05-31", 1000);
    const json open = receivables("2026-07-31")["customers"][0]["open_invoices"];
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0]["invoice_id"], early);
    EXPECT_EQ(open[1]["invoice_id"], late);
    EXPECT_EQ(open[0]["payment_state"], "未入金");
}

TEST_F(ReceivablesApi, EachCustomerListsOnlyItsOwnOpenInvoicesInCodeOrder) {
    // Gamma sorts first by code though entered last; Beta has paid more than
    // it owes, so it is listed with no open invoice between two that have some.
    sql("INSERT INTO customers (id, customer_code, customer_name) VALUES (3, 0, 'Gamma')");
    // With tax Alpha owes 1100 and 2200, Beta 1100 and Gamma 3300. Beta's 1500 exceeds its debt by
    // 400, and Gamma's 1000 leaves 2300 open.
    const long long a1 = invoice("2026-05-31", 1000, 1), a2 = invoice("2026-06-30", 2000, 1);
    invoice("2026-05-31", 1000, 2);
    const long long g1 = invoice("2026-06-15", 3000, 3);
    pay("2026-06-01", 1500, 0, nullptr, 2);
    pay("2026-06-20", 1000, 0, nullptr, 3);
    const json r = receivables("2026-07-31");
    ASSERT_EQ(r["customers"].size(), 3u) << r.dump();
    const json& gamma = r["customers"][0];
    const json& alpha = r["customers"][1];
    const json& beta = r["customers"][2];
    EXPECT_EQ(gamma["customer_name"], "Gamma");
    EXPECT_EQ(alpha["customer_name"], "Alpha");
    EXPECT_EQ(beta["customer_name"], "Beta");
    const auto ids = [](const json& customer) {
        std::vector<long long> out;
        for (const auto& i : customer["open_invoices"]) out.push_back(i["invoice_id"].get<long long>());
        return out;
    };
    EXPECT_EQ(ids(gamma), std::vector<long long>{g1});
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping and
    // would split the macro's arguments at the comma between a1 and a2.
    EXPECT_EQ(ids(alpha), (std::vector<long long>{a1, a2}));
    EXPECT_TRUE(ids(beta).empty());
    // A credit shows as a negative balance and, with the sign turned, as the unapplied amount.
    EXPECT_DOUBLE_EQ(beta["balance"].get<double>(), -400);
    EXPECT_DOUBLE_EQ(beta["unapplied"].get<double>(), 400);
    const json& part = gamma["open_invoices"][0];
    EXPECT_DOUBLE_EQ(part["paid_amount"].get<double>(), 1000);
    EXPECT_DOUBLE_EQ(part["open_amount"].get<double>(), 2300);
    EXPECT_EQ(part["payment_state"], "一部入金");
    EXPECT_DOUBLE_EQ(r["totals"]["open_amount"].get<double>(), 2300 + 3300);
    // The totals keep the two apart: open amounts add up to 5600 without regard to Beta's credit,
    // while the balance takes it off and comes to 5200.
    EXPECT_DOUBLE_EQ(r["totals"]["balance"].get<double>(), 2300 + 3300 - 400);
    // One customer asked for is that customer's entry alone, totals its own.
    const auto one = c->get("/api/receivables?as_of=2026-07-31&customer_id=1");
    ASSERT_EQ(one.status, 200) << one.body;
    ASSERT_EQ(one.json["customers"].size(), 1u);
    // Narrowing the request to one customer must not change any figure of that customer's entry.
    EXPECT_EQ(one.json["customers"][0], alpha);
    EXPECT_DOUBLE_EQ(one.json["totals"]["open_amount"].get<double>(), 3300);
    // The answer is written as text, not built as records: its members'
    // order is checked as well as their values.
    std::vector<std::string> keys;
    // ordered_json keeps members in the order they were parsed, so the keys come out as the
    // response wrote them. The default json type would sort them by name and hide a change of
    // order.
    for (const auto& [k, v] : part.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"invoice_id", "invoice_number", "invoice_date", "due_date",
                                              "total_amount", "paid_amount", "open_amount", "days_past_due",
                                              "payment_state"}));
    keys.clear();
    for (const auto& [k, v] : alpha.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"customer_id", "customer_code", "customer_name", "invoiced", "received",
                                              "balance", "open_amount", "unapplied", "aging", "open_invoices"}));
}

TEST_F(ReceivablesApi, DashboardListsDueAndOverduePerCustomer) {
    // Dates around today, whatever today is.
    const auto today = *server.context().db().fetchone("SELECT date('now', 'localtime'), date('now', 'localtime', '-40 days'),"
                                                       " date('now', 'localtime', 'start of month', '+1 month', '-1 day')");
    const std::string now = today[0].get<std::string>(), old = today[1].get<std::string>(),
                      month_end = today[2].get<std::string>();
    auto save = [&](const std::string& date, const std::string& due, long long customer) {
        auto r = c->post("/api/invoices", {{"customer_id", customer}, {"invoice_date", date}, {"payment_due_date", due},
                                           {"details", json::array({{{"product_name", "品"}, {"amount", 1000}}})}});
        // A failed ASSERT leaves this lambda but not the test, which would go on to the checks
        // below.
        ASSERT_EQ(r.status, 200) << r.body;
    };
    save(old, old, 1);
    save(now, month_end, 2);
    auto r = c->get("/api/dashboard/payments-due");
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(r.json["overdue"].size(), 1u);
    EXPECT_EQ(r.json["overdue"][0]["customer_id"], 1);
    EXPECT_DOUBLE_EQ(r.json["overdue"][0]["amount"].get<double>(), 1100);
    ASSERT_EQ(r.json["due_this_month"].size(), 1u);
    EXPECT_EQ(r.json["due_this_month"][0]["customer_name"], "Beta");
}

// ---- billing terms ----

TEST_F(ReceivablesApi, BillingTermsAreKeptOnTheCustomerAndGiveTheDraftItsDueDate) {
    json form = {{"code", 7},           {"name", "Gamma"},
                 {"closing_day", 20},   {"payment_month_offset", 2},
                 {"payment_day", 10},   {"invoice_form", "繰越"}};
    ASSERT_EQ(c->post("/api/masters/customers", form).status, 200);
    auto listed = c->get("/api/masters/customers?keyword=Gamma");
    ASSERT_EQ(listed.json.size(), 1u);
    EXPECT_EQ(listed.json[0]["closing_day"], 20);
    EXPECT_EQ(listed.json[0]["invoice_form"], "繰越");
    // The customer endpoints work with the code, while the invoice draft wants the internal id.
    const long long id = static_cast<long long>(scalar("SELECT id FROM customers WHERE customer_code = 7"));
    auto d = c->post("/api/invoices/draft", {{"customer_id", id}, {"period_month", "2026-12"}, {"closing_day", 20}});
    ASSERT_EQ(d.status, 200);
    // December 2026 plus two months crosses the year, and the payment day 10 then sets the day.
    EXPECT_EQ(d.json["payment_due_date"], "2027-02-10");  // 翌々月10日

    form["payment_month_offset"] = 0;
    form["payment_day"] = 31;
    ASSERT_EQ(c->put("/api/masters/customers/7", form).status, 200);
    d = c->post("/api/invoices/draft", {{"customer_id", id}, {"period_month", "2027-02"}, {"closing_day", 20}});
    // Day 31 does not exist in February and is cut to the month's last day; an offset of 0 stays
    // in the closing month.
    EXPECT_EQ(d.json["payment_due_date"], "2027-02-28");  // 当月末
    // A save without the terms keeps them.
    ASSERT_EQ(c->put("/api/masters/customers/7", {{"code", 7}, {"name", "Gamma 2"}}).status, 200);
    // The second save changed the name and sent no terms. The keyword still finds the customer, as
    // it matches part of the name.
    EXPECT_EQ(c->get("/api/masters/customers?keyword=Gamma").json[0]["payment_day"], 31);

    // One field at a time is spoiled in a form that was accepted before, so each refusal belongs
    // to that field. The limits differ: 29 is too high for a closing day, while 31 was accepted as
    // a payment day.
    for (const auto& [field, value] : std::vector<std::pair<std::string, json>>{
             {"closing_day", 29}, {"payment_day", 0}, {"payment_month_offset", -1}, {"invoice_form", "別"}}) {
        json bad = form;
        bad[field] = value;
        auto r = c->put("/api/masters/customers/7", bad);
        EXPECT_EQ(r.status, 422) << field;
    }
}

// ---- billing a closing day ----

TEST_F(ReceivablesApi, BatchBillingSavesEachInvoiceAloneAndNothingTwice) {
    // Thirty customers closing on the 20th with one delivered line each in
    // the period; one of them cannot be totalled.
    std::string customers, orders, lines;
    // Customer, order and detail line share one number from 1000 to 1029, which makes the rows
    // easy to match. The amounts rise from 100 to 3000 in steps of 100, except for customer 1007.
    for (int i = 0; i < 30; ++i) {
        const std::string n = std::to_string(1000 + i);
        // The comma goes before every row but the first. Wrapping it in std::string makes the
        // first + a string concatenation; two plain literals cannot be added.
        customers += std::string(i ? "," : "") + "(" + n + ", " + n + ", 'K" + n + "', 20)";
        orders += std::string(i ? "," : "") + "(" + n + ", 'O" + n + "', 0, " + n + ", '2026-06-01', '完了')";
        const std::string amount = i == 7 ? "1e308" : std::to_string(100 * (i + 1));
        lines += std::string(i ? "," : "") + "(" + n + ", " + n + ", 1, 1, " + amount + ", " + amount +
                 ", '2026-06-10')";
    }
    // A second line for order 1007. Either amount fits in a double, but 1e308 + 1e308 passes its
    // largest value of about 1.8e308, so the sum overflows.
    lines += ", (99999, 1007, 1, 1, 1e308, 1e308, '2026-06-11')";
    sql("INSERT INTO customers (id, customer_code, customer_name, closing_day) VALUES " + customers);
    sql("INSERT INTO products (id, product_code, product_name, unit_price, purchase_price) VALUES (1, 'P1', 'One', 0, 0)");
    sql("INSERT INTO orders (id, order_number, branch_number, customer_id, order_date, status) VALUES " + orders);
    sql("INSERT INTO order_details (id, order_id, product_id, quantity, unit_price, amount, delivery_date) VALUES " + lines);

    auto preview = c->post("/api/invoices/batch/preview", {{"period_month", "2026-06"}, {"closing_day", 20}});
    ASSERT_EQ(preview.status, 200) << preview.body;
    // The period starts the day after the previous closing day, so the deliveries of 10 and 11
    // June lie inside it.
    EXPECT_EQ(preview.json["billing_period_start"], "2026-05-21");
    // The preview still lists the customer that cannot be totalled; the refusal comes when the
    // batch is run.
    ASSERT_EQ(preview.json["items"].size(), 30u);
    EXPECT_DOUBLE_EQ(preview.json["items"][0]["total_amount"].get<double>(), 110);

    std::vector<long long> ids;
    for (const auto& i : preview.json["items"]) ids.push_back(i["customer_id"].get<long long>());
    ids.push_back(1);  // Alpha closes on no day
    auto run = c->post("/api/invoices/batch", {{"period_month", "2026-06"}, {"closing_day", 20}, {"customer_ids", ids}});
    ASSERT_EQ(run.status, 200) << run.body;
    // Of 31 customers asked for, 29 are saved. The failure of 1007 does not undo those saved
    // before it or stop the ones after, and the refusals come in the order of the request.
    EXPECT_EQ(run.json["saved"].size(), 29u);
    ASSERT_EQ(run.json["refused"].size(), 2u);
    EXPECT_EQ(run.json["refused"][0]["customer_id"], 1007);
    EXPECT_EQ(run.json["refused"][0]["reason"], "明細の金額の合計が大きすぎます");
    EXPECT_EQ(run.json["refused"][1]["customer_id"], 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM invoices"), 29);
    const std::string created_log = "SELECT COUNT(*) FROM operation_logs WHERE target_type = 'invoice' AND action = 'create'";
    // One log entry for each saved invoice and none for the refused ones.
    EXPECT_EQ(scalar(created_log), 29);

    auto again = c->post("/api/invoices/batch", {{"period_month", "2026-06"}, {"closing_day", 20}, {"customer_ids", ids}});
    ASSERT_EQ(again.status, 200);
    EXPECT_TRUE(again.json["saved"].empty());
    // A repeated run recognises the customers already billed for this period and reports them as
    // skipped. The unchanged counts of invoices and log entries show that nothing was written.
    EXPECT_EQ(again.json["skipped"].size(), 29u);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM invoices"), 29);
    EXPECT_EQ(scalar(created_log), 29);
    EXPECT_EQ(c->post("/api/invoices/batch/preview", {{"period_month", "2026-06"}, {"closing_day", 20}})
                  .json["items"].size(), 1u);  // only the refused one is left to bill

    std::vector<long long> invoice_ids;
    for (const auto& s : run.json["saved"]) invoice_ids.push_back(s["invoice_id"].get<long long>());
    auto printed = c->post("/api/reports/invoices", {{"invoice_ids", invoice_ids}});
    ASSERT_EQ(printed.status, 200);
    for (const auto& s : run.json["saved"])
        EXPECT_NE(printed.body.find(s["invoice_number"].get<std::string>()), std::string::npos);
    EXPECT_EQ(c->post("/api/invoices/batch/preview", {{"period_month", "2026-06"}, {"closing_day", 29}}).status, 422);
}

// ---- the ledger on paper ----

TEST_F(ReceivablesApi, LedgerPrintsItsRowsOnFixedPagesWithTheBalanceBroughtIn) {
    invoice("2026-01-20", 1000);
    // The remainder keeps the day between 1 and 28, so forty payments fit into February, with two
    // on each of the first twelve days. Together they are 400.
    for (int i = 0; i < 40; ++i) pay("2026-02-" + std::string(i < 9 ? "0" : "") + std::to_string(i % 28 + 1), 10);
    // The range starts after the January invoice, so its 1100 can reach the sheet only as the
    // balance brought in.
    auto printed = c->post("/api/reports/customer-ledger",
                           {{"customer_id", 1}, {"date_from", "2026-02-01"}, {"date_to", "2026-12-31"}});
    ASSERT_EQ(printed.status, 200) << printed.body;
    // The balance brought in, 40 payments and the totals: 42 rows, two pages.
    EXPECT_NE(printed.body.find("前期繰越"), std::string::npos);
    EXPECT_NE(printed.body.find("1 / 2"), std::string::npos);
    EXPECT_NE(printed.body.find("2 / 2"), std::string::npos);
    // The closing tag and the bracket before the number pin down a whole table cell; the figure
    // inside a longer number would not match. The end is 1100 - 400 = 700.
    EXPECT_NE(printed.body.find(">1,100</td>"), std::string::npos);  // brought in
    EXPECT_NE(printed.body.find(">700</td>"), std::string::npos);    // left at the end
    EXPECT_EQ(c->post("/api/reports/customer-ledger", {{"customer_id", 404}}).status, 404);
}

// ---- what an older program leaves ----

TEST_F(ReceivablesApi, InvoicesWrittenWithoutKnowingPaymentsKeepTheFiguresRight) {
    const long long a = invoice("2026-05-20", 1000), b = invoice("2026-06-20", 1000);
    // Exactly covers both invoices at 1100 each, so both have a share to lose.
    pay("2026-07-01", 2200);
    // Plain SQL as a program of the older schema writes it.
    sql("UPDATE invoices SET status = '取消' WHERE id = " + std::to_string(a));
    // The detail lines go before the invoice they refer to.
    sql("DELETE FROM invoice_details WHERE invoice_id = " + std::to_string(b));
    sql("DELETE FROM invoices WHERE id = " + std::to_string(b));
    // No request is made between the SQL and this count, so freeing the shares cannot depend on
    // the invoice endpoints being called.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM payment_allocations"), 0);
    const json r = receivables("2026-07-31");
    ASSERT_EQ(r["customers"].size(), 1u);
    // With one invoice cancelled and the other gone nothing is owed, and the whole payment stands
    // as credit.
    EXPECT_DOUBLE_EQ(r["customers"][0]["balance"].get<double>(), -2200);
    EXPECT_DOUBLE_EQ(r["customers"][0]["unapplied"].get<double>(), 2200);
    // An invoice whose total was lowered below what is set against it is paid.
    const long long c2 = invoice("2026-08-20", 1000);
    pay("2026-08-25", 1100, 0, json::array({{{"invoice_id", c2}, {"amount", 1100}}}));
    // Lowers the total below the 1100 already set against it. The state has to compare with at
    // least and not with equal, or the invoice would look partly paid.
    sql("UPDATE invoices SET total_amount = 500 WHERE id = " + std::to_string(c2));
    EXPECT_EQ(header(c2)["payment_state"], "入金済");
    EXPECT_TRUE(receivables("2026-08-31")["customers"][0]["open_invoices"].empty());
}

}  // namespace
}  // namespace quorvel::testing
