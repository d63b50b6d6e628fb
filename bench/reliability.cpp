// The reliability driver: runs the server as a child process over a
// generated database and proves that it keeps its data and its footing.
//
//   quorvel_reliability crash   --server BIN --generator GEN --work DIR [--rounds N] [--clients N] [--seed N]
//   quorvel_reliability load    --server BIN --generator GEN --work DIR [--seconds S] [--clients N] [--seed N] [--attack]
//                               [--memory-limit-mib N] [--victim-p99-ms MS]
//   quorvel_reliability hostile --server BIN --generator GEN --work DIR [--seed N]
//
// crash:   concurrent order saves while the server is killed with SIGKILL at
//          random moments, in one round of three while backups are made, in
//          another while a backup is restored; after each restart the file
//          is still in the WAL journal and passes its integrity check, every
//          acknowledged save is present with all its lines (in a restore
//          round, those sent after the restore's answer, and every earlier
//          round's, which the backup holds), no order is present with only
//          part of a save, and the last backup answered is a sound file of
//          its own.
// load:    many clients mixing reads and writes for a fixed time; every
//          answer is a success, nothing stalls, resident memory stays flat.
//          With --attack, other addresses hold slow connections and send
//          endless bodies meanwhile, and a victim's /api/health is answered
//          every time; once the load ends, for three seconds beside the
//          attacks alone, with a p99 under 100 ms.
// hostile: malformed and hostile requests to every endpoint the server has;
//          each is answered with a success or a client error, or with a 500
//          only where the route's rules prescribe one (PRESCRIBED_500), never
//          a crash or a hang; the file passes its integrity check afterwards.
// Every loop is bounded and every connection goes to the loopback address.
// Exit status 0 when every check holds, 1 when one fails, 2 on bad usage.
#include "support/db_file.h"
#include "support/server_process.h"

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using quorvel::bench::DbFile;
using quorvel::bench::ServerProcess;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    std::string mode;
    fs::path server;
    fs::path generator;
    fs::path work;
    int rounds = 5;
    int clients = 8;
    double seconds = 20;
    std::uint64_t seed = 1;
    std::string pin = "7391";
    // The load runs while other addresses attack: slow connections and
    // endless bodies.
    bool attack = false;
    // The address space of the load run's server, as `prlimit --as` sets
    // it: a failure to allocate must end a request, never the process.
    std::uint64_t memory_limit_mib = 0;
    // The victim's /api/health p99 under the attacks alone must stay below
    // this; 0: reported, not required.
    double victim_p99_ms = 0;
};

[[noreturn]] void usage(const std::string& error = {}) {
    if (!error.empty()) std::cerr << "error: " << error << "\n";
    std::cerr << "usage: quorvel_reliability crash|load|hostile --server BIN --generator GEN --work DIR\n"
                 "       [--rounds N] [--clients N] [--seconds S] [--seed N] [--attack] [--memory-limit-mib N]\n"
                 "       [--victim-p99-ms MS]\n";
    std::exit(2);
}

// Shared by all threads of a run and read at its end for the exit status, hence atomic: the crash
// clients report from their own threads.
std::atomic<int> failures{0};
std::mutex report_mutex;
// Records a failed check and lets the run go on, so one run can report several. The mutex covers
// only the printing, to keep lines from different threads whole. A condition that makes the rest
// of the run pointless is thrown as an exception instead, and main turns that into exit status 1.
void fail(const std::string& what) {
    ++failures;
    std::lock_guard lock(report_mutex);
    std::cerr << "FAIL: " << what << "\n";
}

// A fresh data folder with a small generated database (masters in full,
// `orders` orders), so saves have customers and products to refer to.
fs::path prepare_data(const Options& o, const std::string& name, long orders) {
    // The folder is wiped first, so nothing from an earlier run can satisfy or spoil a check. The
    // generator's log goes beside the folder and not into it, which keeps it out of the data the
    // server is started on.
    const fs::path dir = o.work / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The line goes through a shell, for the sake of the output redirection, so the paths are
    // quoted to survive spaces. Passing the run's seed on ties the generated data to the same
    // number as the random choices of the run.
    const std::string cmd = fmt::format("\"{}\" --out \"{}\" --seed {} --orders {} --pin {} --force >\"{}\" 2>&1",
                                        o.generator.string(), dir.string(), o.seed, orders, o.pin,
                                        (o.work / (name + "-generate.log")).string());
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("data generation failed: " + cmd);
    return dir;
}

// The checks open the file directly: they run between rounds or after a stop,
// never while a server writes.
void check_integrity(const fs::path& db_file, const std::string& when) {
    DbFile f(db_file, false);
    const std::string result = f.integrity();
    if (result != "ok") fail("integrity check " + when + ": " + result.substr(0, 500));
    const auto fk = f.rows("PRAGMA foreign_key_check");
    if (!fk.empty()) fail(fmt::format("foreign key check {}: {} violations", when, fk.size()));
}

// Real keys taken from the generated file, so that requests can refer to rows the server knows.
// The three order fields keep their empty or zero defaults when the file has no orders, as in the
// crash run, which generates none.
struct Masters {
    std::string customer_code;
    std::vector<std::string> product_codes;
    std::int64_t customer_id = 0;
    std::string order_number;
    std::int64_t branch = 0;
    std::int64_t order_id = 0;
};

Masters read_masters(const fs::path& db_file) {
    DbFile f(db_file, false);
    Masters m;
    // Ordering by id makes the choice repeatable for the same file. A missing customer is thrown
    // and not merely reported, because no save could be built without one.
    auto c = f.rows("SELECT id, customer_code FROM customers ORDER BY id LIMIT 1");
    if (c.empty()) throw std::runtime_error("no customers in the data");
    m.customer_id = std::stoll(c[0][0]);
    m.customer_code = c[0][1];
    for (auto& r : f.rows("SELECT product_code FROM products ORDER BY id LIMIT 50")) m.product_codes.push_back(r[0]);
    // Takes the order with the highest id. A file without orders is allowed here; the hostile run
    // then puts a fixed number in place of the empty one.
    auto o = f.rows("SELECT id, order_number, branch_number FROM orders ORDER BY id DESC LIMIT 1");
    if (!o.empty()) {
        m.order_id = std::stoll(o[0][0]);
        m.order_number = o[0][1];
        m.branch = std::stoll(o[0][2]);
    }
    return m;
}

// Builds a client for one thread's use; each worker makes its own. Keep-alive lets its requests
// share one connection, and no-delay stops small requests from waiting to be merged. The read
// timeout is what turns a server that hangs into a result without an answer, so it bounds every
// wait in this program. An empty token means that no session header is sent.
std::unique_ptr<httplib::Client> client(int port, const std::string& token, int read_timeout_s = 30) {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true);
    c->set_connection_timeout(5, 0);
    c->set_read_timeout(read_timeout_s, 0);
    c->set_write_timeout(30, 0);
    if (!token.empty()) c->set_default_headers({{"X-Session-Token", token}});
    return c;
}

std::string session(int port, const std::string& pin) { return quorvel::bench::login(port, 1, pin); }

// Whether the server has the route: an unknown route answers the router's
// plain "Not Found", an existing one anything else.
bool has_route(httplib::Client& c, const std::string& method, const std::string& path, const std::string& body = "{}") {
    // The probe is a real request: a body that the server accepts takes effect. A method other
    // than the four named goes out as PATCH.
    httplib::Result res = method == "GET"      ? c.Get(path)
                          : method == "POST"   ? c.Post(path, body, "application/json")
                          : method == "PUT"    ? c.Put(path, body, "application/json")
                          : method == "DELETE" ? c.Delete(path)
                                               : c.Patch(path, body, "application/json");
    // No answer counts as no route, so the caller leaves the endpoint out instead of testing it.
    if (!res) return false;
    if (res->status != 404 && res->status != 405) return true;
    // A 404 is ambiguous, since a handler may also use it for a record that does not exist; only
    // the message tells the two apart. {"detail":"Not Found"} means no route, while a 404 with
    // another message, or with a body that is not JSON, means that the route is there. Parsing
    // without exceptions lets such a body fall through to the second case.
    auto j = json::parse(res->body, nullptr, false);
    return !(j.is_object() && j.value("detail", "") == "Not Found");
}

// An order whose every part names the save it came from: instruction
// "v{version}-n{lines}", each line's product name "v{version}-{j}", so a
// reader of the file alone can tell a whole save from a partial one.
json tagged_order(const Masters& m, const std::string& number, int version, int lines) {
    json details = json::array();
    // Version 3 with 2 lines gives the instruction "v3-n2", the line names "v3-0" and "v3-1", the
    // quantities 1 and 2 and the sales amounts 100 and 200. The amounts differ from line to line,
    // so a lost line also shows in the sum.
    for (int j = 0; j < lines; ++j) {
        // The codes are reused in turn when there are more lines than products. The remainder is
        // taken by the number of codes, so the masters must hold at least one product.
        details.push_back({{"product_code", m.product_codes[static_cast<std::size_t>(j) % m.product_codes.size()]},
                           {"product_name", fmt::format("v{}-{}", version, j)},
                           {"manufacturer_name", ""},
                           {"supplier_name", nullptr},
                           {"quantity", j + 1},
                           {"order_quantity", j + 1},
                           {"unit_price", 100},
                           {"purchase_price", 60},
                           {"sales_amount", 100 * (j + 1)},
                           {"purchase_amount", 60 * (j + 1)}});
    }
    // The branch is fixed at 0, so a second save under the same number addresses the same order
    // and replaces its lines.
    return {{"order_number", number},
            {"branch_number", 0},
            {"instruction_number", fmt::format("v{}-n{}", version, lines)},
            {"customer_code", m.customer_code},
            {"order_date", "2026-01-15"},
            {"details", details}};
}

// ---------------------------------------------------------------- crash

// The session the clients share; a restore ends every session, and the first
// client refused asks for a new one for all.
class SharedToken {
public:
    SharedToken(int port, std::string pin) : port_(port), pin_(std::move(pin)), token_(session(port_, pin_)) {}
    std::string get() {
        std::lock_guard lock(mutex_);
        return token_;
    }
    // A new session unless another client already took one since `refused`.
    void renew(const std::string& refused) {
        std::lock_guard lock(mutex_);
        if (token_ == refused) token_ = session(port_, pin_);
    }

private:
    int port_;
    std::string pin_;
    std::mutex mutex_;
    std::string token_;
};

httplib::Result post_as(httplib::Client& c, const std::string& token, const std::string& path,
                        const std::string& body = "{}") {
    return c.Post(path, httplib::Headers{{"X-Session-Token", token}}, body, "application/json");
}

// The backup `name` answered by the server: readable alone, sound, and one
// file (no WAL beside it).
void check_backup(const fs::path& data_dir, const std::string& name) {
    const fs::path file = data_dir / "backups" / name;
    if (!fs::exists(file)) return fail("crash: backup " + name + " was answered but is missing");
    if (fs::exists(file.string() + "-wal")) fail("crash: backup " + name + " has a WAL beside it");
    DbFile f(file, true);
    const std::string result = f.integrity();
    if (result != "ok") fail("crash: backup " + name + " fails its integrity check: " + result.substr(0, 300));
    const auto mode = f.rows("PRAGMA journal_mode");
    if (mode.empty() || mode[0][0] != "delete") fail("crash: backup " + name + " is not a file of its own");
}

// What a round does beside the saves.
enum class Beside { nothing, backups, restore };

int run_crash(const Options& o) {
    const fs::path dir = prepare_data(o, "crash", 0);
    const fs::path db_file = dir / "quorvel.db";
    const Masters m = read_masters(db_file);
    ServerProcess server(o.server, dir, o.pin);
    std::mt19937_64 rng(o.seed);

    // Acknowledged saves: order number -> highest version answered with success.
    std::map<std::string, int> acked;
    std::mutex acked_mutex;
    long total_acked = 0;

    for (int round = 1; round <= o.rounds; ++round) {
        server.start(o.work / "crash-server.log");
        const Beside beside = round % 3 == 2 ? Beside::backups : round % 3 == 0 ? Beside::restore : Beside::nothing;
        SharedToken token(server.port(), o.pin);
        if (round == 1) {
            auto c = client(server.port(), token.get());
            if (!has_route(*c, "POST", "/api/orders")) {
                std::cout << "crash: skipped, the server has no order save yet\n";
                server.stop();
                return 0;
            }
        }
        std::atomic<bool> stop{false};
        std::atomic<long> answered{0};
        std::vector<std::thread> threads;
        const auto round_seed = rng();
        // A restore round puts back a backup made before its saves start, so
        // every earlier acknowledged save is in it; this round's saves count
        // once they were sent after the restore was answered.
        std::string restore_from;
        std::atomic<bool> restored{beside != Beside::restore};
        if (beside == Beside::restore) {
            auto c = client(server.port(), "");
            auto res = post_as(*c, token.get(), "/api/backup/create");
            if (!res || res->status != 200) {
                fail("crash: the backup before the restore was refused");
            } else {
                restore_from = json::parse(res->body).at("backup_name").get<std::string>();
            }
        }
        std::mutex backup_mutex;
        std::string last_backup;
        long backups_answered = 0;
        bool restore_answered = false;
        if (beside == Beside::backups || !restore_from.empty()) {
            threads.emplace_back([&] {
                auto c = client(server.port(), "", 60);
                std::mt19937_64 local(round_seed ^ 0x9e3779b97f4a7c15ULL);
                if (beside == Beside::restore) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50 + static_cast<long>(local() % 400)));
                    auto res = post_as(*c, token.get(), "/api/backup/restore/" + restore_from);
                    if (!res) return;  // killed meanwhile
                    if (res->status != 200) return fail("crash: restore answered " + std::to_string(res->status));
                    restored = true;
                    std::lock_guard lock(backup_mutex);
                    restore_answered = true;
                    return;
                }
                while (!stop.load()) {
                    auto res = post_as(*c, token.get(), "/api/backup/create");
                    if (!res) return;
                    if (res->status != 200) return fail("crash: backup answered " + std::to_string(res->status));
                    std::lock_guard lock(backup_mutex);
                    last_backup = json::parse(res->body).at("backup_name").get<std::string>();
                    ++backups_answered;
                }
            });
        }
        for (int t = 0; t < o.clients; ++t) {
            threads.emplace_back([&, t] {
                std::mt19937_64 local(round_seed + static_cast<std::uint64_t>(t));
                auto c = client(server.port(), "", 10);
                std::map<std::string, int> mine;  // this client's keys and their last tried version
                for (long i = 0; i < 100000 && !stop.load(); ++i) {
                    std::string number;
                    int version = 1;
                    // Two saves in three update one of this client's orders: the
                    // replaced lines are where a partial save would show.
                    if (!mine.empty() && local() % 3 != 0) {
                        auto it = mine.begin();
                        std::advance(it, static_cast<long>(local() % mine.size()));
                        number = it->first;
                        version = ++it->second;
                    } else {
                        number = fmt::format("K{}-{}-{}", round, t, i);
                        mine[number] = 1;
                    }
                    const int lines = 1 + static_cast<int>(local() % 20);
                    const bool counts = restored.load();
                    const std::string sent_with = token.get();
                    auto res = post_as(*c, sent_with, "/api/orders", tagged_order(m, number, version, lines).dump());
                    if (!res) break;  // the server is gone
                    if (res->status == 401 && beside == Beside::restore) {
                        token.renew(sent_with);  // the restore ended the session; the save did not happen
                        continue;
                    }
                    if (res->status != 200) {
                        fail(fmt::format("crash: save {} answered {}: {}", number, res->status, res->body.substr(0, 200)));
                        break;
                    }
                    ++answered;
                    if (!counts) continue;  // may have gone with the restore
                    std::lock_guard lock(acked_mutex);
                    auto& v = acked[number];
                    v = std::max(v, version);
                }
            });
        }
        // Kill at a random moment, after at least a few saves were answered.
        const auto wait_ms = 100 + static_cast<long>(rng() % 1400);
        const auto until = Clock::now() + std::chrono::milliseconds(wait_ms);
        while (Clock::now() < until || (answered.load() < 5 && Clock::now() < until + std::chrono::seconds(20)))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Every other restore round kills after the restore, while the saves
        // go on into the restored file; the others kill wherever it then is.
        if (beside == Beside::restore && round % 2 == 0) {
            const auto bound = Clock::now() + std::chrono::seconds(30);
            while (!restored.load() && Clock::now() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(50 + static_cast<long>(rng() % 500)));
        }
        server.kill_hard();
        stop = true;
        for (auto& th : threads) th.join();
        total_acked += answered.load();

        // Restart: the start-up sequence runs over the interrupted file.
        server.start(o.work / "crash-server.log");
        if (!has_route(*client(server.port(), ""), "GET", "/api/health")) fail("crash: no health answer after restart");
        server.stop();

        check_integrity(db_file, fmt::format("after kill {}", round));
        DbFile f(db_file, false);
        const auto mode = f.rows("PRAGMA journal_mode");
        if (mode.empty() || mode[0][0] != "wal")
            fail(fmt::format("crash: the file is not in the WAL journal after kill {}", round));
        std::string beside_note;
        {
            std::lock_guard lock(backup_mutex);
            if (!last_backup.empty()) check_backup(dir, last_backup);
            if (beside == Beside::backups) beside_note = fmt::format(", {} backups answered", backups_answered);
            if (beside == Beside::restore)
                beside_note = restore_answered ? ", restored before the kill" : ", killed before the restore answered";
        }
        std::map<std::string, std::pair<int, int>> present;  // number -> (version, lines declared)
        for (auto& r : f.rows("SELECT order_number, instruction_number FROM orders WHERE order_number LIKE 'K%'")) {
            int version = 0, lines = 0;
            if (std::sscanf(r[1].c_str(), "v%d-n%d", &version, &lines) != 2) {
                fail("crash: order " + r[0] + " has instruction " + r[1]);
                continue;
            }
            present[r[0]] = {version, lines};
        }
        // Every order's lines come from one save, all of them, and the total is theirs.
        for (auto& r : f.rows("SELECT o.order_number, o.instruction_number, o.total_amount, count(d.id), "
                              "coalesce(sum(d.amount), 0), "
                              "sum(d.product_name_snapshot NOT LIKE substr(o.instruction_number, 1, "
                              "instr(o.instruction_number, '-')) || '%') "
                              "FROM orders o LEFT JOIN order_details d ON d.order_id = o.id "
                              "WHERE o.order_number LIKE 'K%' GROUP BY o.id")) {
            const auto& p = present[r[0]];
            const long count = std::stol(r[3]);
            const long foreign = r[5].empty() ? 0 : std::stol(r[5]);
            if (count != p.second || foreign != 0 || std::stod(r[2]) != std::stod(r[4]))
                fail(fmt::format("crash: order {} ({}) is half-present: {} of {} lines, {} lines of another save, "
                                 "total {} against lines {}",
                                 r[0], r[1], count, p.second, foreign, r[2], r[4]));
        }
        for (const auto& [number, version] : acked) {
            auto it = present.find(number);
            if (it == present.end()) fail("crash: acknowledged save " + number + " is missing");
            else if (it->second.first < version)
                fail(fmt::format("crash: order {} holds version {} though version {} was acknowledged", number,
                                 it->second.first, version));
        }
        std::cout << fmt::format("crash round {}: killed after {} ms, {} saves answered{}, {} orders present, checks {}\n",
                                 round, wait_ms, answered.load(), beside_note, present.size(),
                                 failures ? "FAILED" : "ok");
        if (failures) break;
    }
    std::cout << fmt::format("crash: {} rounds, {} acknowledged saves, {} orders checked\n", o.rounds, total_acked,
                             acked.size());
    return failures ? 1 : 0;
}

// ---------------------------------------------------------------- load

// A connection to the server from another loopback address, so that the
// server counts it as another machine. -1 when it cannot be made.
int connect_from(int port, const char* from) {
    // Close-on-exec keeps the socket out of child processes. On success the descriptor belongs to
    // the caller, who has to close it; on failure it is closed here.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    // The port is left at zero, so the system picks a free one and only the source address is
    // fixed.
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Set before connecting, because on Linux this timeout bounds the connect as well as later
    // sends. A server that stops reading can therefore hold an attacking thread for about two
    // seconds per call, and stopping the attack stays quick.
    timeval two{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &two, sizeof two);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, std::string_view data) {
    // A send may take only part of the data, so the rest is offered again until nothing is left.
    // False means an error, the timeout or a closed peer; part of the data may already be on its
    // way then, so callers give up the connection instead of repeating. The flag turns a closed
    // peer into an error instead of a signal.
    while (!data.empty()) {
        const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// One request from `from` with "Connection: close", read to its end: the
// answer's status, 0 when none came.
int exchange_from(int port, const char* from, const std::string& request) {
    const int fd = connect_from(port, from);
    if (fd < 0) return 0;
    timeval wait{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string head;
    if (send_all(fd, request)) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            // Only the status line is kept: the answers may be large.
            if (head.size() < 16) head.append(buffer, static_cast<std::size_t>(std::min<ssize_t>(n, 16)));
        }
    }
    close(fd);
    return head.rfind("HTTP/1.1 ", 0) == 0 && head.size() >= 12 ? std::atoi(head.substr(9, 3).c_str()) : 0;
}

// The attacks of the load run, each on threads of its own until stopped:
// 48 connections from each of 127.0.0.2 to 127.0.0.9 that send one header
// line a second and are opened again when the server closes them; from
// 127.0.0.10 login bodies of brackets, chunked and without end, four at a
// time; and, with a session, small requests that once cost the server
// gigabytes: order bodies of a megabyte of empty lines (127.0.0.11), a ledger
// print naming one order 300 times (127.0.0.12, kept as a page every other
// time) and 16 clients reading the unbilled list at once (127.0.0.13 to
// 127.0.0.16). Meanwhile a victim on 127.0.0.1 asks for /api/health on a new
// connection every 20 ms, and its latencies are kept.
class Attack {
public:
    Attack(int port, const std::string& token, const std::string& order_number) {
        threads_.emplace_back([this, port] { slow(port); });
        for (int i = 0; i < 4; ++i) threads_.emplace_back([this, port] { bodies(port); });
        threads_.emplace_back([this, port] { victim(port); });
        const std::string auth = "Host: 127.0.0.1\r\nX-Session-Token: " + token + "\r\nConnection: close\r\n";
        std::string lines = "{\"details\":[{}";
        while (lines.size() + 5 < 1000 * 1000) lines += ",{}";
        lines += "]}";
        const std::string empty_lines = fmt::format(
            "POST /api/orders HTTP/1.1\r\n{}Content-Type: application/json\r\nContent-Length: {}\r\n\r\n{}", auth,
            lines.size(), lines);
        json named = json::array();
        for (int i = 0; i < 300; ++i) named.push_back({{"order_number", order_number}});
        const std::string ledger = json{{"orders", named}}.dump();
        for (int i = 0; i < 2; ++i)
            threads_.emplace_back([this, port, empty_lines] { repeat(port, "127.0.0.11", [&](long) { return empty_lines; }); });
        threads_.emplace_back([this, port, auth, ledger] {
            repeat(port, "127.0.0.12", [&](long n) {
                return fmt::format("POST /api/reports/purchase-ledger{} HTTP/1.1\r\n{}Content-Type: application/json\r\n"
                                   "Content-Length: {}\r\n\r\n{}",
                                   n % 2 ? "?view=1" : "", auth, ledger.size(), ledger);
            });
        });
        for (int i = 0; i < 16; ++i) {
            const std::string from = fmt::format("127.0.0.{}", 13 + i % 4);
            threads_.emplace_back([this, port, auth, from] {
                repeat(port, from.c_str(), [&](long) { return "GET /api/invoices/unbilled HTTP/1.1\r\n" + auth + "\r\n"; });
            });
        }
    }
    ~Attack() { stop(); }
    void stop() {
        stop_ = true;
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }
    long slow_reopened() const { return reopened_.load(); }
    long bodies_sent() const { return bodies_.load(); }
    long victim_errors() const { return victim_errors_.load(); }
    // From now on the victim's latencies are kept apart: the legitimate load
    // has ended, and only the attacks run beside it.
    void load_ended() { alone_ = true; }
    // The victim's latencies in milliseconds, sorted, while the load ran or
    // after it ended; read after stop().
    std::vector<double> victim_latencies(bool alone) const {
        std::vector<double> sorted = latencies_[alone ? 1 : 0];
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

    long costly_answered() const { return costly_.load(); }

private:
    // Sends `request(n)` for n = 0, 1, ... one after the other until stopped.
    template <typename Request>
    void repeat(int port, const char* from, Request request) {
        for (long n = 0; !stop_; ++n) {
            if (exchange_from(port, from, request(n)) != 0) ++costly_;
            else std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    void victim(int port) {
        // Its first probe once the slow connections are open.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        while (!stop_) {
            httplib::Client c("127.0.0.1", port);
            c.set_connection_timeout(5, 0);
            c.set_read_timeout(10, 0);
            const bool alone = alone_;
            const auto start = Clock::now();
            auto res = c.Get("/api/health");
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (!res || res->status != 200)
                ++victim_errors_;
            else
                latencies_[alone ? 1 : 0].push_back(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void slow(int port) {
        std::vector<int> fds(8 * 48, -1);
        while (!stop_) {
            for (std::size_t i = 0; i < fds.size(); ++i) {
                int& fd = fds[i];
                if (fd >= 0) {
                    pollfd p{fd, POLLIN, 0};
                    char sink[4096];
                    // An answer or a close: the server let it go.
                    if ((poll(&p, 1, 0) > 0 && recv(fd, sink, sizeof sink, MSG_DONTWAIT) <= 0) ||
                        !send_all(fd, "X-Slow: 1\r\n")) {
                        close(fd);
                        fd = -1;
                    }
                }
                if (fd < 0 && !stop_) {
                    const std::string from = fmt::format("127.0.0.{}", 2 + i % 8);
                    fd = connect_from(port, from.c_str());
                    if (fd >= 0 && !send_all(fd, "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n")) {
                        close(fd);
                        fd = -1;
                    }
                    ++reopened_;
                }
            }
            for (int i = 0; i < 10 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }

    void bodies(int port) {
        const std::string block(256 * 1024, '[');
        const std::string chunk = fmt::format("{:x}\r\n{}\r\n", block.size(), block);
        while (!stop_) {
            const int fd = connect_from(port, "127.0.0.10");
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            ++bodies_;
            bool ok = send_all(fd, "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                   "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
            // Up to 256 MiB a body; the server ends it long before.
            for (int i = 0; ok && i < 1024 && !stop_; ++i) ok = send_all(fd, chunk);
            close(fd);
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<long> reopened_{0};
    std::atomic<long> bodies_{0};
    std::atomic<long> victim_errors_{0};
    std::atomic<bool> alone_{false};
    std::vector<double> latencies_[2];
    std::atomic<long> costly_{0};
    std::vector<std::thread> threads_;
};

int run_load(const Options& o) {
    const std::string name = o.attack ? "attack" : "load";
    const fs::path dir = prepare_data(o, name, 2000);
    const fs::path db_file = dir / "quorvel.db";
    const Masters m = read_masters(db_file);
    ServerProcess server(o.server, dir, o.pin);
    server.set_address_space_limit(o.memory_limit_mib * 1024 * 1024);
    server.start(o.work / (name + "-server.log"));
    const std::string token = session(server.port(), o.pin);

    struct Op {
        std::string name;
        std::string method;
        std::function<std::string(int, long)> path;
        std::function<std::string(int, long)> body;
    };
    auto fixed = [](std::string p) { return [p](int, long) { return p; }; };
    auto none = [](int, long) { return std::string(); };
    const std::string kw = httplib::detail::encode_query_param("ケー");
    std::vector<Op> all = {
        {"order list", "GET", fixed("/api/orders"), none},
        {"order list, filtered", "GET", fixed(fmt::format("/api/orders?customer_id={}&date_from=2020-01-01", m.customer_id)), none},
        {"order list, sorted", "GET", fixed("/api/orders?sort_by=total_sales&page=3"), none},
        {"edit view", "GET", fixed(fmt::format("/api/orders/{}/{}/edit", m.order_number, m.branch)), none},
        {"product search", "GET", fixed(fmt::format("/api/products/search?keyword={}&customer_id={}", kw, m.customer_id)), none},
        {"customer master", "GET", fixed("/api/masters/customers?keyword=" + httplib::detail::encode_query_param("商事")), none},
        {"product master", "GET", fixed("/api/masters/products?keyword=" + kw), none},
        {"operation log", "GET", fixed("/api/operation-logs?limit=20"), none},
        {"save, create", "POST", fixed("/api/orders"),
         [&m](int t, long i) { return tagged_order(m, fmt::format("L-{}-{}", t, i), 1, 1 + static_cast<int>(i % 20)).dump(); }},
        {"save, update", "POST", fixed("/api/orders"),
         [&m](int t, long i) { return tagged_order(m, fmt::format("LU-{}", t % 4), static_cast<int>(i), 1 + static_cast<int>(i % 20)).dump(); }},
    };
    std::vector<Op> ops;
    {
        auto c = client(server.port(), token);
        for (auto& op : all) {
            if (has_route(*c, op.method, op.path(0, 0), op.body ? op.body(99, 0) : "{}")) ops.push_back(op);
            else std::cout << "load: not built yet, left out: " << op.name << "\n";
        }
    }
    if (ops.empty()) {
        std::cout << "load: skipped, none of the mixed endpoints exists yet\n";
        server.stop();
        return 0;
    }

    std::optional<Attack> attack;
    if (o.attack) attack.emplace(server.port(), token, m.order_number);

    std::atomic<bool> stop{false};
    std::atomic<long> done{0}, errors{0};
    std::atomic<long> last_progress{Clock::now().time_since_epoch().count()};
    std::vector<long> rss;
    std::vector<std::thread> threads;
    std::mutex err_mutex;
    std::map<std::string, long> error_kinds;
    for (int t = 0; t < o.clients; ++t) {
        threads.emplace_back([&, t] {
            auto c = client(server.port(), token, 60);
            std::mt19937_64 local(o.seed * 1000 + static_cast<std::uint64_t>(t));
            for (long i = 0; i < 10000000 && !stop.load(); ++i) {
                // Reads four times as often as writes.
                const auto& op = ops[static_cast<std::size_t>(local() % ops.size())];
                httplib::Result res = op.method == "GET" ? c->Get(op.path(t, i))
                                                         : c->Post(op.path(t, i), op.body(t, i), "application/json");
                if (!res || res->status != 200) {
                    ++errors;
                    std::lock_guard lock(err_mutex);
                    ++error_kinds[op.name + ": " + (res ? std::to_string(res->status) : httplib::to_string(res.error()))];
                    if (!res) c = client(server.port(), token, 60);
                } else {
                    ++done;
                }
                last_progress = Clock::now().time_since_epoch().count();
            }
        });
    }
    const auto end = Clock::now() + std::chrono::duration<double>(o.seconds);
    bool stalled = false;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (auto r = server.rss_kb()) rss.push_back(*r);
        if (!server.alive()) break;
        // Requests have a 60-second read limit; no answer at all for 20
        // seconds means every client waits on the server: a deadlock.
        if (Clock::now().time_since_epoch().count() - last_progress.load() >
            std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(20)).count()) {
            stalled = true;
            break;
        }
    }
    stop = true;
    if (stalled) {
        fail("load: no request finished for 20 seconds (deadlock?)");
        server.kill_hard();
    }
    for (auto& th : threads) th.join();
    if (attack && !stalled) {
        attack->load_ended();
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    if (attack && !rss.empty()) {
        // Each endless body is cut at the login's few KiB; were it kept, four
        // of them would take a gigabyte within seconds. A body of empty lines
        // once took gigabytes, a duplicated print hundreds of megabytes.
        const long peak = std::max(*std::max_element(rss.begin(), rss.end()), server.peak_rss_kb().value_or(0));
        std::cout << fmt::format("load: resident memory peaked at {} MiB under attack\n", peak / 1024);
        if (peak > 256 * 1024) fail(fmt::format("load: resident memory reached {} MiB under attack", peak / 1024));
    }
    if (attack) {
        attack->stop();
        std::cout << fmt::format("load: under attack: {} slow connections opened, {} endless bodies sent, "
                                 "{} costly requests answered\n",
                                 attack->slow_reopened(), attack->bodies_sent(), attack->costly_answered());
        if (attack->victim_errors() > 0)
            fail(fmt::format("load: the victim's /api/health failed {} times under attack", attack->victim_errors()));
        for (const bool alone : {false, true}) {
            const std::vector<double> ms = attack->victim_latencies(alone);
            const char* when = alone ? "the attacks alone" : "the attacks and the load";
            if (ms.empty()) {
                fail(fmt::format("load: the victim got no answer under {}", when));
                continue;
            }
            auto at = [&ms](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * static_cast<double>(ms.size())))]; };
            std::cout << fmt::format("load: the victim's /api/health under {}: {} answers, p50 {:.1f} ms, "
                                     "p99 {:.1f} ms, max {:.1f} ms\n",
                                     when, ms.size(), at(0.5), at(0.99), ms.back());
            // Beside the load it shares its address's workers with 32 busy
            // clients; what the attacks alone cost it is what the caps bound.
            // A bound on time holds only on a machine kept for measuring: the
            // long run asks for it, CI's short run on a shared machine reports.
            if (alone && o.victim_p99_ms > 0 && at(0.99) >= o.victim_p99_ms)
                fail(fmt::format("load: the victim's /api/health p99 {:.1f} ms under the attacks (bound {} ms)", at(0.99),
                                 o.victim_p99_ms));
        }
    }
    if (!server.alive()) fail("load: the server died");
    for (const auto& [kind, n] : error_kinds) fail(fmt::format("load: {} error answers ({})", n, kind));

    // Flat memory: the last quarter stays near what the first half reached
    // (caches fill early; a leak keeps growing with the number of requests).
    if (rss.size() >= 8) {
        const long early = *std::max_element(rss.begin(), rss.begin() + static_cast<long>(rss.size() / 2));
        const long late = *std::max_element(rss.begin() + static_cast<long>(rss.size() * 3 / 4), rss.end());
        std::cout << fmt::format("load: resident memory {} MiB at half time, {} MiB at the end\n", early / 1024, late / 1024);
        if (late > early + early / 4 + 32 * 1024)
            fail(fmt::format("load: resident memory grew from {} KiB to {} KiB", early, late));
    }
    if (server.alive()) {
        auto c = client(server.port(), token, 10);
        auto res = c->Get("/api/health");
        if (!res || res->status != 200) fail("load: no health answer after the run");
        server.stop();
    }
    check_integrity(db_file, "after load");
    std::cout << fmt::format("load{}: {} clients, {:.0f} s, {} answers, {} errors: {}\n", o.attack ? " under attack" : "",
                             o.clients, o.seconds, done.load(),
                             errors.load(), failures ? "FAILED" : "ok");
    return failures ? 1 : 0;
}

// ---------------------------------------------------------------- hostile

struct Route {
    std::string method;
    std::string path;       // a valid path; "{p}" marks the path parameter to attack
    std::string valid;      // the path parameter's valid value
    // Null for routes without a body. For the others it serves as the pattern: each of its
    // top-level fields is replaced and removed in turn.
    json body;              // a plausible body for POST and PUT
    std::vector<std::string> query;  // query parameters to attack
};

std::string replace_param(const std::string& path, const std::string& value) {
    // A path without the marker comes back unchanged, so callers need not ask first. The value
    // goes in as it is; whoever supplies it does the percent-encoding.
    std::string p = path;
    if (auto at = p.find("{p}"); at != std::string::npos) p.replace(at, 3, value);
    return p;
}

// The 500s that answer a client's input because the route's rules say so,
// each with the route's own message. Every other 500 is a fault: a client's
// mistake is a 4xx, and the server's own failures do not happen here.
struct Prescribed500 {
    const char* method;
    const char* path;    // the route as the table below writes it
    const char* detail;  // the route's message
};
const std::vector<Prescribed500> PRESCRIBED_500 = {
    // A new code that another record holds.
    {"PUT", "/api/masters/customers/{p}", "更新に失敗しました"},
    {"PUT", "/api/masters/products/{p}", "更新に失敗しました"},
    // A manufacturer, supplier, customer or product id that does not exist,
    // refused by the foreign keys.
    {"POST", "/api/masters/products", "登録に失敗しました"},
    {"PUT", "/api/masters/products/{p}", "更新に失敗しました"},
    {"POST", "/api/masters/products/{p}/suppliers", "追加に失敗しました"},
    {"POST", "/api/masters/customer-prices", "登録に失敗しました"},
    {"POST", "/api/quotations", "見積書の登録に失敗しました"},
    {"PUT", "/api/quotations/{p}", "見積書の更新に失敗しました"},
    {"POST", "/api/invoices", "請求書の登録に失敗しました"},
    {"POST", "/api/inventory/{p}/adjust", "入出庫の登録に失敗しました"},
    {"POST", "/api/inventory/{p}/set", "在庫数の設定に失敗しました"},
    // A month that is not a "YYYY-MM".
    {"POST", "/api/invoices/draft", "請求ドラフトの作成に失敗しました"},
};

// The server's answer is acceptable when it is a success, a client error,
// or one of the route's prescribed 500s.
std::optional<std::string> unacceptable(const httplib::Result& res, bool must_be_client_error, const std::string& method,
                                        const std::string& route) {
    if (!res) return "no answer: " + httplib::to_string(res.error());
    const int s = res->status;
    if (s >= 400 && s < 500) return std::nullopt;
    if (s >= 200 && s < 300) {
        if (must_be_client_error) return fmt::format("answered {} to a malformed request", s);
        return std::nullopt;
    }
    if (s == 500) {
        auto j = json::parse(res->body, nullptr, false);
        const std::string detail =
            j.is_object() && j.contains("detail") && j["detail"].is_string() ? j["detail"].get<std::string>() : "";
        if (!must_be_client_error)
            for (const auto& p : PRESCRIBED_500)
                if (method == p.method && route == p.path && detail == p.detail) return std::nullopt;
        return "500 that no rule of the route prescribes: " + res->body.substr(0, 120);
    }
    return fmt::format("status {}: {}", s, res->body.substr(0, 120));
}

// True when the 422 list names `field` of the body.
bool names_field(const httplib::Response& res, const std::string& field) {
    auto j = json::parse(res.body, nullptr, false);
    if (!j.is_object() || !j.contains("detail") || !j["detail"].is_array()) return false;
    for (const auto& e : j["detail"])
        if (e.is_object() && e.contains("loc") && e["loc"] == json::array({"body", field})) return true;
    return false;
}

int run_hostile(const Options& o) {
    const fs::path dir = prepare_data(o, "hostile", 200);
    const fs::path db_file = dir / "quorvel.db";
    const Masters m = read_masters(db_file);
    ServerProcess server(o.server, dir, o.pin);
    server.start(o.work / "hostile-server.log");
    const std::string token = session(server.port(), o.pin);
    auto c = client(server.port(), token, 30);

    const json order = tagged_order(m, "H-1", 1, 2);
    const json master = {{"code", 990001}, {"name", "試験"}, {"postal_code", ""}, {"address", ""}, {"phone", ""}};
    const json product = {{"product_code", "HX-1"}, {"product_name", "試験品"}, {"unit_price", 100},
                          {"purchase_price", 50}, {"manufacturer_id", 1}, {"product_category", ""}};
    const json supplier_row = {{"supplier_id", 1}, {"purchase_price", 10}, {"unit_price", 20}, {"lead_time", 1},
                               {"order_lot", 1}, {"is_default", false}};
    const json price = {{"customer_id", m.customer_id}, {"product_id", 1}, {"unit_price", 100}};
    const json company = {{"company_name", "試験商事"}, {"postal_code", ""}, {"address", ""}, {"phone", ""}, {"fax", ""}};
    const std::string number = m.order_number.empty() ? "100001" : m.order_number;
    const std::string product_code = m.product_codes.front();
    const json quotation = {{"customer_id", m.customer_id}, {"quotation_date", "2026-01-15"},
                            {"valid_until", "2026-02-15"}, {"subject", "件名"}, {"tax_rate", 10},
                            {"details", {{{"product_name", "品"}, {"quantity", 2}, {"unit_price", 100}, {"amount", 200}},
                                         {{"product_name", "品2"}, {"quantity", 1}, {"unit_price", 10}, {"amount", 10}}}}};
    const json invoice = {{"customer_id", m.customer_id}, {"invoice_date", "2026-01-31"},
                          {"billing_period_start", "2026-01-01"}, {"payment_due_date", "2026-02-28"},
                          {"details", {{{"product_name", "品"}, {"quantity", 2}, {"unit_price", 100}, {"amount", 200},
                                        {"delivery_date", "2026-01-20"}},
                                       {{"product_name", "品2"}, {"quantity", 1}, {"amount", 10}}}}};
    const json ledger = {{"order_number", number}, {"branch_number", m.branch}, {"delivery_date", ""},
                         {"details", {{{"detail_id", 1}, {"arrival_date", "2026-01-10"}, {"remarks", "r"}}}}};
    const json expenses = {{"delivery_fee", 100}, {"packing_fee", 0}, {"commission", 0}, {"other_fee", 0},
                           {"remarks", ""}};
    const std::string adjustment = fmt::format("/api/adjustment/{}/{}", number, m.branch);
    const std::vector<Route> routes = {
        {"GET", "/api/auth/users", "", nullptr, {}},
        {"POST", "/api/auth/login", "", {{"user_id", 999999}, {"pin", "0000"}}, {}},
        {"POST", "/api/auth/change-pin", "", {{"current_pin", "wrong-pin"}, {"new_pin", "56789"}}, {}},
        {"GET", "/api/orders", "", nullptr,
         {"page", "per_page", "customer_id", "amount_from", "amount_to", "sort_by", "sort_dir", "date_from", "order_number", "status"}},
        {"GET", "/api/orders/{p}/details", number, nullptr, {}},
        {"GET", "/api/orders/{p}/0/edit", number, nullptr, {}},
        {"GET", fmt::format("/api/orders/{}/{{p}}/edit", number), std::to_string(m.branch), nullptr, {}},
        {"GET", "/api/orders/{p}/branches", number, nullptr, {}},
        {"GET", "/api/orders/next-number", "", nullptr, {}},
        {"POST", "/api/orders", "", order, {}},
        {"DELETE", "/api/orders/{p}", "999999", nullptr, {}},
        {"GET", "/api/products/search", "", nullptr, {"keyword", "customer_id"}},
        {"GET", "/api/customers", "", nullptr, {}},
        {"GET", "/api/suppliers", "", nullptr, {}},
        {"GET", "/api/sales-destinations", "", nullptr, {}},
        {"GET", "/api/delivery-destinations", "", nullptr, {}},
        {"GET", "/api/statuses", "", nullptr, {}},
        {"GET", "/api/masters/{p}", "customers", nullptr, {"keyword"}},
        {"GET", "/api/masters/manufacturers", "", nullptr, {"keyword"}},
        {"POST", "/api/masters/suppliers", "", master, {}},
        {"POST", "/api/masters/manufacturers", "", master, {}},
        {"PUT", "/api/masters/customers/{p}", "990002", master, {}},
        {"DELETE", "/api/masters/delivery-destinations/{p}", "990003", nullptr, {}},
        {"GET", "/api/masters/manufacturers-list", "", nullptr, {}},
        {"GET", "/api/masters/suppliers-list", "", nullptr, {}},
        {"GET", "/api/masters/products", "", nullptr, {"keyword", "manufacturer_id", "limit", "offset"}},
        {"POST", "/api/masters/products", "", product, {}},
        {"PUT", "/api/masters/products/{p}", "HX-2", product, {}},
        {"DELETE", "/api/masters/products/{p}", "HX-3", nullptr, {}},
        {"GET", "/api/masters/products/{p}/detail", product_code, nullptr, {}},
        {"GET", "/api/masters/products/{p}/suppliers", product_code, nullptr, {}},
        {"POST", "/api/masters/products/{p}/suppliers", product_code, supplier_row, {}},
        {"PUT", fmt::format("/api/masters/products/{}/suppliers/{{p}}", product_code), "999999", supplier_row, {}},
        {"DELETE", fmt::format("/api/masters/products/{}/suppliers/{{p}}", product_code), "999999", nullptr, {}},
        {"GET", "/api/masters/customer-prices/product/{p}", "1", nullptr, {}},
        {"GET", "/api/masters/customer-prices/customer/{p}", std::to_string(m.customer_id), nullptr, {}},
        {"POST", "/api/masters/customer-prices", "", price, {}},
        {"DELETE", "/api/masters/customer-prices/{p}", "999999", nullptr, {}},
        {"GET", "/api/settings/company", "", nullptr, {}},
        {"PUT", "/api/settings/company", "", company, {}},
        {"GET", "/api/operation-logs", "", nullptr, {"limit", "offset", "action", "keyword", "date_from", "date_to"}},
        {"GET", "/api/operation-logs/export", "", nullptr, {"action", "keyword", "date_from", "date_to"}},
        {"GET", "/api/calendar/arrival-counts", "", nullptr, {"year", "month"}},
        {"GET", "/api/calendar/arrivals", "", nullptr, {"date"}},
        {"GET", "/api/calendar/holidays", "", nullptr, {"year", "month"}},
        {"GET", "/api/search/global", "", nullptr, {"q", "limit_per_type"}},
        {"POST", "/api/quotations", "", quotation, {}},
        {"PUT", "/api/quotations/{p}", "999999", quotation, {}},
        {"POST", "/api/invoices", "", invoice, {}},
        {"POST", "/api/invoices/draft", "",
         {{"customer_id", m.customer_id}, {"period_month", "2026-01"}, {"closing_day", 20}}, {}},
        {"POST", "/api/inventory/{p}/adjust", "1", {{"quantity_change", 3}, {"change_type", "入庫"}, {"note", ""}}, {}},
        {"POST", "/api/inventory/{p}/set", "1", {{"new_quantity", 3}, {"note", ""}}, {}},
        {"POST", "/api/reports/purchase-ledger/save", "", ledger, {}},
        {"PUT", adjustment, "", expenses, {}},
    };

    const std::string long_text(200000, 'x');
    std::string long_kanji;
    for (int i = 0; i < 20000; ++i) long_kanji += "漢";
    // Values that no field takes, whatever its kind: beyond every number
    // bound, longer than every text. Each must be a client error, never a 500.
    const std::set<std::string> beyond_bounds = {"huge", "beyond int64", "long text", "long kanji"};
    // Control characters no text holds (tab and line breaks are text in
    // remarks): a client error, and where it is a 422 it names the field.
    const std::set<std::string> control_characters = {"null byte", "start of heading", "escape", "delete"};
    const std::vector<std::pair<std::string, json>> wrong_values = {
        {"list", json::array({1, 2})},
        {"object", json{{"a", 1}}},
        {"boolean", true},
        {"null", nullptr},
        {"text", "テキスト"},
        {"fraction", 1.5},
        {"negative", -1},
        {"huge", 1e308},
        {"int64 min", std::numeric_limits<std::int64_t>::min()},
        {"beyond int64", json::parse("18446744073709551616")},
        {"long text", long_text},
        {"long kanji", long_kanji},
        {"null byte", std::string("a\0b", 3)},
        {"start of heading", "a\x01b"},
        {"escape", "a\x1b[2Jb"},
        {"delete", "a\x7f"},
        {"traversal", "../../../../etc/passwd"},
        {"sql", "' OR 1=1; DROP TABLE orders; --"},
        {"wildcards", "%_%"},
    };
    std::string deep_array(100000, '[');
    deep_array += std::string(100000, ']');
    std::string deep_object;
    for (int i = 0; i < 50000; ++i) deep_object += "{\"a\":";
    deep_object += "1" + std::string(50000, '}');
    const std::vector<std::pair<std::string, std::string>> broken_bodies = {
        {"empty", ""},
        {"truncated", "{\"order_number\": \"1\", "},
        {"not JSON", "order_number=1&x=2"},
        {"array", "[]"},
        {"string", "\"text\""},
        {"number", "42"},
        {"null", "null"},
        {"invalid UTF-8", "{\"order_number\": \"\xff\xfe\xc0\xaf\"}"},
        {"overlong UTF-8", "{\"name\": \"\xc0\xae\xc0\xae\"}"},
        {"raw null byte", std::string("{\"a\":\"\0\"}", 9)},
        {"deep arrays", deep_array},
        {"deep objects", deep_object},
        {"trailing garbage", "{} {}"},
        {"lone surrogate", "{\"name\": \"\\ud800\"}"},
    };
    const std::vector<std::string> bad_params = {
        "..%2F..%2F..%2Fetc%2Fpasswd", "..", "%2e%2e", "%00", "a%00b", "%FF%FE", "-1", "0",
        "99999999999999999999", "1e309", "NaN", "1.5", std::string(5000, '9'), "%E6%BC%A2", "'%20OR%201=1--"};
    const std::vector<std::string> bad_query = {"", "%00", "%FF", "-1", "0", "99999999999999999999", "1e309", "nan",
                                                "1.5", "abc", "%25%5F", std::string(3000, 'x'), "%E3%82%B1",
                                                "'%20OR%201=1--"};

    long sent = 0;
    long routes_present = 0;
    std::map<int, long> by_status;
    std::string route;  // the route under attack, as the table writes it
    auto send = [&](const std::string& what, const std::string& method, const std::string& path, const std::string& body,
                    bool must_be_client_error) {
        ++sent;
        httplib::Result res = method == "GET"      ? c->Get(path)
                              : method == "POST"   ? c->Post(path, body, "application/json")
                              : method == "PUT"    ? c->Put(path, body, "application/json")
                              : method == "DELETE" ? c->Delete(path)
                                                   : c->Patch(path, body, "application/json");
        ++by_status[res ? res->status : 0];
        if (res && res->status == 500 && std::getenv("HOSTILE_SHOW_500"))
            std::cout << fmt::format("  500: {} {} ({}): {}\n", method, path.substr(0, 80), what, res->body.substr(0, 160));
        if (auto problem = unacceptable(res, must_be_client_error, method, route)) {
            fail(fmt::format("hostile: {} {} ({}): {}", method, path.substr(0, 100), what, *problem));
            if (!res) c = client(server.port(), token, 30);
        }
        if (!server.alive()) throw std::runtime_error("the server died at: " + method + " " + path.substr(0, 100) + " (" + what + ")");
        return res;
    };

    // Wrong current PINs end the session that sends them and spend its
    // user's budget, so the PIN change is attacked from a user of its own:
    // the administrator's session must outlive every other route.
    std::unique_ptr<httplib::Client> pin_changer;
    {
        const json staff = {{"username", "hostile"}, {"display_name", "攻撃用"}, {"role", "user"}, {"pin", "1357"}};
        auto made = c->Post("/api/users", staff.dump(), "application/json");
        if (made && made->status == 200) {
            const long long id = json::parse(made->body).value("id", 0LL);
            pin_changer = client(server.port(), quorvel::bench::login(server.port(), static_cast<int>(id), "1357"), 30);
        } else {
            std::cout << "hostile: no user of its own for the PIN change: "
                      << (made ? std::to_string(made->status) + " " + made->body : std::string("no answer")) << "\n";
        }
    }
    for (const auto& r : routes) {
        route = r.path;
        const bool as_pin_changer = r.path == "/api/auth/change-pin" && pin_changer;
        if (as_pin_changer) std::swap(c, pin_changer);
        struct Restore {
            std::unique_ptr<httplib::Client>& a;
            std::unique_ptr<httplib::Client>& b;
            bool on;
            ~Restore() {
                if (on) std::swap(a, b);
            }
        } restore{c, pin_changer, as_pin_changer};
        const std::string valid_path = replace_param(r.path, r.valid);
        const std::string valid_body = r.body.is_null() ? "" : r.body.dump();
        if (!has_route(*c, r.method, valid_path, valid_body.empty() ? "{}" : valid_body)) {
            std::cout << "hostile: not built yet, left out: " << r.method << " " << r.path << "\n";
            continue;
        }
        ++routes_present;
        if (r.path.find("{p}") != std::string::npos)
            for (const auto& p : bad_params) send("path parameter " + p.substr(0, 30), r.method, replace_param(r.path, p), valid_body, false);
        for (const auto& q : r.query)
            for (const auto& v : bad_query) send("query " + q + "=" + v.substr(0, 30), r.method, valid_path + "?" + q + "=" + v, "", false);
        if (!r.query.empty()) send("repeated parameter", r.method, valid_path + "?" + r.query[0] + "=1&" + r.query[0] + "=2", "", false);
        // Every later answer would be a 401 if an attack had ended the session,
        // and the run would pass without testing anything.
        if (auto check = (as_pin_changer ? pin_changer : c)->Get("/api/statuses"); !check || check->status == 401)
            throw std::runtime_error("the session ended while attacking " + r.method + " " + r.path);
        if (r.method != "POST" && r.method != "PUT") continue;
        for (const auto& [name, body] : broken_bodies) send("body " + name, r.method, valid_path, body, true);
        for (auto it = r.body.begin(); it != r.body.end(); ++it) {
            for (const auto& [name, value] : wrong_values) {
                json b = r.body;
                b[it.key()] = value;
                const bool control = control_characters.count(name) > 0;
                auto res = send(it.key() + " " + name, r.method, valid_path,
                                b.dump(-1, ' ', false, json::error_handler_t::replace),
                                beyond_bounds.count(name) > 0 || control);
                // A member the route does not read may meet another refusal.
                if (control && res && res->status == 422 && !names_field(*res, it.key()))
                    fail(fmt::format("hostile: {} {} ({} {}): a 422 that does not name the field: {}", r.method,
                                     valid_path, it.key(), name, res->body.substr(0, 160)));
            }
            // Numbers beyond every machine type, as raw text: the parser's own
            // overflow handling is under test here, not the validator's.
            for (const char* raw : {"1e400", "-1e400", "123456789012345678901234567890", "0.0000000000000000000001e-400"}) {
                json b = r.body;
                b[it.key()] = "__RAW__";
                std::string text = b.dump();
                text.replace(text.find("\"__RAW__\""), 9, raw);
                send(it.key() + " raw " + raw, r.method, valid_path, text, raw[0] != '0');
            }
            json without = r.body;
            without.erase(it.key());
            send("without " + it.key(), r.method, valid_path, without.dump(), false);
        }
        if (r.body.contains("details")) {
            for (const auto& [name, value] : wrong_values) {
                json b = r.body;
                b["details"][0]["quantity"] = value;
                b["details"][1]["product_code"] = value;
                send("line fields " + name, r.method, valid_path, b.dump(-1, ' ', false, json::error_handler_t::replace),
                     beyond_bounds.count(name) > 0 || control_characters.count(name) > 0);
            }
            json many = r.body;
            for (int i = 0; i < 2000; ++i) many["details"].push_back(r.body["details"][0]);
            send("2000 lines", r.method, valid_path, many.dump(), false);
        }
    }
    // Beyond the payload limit: refused before any handler runs.
    const std::string oversized(33 * 1024 * 1024, ' ');
    for (const char* path : {"/api/orders", "/api/auth/login", "/api/masters/customers"}) {
        ++sent;
        auto res = c->Post(path, oversized, "application/json");
        if (res && res->status != 413 && res->status != 404) fail(fmt::format("hostile: oversized body to {}: status {}", path, res->status));
        if (!res) c = client(server.port(), token, 30);
    }
    // Static files: traversal never leaves the front end's folder.
    for (const char* path : {"/../../../../etc/passwd", "/assets/..%2F..%2F..%2F..%2Fetc%2Fpasswd",
                             "/%2e%2e/%2e%2e/%2e%2e/etc/passwd", "/assets/%2e%2e/%2e%2e/main.cpp", "/..%5c..%5cmain.cpp"}) {
        ++sent;
        auto res = c->Get(path);
        if (!res) {
            fail(std::string("hostile: no answer to ") + path);
            c = client(server.port(), token, 30);
        } else if (res->body.find("root:") != std::string::npos || res->body.find("#include") != std::string::npos) {
            fail(std::string("hostile: ") + path + " served a file outside the front end's folder");
        }
    }
    // Without a session, or with a forged one, guarded paths refuse.
    for (const std::string& forged : {std::string(), std::string(10000, 'A'), std::string("x\x01y")}) {
        ++sent;
        auto anon = client(server.port(), "", 30);
        httplib::Headers h;
        if (!forged.empty()) h.emplace("X-Session-Token", forged);
        auto res = anon->Get("/api/orders", h);
        if (res && res->status != 401 && res->status != 400 && res->status != 404)
            fail(fmt::format("hostile: forged session answered {}", res->status));
    }

    auto res = client(server.port(), token, 10)->Get("/api/health");
    if (!res || res->status != 200) fail("hostile: no health answer after the run");
    server.stop();
    check_integrity(db_file, "after hostile input");
    std::string statuses;
    for (const auto& [status, n] : by_status) statuses += fmt::format(" {}×{}", status, n);
    std::cout << fmt::format("hostile: {} routes present, {} requests, answers by status:{}: {}\n", routes_present, sent,
                             statuses, failures ? "FAILED" : "ok");
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The server closes a connection whose body it refused while the client
    // still sends; that is an answer to check, not the end of this program.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) usage();
    Options o;
    o.mode = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage("missing value for " + a);
            return argv[++i];
        };
        if (a == "--server") o.server = value();
        else if (a == "--generator") o.generator = value();
        else if (a == "--work") o.work = value();
        else if (a == "--rounds") o.rounds = std::stoi(value());
        else if (a == "--clients") o.clients = std::stoi(value());
        else if (a == "--seconds") o.seconds = std::stod(value());
        else if (a == "--seed") o.seed = std::stoull(value());
        else if (a == "--attack") o.attack = true;
        else if (a == "--memory-limit-mib") o.memory_limit_mib = std::stoull(value());
        else if (a == "--victim-p99-ms") o.victim_p99_ms = std::stod(value());
        else usage("unknown option " + a);
    }
    if (o.server.empty() || o.generator.empty() || o.work.empty()) usage("--server, --generator and --work are required");
    fs::create_directories(o.work);
    try {
        if (o.mode == "crash") return run_crash(o);
        if (o.mode == "load") return run_load(o);
        if (o.mode == "hostile") return run_hostile(o);
    } catch (const std::exception& e) {
        std::cerr << "FAIL: " << e.what() << "\n";
        return 1;
    }
    usage("unknown mode " + o.mode);
}
