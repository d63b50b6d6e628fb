// What a request must be before anything reads its body or looks for its
// session: addressed to a name this server is reached by, sent from its own
// pages when it changes something, and carrying a body of the route's kind
// and size. Also the headers every answer carries.
#pragma once

#include "http/request.h"

#include <httplib.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::http {

// Bodies small enough for any form of this application, and a JSON document
// shallower than any of them, keep what one request can cost in memory near
// its size.
inline constexpr std::size_t LOGIN_BODY_MAX_BYTES = 16 * 1024;
inline constexpr std::size_t JSON_BODY_MAX_BYTES = 1024 * 1024;
inline constexpr std::size_t JSON_MAX_DEPTH = 32;

struct BodyRule {
    std::size_t max_bytes = JSON_BODY_MAX_BYTES;
    // A body must be "application/json" (415 otherwise).
    bool json_only = true;
    // The 413 answer's detail.
    std::string too_large = "リクエストが大きすぎます";
};

struct RequestPolicy {
    // Names and addresses, besides the loopback ones, that this server is
    // reached by (compared without case and port).
    std::vector<std::string> hosts;
    // Shared on the network: the address a connection came in on is one of
    // this server's own too.
    bool lan = false;
    // Origins of other servers whose pages may send changes (the front end's
    // development servers).
    std::vector<std::string> trusted_origins;
    // The body rule of a method and path; unset: the default rule.
    std::function<BodyRule(const std::string& method, const std::string& path)> body_rule;
};

// The host part of a Host header: lower case, without port, brackets or a
// trailing dot; "" when the header is empty.
std::string host_name_of(std::string_view host_header);
bool is_loopback_host(std::string_view name);

// The names and addresses of this machine: its host name (also with
// ".local") and the addresses of its network interfaces.
std::vector<std::string> own_host_names();

// Applies the policy to a request whose header has been read. false when it
// is refused; the answer is then written into `res`.
bool admit(const RequestPolicy& policy, const httplib::Request& req, Response& res);

// When the current request's body went over its rule's cap: the 413 answer
// is written into `res`, and true.
bool answer_body_over_limit(Response& res);

// The headers of the answer to `req`: no sniffing of types, no storing of
// API answers, and a content policy for the front end's pages.
void add_security_headers(const httplib::Request& req, Response& res);

// The policy of an HTML page that the API renders: only the page's own
// inline scripts, styles and handler attributes run, each named by its hash.
std::string inline_content_policy(std::string_view html);

}  // namespace quorvel::http
