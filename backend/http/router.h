// Our thin layer over cpp-httplib's routing: named path parameters, the
// request guard's slot, and the wrapping that hands every failure of a
// handler to the failure policy (failure_policy.h).
#pragma once

#include "http/request.h"
#include "http/request_policy.h"

#include <httplib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::http {

using Handler = std::function<void(Request&, Response&)>;

// What the guard decided for one request: refuse (it has written the answer
// into the response) or pass, with the user it found or none.
struct GuardDecision {
    bool refused = false;
    std::optional<SessionRecord> user;
};
using Guard = std::function<GuardDecision(const httplib::Request&, Response&)>;

// A layer around every handler of a router, inside the failure policy: it
// runs on the request's worker thread and calls `next` to go on.
using Around = std::function<void(Request&, Response&, const Handler& next)>;

// One registered route: its method ("GET", ...) and its pattern as written.
struct RouteEntry {
    std::string method;
    std::string pattern;
};

// Registers routes on a cpp-httplib server. Patterns name path parameters in
// braces ("/api/orders/{order_id}"); a parameter matches one path segment.
// Every handler runs inside dispatch(), which answers a failure through the
// one failure policy (http/failure_policy.h).
// Thread-safety: register before the server starts; handlers then run on the
// worker threads concurrently.
class Router {
public:
    explicit Router(httplib::Server& server, Around around = {}) : server_(server), around_(std::move(around)) {}

    void get(const std::string& pattern, Handler handler);
    void post(const std::string& pattern, Handler handler);
    void put(const std::string& pattern, Handler handler);
    void patch(const std::string& pattern, Handler handler);
    void del(const std::string& pattern, Handler handler);

    httplib::Server& server() { return server_; }
    // Every route registered so far, in the order of registration: the
    // route table the API's written contract is checked against.
    const std::vector<RouteEntry>& routes() const { return routes_; }

private:
    struct Compiled {
        std::string regex;
        std::vector<std::string> names;
    };
    static Compiled compile(const std::string& pattern);
    httplib::Server::Handler wrap(const Compiled& compiled, Handler handler);
    void add(const char* method, const std::string& pattern, Handler handler);
    httplib::Server& server_;
    Around around_;
    std::vector<RouteEntry> routes_;
};

// A handler that takes the application's context first, bound to it, so a
// module's route table reads `router.get(path, http::bound(app, list))`.
template <typename Context>
Handler bound(Context& context, void (*handler)(Context&, Request&, Response&)) {
    return [&context, handler](Request& req, Response& res) { handler(context, req, res); };
}

// Runs `handler` and answers every failure through the failure policy.
void dispatch(Request& req, Response& res, const Handler& handler);

// Installs the request policy (when given; it must outlive the server) and then the guard as the
// outermost layers, the cross-origin layer for `allowed_origins`, the
// security headers of every answer, and the bodies of cpp-httplib's own
// error answers (API paths get {"detail": ...}; answers that carry a body
// are left alone).
void install_layers(httplib::Server& server, Guard guard, std::vector<std::string> allowed_origins,
                    const RequestPolicy* policy = nullptr);

}  // namespace quorvel::http
