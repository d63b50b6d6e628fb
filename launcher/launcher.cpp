// Start-up of the server process: port choice, environment, server run.
#include "launcher/launcher.h"

#include "application.h"
#include "config.h"
#include "http/connections.h"
#include "utils/log.h"
#include "utils/paths.h"
#include "utils/platform.h"

#include "launcher/os.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace quorvel::launcher {

bool _is_port_available(const std::string& host, int port) {
    // Port 0 would bind "any free port", which is no answer about this one.
    if (port < 1 || port > 65535) return false;
    return os::can_bind(host, port);
}

std::optional<int> _find_available_port(const std::string& host, int desired_port, int attempts) {
    for (int i = 0; i < attempts; ++i) {
        const long long candidate = static_cast<long long>(desired_port) + i;
        if (candidate > 65535) break;
        if (candidate < 0) continue;
        if (_is_port_available(host, static_cast<int>(candidate))) return static_cast<int>(candidate);
    }
    return std::nullopt;
}

int desired_port_setting() {
    std::string s = paths::process_env("QUORVEL_PORT");
    if (s.empty()) return 8000;
    std::size_t start = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (start == s.size() || s.size() - start > 9) return 8000;
    for (std::size_t i = start; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return 8000;
    return std::stoi(s);
}

std::string host_setting() {
    const char* host = std::getenv("QUORVEL_HOST");
    return host ? paths::process_env("QUORVEL_HOST") : std::string("127.0.0.1");
}

void _show_error_dialog(const std::string& message) {
    if (paths::this_build() != paths::BuildKind::packaged) return;
    if (auto err = platform::show_error_dialog(message)) log::error("エラーダイアログ表示に失敗: {}", *err);
}

void redirect_output_without_console() {
    if (paths::this_build() == paths::BuildKind::packaged) redirect_missing_streams(paths::process_env);
}

std::optional<int> prepare_launch(const std::string& host, int desired) {
    const auto port = _find_available_port(host, desired, 20);
    if (!port) {
        const std::string message = fmt::format(
            "ポート {}〜{} がすべて使用中のため、Quorvelを起動できませんでした。\n"
            "他のアプリを終了するか、PCを再起動してからお試しください。",
            desired, static_cast<long long>(desired) + 19);
        log::error("{}", message);
        _show_error_dialog(message);
        return std::nullopt;
    }
    if (*port != desired) log::warning("ポート {} は使用中のため、{} で起動します。", desired, *port);
    os::set_env("QUORVEL_ACTUAL_PORT", std::to_string(*port));
    os::set_env("QUORVEL_ACTUAL_HOST", host);
    if (host == "0.0.0.0") {
        log::info("【LAN共有モード】Quorvelを起動しています...");
        log::info("  他のPCからは http://<このPCのLAN内IP>:{}/ でアクセスできます", *port);
    } else {
        log::info("Quorvelを起動しています...");
    }
    return port;
}

int main() {
    os::tune_memory();
    redirect_output_without_console();
    log::set_threshold(log::Level::INFO);
    // Every connection is a file, and so are the database and its journal:
    // the default of 1,024 is reached by a crowd of connections long before
    // the machine's own limit.
    const std::size_t files = http::raise_open_file_limit();
    if (files < 4096) log::warning("開くことのできるファイル数の上限が {} です。同時接続数はその範囲に抑えます", files);

    const std::string host = host_setting();
    const auto port = prepare_launch(host, desired_port_setting());
    // All candidates taken: the message is out, and the end is an orderly one.
    if (!port) return 0;

    try {
        // The database path is taken once, here, for the life of the process.
        // A data folder that cannot be created is logged at start-up and the
        // server still answers; one that is not named at all ends the start
        // (MissingSetting), since no folder would be the right one.
        static AppContext context = [] {
            try {
                return AppContext(paths::get_db_path());
            } catch (const paths::MissingSetting&) {
                throw;
            } catch (const std::exception& e) {
                return AppContext::without_path(e.what());
            }
        }();
        AppOptions options;
        options.open_browser = paths::this_build() == paths::BuildKind::packaged;
        Application app(context, options);
        app.run_startup();
        if (app.bind(host, *port) < 0 || !app.serve()) throw std::runtime_error("listen failed on " + host);
    } catch (const std::exception& e) {
        const std::string message = fmt::format(
            "Quorvelの起動に失敗しました。\n詳細: {}\n解決しない場合は app.log を添えてサポートにご連絡ください。",
            e.what());
        log::error("{}", message);
        _show_error_dialog(message);
        return 1;
    }
    return 0;
}

int list_routes() {
    AppContext context = AppContext::without_path("経路の一覧だけを出力します");
    AppOptions options;
    // No front end: its routes are no part of the API.
    options.static_dir = std::filesystem::path();
    Application app(context, options);
    for (const auto& route : app.routes()) fmt::print("{} {}\n", route.method, route.pattern);
    std::fflush(stdout);
    return 0;
}

}  // namespace quorvel::launcher
