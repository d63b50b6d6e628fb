// What the archive of issued documents costs at the bench's scale: prints a
// sample of the bench data's orders (each order document once) and invoices
// in process, measures the file's growth per kind of document and the time
// of the check of the chains, and extrapolates to every order and invoice.
//
//   quorvel_archive_size --db FILE [--orders N] [--invoices N]
// FILE is changed (statuses, dates, the archive): pass a copy.
#include "config.h"
#include "repository/database.h"
#include "repository/migration.h"
#include "service/app_context.h"
#include "service/archive.h"
#include "service/operation_log.h"
#include "service/reports.h"
#include "utils/log.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

// Prints a sample of single-order documents and invoices and reports what each kind adds to the
// database. Each kind goes through measure, which takes the used size before and after its prints;
// main scales the growth per print up to the full row count. The kinds run one after another on
// the same database, and each takes its own starting size, so growth from an earlier kind is not
// charged to a later one. The check of the chains runs last, over everything the prints have
// added.
long long used_bytes(DatabaseManager& db) {
    const auto row = db.fetchone("SELECT (SELECT page_count FROM pragma_page_count()) -"
                                 " (SELECT freelist_count FROM pragma_freelist_count()),"
                                 " (SELECT page_size FROM pragma_page_size())");
    return (*row)[0].get<long long>() * (*row)[1].get<long long>();
}

// The query must give a row whose first column is an integer, as COUNT(*) does even on an empty
// table.
long long scalar(DatabaseManager& db, const std::string& sql) { return (*db.fetchone(sql))[0].get<long long>(); }

// Totals over all prints of one document, not means: html adds up the sizes of the returned pages,
// while bytes is the growth of the database. The division by prints happens when the table is
// written.
struct Kind {
    std::string name;
    long long prints = 0;
    long long bytes = 0;
    long long html = 0;
    double seconds = 0;
};

// Calls print with 0 to count - 1, so the callback can use its argument as an index into the
// sample.
Kind measure(AppContext& app, const std::string& name, long long count, const std::function<std::string(long long)>& print) {
    Kind k{name};
    const long long before = used_bytes(app.db());
    const auto start = std::chrono::steady_clock::now();
    for (long long i = 0; i < count; ++i) {
        k.html += static_cast<long long>(print(i).size());
        ++k.prints;
    }
    // The clock stops before the size is read again, so that query adds nothing to the print time.
    k.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Growth comes in whole pages, so a small sample gives a coarse figure; more prints even it
    // out.
    k.bytes = used_bytes(app.db()) - before;
    return k;
}

}  // namespace

int main(int argc, char** argv) {
    std::string db;
    long long orders = 2000, invoices = 1250;
    // Options come in pairs of name and value. A last name without a value is ignored, and an
    // unknown name is skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--db") db = argv[i + 1];
        if (a == "--orders") orders = std::atoll(argv[i + 1]);
        if (a == "--invoices") invoices = std::atoll(argv[i + 1]);
    }
    if (db.empty()) {
        fmt::print(stderr, "usage: {} --db FILE [--orders N] [--invoices N]\n", argv[0]);
        return 2;
    }
    log::set_threshold(log::Level::WARNING);
    AppContext app(db);
    // The counts and prints below need the current schema, so the migration comes before them.
    migration::run_migrations(app.db(), config::DB_SCHEMA_VERSION);
    // The generator writes its log rows past the program: the first entry
    // links them all, which belongs to no print's cost.
    service::operation_log::record(app, LogAction::backup, LogTarget::system, "帳票保存の計測");
    const long long all_orders = scalar(app.db(), "SELECT COUNT(*) FROM orders");
    const long long all_invoices = scalar(app.db(), "SELECT COUNT(*) FROM invoices");
    // An even sample through the years: every n-th order and invoice by id.
    std::vector<service::reports::OrderRef> refs;
    // With 200000 orders and 2000 wanted the step is 100, which picks ids 100, 200 and so on. With
    // fewer orders than wanted the division gives 0, and max raises it to 1 so that every row
    // qualifies.
    for (const auto& r : app.db().fetchall("SELECT order_number, branch_number FROM orders WHERE id % ? = 0 LIMIT ?",
                                           {std::max(1LL, all_orders / orders), orders}))
        refs.push_back({r[0].get<std::string>(), r[1].get<long long>(), std::nullopt});
    std::vector<long long> invoice_ids;
    for (const auto& r : app.db().fetchall("SELECT id FROM invoices WHERE id % ? = 0 LIMIT ?",
                                           {std::max(1LL, all_invoices / invoices), invoices}))
        invoice_ids.push_back(r[0].get<long long>());
    // The number of orders found, which can be below the number asked for.
    const auto n = static_cast<long long>(refs.size());
    // Wraps one order as a list of its own, so that each print is a document for a single order
    // and the cost per print is also the cost per order.
    auto one = [&](long long i) { return std::vector<service::reports::OrderRef>{refs[static_cast<std::size_t>(i)]}; };
    std::vector<Kind> kinds;
    kinds.push_back(measure(app, "注文書", n, [&](long long i) { return service::reports::purchase_order(app, one(i)); }));
    kinds.push_back(measure(app, "出荷案内書", n, [&](long long i) {
        return service::reports::shipping_notice(app, one(i), "2026-11-30");
    }));
    kinds.push_back(measure(app, "納品書", n, [&](long long i) {
        return service::reports::delivery_note(app, one(i), "2026-11-30", false);
    }));
    kinds.push_back(measure(app, "仕入帳", n, [&](long long i) { return service::reports::purchase_ledger(app, one(i)); }));
    kinds.push_back(measure(app, "請求書", static_cast<long long>(invoice_ids.size()), [&](long long i) {
        return service::reports::invoice(app, invoice_ids[static_cast<std::size_t>(i)]);
    }));

    fmt::print("bench data: {} orders, {} invoices; sample: {} orders (each document once), {} invoices\n\n", all_orders,
               all_invoices, n, invoice_ids.size());
    fmt::print("| document | prints | page KiB (mean) | stored bytes per print | ms per print | at full scale |\n");
    fmt::print("|---|---|---|---|---|---|\n");
    for (const auto& k : kinds) {
        // A kind without a sample, such as invoices in a database that has none, would divide by
        // zero below.
        if (k.prints == 0) continue;
        // The name must match the one given to measure for invoices; any other kind is scaled by
        // the number of orders.
        const long long full = k.name == "請求書" ? all_invoices : all_orders;
        // For example, 8192000 bytes over 2000 prints are 4096 per print, and 200000 orders then
        // need about 781 MiB. The estimate divides in floating point, while the bytes column drops
        // the fraction.
        fmt::print("| {} | {} | {:.1f} | {} | {:.2f} | {:.1f} MiB for {} |\n", k.name, k.prints,
                   static_cast<double>(k.html) / static_cast<double>(k.prints) / 1024.0, k.bytes / k.prints,
                   k.seconds * 1000.0 / static_cast<double>(k.prints),
                   static_cast<double>(k.bytes) / static_cast<double>(k.prints) * static_cast<double>(full) / 1048576.0,
                   full);
    }
    // These totals cover the whole tables, so anything archived in FILE before this run counts
    // too.
    const long long records = scalar(app.db(), "SELECT COUNT(*) FROM archive_records");
    const long long pages = scalar(app.db(), "SELECT COUNT(*) FROM archive_contents");
    const long long packed = scalar(app.db(), "SELECT SUM(length(compressed)) FROM archive_contents");
    const long long raw = scalar(app.db(), "SELECT SUM(html_size) FROM archive_contents");
    fmt::print("\n{} records, {} distinct pages: {:.1f} MiB of HTML stored as {:.1f} MiB ({:.1f} %)\n", records, pages,
               static_cast<double>(raw) / 1048576.0, static_cast<double>(packed) / 1048576.0,
               100.0 * static_cast<double>(packed) / static_cast<double>(raw));
    const auto start = std::chrono::steady_clock::now();
    const auto check = service::archive::verify(app);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fmt::print("check of both chains: {} ({} records and log rows) in {:.2f} s, {:.1f} µs per record\n",
               check.ok ? "ok" : "BROKEN", check.checked, secs, secs * 1e6 / static_cast<double>(check.checked));
    // A broken chain gives exit status 1, apart from the 2 of a usage error, so a script can tell
    // them apart.
    return check.ok ? 0 : 1;
}
