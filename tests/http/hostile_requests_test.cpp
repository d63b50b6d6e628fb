// Requests an attacker sends: bodies that would take the machine's memory,
// path parameters that name nothing or no record could have, connections that
// would take every worker, and pages of other sites that would read or change
// the server's data through the user's browser.
#include "application.h"
#include "http/connections.h"
#include "support/env.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each call returns a new client with a connection of its own. The ten-second read timeout makes a
// server that never answers fail the test instead of hanging it.
std::unique_ptr<httplib::Client> plain_client(int port) {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_read_timeout(10, 0);
    return c;
}

// Parsing with exceptions turned off yields a discarded value for broken JSON, and that is not an
// object. Plain text, a missing "detail" and a "detail" that is a list therefore all give the
// empty string.
std::string detail_of(const std::string& body) {
    auto j = nlohmann::json::parse(body, nullptr, false);
    return j.is_object() && j.contains("detail") && j["detail"].is_string() ? j["detail"].get<std::string>() : "";
}

// ---- bodies ----

TEST(HostileBodies, OversizedLoginBodiesCostNoMemory) {
    TestServer server;
    struct Case {
        const char* name;
        bool chunked;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"32 MiB of brackets with its length", false, 32u << 20},
        {"300 MB of brackets in chunks", true, 300'000'000},
    };
    // Opening brackets are the costliest input for a parser that builds as it reads, since each
    // one starts another nested list.
    const std::string block(1 << 20, '[');
    for (const auto& c : cases) {
        // The peak only ever rises, so without a reset the growth of an earlier case would hide
        // that of the next one. The baseline must be read after the reset.
        reset_peak_resident();
        const long before = peak_resident_kib();
        RawConnection conn(server.port());
        ASSERT_TRUE(conn.ok());
        std::string head = "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
        head += c.chunked ? std::string("Transfer-Encoding: chunked\r\n\r\n")
                          : fmt::format("Content-Length: {}\r\n\r\n", c.bytes);
        conn.send_all(head);
        // A chunk is its size in hex, a line break, the data and another line break; the 1 MiB
        // block is announced as 100000. The closing chunk of size zero is never sent, so the
        // server can't wait for the end of the body before it refuses.
        const std::string piece = c.chunked ? fmt::format("{:x}\r\n{}\r\n", block.size(), block) : block;
        // A failed send means the server has closed the connection, and the loop ends early.
        // Otherwise 300,000,000 bytes take 287 blocks, as the last one goes out whole.
        for (std::size_t sent = 0; sent < c.bytes && conn.send_all(piece); sent += block.size()) {
        }
        const std::string answer = conn.read_for(10s);
        const long grown_kib = peak_resident_kib() - before;
        // The body's cap is a few KiB; the rest is buffers of this test.
        EXPECT_LT(grown_kib, 64 * 1024) << c.name;
        // The close may overtake the answer, but it is never another one.
        if (!answer.empty()) { EXPECT_EQ(status_of(answer), 413) << c.name << ": " << answer.substr(0, 300); }
        // A new connection shows that the server still works after the oversized body.
        EXPECT_EQ(server.client().get("/api/health").status, 200) << c.name;
    }
}

TEST(HostileBodies, NestingIsLimitedWhileParsing) {
    TestServer server;
    ApiClient admin = server.admin_client();
    // The object itself counts as the first level, so nested(3) is {"x":[[]]}. A depth of 0 is not
    // allowed, since depth - 1 would wrap around to a huge length.
    auto nested = [](std::size_t depth) {
        // An object holding lists down to `depth` levels in all.
        return "{\"x\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    // Finds the message about the body as a whole, whose location is exactly ["body"]. Entries for
    // single fields have a different location and are passed over, so an empty result means the
    // document was parsed.
    auto body_failure = [](const Reply& r) {
        for (const auto& e : r.json["detail"])
            if (e["loc"] == nlohmann::ordered_json::array({"body"})) return e["msg"].get<std::string>();
        return std::string();
    };
    // Both depths are answered 422, so the status can't tell them apart. At 32 levels the parsed
    // document is refused for other reasons; at 33 the message about nesting appears.
    Reply at_limit = admin.post_raw("/api/orders", nested(32));
    EXPECT_EQ(at_limit.status, 422);
    EXPECT_EQ(body_failure(at_limit), "") << at_limit.body;
    Reply beyond = admin.post_raw("/api/orders", nested(33));
    EXPECT_EQ(beyond.status, 422);
    EXPECT_EQ(body_failure(beyond), "JSONの入れ子が深すぎます") << beyond.body;

    // Brackets alone up to the JSON cap: refused at the limit, not built.
    reset_peak_resident();
    const long before = peak_resident_kib();
    // One million brackets stay below the 1 MiB cap on JSON bodies, so the nesting limit has to
    // stop them, not the size check.
    Reply brackets = admin.post_raw("/api/orders", std::string(1000 * 1000, '['));
    EXPECT_LT(peak_resident_kib() - before, 32 * 1024);
    EXPECT_EQ(body_failure(brackets), "JSONの入れ子が深すぎます") << brackets.body.substr(0, 300);
}

TEST(HostileBodies, EachRouteHasItsCapWithOrWithoutALength) {
    TestServer server;
    // /api/orders asks for a session, and without a token the answer would be 401 instead of the
    // one about size. The login route is sent the same header.
    const std::string token = server.admin_client().token();
    struct Case {
        const char* path;
        const char* type;
        // The exact length of the body: ten characters are the JSON around the string, the rest is
        // filled with x.
        std::size_t bytes;
        bool chunked;
        int status;
        const char* detail;
    };
    // The sizes lie just beyond each cap: 17 KiB for the login, 1 MiB and one byte or 1.5 MiB (3
    // << 19) for orders, 11 MiB for the import. Chunked bodies announce no length, so there the
    // cap must be applied while reading.
    const Case cases[] = {
        {"/api/auth/login", "application/json", 17 * 1024, false, 413, "リクエストが大きすぎます"},
        {"/api/auth/login", "application/json", 17 * 1024, true, 413, "リクエストが大きすぎます"},
        {"/api/orders", "application/json", (1 << 20) + 1, false, 413, "リクエストが大きすぎます"},
        {"/api/orders", "application/json", 3 << 19, true, 413, "リクエストが大きすぎます"},
        // Within the JSON cap, an ordinary refusal of its fields.
        {"/api/orders", "application/json", 900 * 1024, true, 422, ""},
        {"/api/import/products", "multipart/form-data; boundary=b", 11u << 20, false, 413,
         "ファイルサイズが上限（10MB）を超えています"},
    };
    for (const auto& c : cases) {
        // A JSON document of the size asked for: one long string member.
        std::string body = "{\"pin\":\"" + std::string(c.bytes - 10, 'x') + "\"}";
        auto client = plain_client(server.port());
        httplib::Headers headers = {{"X-Session-Token", token}};
        httplib::Result r =
            c.chunked ? client->Post(
                            c.path, headers,
                            [&body](std::size_t offset, httplib::DataSink& sink) {
                                // httplib calls this again with the number of bytes already
                                // supplied, and each call hands over at most 64 KiB. Because no
                                // length is given to Post, the body goes out chunked.
                                const std::size_t n = std::min<std::size_t>(64 * 1024, body.size() - offset);
                                // Nothing is left, and done() sends the closing chunk. Without it
                                // the server would go on waiting for more.
                                if (n == 0) {
                                    sink.done();
                                    return true;
                                }
                                return sink.write(body.data() + offset, n);
                            },
                            c.type)
                      : client->Post(c.path, headers, body, c.type);
        const std::string name = fmt::format("{} {} bytes{}", c.path, c.bytes, c.chunked ? " chunked" : "");
        ASSERT_TRUE(r) << name << ": " << httplib::to_string(r.error());
        EXPECT_EQ(r->status, c.status) << name << ": " << r->body.substr(0, 200);
        // An empty detail in the table means that the wording is not checked, as for the 422 whose
        // "detail" is a list of fields.
        if (*c.detail) { EXPECT_EQ(detail_of(r->body), c.detail) << name; }
    }
}

// ---- path parameters ----

// Ids and codes that name nothing, or that no id or code can be, are client
// errors on every route that takes one. The only 500s are those the routes'
// rules prescribe, each with its route's message.
TEST(HostileParameters, NoParameterIsAnsweredWithAnUnlistedFailure) {
    TestServer server;
    ApiClient admin = server.admin_client();
    ASSERT_EQ(admin.post("/api/masters/products", {{"product_code", "P-1"}, {"product_name", "品"}, {"unit_price", 1}})
                  .status,
              200);
    struct Route {
        const char* method;
        const char* path;  // {p} is attacked
        nlohmann::ordered_json body;
        const char* prescribed_500;  // the route's message where its rules prescribe a 500
    };
    const Route routes[] = {
        {"GET", "/api/orders/{p}/0/edit", nullptr, nullptr},
        {"GET", "/api/orders/S-1/{p}/edit", nullptr, nullptr},
        {"DELETE", "/api/orders/{p}", nullptr, nullptr},
        {"GET", "/api/orders/{p}/branches", nullptr, nullptr},
        {"GET", "/api/quotations/{p}", nullptr, nullptr},
        {"GET", "/api/quotations/{p}/transfer", nullptr, nullptr},
        {"DELETE", "/api/quotations/{p}", nullptr, nullptr},
        {"GET", "/api/invoices/{p}", nullptr, nullptr},
        {"PATCH", "/api/invoices/{p}/status", {{"status", "発行済み"}}, nullptr},
        {"DELETE", "/api/invoices/{p}", nullptr, nullptr},
        {"PUT", "/api/masters/customers/{p}", {{"code", 5}, {"name", "得意先"}}, nullptr},
        {"DELETE", "/api/masters/manufacturers/{p}", nullptr, nullptr},
        {"GET", "/api/masters/products/{p}/detail", nullptr, nullptr},
        {"GET", "/api/masters/products/{p}/suppliers", nullptr, nullptr},
        {"DELETE", "/api/masters/products/{p}", nullptr, nullptr},
        {"DELETE", "/api/masters/customer-prices/{p}", nullptr, nullptr},
        {"GET", "/api/inventory/{p}/quantity", nullptr, nullptr},
        {"GET", "/api/inventory/{p}/history", nullptr, nullptr},
        {"POST", "/api/inventory/{p}/adjust", {{"quantity_change", 1}, {"change_type", "入庫"}}, "入出庫の登録に失敗しました"},
        {"POST", "/api/inventory/{p}/set", {{"new_quantity", 1}}, "在庫数の設定に失敗しました"},
        {"GET", "/api/summary/instruction-detail/{p}", nullptr, nullptr},
        {"GET", "/api/adjustment/{p}/0", nullptr, nullptr},
        {"PATCH", "/api/users/{p}", {{"display_name", "誰か"}}, nullptr},
        {"POST", "/api/users/{p}/reset-pin", {{"pin", "1357"}}, nullptr},
        {"GET", "/api/export/{p}", nullptr, nullptr},
        {"DELETE", "/api/backup/{p}", nullptr, nullptr},
    };
    const char* values[] = {"999999", "0", "-1", "99999999999999999999", "1.5", "%00", "a%00b", "%1B%5B2J", "%7F",
                            "..%2F..%2Fetc", "%FF%FE"};
    for (const auto& r : routes) {
        for (const char* v : values) {
            std::string path = r.path;
            path.replace(path.find("{p}"), 3, v);
            const std::string method = r.method;
            Reply reply = method == "GET"      ? admin.get(path)
                          : method == "DELETE" ? admin.del(path)
                          : method == "POST"   ? admin.post(path, r.body)
                          : method == "PUT"    ? admin.put(path, r.body)
                                               : admin.patch(path, r.body);
            const std::string name = method + " " + path;
            EXPECT_GT(reply.status, 0) << name;
            if (reply.status < 500) continue;
            if (!r.prescribed_500) {
                ADD_FAILURE() << name << " answered " << reply.status << ": " << reply.body.substr(0, 200);
                continue;
            }
            EXPECT_EQ(reply.status, 500) << name;
            EXPECT_EQ(detail_of(reply.body), r.prescribed_500) << name;
        }
    }
    EXPECT_EQ(admin.get("/api/health").status, 200);
}

// ---- the browser as an attacker ----

TEST(BrowserAttacks, TheLoginTakesJsonOnly) {
    // A form with the text/plain encoding sends name=value. The member "x" gives that equals sign
    // a place inside a string, so the form's output is still valid JSON with a correct PIN.
    TestServer server;
    // A form can send this without asking the browser's permission.
    const std::string body = fmt::format(R"({{"user_id":1,"pin":"{}","x":"="}})", TEST_ADMIN_PIN);
    struct Case {
        const char* type;
        const char* encoding;
        int status;
    };
    // The PIN is right in every case, so only the headers decide. The gzip body is not compressed
    // at all: the header alone is enough for the refusal. The media type is compared without
    // regard to case, and a charset may follow it.
    const Case cases[] = {
        {"text/plain", "", 415},
        {"application/x-www-form-urlencoded", "", 415},
        {"multipart/form-data; boundary=x", "", 415},
        {"application/json", "gzip", 415},
        {"Application/JSON; charset=utf-8", "", 200},
    };
    for (const auto& c : cases) {
        auto client = plain_client(server.port());
        httplib::Headers headers;
        if (*c.encoding) headers.emplace("Content-Encoding", c.encoding);
        auto r = client->Post("/api/auth/login", headers, body, c.type);
        ASSERT_TRUE(r) << c.type;
        EXPECT_EQ(r->status, c.status) << c.type << " " << c.encoding << ": " << r->body;
        // A refusal that still carried a token would have performed the login.
        if (c.status == 415) { EXPECT_EQ(r->body.find("token"), std::string::npos) << c.type; }
    }
}

TEST(BrowserAttacks, OnlyNamesTheServerIsReachedByAreAnswered) {
    TestServer server;
    const std::string port = std::to_string(server.port());
    struct Case {
        std::string host;
        int status;
    };
    const Case cases[] = {
        {"evil.example", 421},
        {"evil.example:" + port, 421},
        {"127.0.0.1.evil.example", 421},
        {"localhost:" + port, 200},
        {"LocalHost.:" + port, 200},
        {"127.0.0.1:" + port, 200},
        {"127.4.5.6", 200},
        {"[::1]:" + port, 200},
        {"app.localhost:" + port, 200},
    };
    for (const auto& c : cases) {
        auto r = plain_client(server.port())->Get("/api/health", {{"Host", c.host}});
        ASSERT_TRUE(r) << c.host;
        EXPECT_EQ(r->status, c.status) << c.host;
        if (c.status == 421) { EXPECT_FALSE(detail_of(r->body).empty()) << c.host; }
    }
    // The front end's pages too: a rebound name must not read them either.
    auto page = plain_client(server.port())->Get("/", {{"Host", "evil.example"}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 421);
}

TEST(BrowserAttacks, SharedOnTheNetworkTheMachinesNamesAndTheSettingAreAnswered) {
    TempDir dir;
    // Held by pointer so that the variable can be withdrawn before the test ends. The value mixes
    // spaces, capitals and a port on purpose: "OTHER.example" must match the entry
    // "other.example:8000".
    auto hosts = std::make_unique<ScopedEnv>("QUORVEL_ALLOWED_HOSTS", " Quorvel.Office.Example , other.example:8000");
    AppContext context((dir.path() / "quorvel.db").string());
    AppOptions options;
    options.static_dir = dir.path() / "no-static";
    options.initial_pin = TEST_ADMIN_PIN;
    options.worker_threads = 4;
    Application app(context, options);
    app.run_startup();
    // Binding to all interfaces is what makes the machine's own name acceptable. Port 0 lets the
    // system choose a free one, which bind returns.
    const int port = app.bind("0.0.0.0", 0);
    // The setting has to be read by now, since the requests below are answered after the variable
    // is gone.
    hosts.reset();
    ASSERT_GT(port, 0);
    // serve() blocks until the server is stopped, so it needs a thread of its own. The loop after
    // it waits about a second at most for the server to run.
    std::thread serving([&] { app.serve(); });
    for (int i = 0; i < 500 && !app.server().is_running(); ++i) std::this_thread::sleep_for(2ms);

    char own[256] = {};
    // One byte is held back from the zeroed buffer, so the name stays terminated even if it is cut
    // off.
    gethostname(own, static_cast<int>(sizeof own - 1));
    struct Case {
        std::string host;
        int status;
    };
    const Case cases[] = {
        {own, 200},
        {std::string(own) + ".local:" + std::to_string(port), 200},
        {"quorvel.office.example", 200},
        {"OTHER.example", 200},
        {"127.0.0.1", 200},
        {"evil.example", 421},
    };
    for (const auto& c : cases) {
        auto r = plain_client(port)->Get("/api/health", {{"Host", c.host}});
        // A failure must not leave the function here: destroying a thread that has not been joined
        // ends the whole process. That is why this is EXPECT and the missing answer is handled in
        // the condition.
        EXPECT_TRUE(r && r->status == c.status) << c.host << ": " << (r ? r->status : -1);
    }
    // Stopping comes first, because it makes serve() return and join() would otherwise wait
    // forever.
    app.server().stop();
    serving.join();
}

TEST(BrowserAttacks, ChangesSentFromForeignPagesAreRefused) {
    TestServer server;
    const std::string own = "http://127.0.0.1:" + std::to_string(server.port());
    const std::string login = fmt::format(R"({{"user_id":1,"pin":"{}"}})", TEST_ADMIN_PIN);
    struct Case {
        const char* method;
        std::string origin;
        std::string host;
        bool refused;
    };
    // "null" is what browsers send for pages without an origin of their own, such as sandboxed
    // frames. The third case begins with the server's origin and would pass a comparison of
    // prefixes. The foreign GET is let through because it changes nothing.
    const Case cases[] = {
        {"POST", "http://evil.example", "", true},
        {"POST", "null", "", true},
        {"POST", own + ".evil.example", "", true},
        // The same server under another of its names is another origin.
        {"POST", own, "localhost:" + std::to_string(server.port()), true},
        {"POST", own, "", false},
        {"POST", "http://localhost:5173", "", false},
        {"GET", "http://evil.example", "", false},
    };
    for (const auto& c : cases) {
        auto client = plain_client(server.port());
        httplib::Headers headers = {{"Origin", c.origin}};
        // Without this entry httplib fills in the address and port it connects to, which matches
        // the server's own origin.
        if (!c.host.empty()) headers.emplace("Host", c.host);
        auto r = std::string(c.method) == "GET" ? client->Get("/api/health", headers)
                                                : client->Post("/api/auth/login", headers, login, "application/json");
        ASSERT_TRUE(r) << c.origin;
        if (c.refused) {
            EXPECT_EQ(r->status, 403) << c.method << " " << c.origin;
            // The PIN is correct, so a token in the body would mean that the login ran before the
            // origin was checked.
            EXPECT_EQ(r->body.find("token"), std::string::npos);
        } else {
            EXPECT_EQ(r->status, 200) << c.method << " " << c.origin << ": " << r->body;
        }
    }
}

// ---- headers ----

TEST(SecurityHeaders, EveryAnswerCarriesTheirs) {
    // Declared before the server, so the directory is removed only after the server that reads
    // from it is gone.
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "static" / "assets");
    std::ofstream(dir.path() / "static" / "index.html") << "<!doctype html><script type=module src=/assets/app.js></script>";
    std::ofstream(dir.path() / "static" / "assets" / "app.js") << "console.log(1)";
    AppOptions options;
    options.static_dir = dir.path() / "static";
    TestServer server(options);
    struct Case {
        std::string path;
        httplib::Headers headers;
        bool api;
        int status;
    };
    // The table mixes successes with refusals from different stages: the missing session, the
    // foreign host and the missing asset. /orders/12 has no file behind it and still answers 200,
    // whereas a missing name below /assets is a 404.
    const Case cases[] = {
        {"/api/health", {}, true, 200},
        {"/api/orders", {}, true, 401},
        {"/api/health", {{"Host", "evil.example"}}, true, 421},
        {"/", {}, false, 200},
        {"/orders/12", {}, false, 200},
        {"/assets/app.js", {}, false, 200},
        {"/assets/missing.js", {}, false, 404},
    };
    for (const auto& c : cases) {
        auto r = plain_client(server.port())->Get(c.path, c.headers);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path;
        EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << c.path;
        const std::string policy = r->get_header_value("Content-Security-Policy");
        EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << c.path << ": " << policy;
        // The search for "unsafe" covers both 'unsafe-inline' and 'unsafe-eval', so neither can be
        // added to the policy unnoticed.
        EXPECT_EQ(policy.find("unsafe"), std::string::npos) << c.path << ": " << policy;
        // Answers of the API are data: they may load nothing and must not be stored. Pages need
        // their own scripts and styles, but from this server only.
        if (c.api) {
            EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store") << c.path;
            EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << c.path;
        } else {
            EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << c.path << ": " << policy;
            EXPECT_NE(policy.find("style-src 'self'"), std::string::npos) << c.path << ": " << policy;
        }
    }
}

// ---- connections ----

TEST(Connections, SlowClientsOfOneAddressLeaveOthersServed) {
    TestServer server;
    std::vector<RawConnection> slow;
    for (int i = 0; i < 200; ++i) {
        RawConnection c(server.port(), "127.0.0.2");
        ASSERT_TRUE(c.ok());
        c.send_all("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        slow.push_back(std::move(c));
    }
    std::atomic<bool> done{false};
    // One more header line on every connection twice a second: none of them
    // ever finishes its request.
    std::thread drip([&] {
        while (!done) {
            for (auto& c : slow) c.send_all("X-Slow: 1\r\n");
            std::this_thread::sleep_for(500ms);
        }
    });
    for (int i = 0; i < 5; ++i) {
        // Without the caps it waits as long as the slow clients go on, and
        // the client's own time-out fails it; how fast it is answered is
        // the reliability run's to measure.
        auto r = plain_client(server.port())->Get("/api/health");
        EXPECT_TRUE(r && r->status == 200) << "request " << i;
        std::this_thread::sleep_for(300ms);
    }
    done = true;
    drip.join();
    // The connections beyond the address's share were turned away at once.
    const std::string answer = slow.back().read_for(2s);
    EXPECT_EQ(status_of(answer), 503) << answer.substr(0, 300);
    EXPECT_NE(answer.find("サーバーが混み合っています"), std::string::npos);
}

TEST(Connections, FullPlacesAreAnswered503AtOnce) {
    struct Case {
        const char* name;
        std::size_t per_address;
        std::size_t total;
        std::vector<std::string> from;  // the idle connections that take the places
        std::string refused_from;
    };
    // Each case sets one limit low and the other to 100, out of reach, so it is clear which of
    // them refuses. In the second case every connection has its own address, and only the total of
    // 3 can be exhausted.
    const Case cases[] = {
        {"one address's share", 2, 100, {"127.0.0.2", "127.0.0.2"}, "127.0.0.2"},
        {"all places", 100, 3, {"127.0.0.2", "127.0.0.3", "127.0.0.4"}, "127.0.0.5"},
    };
    for (const auto& c : cases) {
        AppOptions options;
        options.worker_threads = 2;
        options.connections.per_address = c.per_address;
        options.connections.total = c.total;
        TestServer server(options);
        std::vector<RawConnection> idle;
        // These connections send nothing at all. A place is taken by connecting, not by making a
        // request.
        for (const auto& from : c.from) idle.emplace_back(server.port(), from);
        // Let the server take them before the one that finds no place.
        std::this_thread::sleep_for(200ms);
        RawConnection refused(server.port(), c.refused_from);
        refused.send_all("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        const std::string answer = refused.read_for(3s);
        EXPECT_EQ(status_of(answer), 503) << c.name << ": " << answer.substr(0, 300);
        EXPECT_NE(answer.find("Retry-After: 1"), std::string::npos) << c.name;
        // Destroying the connections closes them. The server notices this in its own time, so the
        // loop below tries for several seconds before it gives up.
        idle.clear();
        // Once they are gone, a place is free again.
        bool answered = false;
        for (int i = 0; i < 50 && !answered; ++i) {
            auto r = plain_client(server.port())->Get("/api/health");
            answered = r && r->status == 200;
            if (!answered) std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(answered) << c.name;
    }
}

TEST(Connections, SlowHeadersAndIdleConnectionsAreClosed) {
    AppOptions options;
    // The deadline runs over the whole header and is not renewed by each line. Lines sent every
    // 200 ms would otherwise keep the connection open for good.
    options.connections.header_deadline = 1s;
    options.connections.keep_alive_idle = 500ms;
    TestServer server(options);
    // A header that never ends, one line at a time well within any read timeout.
    {
        RawConnection c(server.port());
        c.send_all("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        bool ended = false;
        // The end may show up as a failed send or while waiting for input, and either one counts.
        // Forty rounds of 200 ms give the server about 8 seconds for a deadline of one.
        for (int i = 0; i < 40 && !ended; ++i) ended = !c.send_all("X-Slow: 1\r\n") || c.ended_within(200ms);
        EXPECT_TRUE(ended) << "a dripping header";
    }
    // A kept-alive connection after its answer.
    {
        RawConnection c(server.port());
        c.send_all("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // The request is complete here, so it is the idle limit of 500 ms that closes the
        // connection after the answer, not the header deadline.
        EXPECT_TRUE(c.ended_within(8s)) << "an idle kept-alive connection";
    }
}

// Attackers on eight other addresses hold as many connections as they may
// while 127.0.0.1 asks for its answers. A worker given to a socket before its
// header was complete, or held by an idle kept-alive connection, once left
// the victim waiting or refused.
TEST(Connections, HeldConnectionsOfEightAddressesLeaveTheVictimServed) {
    http::raise_open_file_limit();
    const std::string slow_header = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    struct Case {
        const char* name;
        std::string opening;     // what each attacking connection sends, then holds
        int per_address;         // connections from each of the eight addresses
        std::size_t total;       // the server's cap on all connections (0: its own)
        bool all_held;           // whether the server keeps every one of them open
    };
    const Case cases[] = {
        {"slow headers", slow_header, 48, 0, true},
        {"idle kept-alive connections", "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 48, 0, true},
        // A complete header whose body never comes: these take workers.
        {"slow bodies",
         "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
         "Content-Length: 100\r\n\r\n{",
         20, 0, true},
        // More than there are places: the victim takes an attacker's.
        {"every place taken", slow_header, 48, 100, false},
    };
    for (const auto& c : cases) {
        AppOptions options;
        options.worker_threads = 64;
        options.connections.total = c.total;
        // Nothing the attackers hold is let go while the victim asks.
        options.connections.header_deadline = 60s;
        options.connections.keep_alive_idle = 60s;
        TestServer server(options);
        std::vector<RawConnection> attackers;
        for (int i = 0; i < c.per_address; ++i)
            for (int a = 2; a <= 9; ++a) {
                RawConnection conn(server.port(), fmt::format("127.0.0.{}", a));
                ASSERT_TRUE(conn.ok()) << c.name;
                conn.send_all(c.opening);
                attackers.push_back(std::move(conn));
            }
        // The server has read what they sent.
        std::this_thread::sleep_for(300ms);
        for (int i = 0; i < 5; ++i) {
            auto r = plain_client(server.port())->Get("/api/health");
            EXPECT_TRUE(r && r->status == 200) << c.name << ", request " << i << ": "
                                               << (r ? std::to_string(r->status) : httplib::to_string(r.error()));
        }
        std::size_t held = 0;
        for (auto& conn : attackers) held += conn.ended_within(1ms) ? 0 : 1;
        if (c.all_held) {
            EXPECT_EQ(held, attackers.size()) << c.name;
        } else {
            EXPECT_GT(held, 0u) << c.name;
        }
    }
}

// A length and a chunked encoding together, or two lengths, are read one way
// by the server and another by a proxy in between: the rest of the bytes
// would be a request nobody sent.
TEST(HttpFraming, BodiesWhoseEndIsToldTwoWaysAreRefused) {
    TestServer server;
    const std::string login = "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    const std::string smuggled = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    struct Case {
        const char* name;
        std::string framing;  // header lines saying where the body ends
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"a length and chunks", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n", 400},
        {"chunks and a length", "Transfer-Encoding: chunked\r\nContent-Length: 40\r\n", "0\r\n\r\n", 400},
        {"two lengths", "Content-Length: 2\r\nContent-Length: 7\r\n", "{}", 400},
        {"a list of two lengths", "Content-Length: 2, 7\r\n", "{}", 400},
        {"a length that is no number", "Content-Length: 2x\r\n", "{}", 400},
        {"a coding the server cannot read", "Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n", 400},
        // The same length twice says one thing.
        {"one length twice", "Content-Length: 2\r\ncontent-length: 2\r\n", "{}", 422},
    };
    for (const auto& c : cases) {
        RawConnection conn(server.port());
        conn.send_all(login + c.framing + "\r\n" + c.body + smuggled);
        const std::string answer = conn.read_for(c.status == 400 ? 5s : 1s);
        EXPECT_EQ(status_of(answer), c.status) << c.name << ": " << answer.substr(0, 300);
        if (c.status != 400) continue;
        EXPECT_NE(answer.find("本文の長さ"), std::string::npos) << c.name;
        // The request after it is not answered: the connection ends instead.
        EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << c.name << ": " << answer;
        EXPECT_TRUE(conn.ended_within(1s)) << c.name;
    }
}

// Requests reach a worker from bytes the accept loop has read already: a
// header in pieces, two requests in one write, and a body that comes after.
TEST(HttpFraming, RequestsAreReadWhateverWayTheirBytesArrive) {
    TestServer server;
    RawConnection conn(server.port());
    for (const char* piece : {"GET /api/hea", "lth HTTP/1.1\r\nHo", "st: 127.0.0.1\r\n", "\r\n"}) {
        conn.send_all(piece);
        std::this_thread::sleep_for(20ms);
    }
    conn.send_all("GET /api/health?again=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                  "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  "Content-Length: 2\r\nConnection: close\r\n\r\n{");
    std::this_thread::sleep_for(50ms);
    conn.send_all("}");
    const std::string answers = conn.read_for(5s);
    std::vector<int> statuses;
    for (std::size_t at = answers.find("HTTP/1.1 "); at != std::string::npos; at = answers.find("HTTP/1.1 ", at + 1))
        statuses.push_back(status_of(answers.substr(at)));
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 422})) << answers;
}

// With the open-file limit the report saw, 1,500 connections from many
// addresses once took every file, and saves failed to open the database's
// journal while the log entry was lost.
TEST(Connections, ACrowdOfConnectionsLeavesTheDatabaseItsFiles) {
#ifdef _WIN32
    GTEST_SKIP() << "Winsock sockets draw on no open-file limit the database shares";
#else
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    // The child process raises its own limit to 4096 later on, and a process without privileges
    // can't go beyond the hard limit.
    ASSERT_GE(old.rlim_max, 4096u);
    rlimit low = old;
    low.rlim_cur = 1024;
    // Only the soft limit is lowered, so that it can be raised again at the end. It must be in
    // force before the server is built, so that the server starts under it.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    {
        AppOptions options;
        // No share per address: the crowd may take every place there is.
        options.connections.per_address = 100000;
        options.connections.total = 100000;
        // Long enough for the administrator's connection to survive while the crowd connects; it
        // sends nothing during that time.
        options.connections.keep_alive_idle = 30s;
        TestServer server(options);
        // The session and its connection are set up before the crowd comes, since afterwards there
        // may be no place left for them.
        ApiClient admin = server.admin_client();
        ASSERT_EQ(admin.get("/api/health").status, 200);

        // The pipe tells the parent when the crowd has finished connecting, without a guess at how
        // long 1500 connections take.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        // A separate process has its own count of open files, so the crowd's ends of the sockets
        // don't use up the server's 1024. Only the forking thread exists in the child, which
        // therefore keeps to plain system calls and never returns into the test.
        const pid_t crowd = fork();
        if (crowd == 0) {
            // The crowd: its own process with files enough, half a request on each.
            rlimit mine = old;
            mine.rlim_cur = 4096;
            setrlimit(RLIMIT_NOFILE, &mine);
            const char half[] = "GET /api/health HTTP/1.1\r\n";
            for (int i = 0; i < 1500; ++i) {
                const int fd = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in from{};
                from.sin_family = AF_INET;
                from.sin_addr.s_addr = htonl(0x7F000002u + static_cast<unsigned>(i % 100));
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(static_cast<uint16_t>(server.port()));
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
                    connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
                    break;
                (void)!send(fd, half, sizeof half - 1, MSG_NOSIGNAL);
            }
            (void)!write(ready[1], "x", 1);
            // The sockets stay open as long as this process lives, so it sleeps until the parent
            // kills it. _exit would leave without running the destructors of the copied server.
            pause();
            _exit(0);
        }
        ASSERT_GT(crowd, 0);
        close(ready[1]);
        // Waits up to a minute for the byte from the child, so a stuck crowd fails the test
        // instead of blocking it.
        pollfd p{ready[0], POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 60000), 1) << "the crowd did not connect";
        close(ready[0]);
        // The server has taken what it takes of the crowd.
        std::this_thread::sleep_for(500ms);

        // The administrator's connection is open already and stays in use.
        Reply saved = admin.post("/api/masters/manufacturers", {{"code", 7}, {"name", "混雑中の保存"}});
        // Read while the crowd is still connected: the save and its log entry must both have
        // succeeded under load.
        Reply logs = admin.get("/api/operation-logs?limit=5");
        // The child is ended and reaped before the results are checked, because an ASSERT that
        // fails returns at once and would leave it running.
        kill(crowd, SIGKILL);
        waitpid(crowd, nullptr, 0);
        EXPECT_EQ(saved.status, 200) << saved.body;
        ASSERT_EQ(logs.status, 200) << logs.body;
        EXPECT_NE(logs.body.find("混雑中の保存"), std::string::npos) << logs.body.substr(0, 500);
    }
    // The limit belongs to the whole process, so later tests would inherit it. By now the block
    // above has ended and its server is gone.
    setrlimit(RLIMIT_NOFILE, &old);
#endif
}

}  // namespace
}  // namespace quorvel::testing
