// Backups, exports and imports on the bench database, against the release
// server as a child process:
//   - a manual backup while order saves run: its duration and the longest
//     wait of one save during it;
//   - the export of every order;
//   - the import of every product, as a dry run and for real, and the longest
//     wait of one save during the real run (it holds the database lock);
//   - with --kills N: N restores each cut by SIGKILL at a random moment; after
//     each restart the file passes the integrity check and holds either the
//     old or the restored data.
//
//   quorvel_transfer --server build/quorvel --data DIR [--pin 1234] [--kills N] [--seed S]
// DIR holds quorvel.db (the generator's output); the tool works on a copy.
#include "support/db_file.h"
#include "support/server_process.h"

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using quorvel::bench::DbFile;
using quorvel::bench::ServerProcess;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::unique_ptr<httplib::Client> client(int port, const std::string& token) {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_keep_alive(true);
    c->set_read_timeout(600, 0);
    c->set_write_timeout(600, 0);
    c->set_default_headers({{"X-Session-Token", token}});
    return c;
}

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Saves one small order after another until stopped; keeps the longest
// answer time of the saves that overlap the watched span.
struct SaveLoad {
    std::atomic<bool> stop{false};
    std::atomic<long long> window_start{0}, window_end{0};
    std::atomic<double> longest{0};
    std::atomic<long> saves{0}, failures{0};
    std::thread thread;

    SaveLoad(int port, const std::string& token, const std::string& customer, const std::string& product) {
        thread = std::thread([=, this] {
            auto c = client(port, token);
            for (int i = 0; !stop; ++i) {
                const json order = {{"order_number", fmt::format("BENCH-T{}", i)},
                                    {"branch_number", 0},
                                    {"customer_code", customer},
                                    {"order_date", "2026-01-15"},
                                    {"details", {{{"product_code", product}, {"quantity", 1}, {"order_quantity", 1}, {"unit_price", 100},
                                                  {"purchase_price", 60}, {"sales_amount", 100},
                                                  {"purchase_amount", 60}}}}};
                const long long started = now_ns();
                auto r = c->Post("/api/orders", order.dump(), "application/json");
                const long long ended = now_ns();
                if (!r || r->status != 200) ++failures;
                else ++saves;
                const long long ws = window_start, we = window_end;
                if (ws != 0 && ended >= ws && (we == 0 || started <= we))
                    longest = std::max(longest.load(), static_cast<double>(ended - started) / 1e9);
            }
        });
    }
    double watch(const std::function<void()>& work) {
        longest = 0;
        window_end = 0;
        window_start = now_ns();
        work();
        window_end = now_ns();
        // The save that was waiting when the work ended finishes just after it.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return longest;
    }
    ~SaveLoad() {
        stop = true;
        thread.join();
    }
};

std::string multipart(const std::string& bytes) {
    return "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"p.csv\"\r\n\r\n" + bytes + "\r\n--b--\r\n";
}

}  // namespace

int main(int argc, char** argv) {
    fs::path server_bin, data;
    std::string pin = "1234";
    int kills = 0;
    unsigned seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--server") server_bin = v;
        else if (k == "--data") data = v;
        else if (k == "--pin") pin = v;
        else if (k == "--kills") kills = std::stoi(v);
        else if (k == "--seed") seed = static_cast<unsigned>(std::stoul(v));
    }
    if (server_bin.empty() || data.empty()) {
        std::cerr << "usage: quorvel_transfer --server BIN --data DIR [--pin P] [--kills N] [--seed S]\n";
        return 2;
    }
    const fs::path work = fs::temp_directory_path() / fmt::format("quorvel-transfer-{}", ::getpid());
    fs::create_directories(work);
    fs::copy_file(data / "quorvel.db", work / "quorvel.db", fs::copy_options::overwrite_existing);
    std::string customer, product;
    {
        DbFile f(work / "quorvel.db", true);
        customer = f.rows("SELECT customer_code FROM customers ORDER BY id LIMIT 1").at(0).at(0);
        product = f.rows("SELECT product_code FROM products ORDER BY id LIMIT 1").at(0).at(0);
    }
    ServerProcess server(server_bin, work, pin);
    server.start(work / "server.log");
    std::string token = quorvel::bench::login(server.port(), 1, pin);
    auto c = client(server.port(), token);
    fmt::print("database {:.0f} MB, {} cores\n", static_cast<double>(fs::file_size(work / "quorvel.db")) / 1e6,
               std::thread::hardware_concurrency());

    {
        SaveLoad load(server.port(), token, customer, product);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        double took = 0;
        const double wait = load.watch([&] {
            const auto t = Clock::now();
            auto r = c->Post("/api/backup/create", "{}", "application/json");
            took = seconds_since(t);
            if (!r || r->status != 200) throw std::runtime_error("backup failed");
        });
        fmt::print("backup: {:.2f} s; longest order save during it {:.2f} s ({} saves, {} failed)\n", took, wait,
                   load.saves.load(), load.failures.load());
    }

    auto t = Clock::now();
    auto orders = c->Get("/api/export/orders");
    fmt::print("export of orders: {:.2f} s, {:.1f} MB\n", seconds_since(t),
               orders ? static_cast<double>(orders->body.size()) / 1e6 : 0.0);
    auto products = c->Get("/api/export/products");
    if (!products || products->status != 200) throw std::runtime_error("product export failed");
    const std::string body = multipart(products->body);
    t = Clock::now();
    auto dry = c->Post("/api/import/products?dry_run=true", body, "multipart/form-data; boundary=b");
    fmt::print("import of products, dry run: {:.2f} s ({})\n", seconds_since(t),
               dry ? json::parse(dry->body).value("imported", -1) : -1);
    {
        SaveLoad load(server.port(), token, customer, product);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        double took = 0;
        long imported = -1;
        const double wait = load.watch([&] {
            const auto t0 = Clock::now();
            auto real = c->Post("/api/import/products", body, "multipart/form-data; boundary=b");
            took = seconds_since(t0);
            if (real && real->status == 200) imported = json::parse(real->body).value("imported", -1L);
        });
        fmt::print("import of products: {:.2f} s ({}); longest order save during it {:.2f} s\n", took, imported,
                   wait);
    }

    // Restores cut short: the file is the old one or the restored one.
    std::mt19937 rng(seed);
    int sound = 0;
    for (int k = 0; k < kills; ++k) {
        auto made = c->Post("/api/backup/create", "{}", "application/json");
        const std::string name = json::parse(made->body)["backup_name"];
        DbFile(work / "backups" / name, true);  // the backup exists and opens
        const std::string count_sql = "SELECT COUNT(*) FROM orders";
        const std::string before = DbFile(work / "quorvel.db", true).rows(count_sql)[0][0];
        // The live file moves on after the backup, so old and restored differ.
        c->Post("/api/orders",
                json({{"order_number", fmt::format("KILL-{}", k)}, {"branch_number", 0}, {"customer_code", customer},
                      {"order_date", "2026-01-15"},
                      {"details", {{{"product_code", product}, {"quantity", 1}, {"order_quantity", 1}, {"unit_price", 1}, {"purchase_price", 0},
                                    {"sales_amount", 1}, {"purchase_amount", 0}}}}})
                    .dump(),
                "application/json");
        const std::string live = DbFile(work / "quorvel.db", true).rows(count_sql)[0][0];
        std::thread restore([&] { client(server.port(), token)->Post("/api/backup/restore/" + name, "{}", "application/json"); });
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 3000)(rng)));
        server.kill_hard();
        restore.join();
        DbFile f(work / "quorvel.db", true);
        const std::string after = f.rows(count_sql)[0][0];
        if (f.integrity() == "ok" && (after == before || after == live)) ++sound;
        else fmt::print("restore {}: integrity {}, orders {} (old {}, restored {})\n", k, f.integrity(), after, live, before);
        server.start(work / "server.log");
        token = quorvel::bench::login(server.port(), 1, pin);
        c = client(server.port(), token);
    }
    if (kills) fmt::print("restores killed: {}, file sound and whole afterwards: {}\n", kills, sound);
    server.stop();
    fs::remove_all(work);
    return sound == kills ? 0 : 1;
}
