// A real HTTP server with the layers installed and only the routes a test
// registers, on an ephemeral loopback port.
#pragma once

#include "http/router.h"
#include "support/test_server.h"

#include <httplib.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace quorvel::testing {

// Runs a real httplib server on a background thread for as long as the object lives. The
// constructor installs the layers, lets the caller's function register routes through a temporary
// Router, binds a loopback port and starts listening. The destructor stops the server before it
// joins the thread, since the join can end only once listening has returned.
class RouterServer {
public:
    explicit RouterServer(const std::function<void(http::Router&)>& routes, http::Guard guard = {},
                          std::size_t max_payload = 0) {
        if (max_payload) server_.set_payload_max_length(max_payload);
        http::install_layers(server_, std::move(guard), {"http://localhost:5173", "http://localhost:3000"});
        http::Router router(server_);
        routes(router);
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Thrown before the thread starts, so no running thread is left behind.
        if (port_ <= 0) throw std::runtime_error("bind failed");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Gives listening up to 500 waits of 2 ms, about one second, to begin.
        for (int i = 0; i < 500 && !server_.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~RouterServer() {
        server_.stop();
        thread_.join();
    }
    RouterServer(const RouterServer&) = delete;
    RouterServer& operator=(const RouterServer&) = delete;

    int port() const { return port_; }
    ApiClient client() const { return ApiClient(port_); }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace quorvel::testing
