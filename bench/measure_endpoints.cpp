// The endpoint benchmark: starts the server on a generated database, drives
// each endpoint over keep-alive connections at several concurrencies, and
// reports requests per second, median and 99th-percentile latency and the
// server's peak resident memory, on the terminal and as a Markdown table.
//
//   quorvel_bench --server BIN --data DIR [--pin PIN] [--seconds S]
//                 [--scale DIR ...] [--results FILE] [--label TEXT]
//
// DIR holds quorvel.db and is used as it is (the caller passes a copy: the
// save benchmarks add orders). Each --scale DIR is another generated file on
// which only the default order list is measured, to show its growth with
// history.
#include "support/db_file.h"
#include "support/server_process.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using quorvel::bench::DbFile;
using quorvel::bench::ServerProcess;

namespace {

// Command-line settings with their defaults. Only server and data have to be given; main rejects
// the run when either is empty. The concurrency list is run in order, and --concurrency-1-only
// replaces it with a single 1.
struct Options {
    fs::path server;
    fs::path data;
    std::vector<fs::path> scale;
    std::string pin = "1234";
    double seconds = 5;
    std::vector<int> concurrency = {1, 16};
    fs::path results;
    std::string label;
    // Only the rows whose names contain one of these (all when empty); the
    // growth rows and the results file are left out then.
    std::vector<std::string> only;
};

// Prints the error, if there is one, then the syntax, and ends the process with status 2. Status 1
// is kept for a failed run or disagreeing figures. Being noreturn, it lets the option parser call
// it in the middle of a lambda that must return a string.
[[noreturn]] void usage(const std::string& error = {}) {
    if (!error.empty()) std::cerr << "error: " << error << "\n";
    std::cerr << "usage: quorvel_bench --server BIN --data DIR [--pin PIN] [--seconds S] [--scale DIR ...]\n"
                 "                     [--results FILE] [--label TEXT] [--only NAME-PART ...] [--concurrency-1-only]\n";
    std::exit(2);
}

// Percent-encodes each byte outside letters, digits and - _ . ~, so a UTF-8 character becomes
// several escapes: "ケ" is the bytes E3 82 B1 and gives %E3%82%B1, and a space gives %20. The loop
// variable is an unsigned char because std::isalnum is undefined for the negative values a plain
// char can take for such bytes.
std::string url_encode(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
        else out += fmt::format("%{:02X}", c);
    }
    return out;
}

// One HTTP request ready to send. The body is used for POST and PUT; send() ignores it for a GET.
struct Request {
    std::string method;  // "GET", "POST" or "PUT"
    std::string path;
    std::string body;
};
// Builds the request a connection sends on its iteration `iter`.
using Maker = std::function<Request(int conn, long iter)>;

// A row of the benchmark: the name printed in the tables and matched by --only, and the function
// that builds its requests. The measuring threads call the same `make` at once, so it may only
// read what it captures. Makers that capture the Fixture by reference also need it to outlive
// them.
struct Endpoint {
    std::string name;
    Maker make;
};

// The result of one row. `requests` counts successful answers only and failures go to `errors`, so
// the rate and the percentiles describe successes. `note` holds the reason why the probe refused
// the endpoint, or the first error seen while measuring.
struct Stats {
    long requests = 0;
    long errors = 0;
    double rps = 0;
    double median_ms = 0;
    double p99_ms = 0;
    long peak_rss_kb = 0;
    std::string note;
};

// Nearest-rank percentile of values already sorted in ascending order, for p above 0 and up to 1.
// With 250 values and p = 0.99, ceil(247.5) = 248, so index 247 is returned. With 4 values and p =
// 0.5 it is index 1, the lower of the two middle values; nothing is interpolated.
double percentile(std::vector<double>& sorted, double p) {
    // No successful request leaves nothing to rank, and 0 is reported instead of reading an empty
    // vector.
    if (sorted.empty()) return 0;
    const auto idx = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size()))) - 1;
    return sorted[std::min(idx, sorted.size() - 1)];
}

// Builds a client for one connection. measure() gives each thread its own, so every thread keeps a
// separate connection open between requests instead of paying for a new one each time. The session
// token becomes a default header, which is why send() doesn't mention it.
std::unique_ptr<httplib::Client> make_client(int port, const std::string& token) {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_keep_alive(true);
    // Without this, small requests could be held back by Nagle's algorithm, and that delay would
    // be measured as server latency.
    c->set_tcp_nodelay(true);
    // Two minutes leave slow endpoints under high concurrency time to answer, so they show up as
    // high latency and not as read errors.
    c->set_read_timeout(120, 0);
    c->set_default_headers({{"X-Session-Token", token}});
    return c;
}

// Any method other than POST or PUT is sent as a GET. The result tests false when no response
// arrived at all, so callers check that before they read the status.
httplib::Result send(httplib::Client& c, const Request& r) {
    if (r.method == "POST") return c.Post(r.path, r.body, "application/json");
    if (r.method == "PUT") return c.Put(r.path, r.body, "application/json");
    return c.Get(r.path);
}

// One request first: an endpoint the server does not have yet is reported,
// not measured.
std::optional<std::string> probe(int port, const std::string& token, const Endpoint& e) {
    auto c = make_client(port, token);
    // Connection 999 and iteration 0 are a pair the measuring threads don't use at these
    // concurrencies: they number connections from 0 and iterations from 1. An order created by the
    // probe, such as BC16-999-0, therefore doesn't collide with a measured one.
    auto res = send(*c, e.make(999, 0));
    if (!res) return "no answer";
    // A 404 alone doesn't prove that the route is missing, since a route may also answer 404 for a
    // record it can't find. Only the detail text "Not Found" is reported as not built yet; other
    // cases fall through to the general status message below.
    if (res->status == 404 || res->status == 405) {
        // The third argument turns exceptions off: a body that isn't JSON gives a discarded value,
        // for which is_object() is false, so an HTML error page doesn't end the run.
        auto body = json::parse(res->body, nullptr, false);
        if (body.is_object() && body.value("detail", "") == "Not Found") return "not built yet";
    }
    // The body is cut to 120 bytes because this text ends up in a single table cell.
    if (res->status < 200 || res->status >= 300) return fmt::format("status {}: {}", res->status, res->body.substr(0, 120));
    return std::nullopt;
}

// Runs one endpoint as a closed loop: each of `concurrency` threads sends its next request only
// after the previous answer, so the offered load falls when the server slows down. After the probe
// the threads wait for a common start, run through a warm-up and the timed window, and write to
// slots of their own that are merged after the join. The probe's request is not counted.
Stats measure(ServerProcess& server, const std::string& token, const Endpoint& e, int concurrency, double seconds) {
    Stats s;
    if (auto problem = probe(server.port(), token, e)) {
        s.note = *problem;
        return s;
    }
    // One slot per thread in this and the next three vectors. A thread writes only at its own
    // index and the main thread reads after joining, so no lock is needed and none disturbs the
    // timing.
    std::vector<std::vector<double>> lat(static_cast<std::size_t>(concurrency));
    std::vector<long> errors(static_cast<std::size_t>(concurrency), 0);
    std::vector<std::string> first_error(static_cast<std::size_t>(concurrency));
    // A slot starts at the clock's epoch and stays there if its thread has no counted request. The
    // maximum taken further down begins at `stop`, so such a slot has no effect.
    std::vector<std::chrono::steady_clock::time_point> finished(static_cast<std::size_t>(concurrency));
    // Besides releasing the threads together, this flag publishes `start` and `stop`. They are
    // plain variables, written before the store and read by a thread only after it has seen true,
    // so setting the flag any earlier would be a data race.
    std::atomic<bool> go{false};
    // A fifth of the measured time, at most one second: 5 s gives 1 s of warm-up, 2 s gives 0.4 s.
    // It is added before the window and not taken out of it.
    const auto warmup = std::chrono::duration<double>(std::min(1.0, seconds / 5));
    const auto length = std::chrono::duration<double>(seconds);
    std::chrono::steady_clock::time_point start, stop;
    std::vector<std::thread> threads;
    for (int t = 0; t < concurrency; ++t) {
        // `t` is captured by value because the loop changes it while the threads already run;
        // everything else is shared by reference and outlives the threads, which are joined in
        // this function.
        threads.emplace_back([&, t] {
            auto c = make_client(server.port(), token);
            while (!go.load()) std::this_thread::yield();
            // Starts at 1 because the probe has used iteration 0. It also advances during the
            // warm-up, so numbers built from it never repeat within a connection.
            long iter = 1;
            auto& mine = lat[static_cast<std::size_t>(t)];
            for (;;) {
                // Building the request comes before the clock is read, so the time spent making a
                // 20-line JSON body is not charged to the server.
                const Request r = e.make(t, iter++);
                const auto t0 = std::chrono::steady_clock::now();
                // The end is tested on the start time of a request, so one already under way is
                // always finished and the thread may run past `stop`.
                if (t0 >= stop) break;
                auto res = send(*c, r);
                const auto t1 = std::chrono::steady_clock::now();
                const bool ok = res && res->status >= 200 && res->status < 300;
                // Requests begun in the warm-up are dropped whole, failures included, even if they
                // end inside the window.
                if (t0 < start) continue;  // warm-up: connections, caches
                // A request started in the window counts even when it ends
                // after it; slow endpoints at high concurrency would
                // otherwise count only their fastest requests.
                finished[static_cast<std::size_t>(t)] = t1;
                if (!ok) {
                    // The post-increment compares the old count, so the text is stored for the
                    // thread's first failure and later ones are only counted.
                    if (errors[static_cast<std::size_t>(t)]++ == 0)
                        first_error[static_cast<std::size_t>(t)] =
                            res ? fmt::format("status {}", res->status) : httplib::to_string(res.error());
                    // A failed request adds no latency value, as a quick refusal would make the
                    // endpoint look faster. Its end time is already recorded, though, so it still
                    // lengthens the period used for the rate.
                    continue;
                }
                mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
        });
    }
    // The window is set after all the threads have been created, so the time to start them falls
    // outside it. The cast is needed because a duration in floating-point seconds doesn't convert
    // implicitly to the clock's whole ticks.
    start = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(warmup);
    stop = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(length);
    go = true;
    for (auto& th : threads) th.join();

    // The latencies of all connections are pooled before sorting, so the percentiles are those of
    // the whole load and not an average of per-connection percentiles.
    std::vector<double> all;
    for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    s.requests = static_cast<long>(all.size());
    for (std::size_t t = 0; t < errors.size(); ++t) {
        s.errors += errors[t];
        // Only the first error of the lowest-numbered failing connection reaches the note; the
        // other threads' errors show in the count alone.
        if (s.note.empty() && !first_error[t].empty()) s.note = "first error: " + first_error[t];
    }
    // The rate is divided by the time until the last counted request ended, never by less than the
    // full window. With a 5 s window, 100 successes and the last answer at 5.4 s, it is 100 / 5.4
    // = 18.5 per second; dividing by 5 would credit work done after the window.
    auto last = stop;
    for (const auto& f : finished) last = std::max(last, f);
    s.rps = static_cast<double>(s.requests) / std::chrono::duration<double>(last - start).count();
    s.median_ms = percentile(all, 0.5);
    s.p99_ms = percentile(all, 0.99);
    // An unavailable reading becomes 0, which mib() prints as "-".
    s.peak_rss_kb = server.peak_rss_kb().value_or(0);
    return s;
}

// What the requests need from the data: read from the file before the
// server opens it.
struct Fixture {
    // The four counts go into the progress line and the report; `orders` also decides how far back
    // the late page of the order list lies.
    long orders = 0;
    long lines = 0;
    long products = 0;
    long logs = 0;
    std::int64_t busy_customer_id = 0;
    // The code of the customer with the most orders, the same one as busy_customer_id; each order
    // saved by the benchmark is booked on it.
    std::string customer_code;
    // Number and branch identify the order halfway through the table by id. The edit view, the
    // adjustment view and the adjustment save all use this one order.
    std::string edit_number;
    std::int64_t edit_branch = 0;
    // date_to is the latest order date in the file and date_from lies one year before it, so the
    // one-year filters cover real rows whatever today's date is.
    std::string date_from, date_to;
    // These three vectors run in parallel: the same index means the same product. order_body()
    // relies on that, so they must be filled together.
    std::vector<std::string> product_codes;
    std::vector<std::string> product_names;
    std::vector<std::string> supplier_names;
    // For the analysis screens: the latest month with deliveries, and rows
    // that the look-ups find.
    int summary_year = 0, summary_month = 0;
    std::string busy_customer_name;
    // The row id of the same middle order that edit_number names, for the paths that take an id.
    std::string mid_order_id;
    std::string history_product_id;
    std::string stocked_product_id;
    std::string instruction_number;
};

// Picks the customer, orders, products and dates that the requests will name, so that they hit
// rows which exist in this particular file. It throws when the file is too small for that.
Fixture read_fixture(const fs::path& file) {
    DbFile db(file, true);
    auto rows = [&](const std::string& sql) { return db.rows(sql); };
    Fixture f;
    // A count(*) without GROUP BY returns exactly one row, so indexing [0][0] is valid even on an
    // empty table.
    f.orders = std::stol(rows("SELECT count(*) FROM orders")[0][0]);
    f.lines = std::stol(rows("SELECT count(*) FROM order_details")[0][0]);
    f.products = std::stol(rows("SELECT count(*) FROM products")[0][0]);
    f.logs = std::stol(rows("SELECT count(*) FROM operation_logs")[0][0]);
    // This has to come before the look-ups below: without orders they return no rows, and [0][0]
    // would read past the end. Products are needed too, because order_body() takes a remainder by
    // their number.
    if (f.orders == 0 || f.products < 20) throw std::runtime_error("the data has no orders or too few products");
    auto busy = rows("SELECT customer_id, count(*) FROM orders GROUP BY customer_id ORDER BY 2 DESC LIMIT 1");
    f.busy_customer_id = std::stoll(busy[0][0]);
    f.customer_code = rows("SELECT customer_code FROM customers WHERE id = " + busy[0][0])[0][0];
    // Skips half of the orders by integer division: with 1001 orders the offset is 500 and the
    // 501st is taken. A row from the middle is neither the newest nor the oldest.
    auto mid = rows("SELECT order_number, branch_number FROM orders ORDER BY id LIMIT 1 OFFSET (SELECT count(*) / 2 FROM orders)");
    f.edit_number = mid[0][0];
    f.edit_branch = std::stoll(mid[0][1]);
    // Dates are stored as year-month-day text, so max() on the text finds the latest one. SQLite's
    // date() then does the calendar step: 2024-05-31 becomes 2023-05-31.
    auto last = rows("SELECT max(order_date), date(max(order_date), '-1 year') FROM orders");
    f.date_to = last[0][0];
    f.date_from = last[0][1];
    // Keeps the first seven characters, so 2024-05-17 becomes 2024-05, which is split into year
    // and month just below.
    const auto month = rows("SELECT substr(max(delivery_date), 1, 7) FROM order_details")[0][0];
    // Without any delivery date there is no seven-character month, and both numbers stay 0.
    // months_to_check() takes year 0 as "no such month".
    if (month.size() == 7) {
        f.summary_year = std::stoi(month.substr(0, 4));
        f.summary_month = std::stoi(month.substr(5, 2));
    }
    f.busy_customer_name = rows("SELECT customer_name FROM customers WHERE id = " + busy[0][0])[0][0];
    // Must keep the same ordering and offset as the query for edit_number, or the two would name
    // different orders.
    f.mid_order_id = rows("SELECT id FROM orders ORDER BY id LIMIT 1 OFFSET (SELECT count(*) / 2 FROM orders)")[0][0];
    f.history_product_id = rows("SELECT product_id FROM order_details WHERE order_id = " + f.mid_order_id + " LIMIT 1")[0][0];
    auto stocked = rows("SELECT product_id FROM inventory ORDER BY product_id LIMIT 1 OFFSET (SELECT count(*) / 2 FROM inventory)");
    // A file without stock rows falls back to the product of the middle order, so the inventory
    // paths still carry a product id.
    f.stocked_product_id = stocked.empty() ? f.history_product_id : stocked[0][0];
    auto instruction = rows("SELECT instruction_number FROM orders WHERE instruction_number <> '' ORDER BY id DESC LIMIT 1");
    // With no instruction number in the file the search still needs some text; "S" keeps the
    // request well formed.
    f.instruction_number = instruction.empty() ? "S" : instruction[0][0];
    // The LEFT JOIN keeps products that have no default supplier; an inner join would drop them
    // and shorten the pool. The limit caps the pool at 400 products, in id order, so the choice is
    // the same on every run over the same file.
    for (auto& r : rows("SELECT p.product_code, p.product_name, s.supplier_name FROM products p "
                        "LEFT JOIN suppliers s ON s.id = p.default_supplier_id ORDER BY p.id LIMIT 400")) {
        f.product_codes.push_back(r[0]);
        f.product_names.push_back(r[1]);
        f.supplier_names.push_back(r[2]);
    }
    return f;
}

// Builds the JSON of an order with 20 lines and the given number. The content depends only on the
// arguments, so a variant repeats exactly, while successive variants pick other products and
// quantities and give the server changed lines to store.
std::string order_body(const Fixture& f, const std::string& number, long variant) {
    json details = json::array();
    for (int j = 0; j < 20; ++j) {
        const auto k = static_cast<std::size_t>((variant * 7 + j * 13) % static_cast<long>(f.product_codes.size()));
        const int qty = 1 + static_cast<int>((variant + j) % 9);
        details.push_back({{"product_code", f.product_codes[k]},
                           {"product_name", f.product_names[k]},
                           {"manufacturer_name", ""},
                           {"supplier_name", f.supplier_names[k]},
                           {"quantity", qty},
                           {"order_quantity", qty},
                           {"unit_price", 1000},
                           {"purchase_price", 700},
                           {"sales_amount", 1000 * qty},
                           {"purchase_amount", 700 * qty}});
    }
    return json{{"order_number", number},          {"branch_number", 0},
                {"instruction_number", "BENCH"},   {"customer_code", f.customer_code},
                {"order_date", f.date_to},         {"order_delivery_date", f.date_to},
                {"purchase_delivery_date", ""},    {"sales_destination", ""},
                {"delivery_destination", ""},      {"details", details}}
        .dump();
}

// The read-only endpoints of the dashboard, the summaries and the inventory
// screen; measured on the full file and on each --scale file.
std::vector<Endpoint> analysis_endpoints(const Fixture& f) {
    // Turns a fixed path into a Maker that ignores connection and iteration, so each request of
    // the row is identical. The path is captured by value, which lets the returned endpoints
    // outlive both this function and the Fixture.
    auto get = [](std::string path) { return [path](int, long) { return Request{"GET", path, ""}; }; };
    // Shared by the monthly screens, so they are all measured on the file's latest month with
    // deliveries, where they have rows to add up.
    const std::string month = fmt::format("year={}&month={}", f.summary_year, f.summary_month);
    return {
        {"dashboard stats", get("/api/dashboard/stats")},
        {"dashboard inventory alerts", get("/api/dashboard/inventory-alerts")},
        {"dashboard order alerts", get("/api/dashboard/order-alerts")},
        {"dashboard monthly trend", get("/api/dashboard/monthly-trend")},
        {"dashboard status summary", get("/api/dashboard/status-summary")},
        {"dashboard recent orders", get("/api/dashboard/recent-orders")},
        {"summary monthly", get("/api/summary/monthly?" + month)},
        {"summary by customer", get("/api/summary/customer-monthly?" + month)},
        {"summary customer detail, busiest customer",
         get("/api/summary/customer-detail?customer_name=" + url_encode(f.busy_customer_name) + "&" + month)},
        {"summary by supplier", get("/api/summary/supplier-monthly?" + month)},
        {"summary yearly", get(fmt::format("/api/summary/yearly?year={}", f.summary_year))},
        {"summary product search, 2 characters", get("/api/summary/product-search?keyword=" + url_encode("ケー"))},
        {"summary product history", get("/api/summary/product-history/" + f.history_product_id)},
        {"summary instruction search", get("/api/summary/instruction-search?instruction_number=" + url_encode(f.instruction_number))},
        {"summary instruction detail", get("/api/summary/instruction-detail/" + f.mid_order_id)},
        {"adjustment view", get("/api/adjustment/" + url_encode(f.edit_number) + "/" + std::to_string(f.edit_branch))},
        {"inventory list, first page", get("/api/inventory")},
        {"inventory list, negative only", get("/api/inventory?show_negative_only=true")},
        {"inventory list, keyword", get("/api/inventory?keyword=" + url_encode("ケー"))},
        {"inventory valuation, now", get("/api/inventory/valuation")},
        {"inventory valuation, a year back",
         get("/api/inventory/valuation?target_date=" + f.date_from)},
        {"inventory history", get("/api/inventory/" + f.stocked_product_id + "/history")},
    };
}

// Monthly billing on each --scale file: the unbilled list over the whole
// file and the busiest customer's draft for its file's latest month.
std::vector<Endpoint> billing_endpoints(const Fixture& f) {
    // The body is built once and copied into every request. Doubled braces are fmt's escape for
    // literal ones: customer 7 with May 2024 gives {"customer_id": 7, "period_month": "2024-05",
    // "closing_day": 20}.
    const std::string draft =
        fmt::format(R"({{"customer_id": {}, "period_month": "{:04}-{:02}", "closing_day": 20}})", f.busy_customer_id,
                    f.summary_year, f.summary_month);
    return {
        {"invoices, unbilled orders", [](int, long) { return Request{"GET", "/api/invoices/unbilled", ""}; }},
        {"invoice draft, busiest customer, latest month",
         [draft](int, long) { return Request{"POST", "/api/invoices/draft", draft}; }},
        {"receivables, every customer at the last day",
         [to = f.date_to](int, long) { return Request{"GET", "/api/receivables?as_of=" + to, ""}; }},
        {"customer ledger, busiest customer, ten years",
         [path = fmt::format("/api/customers/{}/ledger?date_from={}&date_to={}", f.busy_customer_id, "2016-01-01",
                             f.date_to)](int, long) { return Request{"GET", path, ""}; }},
        {"dashboard payments due", [](int, long) { return Request{"GET", "/api/dashboard/payments-due", ""}; }},
    };
}

// Lists the rows for the main file in the order they are measured. That order matters: the order
// saves add rows before the analysis endpoints run, and a second concurrency starts with the
// orders the first one left. The tag keeps the order numbers of those rounds apart. The saving
// makers hold a reference to `f`, which must outlive the list.
std::vector<Endpoint> endpoints(const Fixture& f, const std::string& pin, int concurrency_tag) {
    const std::string customer = std::to_string(f.busy_customer_id);
    // A page nine tenths of the way through the list, at 50 orders to a page: 100000 orders give
    // 2000 pages and page 1800. Integer division makes it 0 for a short file, so the result is
    // raised to 1.
    const long late_page = std::max<long>(1, (f.orders / 50) * 9 / 10);
    const std::string kana = url_encode("ケー");
    auto get = [](std::string path) { return [path](int, long) { return Request{"GET", path, ""}; }; };
    std::vector<Endpoint> list = {
        {"health (baseline of the HTTP stack)", get("/api/health")},
        {"login", [pin](int, long) { return Request{"POST", "/api/auth/login", json{{"user_id", 1}, {"pin", pin}}.dump()}; }},
        {"order list, default", get("/api/orders")},
        {"order list, busiest customer over one year",
         get("/api/orders?customer_id=" + customer + "&date_from=" + f.date_from + "&date_to=" + f.date_to)},
        {"order list, sorted by total_sales", get("/api/orders?sort_by=total_sales&sort_dir=desc")},
        {fmt::format("order list, page {}", late_page), get(fmt::format("/api/orders?page={}", late_page))},
        {"order edit view", get("/api/orders/" + url_encode(f.edit_number) + "/" + std::to_string(f.edit_branch) + "/edit")},
        {"product search, 2 characters, with customer", get("/api/products/search?keyword=" + kana + "&customer_id=" + customer)},
        {"product search, 2 letters, with customer", get("/api/products/search?keyword=ab&customer_id=" + customer)},
        // Folded: ASCII lower case against stored full-width upper case,
        // hiragana against katakana, half-width katakana against both widths.
        {"product search, folded, led against ＬＥＤ, with customer",
         get("/api/products/search?keyword=led&customer_id=" + customer)},
        {"product search, folded, hiragana すいっち, with customer",
         get("/api/products/search?keyword=" + url_encode("すいっち") + "&customer_id=" + customer)},
        {"product search, folded, half-width ﾌﾞﾚｰｶｰ, with customer",
         get("/api/products/search?keyword=" + url_encode("ﾌﾞﾚｰｶｰ") + "&customer_id=" + customer)},
        {"customer master, keyword", get("/api/masters/customers?keyword=" + url_encode("商事"))},
        {"supplier master, keyword", get("/api/masters/suppliers?keyword=" + url_encode("電材"))},
        {"product master, first page", get("/api/masters/products")},
        {"product master, keyword", get("/api/masters/products?keyword=" + kana)},
        {"product master, keyword, folded, led", get("/api/masters/products?keyword=led")},
        {"product master, keyword, folded, すいっち", get("/api/masters/products?keyword=" + url_encode("すいっち"))},
        {"product master, keyword, folded, ﾌﾞﾚｰｶｰ", get("/api/masters/products?keyword=" + url_encode("ﾌﾞﾚｰｶｰ"))},
        {"order list, order number, folded", get("/api/orders?order_number=" + url_encode("１２３４"))},
        {"order list, exact order number", get("/api/orders?order_number=" + url_encode(f.edit_number))},
        {"order list, order number part", get("/api/orders?order_number=" + url_encode(f.edit_number.substr(0, 4)))},
        {"order list, instruction number", get("/api/orders?instruction_number=" + url_encode(f.instruction_number))},
        {"order list, customer", get("/api/orders?customer_id=" + customer)},
        {"order list, page 1000", get("/api/orders?page=1000")},
        {"global search, katakana ショウジ", get("/api/search/global?q=" + url_encode("ショウジ"))},
        {"operation log, keyword 100001", get("/api/operation-logs?keyword=100001")},
        {"operation log, keyword, folded", get("/api/operation-logs?keyword=" + url_encode("おーだー"))},
        {"global search, common text", get("/api/search/global?q=" + url_encode("商事"))},
        {"global search, one order number", get("/api/search/global?q=" + url_encode(f.edit_number))},
        // Too short for the folded indexes and held by no record: every kind is read whole.
        {"global search, two characters none holds", get("/api/search/global?q=" + url_encode("ゑゐ"))},
        {"operation log, keyword, two characters none holds", get("/api/operation-logs?keyword=" + url_encode("ゑゐ"))},
        {"operation log, list", get("/api/operation-logs")},
        {"operation log, CSV export", get("/api/operation-logs/export")},
        {"invoices, unbilled orders", get("/api/invoices/unbilled")},
        {"invoice draft, busiest customer, one month",
         [](int, long) {
             return Request{"POST", "/api/invoices/draft",
                            R"({"customer_id": 1, "period_month": "2024-05", "closing_day": 20})"};
         }},
        {"order save, 20 lines, create",
         [&f, concurrency_tag](int conn, long iter) {
             // Tag, connection and iteration make each number unique within the run, for example
             // BC16-3-42, so each request brings a new order and no two connections meet on one.
             return Request{"POST", "/api/orders", order_body(f, fmt::format("BC{}-{}-{}", concurrency_tag, conn, iter), iter)};
         }},
        {"order save, 20 lines, update",
         [&f, concurrency_tag](int conn, long iter) {
             // The iteration is left out of the number, so a connection keeps saving one order of
             // its own, such as BU16-3, with lines that change each time. Connections don't
             // compete for the same order here.
             return Request{"POST", "/api/orders", order_body(f, fmt::format("BU{}-{}", concurrency_tag, conn), iter)};
         }},
    };
    // Appended after the order saves, so these screens are measured on a file that already
    // contains the orders just added.
    for (auto& e : analysis_endpoints(f)) list.push_back(std::move(e));
    list.push_back({"inventory booking", [&f](int, long iter) {
                        // Odd iterations add one piece and even ones take it away, so each request
                        // is a real booking while the stock stays close to where it began, however
                        // long the row runs.
                        return Request{"POST", "/api/inventory/" + f.stocked_product_id + "/adjust",
                                       json{{"quantity_change", iter % 2 ? 1 : -1}, {"change_type", "入庫"}}.dump()};
                    }});
    list.push_back({"adjustment save", [&f](int, long iter) {
                        // Every connection writes to the same middle order, so at higher
                        // concurrency this row includes their contention for it. The fee cycles
                        // through 100 to 106, so consecutive saves from a connection carry
                        // different values.
                        return Request{"PUT", "/api/adjustment/" + url_encode(f.edit_number) + "/" + std::to_string(f.edit_branch),
                                       json{{"delivery_fee", 100 + iter % 7}, {"other_fee", 50}, {"remarks", "bench"}}.dump()};
                    }});
    return list;
}

// ---- The cross-check of one month's figures ----

// A month's figures taken straight from the file, with a prefix test on the
// dates instead of the server's ranges: lines delivered in the month and
// orders placed in it, cancelled orders left out.
struct MonthFigures {
    // Two different bases for one month: the first three figures go by the delivery date of each
    // line, the last two by the date of the order. An order with lines delivered in May and in
    // June counts as delivered in both, but is placed in only one month.
    long delivered_orders = 0;
    double sales = 0, purchase_amount = 0;
    long placed_orders = 0;
    double placed_sales = 0;
};

// Computes the reference figures with two plain queries. The month must be year-month text with a
// two-digit month, as month_text() writes it, because it is compared with the first seven
// characters of the dates.
MonthFigures month_figures(DbFile& db, const std::string& month) {
    // SUM over no rows is NULL in SQL, and std::stod throws on empty text, so an empty value is
    // read as 0. The counts need no such guard, because COUNT always yields a number.
    auto num = [](const std::string& t) { return t.empty() ? 0.0 : std::stod(t); };
    MonthFigures m;
    // DISTINCT is needed because the join gives one row per line: an order with 20 lines delivered
    // in the month still counts once, while the sums take in every line.
    auto d = db.rows("SELECT COUNT(DISTINCT d.order_id), SUM(d.amount), SUM(d.purchase_amount)"
                     " FROM order_details d JOIN orders o ON o.id = d.order_id"
                     " WHERE substr(d.delivery_date, 1, 7) = '" + month + "' AND o.status <> 'キャンセル'")[0];
    m.delivered_orders = std::stol(d[0]);
    m.sales = num(d[1]);
    m.purchase_amount = num(d[2]);
    // Uses the total stored on the order itself and not its lines, so this figure also covers
    // orders whose lines are delivered in another month or not yet.
    auto o = db.rows("SELECT COUNT(*), SUM(total_amount) FROM orders WHERE substr(order_date, 1, 7) = '" + month +
                     "' AND status <> 'キャンセル'")[0];
    m.placed_orders = std::stol(o[0]);
    m.placed_sales = num(o[1]);
    return m;
}

// The zero padding is relied on elsewhere: "2024-05" matches the date prefixes in the file, and
// comparing two such texts as strings gives their order in time.
std::string month_text(int year, int month) { return fmt::format("{:04}-{:02}", year, month); }

// The months whose figures are compared: the latest month with deliveries
// and the dashboard's window (this month and the six before, on this
// machine's clock, which the server shares).
std::vector<std::string> months_to_check(const Fixture& f, std::string& current, std::string& previous) {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // std::tm counts years from 1900 and months from 0, so both are shifted to calendar values.
    int y = local.tm_year + 1900, m = local.tm_mon + 1;
    current = month_text(y, m);
    std::vector<std::string> out;
    // This month goes first and may lie far outside the dashboard's window when the data is old.
    // If it falls inside, the search in the loop keeps it from being listed twice.
    if (f.summary_year > 0) out.push_back(month_text(f.summary_year, f.summary_month));
    for (int i = 0; i < 7; ++i) {
        const auto text = month_text(y, m);
        // The second step of the walk back is last month. It is recorded before the duplicate
        // test, so it is set even when that month is already in the list.
        if (i == 1) previous = text;
        if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
        // Steps back one month across the turn of the year: from 2025-01 the month drops to 0 and
        // becomes 2024-12.
        if (--m == 0) { m = 12; --y; }
    }
    return out;
}

// Compares every screen's figures of each month with the file's; returns
// one line per disagreement (empty when all agree) and counts the checks.
std::vector<std::string> cross_check(int port, const std::string& token, const std::vector<std::string>& months,
                                     const std::vector<MonthFigures>& direct, const std::string& current,
                                     const std::string& previous, int& checks) {
    auto c = make_client(port, token);
    // Anything but a 200 throws, and main ends the run with status 1: a screen that can't be read
    // is a failed run and not merely a disagreement.
    auto get = [&](const std::string& path) {
        auto res = c->Get(path);
        if (!res || res->status != 200) throw std::runtime_error("cross-check: no answer from " + path);
        return json::parse(res->body);
    };
    std::vector<std::string> bad;
    // Counts each comparison and keeps a line only for those that differ by more than the
    // tolerance. Counts are compared with tolerance 0, so they must match exactly.
    auto same = [&](const std::string& what, double got, double want, double tolerance) {
        ++checks;
        if (std::fabs(got - want) > tolerance) bad.push_back(fmt::format("{}: {} against {}", what, got, want));
    };
    // Sums of floating-point amounts can differ in the last digits with the order of addition, so
    // money is allowed a difference of one hundredth.
    const double cents = 0.01;
    // The trend and the stats don't take a month, so each is fetched once and searched for all the
    // months below.
    const json trend = get("/api/dashboard/monthly-trend");
    const json stats = get("/api/dashboard/stats");
    for (std::size_t i = 0; i < months.size(); ++i) {
        const auto& m = months[i];
        const auto& d = direct[i];
        const int year = std::stoi(m.substr(0, 4)), month = std::stoi(m.substr(5, 2));
        const auto q = fmt::format("year={}&month={}", year, month);
        const json monthly = get("/api/summary/monthly?" + q)["summary"];
        same(m + " monthly count", monthly["count"], static_cast<double>(d.delivered_orders), 0);
        same(m + " monthly sales", monthly["total_sales"], d.sales, cents);
        same(m + " monthly purchase", monthly["total_purchase"], d.purchase_amount, cents);
        const json customers = get("/api/summary/customer-monthly?" + q)["summary"];
        same(m + " customer count", customers["total_count"], static_cast<double>(d.delivered_orders), 0);
        same(m + " customer sales", customers["total_sales"], d.sales, cents);
        same(m + " customer purchase", customers["total_purchase"], d.purchase_amount, cents);
        // The yearly items are indexed from 0, so January is item 0 and May is item 4.
        const json year_item = get(fmt::format("/api/summary/yearly?year={}", year))["items"][month - 1];
        same(m + " yearly count", year_item["order_count"], static_cast<double>(d.delivered_orders), 0);
        same(m + " yearly sales", year_item["total_sales"], d.sales, cents);
        // The dashboard truncates each sum to whole yen.
        const double sales = std::trunc(d.sales), profit = sales - std::trunc(d.purchase_amount);
        // Stays null when the trend has no entry for this month, which is how a missing month is
        // told from one with figures of zero.
        json entry;
        for (const auto& e : trend)
            if (e["month"] == m) entry = e;
        // The last month in the list serves as the lower bound of the trend's window, and the
        // texts compare in time order. Older months are not expected in the trend, and a month
        // without any orders or deliveries may be absent without being reported.
        if (m >= months.back() && (d.delivered_orders > 0 || d.placed_orders > 0)) {
            // Presence is a check of its own, so a missing month adds one check and one
            // disagreement in place of the four comparisons.
            ++checks;
            if (entry.is_null()) {
                bad.push_back(m + " missing from the trend");
            } else {
                same(m + " trend confirmed sales", entry["confirmed_sales"], sales, 1);
                // The expected profit subtracts two sums that were truncated first: 1000.2 and
                // 700.9 give 1000 - 700 = 300, while truncating the difference of 299.3 would give
                // 299. A tolerance of 1 covers a sum that lands just beside a whole number.
                same(m + " trend confirmed profit", entry["confirmed_profit"], profit, 1);
                same(m + " trend order count", entry["count"], static_cast<double>(d.placed_orders), 0);
                same(m + " trend sales", entry["sales"], std::trunc(d.placed_sales), 1);
            }
        }
        // Chooses the ending of the stats keys: none for this month, "_prev" for last month. "-"
        // is a marker for any other month, for which the stats hold nothing to compare, and it
        // ends this turn of the loop.
        const std::string suffix = m == current ? "" : m == previous ? "_prev" : "-";
        if (suffix == "-") continue;
        same(m + " stats confirmed sales", stats["confirmed_sales" + suffix], sales, 1);
        same(m + " stats confirmed profit", stats["confirmed_profit" + suffix], profit, 1);
        same(m + " stats orders", stats["monthly_orders" + suffix], static_cast<double>(d.placed_orders), 0);
        same(m + " stats sales", stats["monthly_sales" + suffix], std::trunc(d.placed_sales), 1);
        // Compared for the current month only, and under a key that takes no suffix.
        if (suffix.empty()) same(m + " stats confirmed orders", stats["confirmed_orders"], static_cast<double>(d.delivered_orders), 0);
    }
    return bad;
}

// A session for the measured requests; none while the server has no login yet.
std::string session_token(int port, const std::string& pin) {
    // Asks for the user list first: a 404 there means there is no login, and the empty token lets
    // the run go on without a session. Any other outcome leads to a login as user 1 with the given
    // PIN.
    httplib::Client c("127.0.0.1", port);
    auto res = c.Get("/api/auth/users");
    if (res && res->status == 404) return "";
    return quorvel::bench::login(port, 1, pin);
}

// A line of a result table. In the growth tables the name also carries the size of the file, since
// the same endpoint appears once per file.
struct Row {
    std::string name;
    int concurrency;
    Stats stats;
};

// Converts kibibytes to whole mebibytes, so 153600 gives "150"; 0 stands for an unknown value and
// prints as "-".
std::string mib(long kb) { return kb > 0 ? fmt::format("{:.0f}", static_cast<double>(kb) / 1024.0) : "-"; }

// Renders the rows as a Markdown table in the order they were measured.
std::string table(const std::vector<Row>& rows) {
    std::string out = "| Endpoint | Concurrency | Requests/s | Median ms | p99 ms | Errors | Server peak RSS MiB | Note |\n"
                      "|---|---:|---:|---:|---:|---:|---:|---|\n";
    for (const auto& r : rows) {
        const auto& s = r.stats;
        // Nothing succeeded and a reason is known, so dashes are printed instead of zeros that
        // could be read as measurements. A row with some successes and some errors takes the
        // normal branch and shows its figures along with the note.
        if (s.requests == 0 && !s.note.empty()) {
            out += fmt::format("| {} | {} | - | - | - | - | - | {} |\n", r.name, r.concurrency, s.note);
            continue;
        }
        out += fmt::format("| {} | {} | {:.1f} | {:.2f} | {:.2f} | {} | {} | {} |\n", r.name, r.concurrency, s.rps,
                           s.median_ms, s.p99_ms, s.errors, mib(s.peak_rss_kb), s.note);
    }
    return out;
}

// Takes the first two fields of /proc/loadavg, the averages over one and five minutes. Where the
// file can't be read both texts stay empty and "unknown" is returned.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one.empty() ? "unknown" : one + " / " + five;
}

std::string utc_now() {
    const std::time_t t = std::time(nullptr);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", std::gmtime(&t));
    return buf;
}

}  // namespace

// Reads the options, takes the reference figures from the file, then starts the server, compares
// and measures, and repeats a shorter set for each --scale file before it writes the report. The
// status is 0 when everything ran and the figures agree, 1 for an error or a disagreement and 2
// for wrong usage.
int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Returns the argument after the current option and moves `i` past it, so the loop doesn't
        // take the value for an option. It consumes whatever comes next, even text that begins
        // with dashes.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage("missing value for " + a);
            return argv[++i];
        };
        if (a == "--server") o.server = value();
        else if (a == "--data") o.data = value();
        else if (a == "--scale") o.scale.emplace_back(value());
        else if (a == "--pin") o.pin = value();
        else if (a == "--seconds") o.seconds = std::stod(value());
        else if (a == "--results") o.results = value();
        else if (a == "--label") o.label = value();
        else if (a == "--only") o.only.push_back(value());
        else if (a == "--concurrency-1-only") o.concurrency = {1};
        else usage("unknown option " + a);
    }
    if (o.server.empty() || o.data.empty()) usage("--server and --data are required");

    bool agreed = true;
    try {
        const fs::path log_file = o.data / "bench-server.log";
        // Declared ahead of the server and the endpoint lists because the saving endpoints refer
        // to it until the last measurement is done.
        const Fixture f = read_fixture(o.data / "quorvel.db");
        // Sampled before the benchmark creates load of its own; the matching value is taken when
        // the report is built.
        const std::string load_before = load_average();
        std::cerr << fmt::format("data: {} orders, {} lines, {} products, {} log entries\n", f.orders, f.lines,
                                 f.products, f.logs);
        std::string current_month, previous_month;
        const auto months = months_to_check(f, current_month, previous_month);
        std::vector<MonthFigures> direct;
        {
            // The inner block ends the life of this database object before the server is started
            // on the same file. The sums must be taken now, because the save rows later change the
            // very months being compared.
            DbFile db(o.data / "quorvel.db", true);
            for (const auto& m : months) direct.push_back(month_figures(db, m));
        }
        std::vector<Row> rows;
        std::vector<std::string> disagreements;
        int checks = 0;
        {
            ServerProcess server(o.server, o.data, o.pin);
            server.start(log_file);
            std::cerr << fmt::format("server started: peak RSS {} MiB\n", mib(server.peak_rss_kb().value_or(0)));
            // The token comes from this server process; each --scale server below gets a login of
            // its own.
            const std::string token = session_token(server.port(), o.pin);
            // Before any measured save changes the figures.
            disagreements = cross_check(server.port(), token, months, direct, current_month, previous_month, checks);
            std::cerr << fmt::format("cross-check of {} months: {} figures, {} disagree\n", months.size(), checks,
                                     disagreements.size());
            for (const auto& d : disagreements) std::cerr << "  " << d << "\n";
            for (int c : o.concurrency) {
                // The list is built anew for each concurrency so that its value goes into the
                // order numbers: BC1-... in the first round, BC16-... in the second.
                for (const auto& e : endpoints(f, o.pin, c)) {
                    // A row runs if its name contains at least one of the given parts, with case
                    // respected: "order save" selects both the create and the update row. The
                    // cross-check above has run regardless of this filter.
                    if (!o.only.empty() && std::none_of(o.only.begin(), o.only.end(), [&](const std::string& part) {
                            return e.name.find(part) != std::string::npos;
                        }))
                        continue;
                    Stats s = measure(server, token, e, c, o.seconds);
                    std::cerr << fmt::format("{:<48} c={:<3} {:>9.1f} req/s  median {:>8.2f} ms  p99 {:>8.2f} ms  "
                                             "errors {}  peak RSS {} MiB  {}\n",
                                             e.name, c, s.rps, s.median_ms, s.p99_ms, s.errors, mib(s.peak_rss_kb), s.note);
                    rows.push_back({e.name, c, s});
                }
            }
            server.stop();
        }

        // A filtered run ends here without a report, so a partial table can't overwrite a full
        // results file. Its status still reflects the cross-check.
        if (!o.only.empty()) return disagreements.empty() ? 0 : 1;
        std::vector<Row> growth, analysis_growth;
        for (const auto& dir : o.scale) {
            // Each file gets a fixture of its own, because the ids, names and months of the main
            // file need not exist in this one.
            const Fixture sf = read_fixture(dir / "quorvel.db");
            ServerProcess server(o.server, dir, o.pin);
            server.start(dir / "bench-server.log");
            const std::string token = session_token(server.port(), o.pin);
            // The name is only a label here, as the rows of this table are named after the size of
            // the file. The path is the same as that of the default order list in the main table,
            // so the figures can be compared.
            const Endpoint e{"order list, default", [](int, long) { return Request{"GET", "/api/orders", ""}; }};
            for (int c : o.concurrency) {
                Stats s = measure(server, token, e, c, o.seconds);
                const std::string name = fmt::format("{} orders, {} lines", sf.orders, sf.lines);
                std::cerr << fmt::format("{:<48} c={:<3} {:>9.1f} req/s  median {:>8.2f} ms  p99 {:>8.2f} ms  peak RSS {} MiB\n",
                                         name, c, s.rps, s.median_ms, s.p99_ms, mib(s.peak_rss_kb));
                growth.push_back({name, c, s});
            }
            // The analysis and billing screens at concurrency 1, each on its own file's month.
            auto by_size = analysis_endpoints(sf);
            // The billing rows join the analysis rows in one list, so both are measured and
            // reported by the same loop. Their makers hold copies of the texts they need and no
            // reference to `sf`.
            for (auto& b : billing_endpoints(sf)) by_size.push_back(std::move(b));
            for (const auto& a : by_size) {
                Stats s = measure(server, token, a, 1, o.seconds);
                // The order count in the name tells rows for the same endpoint apart when several
                // --scale files are given.
                const std::string name = fmt::format("{}, {} orders", a.name, sf.orders);
                std::cerr << fmt::format("{:<48} c=1   median {:>8.2f} ms  p99 {:>8.2f} ms  {}\n", name, s.median_ms,
                                         s.p99_ms, s.note);
                analysis_growth.push_back({name, 1, s});
            }
            server.stop();
        }

        // The report is built as one string after all servers have stopped and is printed only
        // when complete, so a failure during measuring leaves no half-written table.
        std::string md = "# Benchmark results\n\n";
        md += fmt::format("Measured {} on {} cores{}. Data: {} orders, {} order lines, {} products, {} operation-log entries "
                          "(seeded generator). Each row counts the requests started in {} s over keep-alive connections after a short warm-up; the "
                          "server's peak resident memory is its high-water mark up to the end of that row.\n\n",
                          utc_now(), std::thread::hardware_concurrency(), o.label.empty() ? "" : ", " + o.label, f.orders,
                          f.lines, f.products, f.logs, o.seconds);
        md += fmt::format("Load average (1 / 5 min) of the machine: {} before, {} after; other work on the machine "
                          "shows up in the figures.\n\n", load_before, load_average());
        md += "Reproduce with `bash bench/run.sh`.\n\n## Endpoints\n\n" + table(rows);
        // The two growth sections appear only if --scale was given; without it their vectors are
        // empty.
        if (!growth.empty()) md += "\n## Default order list by size of history\n\n" + table(growth);
        if (!analysis_growth.empty())
            md += "\n## Dashboard, summaries, inventory and billing by size of history\n\n" + table(analysis_growth);
        // The explicit std::string is needed because both branches of the conditional must have a
        // common type, and fmt::format returns a std::string. Disagreements are listed in full
        // here as well as on the terminal.
        md += fmt::format("\n## Cross-check of the month figures\n\nDashboard (stats and trend), monthly, customer and "
                          "yearly summaries against sums taken straight from the file, for {}: {} figures compared, {}.\n",
                          fmt::join(months, ", "), checks,
                          disagreements.empty() ? std::string("all agree")
                                                : fmt::format("{} disagree: {}", disagreements.size(),
                                                              fmt::join(disagreements, "; ")));
        agreed = disagreements.empty();
        // Only the report goes to standard output; progress and errors go to standard error, so
        // redirecting the output captures just the Markdown.
        std::cout << md;
        if (!o.results.empty()) {
            // Opening the stream this way replaces the previous contents of the file, so it holds
            // the latest run only.
            std::ofstream out(o.results);
            out << md;
        }
    } catch (const std::exception& e) {
        // Failures thrown inside the try block end up here, such as data that is too small or a
        // screen that doesn't answer in the cross-check, and give status 1.
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
    // Figures that disagree fail the run, after the table is written.
    return agreed ? 0 : 1;
}
