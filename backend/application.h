// Assembly of the web application: layers, routers, health probe, static
// front end, and the start-up sequence.
#pragma once

#include "http/connections.h"
#include "http/request_policy.h"
#include "http/router.h"
#include "service/app_context.h"

#include <httplib.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvel {

struct AppOptions {
    // The front end's folder (index.html and assets/). Unset: the build's own
    // (see default_static_dir). A folder that does not exist: no front end.
    std::optional<std::filesystem::path> static_dir;
    // Several browsers with six connections each; a keep-alive connection
    // occupies a worker while it is open.
    std::size_t worker_threads = 64;
    // The connections' caps and deadlines; its `workers` is worker_threads.
    http::ConnectionLimits connections{};
    // The first administrator's PIN; unset: QUORVEL_INITIAL_PIN or the build default.
    std::optional<std::string> initial_pin;
    // Open the browser after start-up (the packaged build only).
    bool open_browser = false;
};

// The static folder: in the packaged build inside the installation's
// resource folder, in the development run beside the server's sources.
std::filesystem::path default_static_dir();

// A start-up step found the database file unfit to serve; what() says why,
// for the operator.
class StartupRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The assembled application. The set of routes is fixed at construction.
class Application {
public:
    // Throws std::runtime_error when the static folder exists without assets/.
    Application(AppContext& app, AppOptions options);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The start-up sequence; each step logs its own failure. Throws
    // StartupRefused when the version runner failed: the server must not
    // start over that file.
    void run_startup();

    // Binds host:port (0: any free port) for serve(); returns the port, or -1
    // when it cannot be bound. The port is this server's alone, and its accept
    // queue holds the connections several browsers open at once. A host that
    // is not a loopback address shares the server on the network: requests
    // naming this machine's own names and addresses are answered then.
    int bind(const std::string& host, int port);
    // Answers requests on the bound port until server().stop(); false when
    // nothing was bound.
    bool serve();

    http::Server& server() { return server_; }
    AppContext& context() { return app_; }
    // Every API route, as the router registered it.
    const std::vector<http::RouteEntry>& routes() const { return routes_; }

private:
    void mount_routes();
    void mount_static();

    AppContext& app_;
    AppOptions options_;
    http::Server server_;
    http::RequestPolicy policy_;
    bool has_static_ = false;
    std::filesystem::path static_dir_;
    std::vector<http::RouteEntry> routes_;
};

// The first step of the start-up sequence: tables, indexes, version runner,
// first administrator. Logs "DB 初期化エラー: {error}" on failure; a failure
// of the tables or the administrator ends the step and the server starts,
// a failure of the version runner throws StartupRefused (nothing of the
// failed run is kept, and no administrator is created).
void _init_database(AppContext& app, const std::string& initial_pin);

// The initial PIN: QUORVEL_INITIAL_PIN when it is four digits, else the
// build default (a set value of another form is refused with a warning that
// does not repeat it).
std::string initial_pin_setting();
bool is_valid_initial_pin(std::string_view pin);

// QUORVEL_ALLOWED_HOSTS: further host names or addresses the server is
// reached by (a name in the office's DNS, say), separated by commas.
std::vector<std::string> allowed_hosts_setting();

}  // namespace quorvel
