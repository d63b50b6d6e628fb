// The assembled application and its start-up sequence: health, the front
// end's files and the single-page fallback, which never serves anything
// outside the static folder, the cross-origin policy of the two development
// origins, a server over a database that cannot be opened, and the initial
// PIN setting.
#include "application.h"

#include "config.h"

#include "support/env.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "utils/log.h"

#include <gtest/gtest.h>

#include "support/sockets.h"

#ifndef _WIN32
#include <netinet/tcp.h>
#endif

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// Parent folders come first because an output stream does not create them. Binary mode keeps line
// ends unchanged on Windows, so a served body can be compared byte for byte. The stream is a
// temporary and is closed at the end of the statement, before the server can read the file.
void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Compared in full with reply bodies, so the entry page can be told from a file or an error text.
const std::string INDEX = "<!doctype html><title>entry</title>";
// Searched for in the body of each reply of the path table; one hit means content from outside the
// static folder was served.
const std::string SECRET = "TOP-SECRET-OUTSIDE";

// A static folder with an entry page, an icon, assets, and links that lead
// inside and outside; a secret file lies beside it, outside.
class FrontEnd : public ::testing::Test {
protected:
    // Static, because the constructor calls it while server_ is still being initialised.
    static AppOptions options_for(const fs::path& root) {
        AppOptions o;
        o.static_dir = root / "static";
        return o;
    }
    // Links need a privilege on Windows that a test run rarely has; the cases
    // that follow them are left out where they could not be made.
    static bool link(const fs::path& target, const fs::path& at) {
        // With an error code the creation reports failure through the return value instead of
        // throwing, so a platform that refuses links does not fail the fixture.
        std::error_code ec;
        // Windows tells folder links from file links, so the target decides which call is made.
        // The target has to exist by then, or a folder would be linked as a file.
        if (fs::is_directory(target)) fs::create_directory_symlink(target, at, ec);
        else fs::create_symlink(target, at, ec);
        return !ec;
    }
    // Builds the tree and hands the root back unchanged, so that the constructor can nest this
    // call inside options_for. Files and folders are written before the links that point to them.
    static fs::path prepare(const fs::path& root) {
        write_file(root / "static" / "index.html", INDEX);
        write_file(root / "static" / "favicon.ico", "ICON");
        write_file(root / "static" / "assets" / "app.js", "console.log(1)");
        fs::create_directories(root / "static" / "sub");
        write_file(root / "outside" / "secret.txt", SECRET);
        // The chain stops at the first link that fails, so one failure leaves the flag false and
        // every link case is skipped, not just the one concerned.
        links_made() = link(root / "outside" / "secret.txt", root / "static" / "link-out.txt") &&
                       link(root / "outside" / "secret.txt", root / "static" / "assets" / "link-out.js") &&
                       link(root / "outside", root / "static" / "assets" / "dir-out") &&
                       link(root / "static" / "assets" / "app.js", root / "static" / "link-in.js");
        return root;
    }

    // The tree is filled while the argument for server_ is evaluated, so the static folder is
    // complete before the server is constructed.
    FrontEnd() : server_(options_for(prepare(root_.path()))) {}

    // The session token is fetched on the first request and reused by later ones in the same test.
    // An empty token sends no header line at all rather than an empty one.
    RawReply get(const std::string& target) {
        if (!token_) token_ = server_.admin_client().token();
        const std::string header = token_->empty() ? "" : "X-Session-Token: " + *token_ + "\r\n";
        return raw_get(server_.port(), target, header);
    }

    // A function-level static, since the static prepare has no fixture object to write to. Each
    // fixture's prepare sets it afresh.
    static bool& links_made() {
        static bool made = false;
        return made;
    }

    // Must stay declared before server_: members are constructed in declaration order and
    // destroyed in reverse, so the folder is there before the server starts and is removed after
    // it is gone.
    TempDir root_;
    TestServer server_;
    // No value means not fetched yet, which differs from a fetched but empty token.
    std::optional<std::string> token_;
};

TEST_F(FrontEnd, FilesAndTheEntryPageFallback) {
    // On POSIX this starts with a slash. With /tmp/x as the root, the plain case asks for
    // //tmp/x/outside/secret.txt, while the encoded case drops that slash because %2F already
    // supplies it.
    const std::string outside = (root_.path() / "outside" / "secret.txt").string();
    // ENTRY is a 200 with the entry page or the case's own content, NOT_FOUND_DETAIL is a 404 with
    // the exact JSON text, and NOT_FOUND is a 404 with any body except the entry page.
    enum Want { ENTRY, NOT_FOUND_DETAIL, NOT_FOUND };
    struct Case {
        const char* name;
        std::string target;
        Want want;
        std::string body = {};  // for files: the expected content
        bool through_link = false;
    } cases[] = {
        {"root", "/", ENTRY},
        {"client-side route", "/orders/123", ENTRY},
        {"entry page by name", "/index.html", ENTRY},
        {"top-level file", "/favicon.ico", ENTRY, "ICON"},
        {"link that stays inside", "/link-in.js", ENTRY, "console.log(1)", true},
        {"asset", "/assets/app.js", ENTRY, "console.log(1)"},
        {"folder", "/sub", ENTRY},
        {"apiary is no API path", "/apiary", ENTRY},
        {"missing asset", "/assets/missing.js", NOT_FOUND},
        {"api", "/api", NOT_FOUND_DETAIL},
        {"api slash", "/api/", NOT_FOUND_DETAIL},
        {"unrouted API path", "/api/nonexistent", NOT_FOUND_DETAIL},
        {"dot segments", "/../outside/secret.txt", ENTRY},
        {"encoded dot segments", "/%2e%2e/outside/secret.txt", ENTRY},
        {"encoded slashes and dots", "/%2e%2e%2foutside%2fsecret.txt", ENTRY},
        {"absolute path", "/" + outside, ENTRY},
        {"encoded absolute path", "/%2F" + outside.substr(1), ENTRY},
        {"link out of the folder", "/link-out.txt", ENTRY, {}, true},
        // Backslashes separate folders on Windows.
        {"backslash dot segments", "/..\\outside\\secret.txt", ENTRY},
        {"encoded backslash dot segments", "/%2e%2e%5coutside%5csecret.txt", ENTRY},
        {"asset backslash dot segments", "/assets/..\\..\\outside\\secret.txt", NOT_FOUND},
        {"asset encoded backslashes", "/assets/..%5c..%5coutside%5csecret.txt", NOT_FOUND},
        {"asset dot segments", "/assets/../../outside/secret.txt", NOT_FOUND},
        {"asset encoded dot segments", "/assets/%2e%2e/%2e%2e/outside/secret.txt", NOT_FOUND},
        {"asset absolute path", "/assets/" + outside, NOT_FOUND},
        {"asset link out", "/assets/link-out.js", NOT_FOUND, {}, true},
        {"asset through a linked folder", "/assets/dir-out/secret.txt", NOT_FOUND, {}, true},
        {"asset dots to the entry page", "/assets/../index.html", NOT_FOUND},
    };
    for (const auto& c : cases) {
        if (c.through_link && !links_made()) continue;
        const auto r = get(c.target);
        // Checked before the status and for each requested case, so a leak is reported even where
        // status and route look right.
        EXPECT_EQ(r.body.find(SECRET), std::string::npos) << "case: " << c.name;
        switch (c.want) {
            case ENTRY:
                EXPECT_EQ(r.status, 200) << "case: " << c.name;
                // An empty expected body stands for the entry page: /orders/123 must return INDEX,
                // /favicon.ico must return ICON.
                EXPECT_EQ(r.body, c.body.empty() ? INDEX : c.body) << "case: " << c.name;
                break;
            case NOT_FOUND_DETAIL:
                EXPECT_EQ(r.status, 404) << "case: " << c.name;
                EXPECT_EQ(r.body, R"({"detail":"Not Found"})") << "case: " << c.name;
                break;
            case NOT_FOUND:
                EXPECT_EQ(r.status, 404) << "case: " << c.name;
                // Under /assets the single-page fallback must not apply; otherwise a browser
                // asking for a missing script would receive HTML.
                EXPECT_NE(r.body, INDEX) << "case: " << c.name;
                break;
        }
    }
}

// The route /orders/1 has no extension of its own, so its type has to come from the entry page
// that answers it. The searches leave the end of the header open, so a charset may follow.
TEST_F(FrontEnd, ContentTypesFollowTheExtension) {
    auto r = get("/assets/app.js");
    EXPECT_NE(r.head.find("Content-Type: text/javascript"), std::string::npos) << r.head;
    r = get("/orders/1");
    EXPECT_NE(r.head.find("Content-Type: text/html"), std::string::npos) << r.head;
    r = get("/favicon.ico");
    EXPECT_NE(r.head.find("Content-Type: image/x-icon"), std::string::npos) << r.head;
}

TEST(Application, HealthAnswersWithoutToken) {
    TestServer server;
    auto r = server.client().get("/api/health");
    EXPECT_EQ(r.status, 200);
    // The nested braces build an object with one member, so extra members in the reply would fail
    // the comparison.
    EXPECT_EQ(r.json, nlohmann::ordered_json({{"status", "ok"}}));
}

#ifndef _WIN32
// The server's listening socket, found among the process's descriptors by
// its port (the test server runs in this process).
int listening_socket(int port) {
    // Linux lists the process's open descriptors here, one entry per number. The descriptor used
    // for this listing appears too; it is no socket, so getsockname rejects it below.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        int listening = 0;
        socklen_t size = sizeof listening;
        // The checks run from left to right: getsockname fails for anything that is no socket, the
        // family is tested before the port is read, and the port is converted from network byte
        // order. SO_ACCEPTCONN is needed because accepted connections share the listener's local
        // port.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sin_family == AF_INET &&
            ntohs(addr.sin_port) == port && getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 &&
            listening)
            return fd;
    }
    return -1;
}

TEST(Application, ListeningSocketHasRoomForManyConnections) {
    TestServer server;
    const int fd = listening_socket(server.port());
    ASSERT_GE(fd, 0);
    // A listening socket's TCP_INFO carries its accept queue's length limit.
    tcp_info info{};
    socklen_t len = sizeof info;
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len), 0);
    // Linux caps the length passed to listen at the system's somaxconn setting, so this sees the
    // effective limit and also depends on the machine allowing at least 128.
    EXPECT_GE(info.tcpi_sacked, 128u) << "several browsers connect at once";
}
#endif

TEST(Application, ListeningPortIsItsOwn) {
    TestServer server;
    // No second socket may share the port, whatever it asks for.
    const sockets::Handle other = sockets::tcp_socket();
    ASSERT_NE(other, sockets::INVALID);
    const int yes = 1;
    // Windows declares the option value as a char pointer, while POSIX takes a void pointer; this
    // form fits both.
    const auto* flag = reinterpret_cast<const char*>(&yes);
    setsockopt(other, SOL_SOCKET, SO_REUSEADDR, flag, sizeof yes);
#ifdef SO_REUSEPORT
    // Linux shares a port this way when both sockets have asked for it, so a successful bind below
    // would show that the server's socket had set the option too.
    setsockopt(other, SOL_SOCKET, SO_REUSEPORT, flag, sizeof yes);
#endif
    const sockaddr_in addr = sockets::loopback(server.port());
    EXPECT_NE(::bind(other, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    sockets::close(other);
}

TEST(Application, WithoutStaticFolderOnlyTheApiAnswers) {
    TestServer server;  // its static folder does not exist
    for (const char* target : {"/", "/orders/123", "/index.html", "/assets/app.js"}) {
        auto r = raw_get(server.port(), target);
        EXPECT_EQ(r.status, 404) << target;
    }
    EXPECT_EQ(raw_get(server.port(), "/api/health").status, 200);
}

// A static folder that is missing altogether is accepted, as the test above shows, but one that
// exists without its assets folder must make construction throw.
TEST(Application, StaticFolderWithoutAssetsCannotBeAssembled) {
    TempDir dir;
    write_file(dir.path() / "static" / "index.html", INDEX);
    // Made outside the EXPECT_THROW, so the expected exception can come from constructing the
    // Application and not from the context.
    AppContext app((dir.path() / "quorvel.db").string());
    AppOptions o;
    o.static_dir = dir.path() / "static";
    EXPECT_THROW(Application(app, o), std::runtime_error);
}

TEST(Application, CrossOriginHeadersOnlyForTheTwoDevelopmentOrigins) {
    TestServer server;
    auto c = server.client();
    struct Case {
        const char* origin;
        bool allowed;
    } cases[] = {
        {"http://localhost:5173", true},     {"http://localhost:3000", true},
        {"http://127.0.0.1:5173", false},    {"https://localhost:5173", false},
        {"http://localhost:5174", false},    {"http://localhost:8000", false},
        {"http://localhost", false},         {"http://localhost:5173.example.com", false},
        {"http://evil.example", false},      {"null", false},
    };
    for (const auto& k : cases) {
        auto r = c.get("/api/health", {{"Origin", k.origin}});
        // A foreign origin still gets its answer; the missing headers are what make a browser
        // withhold it from the page.
        EXPECT_EQ(r.status, 200) << "case: " << k.origin;
        // The allowed origin is returned literally, because browsers refuse a wildcard when
        // credentials are allowed. An absent header is expected to read as an empty string.
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), k.allowed ? k.origin : "") << "case: " << k.origin;
        EXPECT_EQ(r.header("Access-Control-Allow-Credentials"), k.allowed ? "true" : "") << "case: " << k.origin;
    }
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A real server over the given context, for contexts TestServer does not make.
class ServerOver {
public:
    // Runs the whole start: assemble, start-up steps, bind, then serve on a second thread. Callers
    // declare the context before this object, so it outlives the server.
    explicit ServerOver(AppContext& context) {
        AppOptions options;
        options.static_dir = dir_.path() / "no-static";
        options.initial_pin = TEST_ADMIN_PIN;
        options.worker_threads = 4;
        app_ = std::make_unique<Application>(context, options);
        // The capture spans run_startup alone, so startup_log_ holds neither messages from
        // assembling the application nor those from serving.
        log::begin_capture();
        app_->run_startup();
        startup_log_ = log::end_capture();
        // Port 0 lets the system choose a free port, so servers of different tests do not collide;
        // bind returns the number chosen.
        port_ = app_->bind("127.0.0.1", 0);
        thread_ = std::thread([this] { app_->serve(); });
        // Polls up to 500 times with 2 ms between, about one second, so that callers do not send
        // requests before the server thread is running.
        for (int i = 0; i < 500 && !app_->server().is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~ServerOver() {
        // Stopping comes first because serve() blocks its thread and the join would otherwise wait
        // forever. Without the join, destroying a running std::thread would end the process.
        app_->server().stop();
        thread_.join();
    }
    int port() const { return port_; }
    const std::string& startup_log() const { return startup_log_; }

private:
    TempDir dir_;
    std::unique_ptr<Application> app_;
    std::thread thread_;
    std::string startup_log_;
    int port_ = 0;
};

// A restore killed between making its staging copy and the swap leaves the
// copy beside the live file; the next start removes it.
TEST(Startup, LeftoverStagingCopyOfARestoreIsRemoved) {
    TempDir dir;
    const fs::path live = dir.path() / "quorvel.db";
    // The staging name is the live path with a suffix added, here quorvel.db.restoring, which is
    // also the name the warning must print.
    std::ofstream(live.string() + ".restoring") << "half a database";
    AppContext context(live.string());
    ServerOver server(context);
    // No waiting is needed, as the constructor returns after run_startup has finished.
    EXPECT_FALSE(fs::exists(live.string() + ".restoring"));
    EXPECT_TRUE(contains(server.startup_log(), "[WARNING] 中断された復元の一時ファイルを削除しました: quorvel.db.restoring"))
        << server.startup_log();
    // The test wrote only the staging copy, so the live database was created on the way up.
    EXPECT_TRUE(fs::exists(live));
}

TEST(Startup, ServerAnswersHealthWhenTheDatabaseCannotBeOpened) {
    TempDir dir;
    // A path below a plain file cannot be created by any user, whereas a write-protected folder
    // would not stop a test run as root.
    std::ofstream(dir.path() / "plain-file") << "not a folder";
    struct Case {
        const char* name;
        // A factory rather than a finished context, so each context is made when its case runs and
        // destroyed at the end of that round.
        std::function<AppContext()> make;
    };
    const Case cases[] = {
        {"path below a plain file", [&] { return AppContext((dir.path() / "plain-file" / "quorvel.db").string()); }},
        {"no data folder", [] { return AppContext::without_path("データフォルダを作成できません"); }},
    };
    for (const auto& c : cases) {
        AppContext context = c.make();
        ServerOver server(context);
        // The failure has to end up in the log: an exception leaving run_startup would escape the
        // ServerOver constructor and fail the test.
        EXPECT_TRUE(contains(server.startup_log(), "[ERROR] DB 初期化エラー: ")) << "case: " << c.name << "\n"
                                                                                 << server.startup_log();
        auto r = ApiClient(server.port()).get("/api/health");
        EXPECT_EQ(r.status, 200) << "case: " << c.name;
        EXPECT_EQ(r.json, nlohmann::ordered_json({{"status", "ok"}})) << "case: " << c.name;
    }
}

TEST(Startup, FreshServerCreatesTheAdministratorWithoutLoggingThePin) {
    log::begin_capture();
    // Starts empty so that emplace constructs the server inside the capture while the object lives
    // on for the health request after it.
    std::optional<TestServer> server;
    server.emplace();
    const std::string logged = log::end_capture();
    EXPECT_TRUE(contains(logged, "初期管理者ユーザーを作成しました")) << logged;
    EXPECT_FALSE(contains(logged, TEST_ADMIN_PIN)) << logged;
    EXPECT_FALSE(contains(logged, "[ERROR]")) << logged;
    EXPECT_EQ(server->client().get("/api/health").status, 200);
}

TEST(Startup, InitialPinSetting) {
    struct Case {
        const char* name;
        const char* env;  // null: unset
        std::string expected;
        bool warns;
    };
    const std::string built(config::DEFAULT_INITIAL_PIN);
    // Unset and empty both mean no setting and give the default silently. The rejected values
    // differ in one point each: a letter, a fifth digit, or digits outside ASCII. They fall back
    // to the default with a warning.
    const Case cases[] = {
        {"unset", nullptr, built, false},
        {"empty", "", built, false},
        {"four digits", "5081", "5081", false},
        {"letters", "50a1", built, true},
        {"five digits", "50812", built, true},
        {"full-width digits", "５０８１", built, true},
    };
    for (const auto& c : cases) {
        if (c.env)
            set_env("QUORVEL_INITIAL_PIN", c.env);
        else
            unset_env("QUORVEL_INITIAL_PIN");
        log::begin_capture();
        const std::string pin = initial_pin_setting();
        const std::string logged = log::end_capture();
        EXPECT_EQ(pin, c.expected) << "case: " << c.name;
        EXPECT_EQ(contains(logged, "[WARNING] QUORVEL_INITIAL_PIN"), c.warns) << "case: " << c.name << "\n" << logged;
        // The pointer is tested before it is read. The empty value is left out as well, because
        // searching for an empty string always succeeds and would fail the check. The rejected
        // text itself must not be logged, since it may be a mistyped PIN.
        if (c.env && *c.env) {
            EXPECT_FALSE(contains(logged, c.env)) << "case: " << c.name;
        }
    }
    // The environment belongs to the whole process, so the last case's value would otherwise reach
    // later tests.
    unset_env("QUORVEL_INITIAL_PIN");
    EXPECT_TRUE(is_valid_initial_pin(built)) << "the build default is a four-digit PIN";
}

}  // namespace
}  // namespace quorvel::testing
