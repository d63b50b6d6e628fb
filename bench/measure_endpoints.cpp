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
using nlohmann::json;
using quorvel::bench::DbFile;
using quorvel::bench::ServerProcess;

namespace {

struct Options {
    fs::path server;
    fs::path data;
    std::vector<fs::path> scale;
    std::string pin = "1234";
    double seconds = 5;
    std::vector<int> concurrency = {1, 16};
    fs::path results;
    std::string label;
};

[[noreturn]] void usage(const std::string& error = {}) {
    if (!error.empty()) std::cerr << "error: " << error << "\n";
    std::cerr << "usage: quorvel_bench --server BIN --data DIR [--pin PIN] [--seconds S] [--scale DIR ...]\n"
                 "                     [--results FILE] [--label TEXT]\n";
    std::exit(2);
}

std::string url_encode(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
        else out += fmt::format("%{:02X}", c);
    }
    return out;
}

struct Request {
    std::string method;  // "GET" or "POST"
    std::string path;
    std::string body;
};
// Builds the request a connection sends on its iteration `iter`.
using Maker = std::function<Request(int conn, long iter)>;

struct Endpoint {
    std::string name;
    Maker make;
};

struct Stats {
    long requests = 0;
    long errors = 0;
    double rps = 0;
    double median_ms = 0;
    double p99_ms = 0;
    long peak_rss_kb = 0;
    std::string note;
};

double percentile(std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    const auto idx = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size()))) - 1;
    return sorted[std::min(idx, sorted.size() - 1)];
}

std::unique_ptr<httplib::Client> make_client(int port, const std::string& token) {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true);
    c->set_read_timeout(120, 0);
    c->set_default_headers({{"X-Session-Token", token}});
    return c;
}

httplib::Result send(httplib::Client& c, const Request& r) {
    if (r.method == "POST") return c.Post(r.path, r.body, "application/json");
    return c.Get(r.path);
}

// One request first: an endpoint the server does not have yet is reported,
// not measured.
std::optional<std::string> probe(int port, const std::string& token, const Endpoint& e) {
    auto c = make_client(port, token);
    auto res = send(*c, e.make(999, 0));
    if (!res) return "no answer";
    if (res->status == 404 || res->status == 405) {
        auto body = json::parse(res->body, nullptr, false);
        if (body.is_object() && body.value("detail", "") == "Not Found") return "not built yet";
    }
    if (res->status < 200 || res->status >= 300) return fmt::format("status {}: {}", res->status, res->body.substr(0, 120));
    return std::nullopt;
}

Stats measure(ServerProcess& server, const std::string& token, const Endpoint& e, int concurrency, double seconds) {
    Stats s;
    if (auto problem = probe(server.port(), token, e)) {
        s.note = *problem;
        return s;
    }
    std::vector<std::vector<double>> lat(static_cast<std::size_t>(concurrency));
    std::vector<long> errors(static_cast<std::size_t>(concurrency), 0);
    std::vector<std::string> first_error(static_cast<std::size_t>(concurrency));
    std::vector<std::chrono::steady_clock::time_point> finished(static_cast<std::size_t>(concurrency));
    std::atomic<bool> go{false};
    const auto warmup = std::chrono::duration<double>(std::min(1.0, seconds / 5));
    const auto length = std::chrono::duration<double>(seconds);
    std::chrono::steady_clock::time_point start, stop;
    std::vector<std::thread> threads;
    for (int t = 0; t < concurrency; ++t) {
        threads.emplace_back([&, t] {
            auto c = make_client(server.port(), token);
            while (!go.load()) std::this_thread::yield();
            long iter = 1;
            auto& mine = lat[static_cast<std::size_t>(t)];
            for (;;) {
                const Request r = e.make(t, iter++);
                const auto t0 = std::chrono::steady_clock::now();
                if (t0 >= stop) break;
                auto res = send(*c, r);
                const auto t1 = std::chrono::steady_clock::now();
                const bool ok = res && res->status >= 200 && res->status < 300;
                if (t0 < start) continue;  // warm-up: connections, caches
                // A request started in the window counts even when it ends
                // after it; slow endpoints at high concurrency would
                // otherwise count only their fastest requests.
                finished[static_cast<std::size_t>(t)] = t1;
                if (!ok) {
                    if (errors[static_cast<std::size_t>(t)]++ == 0)
                        first_error[static_cast<std::size_t>(t)] =
                            res ? fmt::format("status {}", res->status) : httplib::to_string(res.error());
                    continue;
                }
                mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
        });
    }
    start = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(warmup);
    stop = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(length);
    go = true;
    for (auto& th : threads) th.join();

    std::vector<double> all;
    for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    s.requests = static_cast<long>(all.size());
    for (std::size_t t = 0; t < errors.size(); ++t) {
        s.errors += errors[t];
        if (s.note.empty() && !first_error[t].empty()) s.note = "first error: " + first_error[t];
    }
    auto last = stop;
    for (const auto& f : finished) last = std::max(last, f);
    s.rps = static_cast<double>(s.requests) / std::chrono::duration<double>(last - start).count();
    s.median_ms = percentile(all, 0.5);
    s.p99_ms = percentile(all, 0.99);
    s.peak_rss_kb = server.peak_rss_kb().value_or(0);
    return s;
}

// What the requests need from the data: read from the file before the
// server opens it.
struct Fixture {
    long orders = 0;
    long lines = 0;
    long products = 0;
    long logs = 0;
    std::int64_t busy_customer_id = 0;
    std::string customer_code;
    std::string edit_number;
    std::int64_t edit_branch = 0;
    std::string date_from, date_to;
    std::vector<std::string> product_codes;
    std::vector<std::string> product_names;
    std::vector<std::string> supplier_names;
};

Fixture read_fixture(const fs::path& file) {
    DbFile db(file, true);
    auto rows = [&](const std::string& sql) { return db.rows(sql); };
    Fixture f;
    f.orders = std::stol(rows("SELECT count(*) FROM orders")[0][0]);
    f.lines = std::stol(rows("SELECT count(*) FROM order_details")[0][0]);
    f.products = std::stol(rows("SELECT count(*) FROM products")[0][0]);
    f.logs = std::stol(rows("SELECT count(*) FROM operation_logs")[0][0]);
    if (f.orders == 0 || f.products < 20) throw std::runtime_error("the data has no orders or too few products");
    auto busy = rows("SELECT customer_id, count(*) FROM orders GROUP BY customer_id ORDER BY 2 DESC LIMIT 1");
    f.busy_customer_id = std::stoll(busy[0][0]);
    f.customer_code = rows("SELECT customer_code FROM customers WHERE id = " + busy[0][0])[0][0];
    auto mid = rows("SELECT order_number, branch_number FROM orders ORDER BY id LIMIT 1 OFFSET (SELECT count(*) / 2 FROM orders)");
    f.edit_number = mid[0][0];
    f.edit_branch = std::stoll(mid[0][1]);
    auto last = rows("SELECT max(order_date), date(max(order_date), '-1 year') FROM orders");
    f.date_to = last[0][0];
    f.date_from = last[0][1];
    for (auto& r : rows("SELECT p.product_code, p.product_name, s.supplier_name FROM products p "
                        "LEFT JOIN suppliers s ON s.id = p.default_supplier_id ORDER BY p.id LIMIT 400")) {
        f.product_codes.push_back(r[0]);
        f.product_names.push_back(r[1]);
        f.supplier_names.push_back(r[2]);
    }
    return f;
}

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

std::vector<Endpoint> endpoints(const Fixture& f, const std::string& pin, int concurrency_tag) {
    const std::string customer = std::to_string(f.busy_customer_id);
    const long late_page = std::max<long>(1, (f.orders / 50) * 9 / 10);
    const std::string kana = url_encode("ケー");
    auto get = [](std::string path) { return [path](int, long) { return Request{"GET", path, ""}; }; };
    return {
        {"health (baseline of the HTTP stack)", get("/api/health")},
        {"login", [pin](int, long) { return Request{"POST", "/api/auth/login", json{{"user_id", 1}, {"pin", pin}}.dump()}; }},
        {"order list, default", get("/api/orders")},
        {"order list, customer and date range",
         get("/api/orders?customer_id=" + customer + "&date_from=" + f.date_from + "&date_to=" + f.date_to)},
        {"order list, sorted by total_sales", get("/api/orders?sort_by=total_sales&sort_dir=desc")},
        {fmt::format("order list, page {}", late_page), get(fmt::format("/api/orders?page={}", late_page))},
        {"order edit view", get("/api/orders/" + url_encode(f.edit_number) + "/" + std::to_string(f.edit_branch) + "/edit")},
        {"product search, 2 characters, with customer", get("/api/products/search?keyword=" + kana + "&customer_id=" + customer)},
        {"product search, 2 letters, with customer", get("/api/products/search?keyword=ab&customer_id=" + customer)},
        {"customer master, keyword", get("/api/masters/customers?keyword=" + url_encode("商事"))},
        {"supplier master, keyword", get("/api/masters/suppliers?keyword=" + url_encode("電材"))},
        {"product master, first page", get("/api/masters/products")},
        {"product master, keyword", get("/api/masters/products?keyword=" + kana)},
        {"global search, common text", get("/api/search/global?q=" + url_encode("商事"))},
        {"global search, one order number", get("/api/search/global?q=" + url_encode(f.edit_number))},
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
             return Request{"POST", "/api/orders", order_body(f, fmt::format("BC{}-{}-{}", concurrency_tag, conn, iter), iter)};
         }},
        {"order save, 20 lines, update",
         [&f, concurrency_tag](int conn, long iter) {
             return Request{"POST", "/api/orders", order_body(f, fmt::format("BU{}-{}", concurrency_tag, conn), iter)};
         }},
    };
}

// A session for the measured requests; none while the server has no login yet.
std::string session_token(int port, const std::string& pin) {
    httplib::Client c("127.0.0.1", port);
    auto res = c.Get("/api/auth/users");
    if (res && res->status == 404) return "";
    return quorvel::bench::login(port, 1, pin);
}

struct Row {
    std::string name;
    int concurrency;
    Stats stats;
};

std::string mib(long kb) { return kb > 0 ? fmt::format("{:.0f}", static_cast<double>(kb) / 1024.0) : "-"; }

std::string table(const std::vector<Row>& rows) {
    std::string out = "| Endpoint | Concurrency | Requests/s | Median ms | p99 ms | Errors | Server peak RSS MiB | Note |\n"
                      "|---|---:|---:|---:|---:|---:|---:|---|\n";
    for (const auto& r : rows) {
        const auto& s = r.stats;
        if (s.requests == 0 && !s.note.empty()) {
            out += fmt::format("| {} | {} | - | - | - | - | - | {} |\n", r.name, r.concurrency, s.note);
            continue;
        }
        out += fmt::format("| {} | {} | {:.1f} | {:.2f} | {:.2f} | {} | {} | {} |\n", r.name, r.concurrency, s.rps,
                           s.median_ms, s.p99_ms, s.errors, mib(s.peak_rss_kb), s.note);
    }
    return out;
}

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

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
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
        else usage("unknown option " + a);
    }
    if (o.server.empty() || o.data.empty()) usage("--server and --data are required");

    try {
        const fs::path log_file = o.data / "bench-server.log";
        const Fixture f = read_fixture(o.data / "quorvel.db");
        const std::string load_before = load_average();
        std::cerr << fmt::format("data: {} orders, {} lines, {} products, {} log entries\n", f.orders, f.lines,
                                 f.products, f.logs);
        std::vector<Row> rows;
        {
            ServerProcess server(o.server, o.data, o.pin);
            server.start(log_file);
            std::cerr << fmt::format("server started: peak RSS {} MiB\n", mib(server.peak_rss_kb().value_or(0)));
            const std::string token = session_token(server.port(), o.pin);
            for (int c : o.concurrency) {
                for (const auto& e : endpoints(f, o.pin, c)) {
                    Stats s = measure(server, token, e, c, o.seconds);
                    std::cerr << fmt::format("{:<48} c={:<3} {:>9.1f} req/s  median {:>8.2f} ms  p99 {:>8.2f} ms  "
                                             "errors {}  peak RSS {} MiB  {}\n",
                                             e.name, c, s.rps, s.median_ms, s.p99_ms, s.errors, mib(s.peak_rss_kb), s.note);
                    rows.push_back({e.name, c, s});
                }
            }
            server.stop();
        }

        std::vector<Row> growth;
        for (const auto& dir : o.scale) {
            const Fixture sf = read_fixture(dir / "quorvel.db");
            ServerProcess server(o.server, dir, o.pin);
            server.start(dir / "bench-server.log");
            const std::string token = session_token(server.port(), o.pin);
            const Endpoint e{"order list, default", [](int, long) { return Request{"GET", "/api/orders", ""}; }};
            for (int c : o.concurrency) {
                Stats s = measure(server, token, e, c, o.seconds);
                const std::string name = fmt::format("{} orders, {} lines", sf.orders, sf.lines);
                std::cerr << fmt::format("{:<48} c={:<3} {:>9.1f} req/s  median {:>8.2f} ms  p99 {:>8.2f} ms  peak RSS {} MiB\n",
                                         name, c, s.rps, s.median_ms, s.p99_ms, mib(s.peak_rss_kb));
                growth.push_back({name, c, s});
            }
            server.stop();
        }

        std::string md = "# Benchmark results\n\n";
        md += fmt::format("Measured {} on {} cores{}. Data: {} orders, {} order lines, {} products, {} operation-log entries "
                          "(seeded generator). Each row counts the requests started in {} s over keep-alive connections after a short warm-up; the "
                          "server's peak resident memory is its high-water mark up to the end of that row.\n\n",
                          utc_now(), std::thread::hardware_concurrency(), o.label.empty() ? "" : ", " + o.label, f.orders,
                          f.lines, f.products, f.logs, o.seconds);
        md += fmt::format("Load average (1 / 5 min) of the machine: {} before, {} after; other work on the machine "
                          "shows up in the figures.\n\n", load_before, load_average());
        md += "Reproduce with `bash bench/run.sh`.\n\n## Endpoints\n\n" + table(rows);
        if (!growth.empty()) md += "\n## Default order list by size of history\n\n" + table(growth);
        std::cout << md;
        if (!o.results.empty()) {
            std::ofstream out(o.results);
            out << md;
        }
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
