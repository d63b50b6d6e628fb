// A real server on an ephemeral loopback port over a fresh database file in
// a temporary folder, for API tests; and a small JSON client for it.
#pragma once

#include "application.h"
#include "repository/database.h"
#include "repository/repositories.h"
#include "service/app_context.h"
#include "support/temp_dir.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace quorvel::testing {

inline constexpr const char* TEST_ADMIN_PIN = "4826";

// An answer: status, parsed body (null when not JSON), raw body, headers;
// status -1 when no answer came (the body says why).
struct Reply {
    int status = 0;
    nlohmann::ordered_json json;
    std::string body;
    httplib::Headers headers;
    std::string header(const std::string& name) const;
    // The 422 list's locations joined with ".", e.g. "body.details.0.quantity".
    std::vector<std::string> failing_fields() const;
};

class ApiClient {
public:
    explicit ApiClient(int port);
    // The token sent in X-Session-Token; empty sends none.
    void set_token(std::string token) { token_ = std::move(token); }
    const std::string& token() const { return token_; }

    Reply get(const std::string& path, const httplib::Headers& extra = {});
    Reply post(const std::string& path, const nlohmann::ordered_json& body);
    Reply post_raw(const std::string& path, const std::string& body, const std::string& type = "application/json");
    Reply put(const std::string& path, const nlohmann::ordered_json& body);
    Reply patch(const std::string& path, const nlohmann::ordered_json& body);
    Reply del(const std::string& path);

private:
    httplib::Headers headers(const httplib::Headers& extra = {}) const;
    static Reply reply(const httplib::Result& result);
    std::unique_ptr<httplib::Client> client_;
    std::string token_;
};

class TestServer {
public:
    // Starts the server (start-up sequence included) and waits until it listens.
    explicit TestServer(AppOptions options = {});
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const { return port_; }
    const std::filesystem::path& dir() const { return dir_.path(); }
    AppContext& context() { return *context_; }
    ApiClient client() const { return ApiClient(port_); }
    // A client logged in as the first administrator (PIN TEST_ADMIN_PIN),
    // whose obligation to change the initial PIN is cleared first.
    // Until the login endpoint exists it carries no token.
    ApiClient admin_client() const;

private:
    TempDir dir_;
    std::unique_ptr<AppContext> context_;
    std::unique_ptr<Application> app_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace quorvel::testing
