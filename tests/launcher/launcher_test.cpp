// Port choice, the settings read from the environment, what the launcher
// publishes and the lines it writes before the server runs.
#include "launcher/launcher.h"
#include "support/ports.h"
#include "utils/log.h"

#include "support/env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace quorvel::testing {
namespace {

using launcher::_find_available_port;
using launcher::_is_port_available;

// A port that is free together with the one after it, the first one held.
std::optional<HeldPort> hold_with_free_successor() {
    auto pair = hold_consecutive(2);
    if (!pair) return std::nullopt;
    // Dropping the second holder releases its port, so the search has a free port right after the
    // taken one.
    pair->pop_back();
    return std::move(pair->front());
}

TEST(PortSearch, TakenPortIsSkipped) {
    auto held = hold_with_free_successor();
    ASSERT_TRUE(held);
    EXPECT_FALSE(_is_port_available("127.0.0.1", held->port()));
    // The last argument is the number of candidates, and the desired port is the first of them.
    // With 20 the search moves on to the next port; with 1 it has only the held port to try and
    // finds nothing.
    EXPECT_EQ(_find_available_port("127.0.0.1", held->port(), 20), held->port() + 1);
    EXPECT_EQ(_find_available_port("127.0.0.1", held->port(), 1), std::nullopt);
}

// The second search starts one port later, so its candidates are base + 1 to base + 20: 19 held
// ports and one this test does not hold. Another program may be using that one, so value_or lets
// both outcomes pass, but no other port.
TEST(PortSearch, AllCandidatesTakenGivesNothing) {
    auto held = hold_consecutive(20);
    ASSERT_TRUE(held) << "no 20 consecutive free ports";
    const int base = held->front().port();
    EXPECT_EQ(_find_available_port("127.0.0.1", base, 20), std::nullopt);
    // The 21st port is no candidate even when it is free.
    EXPECT_EQ(_find_available_port("127.0.0.1", base + 1, 20).value_or(base + 20), base + 20);
}

TEST(PortSearch, CandidatesNeverGoAbove65535) {
    // Both top ports must be held, or the search could rightly return one of them.
    HeldPort a(65534), b(65535);
    if (!a.ok() || !b.ok()) GTEST_SKIP() << "the top ports are in use on this machine";
    // Twenty candidates from 65534 would run up to 65553; only 65534 and 65535 are real ports, and
    // both are taken. A start at 65536 leaves no candidate at all.
    EXPECT_EQ(_find_available_port("127.0.0.1", 65534, 20), std::nullopt);
    EXPECT_EQ(_find_available_port("127.0.0.1", 65536, 20), std::nullopt);
    // Binding to port 0 asks the system for any free port and would succeed, so 0 has to be
    // refused as a number and not by trying it.
    EXPECT_FALSE(_is_port_available("127.0.0.1", 0));
    EXPECT_FALSE(_is_port_available("127.0.0.1", 70000));
}

TEST(Settings, DesiredPortFromTheEnvironment) {
    struct Case {
        const char* value;  // nullptr: unset
        int port;
    } cases[] = {{nullptr, 8000}, {"", 8000},     {"9123", 9123}, {"abc", 8000}, {"80a", 8000},
                 {"1.5", 8000},   {"8001 ", 8000}, {"0x1F", 8000}, {"+9124", 9124}};
    // Text that is not a whole number as it stands gives the default 8000, with no use made of its
    // leading digits: "80a" does not become 80, nor "8001 " 8001. A leading plus sign is accepted.
    for (const auto& c : cases) {
        if (c.value)
            set_env("QUORVEL_PORT", c.value);
        else
            unset_env("QUORVEL_PORT");
        EXPECT_EQ(launcher::desired_port_setting(), c.port) << "case: " << (c.value ? c.value : "unset");
    }
    // The environment belongs to the whole process, so a value left here would reach later tests.
    unset_env("QUORVEL_PORT");
    unset_env("QUORVEL_HOST");
    EXPECT_EQ(launcher::host_setting(), "127.0.0.1");
    set_env("QUORVEL_HOST", "0.0.0.0");
    EXPECT_EQ(launcher::host_setting(), "0.0.0.0");
    unset_env("QUORVEL_HOST");
}

TEST(Launch, TakenDesiredPortIsReportedAndTheNextIsPublished) {
    auto held = hold_with_free_successor();
    ASSERT_TRUE(held);
    const int desired = held->port();
    log::begin_capture();
    const auto port = launcher::prepare_launch("127.0.0.1", desired);
    const std::string logged = log::end_capture();
    ASSERT_EQ(port, desired + 1);
    EXPECT_NE(logged.find(fmt::format("[WARNING] ポート {} は使用中のため、{} で起動します。\n", desired, desired + 1)),
              std::string::npos)
        << logged;
    // The port that was chosen is published, not the one asked for. EXPECT_STREQ also copes with a
    // null from getenv, so an unset variable fails the test without crashing it.
    EXPECT_STREQ(std::getenv("QUORVEL_ACTUAL_PORT"), std::to_string(desired + 1).c_str());
    EXPECT_STREQ(std::getenv("QUORVEL_ACTUAL_HOST"), "127.0.0.1");
    EXPECT_NE(logged.find("[INFO] Quorvelを起動しています...\n"), std::string::npos) << logged;
}

TEST(Launch, StartLinesDependOnTheLanMode) {
    struct Case {
        const char* host;
        bool lan;
    } cases[] = {{"0.0.0.0", true}, {"127.0.0.1", false}, {"localhost", false}, {"127.0.0.2", false}};
    for (const auto& c : cases) {
        // The desired port is free, so no warning about a taken port may appear.
        const int desired = free_port();
        log::begin_capture();
        const auto port = launcher::prepare_launch(c.host, desired);
        const std::string logged = log::end_capture();
        ASSERT_TRUE(port) << "case: " << c.host;
        EXPECT_EQ(logged.find("[WARNING]"), std::string::npos) << "case: " << c.host << logged;
        const std::string lan1 = "[INFO] 【LAN共有モード】Quorvelを起動しています...\n";
        const std::string lan2 = fmt::format("[INFO]   他のPCからは http://<このPCのLAN内IP>:{}/ でアクセスできます\n", *port);
        // This is no part of the LAN line, where the mode label stands between the level and the
        // name. The two searches therefore cannot match the same line.
        const std::string plain = "[INFO] Quorvelを起動しています...\n";
        EXPECT_EQ(logged.find(lan1) != std::string::npos, c.lan) << "case: " << c.host << logged;
        EXPECT_EQ(logged.find(lan2) != std::string::npos, c.lan) << "case: " << c.host << logged;
        EXPECT_EQ(logged.find(plain) != std::string::npos, !c.lan) << "case: " << c.host << logged;
        EXPECT_STREQ(std::getenv("QUORVEL_ACTUAL_HOST"), c.host);
        EXPECT_STREQ(std::getenv("QUORVEL_ACTUAL_PORT"), std::to_string(*port).c_str());
    }
}

TEST(Launch, AllPortsTakenLogsTheMessageAndPublishesNothing) {
    auto held = hold_consecutive(20);
    ASSERT_TRUE(held);
    const int base = held->front().port();
    // Earlier launches in the same process leave this variable set, which would spoil the check at
    // the end that nothing was published.
    unset_env("QUORVEL_ACTUAL_PORT");
    log::begin_capture();
    const auto port = launcher::prepare_launch("127.0.0.1", base);
    const std::string logged = log::end_capture();
    EXPECT_EQ(port, std::nullopt);
    EXPECT_NE(logged.find(fmt::format("[ERROR] ポート {}〜{} がすべて使用中のため、Quorvelを起動できませんでした。\n"
                                      "他のアプリを終了するか、PCを再起動してからお試しください。\n",
                                      base, base + 19)),
              std::string::npos)
        << logged;
    EXPECT_EQ(std::getenv("QUORVEL_ACTUAL_PORT"), nullptr);
}

#ifndef _WIN32
// (The Windows program's missing streams are checked by starting the program
// itself without any; see the process tests.)
// Runs the early redirect in a child whose standard error is closed, then logs
// one line there; answers the child's exit status.
int run_without_stderr(const std::map<std::string, std::string>& vars, const std::string& line) {
    // The fork keeps the closed stream and the redirect inside the child; the test program's own
    // standard error is untouched.
    const pid_t pid = fork();
    if (pid == 0) {
        close(STDERR_FILENO);
        // The settings come from the map through this function, not from the real environment. A
        // name that is not in the map reads as empty text.
        const bool redirected = launcher::redirect_missing_streams([&](const char* name) {
            auto it = vars.find(name);
            return it == vars.end() ? std::string() : it->second;
        });
        log::info("{}", line);
        // _exit ends the child at once, so it neither goes on with the remaining tests nor flushes
        // output buffers copied from the parent. Status 3 tells that no redirect took place.
        _exit(redirected ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status; -1 cannot be mistaken for one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Answers empty text when the file cannot be opened, so a missing log shows up as a failed search.
std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Launch, MissingStandardErrorIsAppendedToTheLogFile) {
    TempDir dir;
    const auto local = dir.path() / "local", home = dir.path() / "home", profile = dir.path() / "profile";
    // Two children write one after the other to the same file. Finding both lines shows that the
    // second start appended and did not truncate.
    ASSERT_EQ(run_without_stderr({{"LOCALAPPDATA", local.string()}, {"HOME", home.string()}}, "first"), 0);
    ASSERT_EQ(run_without_stderr({{"LOCALAPPDATA", local.string()}, {"HOME", home.string()}}, "second"), 0);
    const std::string logged = read_all(local / "Quorvel" / "app.log");
    EXPECT_NE(logged.find("[INFO] first\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("[INFO] second\n"), std::string::npos) << logged;

    // Without LOCALAPPDATA the log goes under the home folder, not USERPROFILE,
    // and a moved data folder does not move it.
    ASSERT_EQ(run_without_stderr({{"USERPROFILE", profile.string()},
                                  {"HOME", home.string()},
                                  {"QUORVEL_DATA_DIR", (dir.path() / "data").string()}},
                                 "third"),
              0);
    EXPECT_NE(read_all(home / "Quorvel" / "app.log").find("[INFO] third\n"), std::string::npos);
    // The folders were never created by the test, so their absence shows that the redirect did not
    // touch them.
    EXPECT_FALSE(std::filesystem::exists(profile));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data"));
}

TEST(Launch, UnopenableLogFileDiscardsOutputAndCarriesOn) {
    TempDir dir;
    std::ofstream(dir.path() / "plain-file") << "x";
    // The log folder would have to lie below a plain file, so it cannot be made. Status 0 means
    // that the redirect still reported true and that logging afterwards did not end the child.
    EXPECT_EQ(run_without_stderr({{"LOCALAPPDATA", (dir.path() / "plain-file").string()}}, "lost"), 0);
    // With both streams present nothing is redirected.
    EXPECT_FALSE(launcher::redirect_missing_streams([](const char*) { return std::string("/nonexistent"); }));
}
#endif  // _WIN32

}  // namespace
}  // namespace quorvel::testing
