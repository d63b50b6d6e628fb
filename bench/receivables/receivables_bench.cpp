// Times accounts receivable in process over a copy of the bench data: the
// balances and aging of every customer, the busiest customer's ledger over
// the whole history, and billing 300 customers of a closing day at once
// with the printing of their invoices in one document.
//
//   quorvel_receivables_bench --db FILE [--runs N] [--answer OUT]
// FILE is changed (the batch saves invoices): pass a copy. OUT receives the
// balance list's answer, to compare a change's answer with the one before.
#include "repository/database.h"
#include "repository/repositories.h"
#include "service/app_context.h"
#include "service/receivables.h"
#include "utils/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

template <typename F>
double millis(F&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

template <typename F>
double median_of(int runs, F&& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(millis(work));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::string text_of(DatabaseManager& db, const std::string& sql) {
    return (*db.fetchone(sql))[0].get<std::string>();
}

}  // namespace

int main(int argc, char** argv) {
    std::string file, answer_file;
    int runs = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--db") file = argv[i + 1];
        if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        if (a == "--answer") answer_file = argv[i + 1];
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: quorvel_receivables_bench --db FILE [--runs N]\n");
        return 2;
    }
    log::set_threshold(log::Level::WARNING);
    AppContext app(file);
    auto& db = app.db();
    const std::string last = text_of(db, "SELECT max(invoice_date) FROM invoices");
    const auto counts = *db.fetchone(
        "SELECT (SELECT count(*) FROM customers), (SELECT count(*) FROM invoices), (SELECT count(*) FROM payments)");
    const long long busy = (*db.fetchone("SELECT customer_id FROM invoices GROUP BY customer_id ORDER BY count(*) DESC,"
                                         " customer_id LIMIT 1"))[0]
                               .get<long long>();
    const std::string first = text_of(db, "SELECT min(invoice_date) FROM invoices");
    fmt::print("{} customers, {} invoices, {} payments; as of {}\n", counts[0].dump(), counts[1].dump(),
               counts[2].dump(), last);

    std::string answer;
    const double balances =
        median_of(runs, [&] { answer = service::receivables::receivables_at(app, last, std::nullopt).text; });
    if (!answer_file.empty()) {
        std::FILE* f = std::fopen(answer_file.c_str(), "wb");
        if (!f || std::fwrite(answer.data(), 1, answer.size(), f) != answer.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "cannot write %s\n", answer_file.c_str());
            return 1;
        }
    }
    const auto parsed = nlohmann::json::parse(answer);
    std::size_t open = 0;
    for (const auto& c : parsed["customers"]) open += c["open_invoices"].size();
    fmt::print("balances and aging, every customer: median {:.1f} ms ({} customers, {} open invoices, {} KiB)\n",
               balances, parsed["customers"].size(), open, answer.size() / 1024);
    std::size_t bytes = 0;

    std::size_t entries = 0;
    const double ledger = median_of(runs, [&] {
        const auto l = service::receivables::ledger(app, busy, first, last);
        entries = l["entries"].size();
    });
    fmt::print("ledger of the busiest customer, {} to {}: median {:.1f} ms ({} entries)\n", first, last, ledger,
               entries);
    const double ledger_print = median_of(std::max(1, runs / 4), [&] {
        (void)service::receivables::ledger_document(app, busy, first, last);
    });
    fmt::print("the same ledger printed: median {:.1f} ms\n", ledger_print);

    // The month after the last billed one, month-end closing: its customers
    // have delivered lines on no invoice yet.
    const std::string month = text_of(db, "SELECT substr(date(max(billing_period_end), '+1 day'), 1, 7) FROM invoices");
    const auto preview = service::receivables::batch_preview(app, month, MONTH_END_DAY);
    std::vector<long long> ids;
    for (const auto& i : preview["items"])
        if (ids.size() < 300) ids.push_back(i["customer_id"].get<long long>());
    nlohmann::ordered_json result;
    const double batch = millis([&] { result = service::receivables::batch_bill(app, month, MONTH_END_DAY, ids); });
    std::vector<long long> saved;
    for (const auto& s : result["saved"]) saved.push_back(s["invoice_id"].get<long long>());
    bytes = 0;
    const double print = millis([&] { bytes = service::receivables::invoices_document(app, saved).size(); });
    fmt::print("batch billing {} of month-end {}: {:.0f} ms ({} saved, {} refused); printed in one document: "
               "{:.0f} ms ({} KiB)\n",
               ids.size(), month, batch, result["saved"].size(), result["refused"].size(), print, bytes / 1024);
    const double again = millis([&] { result = service::receivables::batch_bill(app, month, MONTH_END_DAY, ids); });
    fmt::print("the same run again: {:.0f} ms ({} saved, {} skipped)\n", again, result["saved"].size(),
               result["skipped"].size());
    return 0;
}
