// Start and stop of in-process test servers, and the JSON client.
#include "support/test_server.h"

#include <chrono>
#include <stdexcept>

namespace quorvel::testing {

std::string Reply::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

std::vector<std::string> Reply::failing_fields() const {
    std::vector<std::string> out;
    if (!json.is_object() || !json.contains("detail") || !json["detail"].is_array()) return out;
    for (const auto& e : json["detail"]) {
        std::string joined;
        for (const auto& part : e["loc"]) {
            if (!joined.empty()) joined += '.';
            joined += part.is_string() ? part.get<std::string>() : part.dump();
        }
        out.push_back(joined);
    }
    return out;
}

ApiClient::ApiClient(int port) : client_(std::make_unique<httplib::Client>("127.0.0.1", port)) {
    client_->set_keep_alive(true);
    // Only a guard against a server that never answers: the Windows build runs
    // its tests under Wine, where a large import takes many times as long.
    client_->set_read_timeout(300, 0);
    client_->set_tcp_nodelay(true);
}

httplib::Headers ApiClient::headers(const httplib::Headers& extra) const {
    httplib::Headers h = extra;
    if (!token_.empty()) h.emplace("X-Session-Token", token_);
    return h;
}

Reply ApiClient::reply(const httplib::Result& result) {
    Reply r;
    // A request that gets no answer fails the test that sent it: no throw,
    // since the clients of the parallel tests run on threads of their own.
    if (!result) {
        r.status = -1;
        r.body = "request failed: " + httplib::to_string(result.error());
        return r;
    }
    r.status = result->status;
    r.body = result->body;
    r.headers = result->headers;
    r.json = nlohmann::ordered_json::parse(r.body, nullptr, false);
    if (r.json.is_discarded()) r.json = nullptr;
    return r;
}

Reply ApiClient::get(const std::string& path, const httplib::Headers& extra) {
    return reply(client_->Get(path, headers(extra)));
}
Reply ApiClient::post(const std::string& path, const nlohmann::ordered_json& body) {
    return reply(client_->Post(path, headers(), body.dump(), "application/json"));
}
Reply ApiClient::post_raw(const std::string& path, const std::string& body, const std::string& type) {
    return reply(client_->Post(path, headers(), body, type));
}
Reply ApiClient::put(const std::string& path, const nlohmann::ordered_json& body) {
    return reply(client_->Put(path, headers(), body.dump(), "application/json"));
}
Reply ApiClient::patch(const std::string& path, const nlohmann::ordered_json& body) {
    return reply(client_->Patch(path, headers(), body.dump(), "application/json"));
}
Reply ApiClient::del(const std::string& path) { return reply(client_->Delete(path, headers())); }

TestServer::TestServer(AppOptions options) {
    context_ = std::make_unique<AppContext>((dir_.path() / "quorvel.db").string());
    if (!options.static_dir) options.static_dir = dir_.path() / "no-static";
    if (!options.initial_pin) options.initial_pin = TEST_ADMIN_PIN;
    options.worker_threads = options.worker_threads ? options.worker_threads : 16;
    app_ = std::make_unique<Application>(*context_, options);
    app_->run_startup();
    port_ = app_->bind("127.0.0.1", 0);
    if (port_ <= 0) throw std::runtime_error("bind failed");
    thread_ = std::thread([this] { app_->serve(); });
    for (int i = 0; i < 500 && !app_->server().is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TestServer::~TestServer() {
    app_->server().stop();
    if (thread_.joinable()) thread_.join();
}

ApiClient TestServer::admin_client() const {
    // As after the first login's PIN change (to the same PIN, which the
    // screen would refuse): the tests that use this client are about what
    // comes after, and the obligation would refuse them.
    context_->db().unit_of_work([](Tx& tx) { tx.execute("UPDATE users SET must_change_pin = 0 WHERE id = 1"); });
    ApiClient c = client();
    auto r = c.post("/api/auth/login", {{"user_id", 1}, {"pin", TEST_ADMIN_PIN}});
    if (r.status == 200 && r.json.is_object() && r.json.contains("token"))
        c.set_token(r.json["token"].get<std::string>());
    return c;
}

}  // namespace quorvel::testing
