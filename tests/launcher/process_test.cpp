// The server executable itself, started as a child process: a first start on
// an empty data folder, a data folder that cannot be created, and all ports
// taken.
#include "support/ports.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The executable is built beside the test binary.
fs::path server_executable() { return fs::read_symlink("/proc/self/exe").parent_path() / "quorvel"; }

class ServerProcess {
public:
    ServerProcess(const fs::path& log_file, const std::map<std::string, std::string>& vars) : log_file_(log_file) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.rfind("QUORVEL_", 0) != 0) env.push_back(entry);
        }
        for (const auto& [k, v] : vars) env.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
        const std::string exe = server_executable().string();
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        const int rc = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) pid_ = -1;
    }
    ~ServerProcess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    bool started() const { return pid_ > 0; }

    std::string log() const {
        std::ifstream in(log_file_);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The exit status once the process has ended by itself.
    std::optional<int> wait_exit(std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    // GET /api/health on `port` until it answers, the process ends or time runs out.
    std::optional<std::string> wait_for_health(int port, std::chrono::seconds limit) {
        httplib::Client c("127.0.0.1", port);
        c.set_connection_timeout(1, 0);
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (auto r = c.Get("/api/health"); r && r->status == 200) return r->body;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return std::nullopt;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

private:
    fs::path log_file_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

TEST(ServerProcess, FirstStartOnAnEmptyDataFolderAnswersHealth) {
    TempDir dir;
    const fs::path data = dir.path() / "not" / "yet" / "data";
    const int port = free_port();
    ServerProcess server(dir.path() / "stderr.log", {{"QUORVEL_DATA_DIR", data.string()},
                                                    {"QUORVEL_PORT", std::to_string(port)},
                                                    {"QUORVEL_INITIAL_PIN", "7391"}});
    ASSERT_TRUE(server.started()) << server_executable();
    const auto body = server.wait_for_health(port, 60s);
    ASSERT_TRUE(body) << server.log();
    EXPECT_EQ(nlohmann::ordered_json::parse(*body), nlohmann::ordered_json({{"status", "ok"}}));
    EXPECT_TRUE(fs::is_regular_file(data / "quorvel.db"));

    const std::string log = server.log();
    static const std::regex start_line(R"((^|\n)\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} \[INFO\] Quorvelを起動しています\.\.\.\n)");
    EXPECT_TRUE(std::regex_search(log, start_line)) << log;
    EXPECT_EQ(log.find("DB 初期化エラー"), std::string::npos) << log;
    EXPECT_EQ(log.find("7391"), std::string::npos) << "the initial PIN was logged:\n" << log;
}

TEST(ServerProcess, DataFolderThatCannotBeCreatedStillServesHealth) {
    TempDir dir;
    std::ofstream(dir.path() / "plain-file") << "x";
    const int port = free_port();
    ServerProcess server(dir.path() / "stderr.log",
                         {{"QUORVEL_DATA_DIR", (dir.path() / "plain-file" / "data").string()},
                          {"QUORVEL_PORT", std::to_string(port)}});
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.wait_for_health(port, 60s)) << server.log();
    EXPECT_NE(server.log().find("[ERROR] DB 初期化エラー: "), std::string::npos) << server.log();
}

TEST(ServerProcess, AllPortsTakenEndsNormallyWithTheMessage) {
    auto held = hold_consecutive(20);
    ASSERT_TRUE(held);
    const int base = held->front().port();
    TempDir dir;
    ServerProcess server(dir.path() / "stderr.log",
                         {{"QUORVEL_DATA_DIR", (dir.path() / "data").string()}, {"QUORVEL_PORT", std::to_string(base)}});
    ASSERT_TRUE(server.started());
    EXPECT_EQ(server.wait_exit(60s), 0) << server.log();
    EXPECT_NE(server.log().find("ポート " + std::to_string(base) + "〜" + std::to_string(base + 19) +
                                " がすべて使用中のため、Quorvelを起動できませんでした。"),
              std::string::npos)
        << server.log();
    EXPECT_FALSE(fs::exists(dir.path() / "data")) << "nothing is prepared when no port is found";
}

}  // namespace
}  // namespace quorvel::testing
