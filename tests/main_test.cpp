// The start-up sequence seen from outside: a server over a database that
// cannot be opened still answers, and the initial PIN setting.
#include "main.h"

#include "config.h"

#include "support/temp_dir.h"
#include "support/test_server.h"
#include "utils/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <optional>
#include <thread>

namespace quorvel::testing {
namespace {

// Checks start-up by what a server logs and answers. ServerOver runs an Application's start-up
// over a context the test supplies, keeps the lines logged meanwhile, and only then binds a port
// and listens on a thread. The tests ask the health route and search the captured log with this
// helper, and the PIN test calls the setting's reader directly under the same kind of capture.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A real server over the given context, for contexts TestServer does not make.
class ServerOver {
public:
    explicit ServerOver(AppContext& context) {
        AppOptions options;
        // Nothing here creates this folder, so the server starts without static files.
        options.static_dir = dir_.path() / "no-static";
        options.initial_pin = TEST_ADMIN_PIN;
        options.worker_threads = 4;
        app_ = std::make_unique<Application>(context, options);
        // The capture covers the start-up alone and ends before the thread exists, so lines from
        // serving requests do not mix in.
        log::begin_capture();
        app_->run_startup();
        startup_log_ = log::end_capture();
        port_ = app_->server().bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { app_->server().listen_after_bind(); });
        for (int i = 0; i < 500 && !app_->server().is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~ServerOver() {
        // Stopping makes listen_after_bind return; without it the join would wait forever.
        app_->server().stop();
        thread_.join();
    }
    int port() const { return port_; }
    const std::string& startup_log() const { return startup_log_; }

private:
    // Declared before the application, so the folder is destroyed after it.
    TempDir dir_;
    std::unique_ptr<Application> app_;
    std::thread thread_;
    std::string startup_log_;
    int port_ = 0;
};

TEST(Startup, ServerAnswersHealthWhenTheDatabaseCannotBeOpened) {
    TempDir dir;
    std::ofstream(dir.path() / "plain-file") << "not a folder";
    struct Case {
        const char* name;
        // A function rather than a finished context, so each context is made only when its case
        // runs.
        std::function<AppContext()> make;
    };
    const Case cases[] = {
        {"path below a plain file", [&] { return AppContext((dir.path() / "plain-file" / "quorvel.db").string()); }},
        {"no data folder", [] { return AppContext::without_path("データフォルダを作成できません"); }},
    };
    for (const auto& c : cases) {
        // The server takes the context by reference. Declared first, the context is destroyed last
        // and outlives the server.
        AppContext context = c.make();
        ServerOver server(context);
        EXPECT_TRUE(contains(server.startup_log(), "[ERROR] DB 初期化エラー: ")) << "case: " << c.name << "\n"
                                                                                 << server.startup_log();
        auto r = ApiClient(server.port()).get("/api/health");
        EXPECT_EQ(r.status, 200) << "case: " << c.name;
        EXPECT_EQ(r.json, nlohmann::json({{"status", "ok"}})) << "case: " << c.name;
    }
}

TEST(Startup, FreshServerCreatesTheAdministratorWithoutLoggingThePin) {
    log::begin_capture();
    // The optional lets the server be built inside the capture and still be there for the health
    // request after it.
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
    const Case cases[] = {
        {"unset", nullptr, built, false},
        {"empty", "", built, false},
        {"four digits", "5081", "5081", false},
        {"letters", "50a1", built, true},
        {"five digits", "50812", built, true},
        {"full-width digits", "５０８１", built, true},
    };
    // Only four ASCII digits replace the built-in PIN. Unset and empty fall back to it silently,
    // while any other value falls back with a warning.
    for (const auto& c : cases) {
        if (c.env)
            ::setenv("QUORVEL_INITIAL_PIN", c.env, 1);
        else
            ::unsetenv("QUORVEL_INITIAL_PIN");
        log::begin_capture();
        const std::string pin = initial_pin_setting();
        const std::string logged = log::end_capture();
        EXPECT_EQ(pin, c.expected) << "case: " << c.name;
        // The warning names the variable; the check below makes sure that it does not repeat the
        // value.
        EXPECT_EQ(contains(logged, "[WARNING] QUORVEL_INITIAL_PIN"), c.warns) << "case: " << c.name << "\n" << logged;
        // Empty text is found in every string, so the search would fail for the empty case and is
        // skipped.
        if (c.env && *c.env) {
            EXPECT_FALSE(contains(logged, c.env)) << "case: " << c.name;
        }
    }
    ::unsetenv("QUORVEL_INITIAL_PIN");
    // The fallback has to pass the same check as a PIN from the environment.
    EXPECT_TRUE(is_valid_initial_pin(built)) << "the build default is a four-digit PIN";
}

}  // namespace
}  // namespace quorvel::testing
