// Times the order documents in process over a copy of the bench data: a
// purchase order and a delivery note (with its date writes) for 50 orders of
// 20 lines each, and counts the commits one print causes.
//
//   quorvel_documents_bench --db FILE [--runs N]
// FILE is changed (50 orders are added): pass a copy.
#include "config.h"
#include "repository/database.h"
#include "repository/migration.h"
#include "repository/schema.h"
#include "service/app_context.h"
#include "service/reports.h"
#include "utils/log.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

// Adds a fixed set of marked orders, then times each document over all of them in one call and
// prints a table row for it. seed must run first: it returns the references the prints use and
// installs the commit hook that feeds the shared counter. Before each run measure puts the orders
// back with reset and then zeroes the counter, so every run starts from the same state.
constexpr int ORDERS = 50;
constexpr int LINES = 20;

int commits = 0;
// SQLite calls this at each commit on the hooked connection. It must return 0, since any other
// value turns the commit into a rollback.
int count_commit(void*) {
    ++commits;
    return 0;
}

// Can be repeated on the same file: the marked orders of an earlier run are deleted before new
// ones are added.
std::vector<service::reports::OrderRef> seed(AppContext& app) {
    std::vector<service::reports::OrderRef> refs;
    // Data made by an older generator gets what prints now write to.
    migration::run_migrations(app.db(), config::DB_SCHEMA_VERSION);
    app.db().unit_of_work([&](Tx& tx) {
        schema::create_all_tables(tx);
        schema::create_all_indexes(tx);
        // Lines go before their orders, because they are found through the order rows.
        tx.execute("DELETE FROM order_details WHERE order_id IN (SELECT id FROM orders WHERE order_number LIKE 'BENCH-DOC-%')");
        tx.execute("DELETE FROM orders WHERE order_number LIKE 'BENCH-DOC-%'");
        for (int o = 0; o < ORDERS; ++o) {
            // The prefix is what the deletes above and reset select by, so it must stay the same
            // in all of them.
            const std::string number = fmt::format("BENCH-DOC-{:03}", o);
            const auto id = tx.execute(
                                  "INSERT INTO orders (order_number, branch_number, instruction_number, order_date,"
                                  " order_delivery_date, status, customer_name_snapshot) VALUES (?, 0, 'I-1', '2026-03-01',"
                                  " '2026-03-20', '受注', '株式会社ベンチ')",
                                  {number})
                                .last_insert_id;
            // Supplier ids rotate through 1, 2 and 3, so each order's lines are spread over three
            // suppliers. The amounts are written out and must follow the prices: 3 × 1200 = 3600
            // and 3 × 800 = 2400.
            for (int l = 0; l < LINES; ++l)
                tx.execute(
                    "INSERT INTO order_details (order_id, supplier_id, quantity, order_quantity, unit_price, purchase_price,"
                    " amount, purchase_amount, product_code_snapshot, product_name_snapshot, manufacturer_name_snapshot,"
                    " supplier_name_snapshot) VALUES (?, ?, 3, 3, 1200, 800, 3600, 2400, ?, ?, 'メーカー', ?)",
                    {id, (l % 3) + 1, fmt::format("MODEL-{}-{}", o, l), fmt::format("商品名 {} の {}", o, l),
                     fmt::format("仕入先{}", l % 3)});
            refs.push_back({number, 0, std::nullopt});
        }
        // Set inside the open transaction, so the commit of the seeding itself is counted as well;
        // measure clears the counter before it times anything.
        sqlite3_commit_hook(tx.native_handle(), count_commit, nullptr);
    });
    return refs;
}

// Clears the delivery dates and status of the marked orders, so that a print cannot find them
// already set by the run before.
void reset(AppContext& app) {
    app.db().unit_of_work([](Tx& tx) {
        tx.execute("UPDATE order_details SET delivery_date = NULL WHERE order_id IN"
                   " (SELECT id FROM orders WHERE order_number LIKE 'BENCH-DOC-%')");
        tx.execute("UPDATE orders SET status = '受注', delivery_date = NULL WHERE order_number LIKE 'BENCH-DOC-%'");
    });
}

// Needs at least one run, as the median and maximum are read from the list of times; main ensures
// this.
template <typename F>
void measure(const char* name, int runs, AppContext& app, F&& print) {
    std::vector<double> ms;
    int commits_per_print = 0;
    std::size_t bytes = 0;
    for (int i = 0; i < runs; ++i) {
        reset(app);
        // Cleared after reset, whose own commit would otherwise be counted as the print's.
        commits = 0;
        const auto start = std::chrono::steady_clock::now();
        bytes = print().size();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // Overwritten on each pass, so the table shows the commits of the last run, not a sum or
        // mean.
        commits_per_print = commits;
    }
    std::sort(ms.begin(), ms.end());
    // With an even number of runs this takes the upper of the two middle times: for 20 runs, index
    // 10, the eleventh fastest.
    fmt::print("| {} | {:.1f} | {:.1f} | {} | {} |\n", name, ms[ms.size() / 2], ms.back(), commits_per_print,
               bytes / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    std::string db;
    int runs = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--db") db = argv[i + 1];
        // Zero, a negative number or text that is no number becomes one run.
        if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    }
    if (db.empty()) {
        fmt::print(stderr, "usage: {} --db FILE [--runs N]\n", argv[0]);
        return 2;
    }
    log::set_threshold(log::Level::WARNING);
    AppContext app(db);
    const auto refs = seed(app);
    fmt::print("{} orders of {} lines, {} runs each (commits include the operation-log entries)\n\n", ORDERS, LINES,
               runs);
    fmt::print("| document | median ms | max ms | commits per print | page KiB |\n|---|---|---|---|---|\n");
    // Each call prints all 50 orders, 1000 lines together, so the times and commits are for the
    // whole batch and not for one order.
    measure("purchase order", runs, app, [&] { return service::reports::purchase_order(app, refs); });
    measure("shipping notice", runs, app, [&] { return service::reports::shipping_notice(app, refs, "2026-03-05"); });
    measure("delivery note", runs, app, [&] { return service::reports::delivery_note(app, refs, "2026-03-05", false); });
    measure("purchase ledger", runs, app, [&] { return service::reports::purchase_ledger(app, refs); });
    return 0;
}
