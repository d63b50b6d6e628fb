// Route registration, failure mapping, and the guard and cross-origin layers.
#include "http/router.h"

#include "http/errors.h"
#include "http/connections.h"
#include "http/failure_policy.h"
#include "http/request_policy.h"
#include "http/responses.h"
#include "utils/log.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace quorvel::http {
namespace {

// The guard runs in the pre-routing hook and the handler later on the same
// worker thread, so the decision travels between them in thread-local state.
// It is reset at the start of every request and again once its answer is
// written, because answers the server makes itself (a malformed request, an
// oversized body) skip the pre-routing hook and must not see the previous
// request's decision.
//
// The session is held by a plain pointer: a thread-local with a destructor is
// not safe to end a thread with under the Windows toolchain's emulated
// thread storage. It is owned here and freed by every reset.
thread_local SessionRecord* t_user = nullptr;

void set_current_user(std::optional<SessionRecord> user) {
    delete t_user;
    t_user = user ? new SessionRecord(std::move(*user)) : nullptr;
}
thread_local bool t_refused = false;
// Set while the request's path holds its encoded slashes as HELD_SLASH.
thread_local bool t_slashes_held = false;

// A slash written as %2F belongs to its segment (a product code "A/B" or an
// order number "2026/01"), not to the route. The library decodes it before
// routing, where it would select another route: a DELETE of the product
// "P/suppliers/7" would reach supplier row 7. Such a path is routed with each
// encoded slash held as a unit separator, and the handlers' path parameters
// get their slashes back. A path that also encodes the separator itself could
// not be told apart and names nothing.
constexpr char HELD_SLASH = '\x1f';

// A body or an answer from which on the memory it took is given back.
constexpr std::size_t LARGE_REQUEST_BYTES = 256 * 1024;

bool contains_escape(std::string_view s, std::string_view hex) {
    for (std::size_t i = 0; i + 2 < s.size(); ++i) {
        if (s[i] == '%' && std::tolower(static_cast<unsigned char>(s[i + 1])) == hex[0] &&
            std::tolower(static_cast<unsigned char>(s[i + 2])) == hex[1])
            return true;
    }
    return false;
}

// False when the path cannot be routed unambiguously.
bool hold_encoded_slashes(const httplib::Request& req) {
    std::string_view target = req.target;
    target = target.substr(0, target.find('?'));
    if (!contains_escape(target, "2f")) return true;
    if (contains_escape(target, "1f")) return false;
    std::string held(target);
    for (std::size_t i = 0; i + 2 < held.size(); ++i)
        if (held[i] == '%' && held[i + 1] == '2' && (held[i + 2] == 'f' || held[i + 2] == 'F')) held[i + 1] = '1';
    // The library routes on `path` after this hook returns; the request is
    // its own, non-const object, handed to the hooks by const reference.
    const_cast<httplib::Request&>(req).path = httplib::detail::decode_url(held, false);
    t_slashes_held = true;
    return true;
}

bool is_api_path(const std::string& path) {
    return path == "/api" || path.rfind("/api/", 0) == 0;
}

const char* reason_detail(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "リクエストが大きすぎます";
        case 414: return "URI Too Long";
        case 416: return "Range Not Satisfiable";
        default: return status >= 500 ? "Internal Server Error" : "Bad Request";
    }
}

}  // namespace

Router::Compiled Router::compile(const std::string& pattern) {
    Compiled out;
    std::size_t i = 0;
    while (i < pattern.size()) {
        if (pattern[i] == '{') {
            const auto end = pattern.find('}', i);
            out.names.push_back(pattern.substr(i + 1, end - i - 1));
            out.regex += "([^/]+)";
            i = end + 1;
        } else {
            const char c = pattern[i];
            if (std::string_view(".+*?()[]^$|\\").find(c) != std::string_view::npos) out.regex += '\\';
            out.regex += c;
            ++i;
        }
    }
    return out;
}

httplib::Server::Handler Router::wrap(const Compiled& compiled, Handler handler) {
    if (around_)
        handler = [around = around_, inner = std::move(handler)](Request& req, Response& res) {
            around(req, res, inner);
        };
    return [names = compiled.names, handler = std::move(handler)](const httplib::Request& raw,
                                                                  httplib::Response& res) {
        Request req{raw, {}, t_user ? std::optional<SessionRecord>(*t_user) : std::nullopt};
        for (std::size_t i = 0; i < names.size() && i + 1 < raw.matches.size(); ++i) {
            std::string value = raw.matches[i + 1].str();
            if (t_slashes_held) std::replace(value.begin(), value.end(), HELD_SLASH, '/');
            req.path_params[names[i]] = std::move(value);
        }
        dispatch(req, res, handler);
    };
}

void Router::add(const char* method, const std::string& pattern, Handler handler) {
    auto compiled = compile(pattern);
    auto wrapped = wrap(compiled, std::move(handler));
    const std::string_view m = method;
    if (m == "GET") server_.Get(compiled.regex, std::move(wrapped));
    else if (m == "POST") server_.Post(compiled.regex, std::move(wrapped));
    else if (m == "PUT") server_.Put(compiled.regex, std::move(wrapped));
    else if (m == "PATCH") server_.Patch(compiled.regex, std::move(wrapped));
    else server_.Delete(compiled.regex, std::move(wrapped));
    routes_.push_back({method, pattern});
}

void Router::get(const std::string& p, Handler h) { add("GET", p, std::move(h)); }
void Router::post(const std::string& p, Handler h) { add("POST", p, std::move(h)); }
void Router::put(const std::string& p, Handler h) { add("PUT", p, std::move(h)); }
void Router::patch(const std::string& p, Handler h) { add("PATCH", p, std::move(h)); }
void Router::del(const std::string& p, Handler h) { add("DELETE", p, std::move(h)); }

void dispatch(Request& req, Response& res, const Handler& handler) {
    try {
        handler(req, res);
    } catch (...) {
        answer_current_failure(req, res);
    }
}

void install_layers(httplib::Server& server, Guard guard, std::vector<std::string> allowed_origins,
                    const RequestPolicy* policy) {
    server.set_pre_routing_handler([guard = std::move(guard), policy](const httplib::Request& req, Response& res) {
        set_current_user(std::nullopt);
        t_refused = false;
        t_slashes_held = false;
        if (policy && !admit(*policy, req, res)) {
            t_refused = true;
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!hold_encoded_slashes(req)) {
            send_detail(res, 404, "Not Found");
            t_refused = true;
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!guard) return httplib::Server::HandlerResponse::Unhandled;
        GuardDecision decision;
        try {
            decision = guard(req, res);
        } catch (...) {
            answer_current_failure(req, res);
            t_refused = true;
            return httplib::Server::HandlerResponse::Handled;
        }
        if (decision.refused) {
            t_refused = true;
            return httplib::Server::HandlerResponse::Handled;
        }
        set_current_user(std::move(decision.user));
        return httplib::Server::HandlerResponse::Unhandled;
    });

    auto origins = std::make_shared<std::vector<std::string>>(std::move(allowed_origins));
    auto allowed = [origins](const std::string& origin) {
        return !origin.empty() && std::find(origins->begin(), origins->end(), origin) != origins->end();
    };

    // Preflight requests of the development origins. No route answers OPTIONS
    // otherwise, so a plain OPTIONS request is a method no route allows.
    server.Options(R"(.*)", [allowed](const httplib::Request& req, Response& res) {
        const std::string origin = req.get_header_value("Origin");
        if (origin.empty() || !req.has_header("Access-Control-Request-Method")) {
            res.status = 405;
            return;
        }
        if (!allowed(origin)) {
            res.status = 400;
            res.set_content("Disallowed CORS origin", "text/plain; charset=utf-8");
            return;
        }
        res.status = 200;
        res.set_header("Access-Control-Allow-Methods", "DELETE, GET, HEAD, OPTIONS, PATCH, POST, PUT");
        const std::string wanted = req.get_header_value("Access-Control-Request-Headers");
        if (!wanted.empty()) res.set_header("Access-Control-Allow-Headers", wanted);
        res.set_header("Access-Control-Max-Age", "600");
        res.set_content("OK", "text/plain; charset=utf-8");
    });

    // The guard's own refusals carry no cross-origin headers: it is outside this layer.
    server.set_post_routing_handler([allowed](const httplib::Request& req, Response& res) {
        const bool refused = t_refused;
        t_refused = false;
        t_slashes_held = false;
        set_current_user(std::nullopt);
        add_security_headers(req, res);
        // An answer that ends its connection (its body was left unread).
        if (res.get_header_value("Connection") == "close") close_after_current_answer();
        // The allocator keeps what a large request freed for later ones;
        // without this the process stays at its largest size.
        if (req.body.size() >= LARGE_REQUEST_BYTES || res.body.size() >= LARGE_REQUEST_BYTES ||
            res.content_length_ >= LARGE_REQUEST_BYTES)
            release_memory_after_current_answer();
        if (refused) return;
        const std::string origin = req.get_header_value("Origin");
        if (!allowed(origin)) return;
        res.set_header("Access-Control-Allow-Origin", origin);
        res.set_header("Access-Control-Allow-Credentials", "true");
        res.set_header("Vary", "Origin");
    });

    // cpp-httplib's own error answers (unrouted paths, oversized bodies, malformed
    // requests) come without a body; give them one. Bodies we wrote stay as they are.
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& req, Response& res) {
        if (answer_body_over_limit(res)) return httplib::Server::HandlerResponse::Handled;
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        if (is_api_path(req.path))
            send_detail(res, res.status, reason_detail(res.status));
        else
            res.set_content(reason_detail(res.status), "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    }));

    server.set_exception_handler([](const httplib::Request& req, Response& res, std::exception_ptr ep) {
        try {
            if (ep) std::rethrow_exception(ep);
            throw std::runtime_error("unknown failure");
        } catch (...) {
            answer_current_failure(req, res);
        }
    });
}

}  // namespace quorvel::http
