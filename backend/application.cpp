// The web application: layers from the outside in (guard, cross-origin,
// routes), the routers in their fixed order, health, and the front end.
#include "application.h"

#include "api/auth.h"
#include "api/archive.h"
#include "api/backup.h"
#include "api/calendar.h"
#include "api/dashboard.h"
#include "api/export_import.h"
#include "api/inventory.h"
#include "api/invoices.h"
#include "api/masters.h"
#include "api/middleware.h"
#include "api/openapi.h"
#include "api/operation_logs.h"
#include "api/orders.h"
#include "api/quotations.h"
#include "api/receivables.h"
#include "api/reports.h"
#include "api/search.h"
#include "api/settings.h"
#include "api/summary.h"
#include "api/users.h"
#include "api/vocabulary.h"
#include "config.h"
#include "http/responses.h"
#include "http/router.h"
#include "http/static_files.h"
#include "repository/database.h"
#include "repository/folded_index.h"
#include "repository/repositories.h"
#include "repository/migration.h"
#include "repository/schema.h"
#include "repository/user_repository.h"
#include "service/archive.h"
#include "service/backups.h"
#include "service/csv_transfer.h"
#include "utils/file_names.h"
#include "utils/log.h"
#include "utils/paths.h"
#include "utils/pin_hash.h"
#include "utils/platform.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace quorvel {

namespace fs = std::filesystem;

// Exactly the two development servers of the front end.
static const std::vector<std::string> DEV_ORIGINS = {"http://localhost:5173", "http://localhost:3000"};

fs::path default_static_dir() {
#ifdef _WIN32
    // The installed program finds its front end beside itself, wherever the
    // office chose to install it.
    if (paths::this_build() == paths::BuildKind::packaged)
        return file_names::to_path(platform::program_dir()) / "backend" / "static";
#else
    if (paths::this_build() == paths::BuildKind::packaged)
        return fs::path(config::RESOURCE_ROOT) / "backend" / "static";
#endif
    return fs::path(config::SOURCE_ROOT) / "static";
}

bool is_valid_initial_pin(std::string_view pin) {
    return pin.size() == 4 && std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string initial_pin_setting() {
    // Read as wide text on Windows: the narrow copy of the environment would
    // turn full-width digits into ASCII ones and accept them.
    const std::string pin = paths::process_env("QUORVEL_INITIAL_PIN");
    if (!pin.empty()) {
        if (is_valid_initial_pin(pin)) return pin;
        // The value itself stays out of the log: it may be a real PIN mistyped.
        log::warning("QUORVEL_INITIAL_PIN が4桁の数字ではないため、ビルド時の初期PINを使います");
    }
    return std::string(config::DEFAULT_INITIAL_PIN);
}

std::vector<std::string> allowed_hosts_setting() {
    std::vector<std::string> out;
    const char* text = std::getenv("QUORVEL_ALLOWED_HOSTS");
    if (!text) return out;
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string name = http::host_name_of(rest.substr(0, comma));
        if (!name.empty()) out.push_back(name);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return out;
}

// The body each route takes: CSV imports a file up to the import's limit
// (with room for the form's framing), the login a few fields, every other
// route a JSON document of a size no form of this application comes near.
static http::BodyRule body_rule(const std::string&, const std::string& path) {
    if (path == "/api/auth/login") return {http::LOGIN_BODY_MAX_BYTES, true, "リクエストが大きすぎます"};
    if (path.rfind("/api/import/", 0) == 0)
        return {service::csv_transfer::CSV_MAX_BYTES + 64 * 1024, false,
                fmt::format("ファイルサイズが上限（{}MB）を超えています", service::csv_transfer::CSV_MAX_BYTES / 1048576)};
    return {};
}

int Application::bind(const std::string& host, int port) {
    policy_.lan = !http::is_loopback_host(http::host_name_of(host));
    policy_.hosts = allowed_hosts_setting();
    if (policy_.lan) {
        const auto own = http::own_host_names();
        policy_.hosts.insert(policy_.hosts.end(), own.begin(), own.end());
    }
    return server_.bind(host, port);
}

bool Application::serve() { return server_.serve(); }

Application::Application(AppContext& app, AppOptions options) : app_(app), options_(std::move(options)) {
    static_dir_ = options_.static_dir.value_or(default_static_dir());
    std::error_code ec;
    has_static_ = fs::is_directory(static_dir_, ec);
    if (has_static_ && !fs::is_directory(static_dir_ / "assets", ec))
        throw std::runtime_error("Directory '" + file_names::to_text(static_dir_ / "assets") + "' does not exist");

    http::ConnectionLimits limits = options_.connections;
    limits.workers = options_.worker_threads;
    server_.set_limits(limits);
    server_.set_keep_alive_max_count(1000);
    // The largest body any route takes; each route's own cap is smaller or equal.
    server_.set_payload_max_length(service::csv_transfer::CSV_MAX_BYTES + 64 * 1024);

    policy_.trusted_origins = DEV_ORIGINS;
    policy_.body_rule = body_rule;
    http::install_layers(
        server_,
        [&app](const httplib::Request& req, http::Response& res) {
            return api::middleware::auth_middleware(app, req, res);
        },
        DEV_ORIGINS, &policy_);
    mount_routes();
    if (has_static_) mount_static();
}

void Application::mount_routes() {
    http::Router router(server_, api::middleware::acting_as_caller);
    // The order in which the routers are mounted decides which of two
    // overlapping patterns wins; keep it fixed, each new area in its place
    // among these, and the health probe last.
    api::dashboard::register_routes(router, app_);
    api::orders::register_routes(router, app_);
    api::masters::register_routes(router, app_);
    api::reports::register_routes(router, app_);
    api::summary::register_routes(router, app_);
    api::calendar::register_routes(router, app_);
    api::inventory::register_routes(router, app_);
    api::settings::register_routes(router, app_);
    api::operation_logs::register_routes(router, app_);
    api::archive::register_routes(router, app_);
    api::backup::register_routes(router, app_);
    api::export_import::register_routes(router, app_);
    api::auth::register_routes(router, app_);
    api::quotations::register_routes(router, app_);
    api::receivables::register_routes(router, app_);
    api::invoices::register_routes(router, app_);
    api::search::register_routes(router, app_);
    api::users::register_routes(router, app_);
    api::vocabulary::register_routes(router, app_);
    api::openapi::register_routes(router, app_);

    router.get("/api/health", [](http::Request&, http::Response& res) {
        http::send_json(res, {{"status", "ok"}});
    });
    routes_ = router.routes();
}

void Application::mount_static() {
    auto root = std::make_shared<http::StaticFolder>(static_dir_);
    auto assets = std::make_shared<http::StaticFolder>(static_dir_ / "assets");

    server_.Get(R"(/assets/(.*))", [assets](const httplib::Request& req, http::Response& res) {
        const auto file = assets->resolve(req.matches[1].str());
        if (!file || !http::StaticFolder::send_file(*file, res)) res.status = 404;
    });

    // The single-page fallback: files at the top of the folder, else index.html.
    server_.Get(R"(/(.*))", [root](const httplib::Request& req, http::Response& res) {
        const std::string full_path = req.matches[1].str();
        if (full_path == "api" || full_path.rfind("api/", 0) == 0) {
            http::send_detail(res, 404, "Not Found");
            return;
        }
        if (!full_path.empty()) {
            if (auto file = root->resolve(full_path); file && http::StaticFolder::send_file(*file, res)) return;
        }
        if (!http::StaticFolder::send_file(root->root() / "index.html", res)) res.status = 404;
    });
}

void _init_database(AppContext& app, const std::string& initial_pin) {
    DatabaseManager* db = nullptr;
    try {
        db = &app.db();
        // One unit for the whole schema: one sync of the file instead of one
        // per statement, and no half-created schema after a crash.
        db->unit_of_work([](Tx& tx) {
            schema::create_all_tables(tx);
            schema::create_all_indexes(tx);
        });
    } catch (const std::exception& e) {
        log::error("DB 初期化エラー: {}", e.what());
        return;
    }
    try {
        migration::run_migrations(*db, config::DB_SCHEMA_VERSION);
    } catch (const std::exception& e) {
        // A file the runner could not bring up to date is not served: its
        // tables may lack what the handlers expect, and every save would
        // write into a half-upgraded file.
        log::error("DB 初期化エラー: {}", e.what());
        throw StartupRefused(fmt::format("データベースの更新に失敗したため起動を中止しました: {}", e.what()));
    }
    // Rows another program changed since this one last ran are folded now,
    // and this program's own changes with each of its commits.
    db->run_before_each_commit(folded_index::refold_queued);
    try {
        db->unit_of_work([](Tx&) {});
    } catch (const std::exception& e) {
        log::error("DB 初期化エラー: {}", e.what());
    }
    try {
        // Inactive users count too: an office that disabled everyone must
        // not get a fresh administrator with the well-known initial PIN.
        const bool created = db->unit_of_work([&](Tx& tx) {
            UserRepository users(*db);
            if (users.count_users() != 0) return false;
            users.create_user(tx, "admin", "管理者", pin_hash::_hash_pin(initial_pin), "admin", true);
            return true;
        });
        if (created)
            log::info("初期管理者ユーザーを作成しました（ユーザー名: admin）。初回ログイン時にPIN変更が必要");
    } catch (const std::exception& e) {
        log::error("DB 初期化エラー: {}", e.what());
    }
}

void Application::run_startup() {
    _init_database(app_, options_.initial_pin.value_or(initial_pin_setting()));
    service::backups::remove_leftover_staging(app_);
    service::backups::auto_backup(app_);
    service::archive::daily_check(app_);
    if (options_.open_browser) {
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            const char* port = std::getenv("QUORVEL_ACTUAL_PORT");
            const std::string url = std::string("http://127.0.0.1:") + (port && *port ? port : "8000") + "/";
            if (auto err = platform::open_browser(url)) log::warning("ブラウザ自動起動に失敗: {}", *err);
        }).detach();
    }
}

}  // namespace quorvel
