// The server executable itself, started as a child process: a first start on
// an empty data folder, a data folder that cannot be created, a start that
// names none, a file whose upgrade fails, and all ports taken.
#include "application.h"
#include "repository/database.h"
#include "support/ports.h"
#include "support/temp_dir.h"
#include "utils/file_names.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#ifdef _WIN32
// The executable is built beside the test program.
fs::path server_executable() {
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    buf.resize(n);
    return fs::path(buf).parent_path() / "quorvel.exe";
}

// The child gets the log file as its standard output and error, and an
// environment block of its own (wide text, so Japanese values pass intact).
class ServerProcess {
public:
    ServerProcess(const fs::path& log_file, const std::map<std::string, std::string>& vars,
                  const fs::path& working_dir = {})
        : log_file_(log_file) {
        std::wstring block;
        if (wchar_t* env = GetEnvironmentStringsW()) {
            for (const wchar_t* e = env; *e; e += wcslen(e) + 1) {
                const std::wstring entry(e);
                if (entry.rfind(L"QUORVEL_", 0) != 0) block += entry + L'\0';
            }
            FreeEnvironmentStringsW(env);
        }
        for (const auto& [k, v] : vars) block += file_names::widen(k + "=" + v) + L'\0';
        block += L'\0';

        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE log = CreateFileW(log_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = log;
        startup.hStdError = log;
        std::wstring command = L"\"" + server_executable().native() + L"\"";
        PROCESS_INFORMATION info{};
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                           block.data(), working_dir.empty() ? nullptr : working_dir.c_str(), &startup, &info)) {
            CloseHandle(info.hThread);
            process_ = info.hProcess;
        }
        if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
    }
    ~ServerProcess() {
        if (!process_) return;
        if (!exited_) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, 10000);
        }
        CloseHandle(process_);
    }
    bool started() const { return process_ != nullptr; }

    std::optional<int> wait_exit(std::chrono::seconds limit) {
        const auto ms = static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count());
        if (WaitForSingleObject(process_, ms) != WAIT_OBJECT_0) return std::nullopt;
        return exit_code();
    }

private:
    bool ended() {
        if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) return false;
        exit_code();
        return true;
    }
    int exit_code() {
        exited_ = true;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return static_cast<int>(code);
    }

    HANDLE process_ = nullptr;
#else
// The executable is built beside the test binary.
fs::path server_executable() { return fs::read_symlink("/proc/self/exe").parent_path() / "quorvel"; }

class ServerProcess {
public:
    ServerProcess(const fs::path& log_file, const std::map<std::string, std::string>& vars,
                  const fs::path& working_dir = {})
        : log_file_(log_file) {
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
        if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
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

    // The exit status once the process has ended by itself.
    std::optional<int> wait_exit(std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (ended()) return status_;
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

private:
    bool ended() {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

    pid_t pid_ = -1;
    int status_ = -1;
#endif

public:
    std::string log() const {
        std::ifstream in(log_file_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // GET /api/health on `port` until it answers, the process ends or time runs out.
    std::optional<std::string> wait_for_health(int port, std::chrono::seconds limit) {
        httplib::Client c("127.0.0.1", port);
        c.set_connection_timeout(1, 0);
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (auto r = c.Get("/api/health"); r && r->status == 200) return r->body;
            if (ended()) return std::nullopt;
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

private:
    fs::path log_file_;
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
    static const std::regex start_line(R"((^|\n)\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} \[INFO\] Quorvelを起動しています\.\.\.\r?\n)");
    EXPECT_TRUE(std::regex_search(log, start_line)) << log;
    EXPECT_EQ(log.find("DB 初期化エラー"), std::string::npos) << log;
    EXPECT_EQ(log.find("7391"), std::string::npos) << "the initial PIN was logged:\n" << log;
}

// A Japanese user or folder name in the data folder's path: the database
// and the first backup are made there, under exactly that name.
TEST(ServerProcess, DataFolderUnderAJapaneseNameHoldsTheDatabaseAndBackups) {
    TempDir dir;
    const fs::path data = dir.path() / fs::path(u8"田中") / "Quorvel";
    const int port = free_port();
    ServerProcess server(dir.path() / "stderr.log",
                         {{"QUORVEL_DATA_DIR", file_names::to_text(data)}, {"QUORVEL_PORT", std::to_string(port)}});
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.wait_for_health(port, 60s)) << server.log();
    EXPECT_TRUE(fs::is_regular_file(data / "quorvel.db")) << server.log();
    std::vector<std::string> backups;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data / "backups", ec))
        backups.push_back(file_names::to_text(entry.path().filename()));
    ASSERT_EQ(backups.size(), 1u) << server.log();
    EXPECT_EQ(backups[0].rfind("auto_", 0), 0u) << backups[0];
    // Nothing was made under a garbled form of the name beside it.
    std::vector<fs::path> beside;
    for (const auto& entry : fs::directory_iterator(dir.path())) beside.push_back(entry.path().filename());
    EXPECT_EQ(beside.size(), 2u);  // the folder and the log
    EXPECT_EQ(server.log().find("エラー"), std::string::npos) << server.log();
}

// What a folder holds, by name.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(file_names::to_text(entry.path().filename()));
    return out;
}

// Neither the database nor the automatic backup falls back to the folder
// the program was started from.
TEST(ServerProcess, DataFolderThatCannotBeCreatedStillServesHealth) {
    TempDir dir;
    std::ofstream(dir.path() / "plain-file") << "x";
    const fs::path working = dir.path() / "working";
    fs::create_directories(working);
    const int port = free_port();
    ServerProcess server(dir.path() / "stderr.log",
                         {{"QUORVEL_DATA_DIR", (dir.path() / "plain-file" / "data").string()},
                          {"QUORVEL_PORT", std::to_string(port)}},
                         working);
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.wait_for_health(port, 60s)) << server.log();
    EXPECT_NE(server.log().find("[ERROR] DB 初期化エラー: "), std::string::npos) << server.log();
    EXPECT_EQ(names_in(working), std::vector<std::string>{}) << server.log();
}

// A start that names no data folder has no right folder to use: it ends
// with the message that names the setting, and leaves nothing behind.
TEST(ServerProcess, StartWithoutADataFolderIsRefused) {
    TempDir dir;
    const fs::path working = dir.path() / "working";
    fs::create_directories(working);
    const int port = free_port();
    ServerProcess server(dir.path() / "stderr.log", {{"QUORVEL_PORT", std::to_string(port)}}, working);
    ASSERT_TRUE(server.started());
    const auto status = server.wait_exit(60s);
    ASSERT_TRUE(status) << "the server ran without a data folder:\n" << server.log();
    EXPECT_NE(*status, 0);
    const std::string log = server.log();
    EXPECT_NE(log.find("[ERROR] Quorvelの起動に失敗しました。"), std::string::npos) << log;
    EXPECT_NE(log.find("詳細: データフォルダが指定されていません。環境変数 QUORVEL_DATA_DIR"), std::string::npos) << log;
    EXPECT_EQ(names_in(working), std::vector<std::string>{});
}

// A file the version runner cannot bring up to date is not served: the
// process ends with the reason, and the file stays at its old version.
TEST(ServerProcess, AFailedUpgradeStopsTheStart) {
    TempDir dir;
    const fs::path data = dir.path() / "data";
    fs::create_directories(data);
    const std::string file = (data / "quorvel.db").string();
    {
        AppContext context(file);
        _init_database(context, "7391");
        context.db().unit_of_work([](Tx& db) {
            db.execute("UPDATE schema_version SET version = 14");
            db.execute("INSERT INTO orders (order_number, order_date, status, delivery_date) "
                       "VALUES ('A1', '2026-01-05', '受注', '2026-01-10')");
            db.execute("INSERT INTO order_details (order_id, quantity, unit_price, amount) VALUES (1, 1, 100, 100)");
        });
        // A later step copies the order's delivery date onto its lines.
        context.db().unit_of_work([](Tx& db) {
            db.execute("CREATE TRIGGER refuse_copy BEFORE UPDATE ON order_details "
                       "BEGIN SELECT RAISE(ABORT, 'copy refused'); END");
        });
    }
    const int port = free_port();
    ServerProcess server(dir.path() / "stderr.log",
                         {{"QUORVEL_DATA_DIR", data.string()}, {"QUORVEL_PORT", std::to_string(port)}});
    ASSERT_TRUE(server.started());
    EXPECT_EQ(server.wait_exit(60s), 1) << server.log();
    const std::string log = server.log();
    EXPECT_NE(log.find("[ERROR] DB 初期化エラー: copy refused"), std::string::npos) << log;
    EXPECT_NE(log.find("データベースの更新に失敗したため起動を中止しました: copy refused"), std::string::npos) << log;
    EXPECT_FALSE(httplib::Client("127.0.0.1", port).Get("/api/health")) << "nothing listens";
    AppContext after(file);
    EXPECT_EQ((*after.db().fetchone("SELECT version FROM schema_version"))[0], 14);
    EXPECT_EQ((*after.db().fetchone("SELECT status FROM orders"))[0], "受注") << "the failed run left nothing";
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
