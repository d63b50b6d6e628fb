// Host, origin and body checks, and the answers' security headers.
#include "http/request_policy.h"

#include "http/connections.h"
#include "http/responses.h"
#include "utils/crypto.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <charconv>

namespace quorvel::http {
namespace {

// Decides from a request's header whether its body may be read, and sets the security headers of
// answers. admit() checks host, then origin, then body, and stops at the first refusal; a body
// that passes gets its route's cap through limit_current_body(). That cap belongs to the worker
// thread, so answer_body_over_limit() has to run on the same thread, after the read. Names are
// compared in the lower-case, port-free form host_name_of() gives. inline_content_policy() builds
// a policy for one rendered page from hashes of its inline code and styles.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The result is a view into the argument, so the text behind it must outlive it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The slash in the prefix matters: "/api/users" matches, "/apidocs" does not.
bool is_api(const std::string& path) { return path == "/api" || path.rfind("/api/", 0) == 0; }

bool changes_state(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// Returns false in every case, so that admit() can write the answer and stop in one statement.
bool refuse(Response& res, int status, const std::string& detail) {
    send_detail(res, status, detail);
    // The body, if any, stays unread; the connection cannot carry another request.
    res.set_header("Connection", "close");
    // The header above tells the client; this call tells our own connection loop.
    close_after_current_answer();
    return false;
}

bool host_allowed(const RequestPolicy& policy, const httplib::Request& req) {
    const std::string header = req.get_header_value("Host");
    // A request without the header names no host to be misled by; only
    // browsers are a danger here, and they always send it.
    if (header.empty()) return true;
    const std::string name = host_name_of(header);
    if (is_loopback_host(name)) return true;
    // An exact comparison: entries of policy.hosts have to be lower case, without port or
    // brackets, or they never match.
    if (std::find(policy.hosts.begin(), policy.hosts.end(), name) != policy.hosts.end()) return true;
    return policy.lan && !req.local_addr.empty() && name == host_name_of(req.local_addr.find(':') != std::string::npos
                                                                          ? "[" + req.local_addr + "]"
                                                                          : req.local_addr);
}

bool origin_allowed(const RequestPolicy& policy, const httplib::Request& req) {
    // Reads pass whatever their origin, and so does a change without an Origin header.
    if (!changes_state(req.method) || !req.has_header("Origin")) return true;
    // The header value is a temporary; lower() copies it before the statement ends, so no view is
    // left dangling.
    const std::string origin = lower(trim(req.get_header_value("Origin")));
    if (std::find(policy.trusted_origins.begin(), policy.trusted_origins.end(), origin) != policy.trusted_origins.end())
        return true;
    const std::string host = lower(trim(req.get_header_value("Host")));
    return !host.empty() && origin == "http://" + host;
}

std::optional<std::size_t> content_length(const httplib::Request& req) {
    if (!req.has_header("Content-Length")) return std::nullopt;
    const std::string text = req.get_header_value("Content-Length");
    std::size_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too big for size_t counts as the largest one, so it exceeds any smaller cap in
    // admit() instead of looking like a missing length.
    if (ec == std::errc::result_out_of_range) return SIZE_MAX;
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string media_type(const httplib::Request& req) {
    const std::string header = req.get_header_value("Content-Type");
    std::string_view type = header;
    // "Application/JSON; charset=utf-8" becomes "application/json"; without a semicolon, find()
    // gives npos and the whole value is taken.
    return lower(trim(type.substr(0, type.find(';'))));
}

// Each element `<tag ...>text</tag>` without a src attribute: its text.
std::vector<std::string_view> inline_elements(std::string_view html, std::string_view tag) {
    std::vector<std::string_view> out;
    std::string open = "<";
    open += tag;
    std::string close = "</";
    close += tag;
    close += '>';
    std::size_t at = 0;
    while ((at = html.find(open, at)) != std::string_view::npos) {
        const std::size_t after = at + open.size();
        // The tag name must end here, otherwise "<scripts>" would pass for "<script>".
        if (after >= html.size() || (html[after] != '>' && html[after] != ' ')) {
            at = after;
            continue;
        }
        const std::size_t head_end = html.find('>', after);
        if (head_end == std::string_view::npos) break;
        const std::size_t end = html.find(close, head_end);
        if (end == std::string_view::npos) break;
        if (html.substr(after, head_end - after).find("src=") == std::string_view::npos)
            out.push_back(html.substr(head_end + 1, end - head_end - 1));
        // Going on behind the closing tag keeps markup quoted inside a script from being taken for
        // another element. For "<script>a()</script>", head_end is 7 and end is 11, so the text is
        // the 3 bytes from 8.
        at = end + close.size();
    }
    return out;
}

// The values of the attributes (` name="..."`) whose name `wanted` takes:
// event handlers, inline styles.
template <typename Wanted>
std::vector<std::string_view> attribute_values(std::string_view html, Wanted wanted) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while ((at = html.find(' ', at)) != std::string_view::npos) {
        const std::size_t name = at + 1;
        std::size_t i = name;
        while (i < html.size() && std::islower(static_cast<unsigned char>(html[i]))) ++i;
        // Set before the checks, so a rejected candidate still moves the search forward: i is at
        // least one past the space just found.
        at = i;
        if (i == name || i + 1 >= html.size() || html[i] != '=' || html[i + 1] != '"' ||
            !wanted(html.substr(name, i - name)))
            continue;
        const std::size_t end = html.find('"', i + 2);
        if (end == std::string_view::npos) break;
        // For ` style="a:b"` with the space at 0, i is 6 and end is 11, which gives the 3 bytes
        // from 8: "a:b".
        out.push_back(html.substr(i + 2, end - i - 2));
        at = end + 1;
    }
    return out;
}

// Each source starts with a space, so the result can be appended straight to a directive name, and
// no texts give an empty string, which inline_content_policy() tests for.
std::string hash_sources(const std::vector<std::string_view>& texts) {
    std::vector<std::string> hashes;
    for (std::string_view t : texts) hashes.push_back("'sha256-" + crypto::sha256_base64(t) + "'");
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    std::sort(hashes.begin(), hashes.end());
    hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
    std::string out;
    for (const auto& h : hashes) out += " " + h;
    return out;
}

// Without 'unsafe-inline' or hashes, the browser blocks inline scripts and styles under this
// policy; a page that has them needs inline_content_policy().
constexpr const char* FRONT_END_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'";
constexpr const char* API_POLICY = "default-src 'none'; frame-ancestors 'none'";

}  // namespace

std::string host_name_of(std::string_view host_header) {
    std::string_view h = trim(host_header);
    // "[::1]:8080" has its closing bracket at 4, so the 3 characters from 1 remain: "::1".
    if (!h.empty() && h.front() == '[') {
        const std::size_t close = h.find(']');
        h = close == std::string_view::npos ? h.substr(1) : h.substr(1, close - 1);
    } else if (const std::size_t colon = h.find(':'); colon != std::string_view::npos &&
                                                      h.find(':', colon + 1) == std::string_view::npos) {
        // Exactly one colon separates a port. Two or more mean a bare IPv6 address, which stays
        // whole.
        h = h.substr(0, colon);
    }
    // "localhost." is the fully qualified spelling of "localhost" and must compare equal.
    if (!h.empty() && h.back() == '.') h.remove_suffix(1);
    return lower(h);
}

bool is_loopback_host(std::string_view name) {
    // Expects a name already in lower case. The dot in ".localhost" keeps "notlocalhost" out.
    if (name == "localhost" || ends_with(name, ".localhost") || name == "::1") return true;
    in_addr v4{};
    const std::string text(name);
    return inet_pton(AF_INET, text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

std::vector<std::string> own_host_names() {
    std::vector<std::string> out;
    char name[256] = {};
    // One byte less than the zeroed buffer holds, so a truncated name still ends in a zero.
    if (gethostname(name, sizeof name - 1) == 0 && name[0]) {
        out.push_back(lower(name));
        out.push_back(lower(name) + ".local");
    }
    const auto add_address = [&out](const sockaddr* addr) {
        // getifaddrs() also lists interfaces without an address and link-layer entries.
        if (!addr || (addr->sa_family != AF_INET && addr->sa_family != AF_INET6)) return;
        char host[NI_MAXHOST];
        const socklen_t len = addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        // NI_NUMERICHOST formats the address itself, with no DNS lookup.
        if (getnameinfo(addr, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return;
        std::string text = host;
        // A link-local address's zone ("%eth0") is no part of a Host header.
        text = text.substr(0, text.find('%'));
        out.push_back(lower(text));
    };
#ifdef _WIN32
    // Windows resolves its own name to the addresses of all its interfaces.
    addrinfo hints{};
    // With no socket type given, each address would come back once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (name[0] && getaddrinfo(name, nullptr, &hints, &found) == 0) {
        for (addrinfo* a = found; a; a = a->ai_next) add_address(a->ai_addr);
        freeaddrinfo(found);
    }
#else
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a; a = a->ifa_next) add_address(a->ifa_addr);
        freeifaddrs(list);
    }
#endif
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool admit(const RequestPolicy& policy, const httplib::Request& req, Response& res) {
    // A page under another name (DNS rebinding) would otherwise read our answers.
    if (!host_allowed(policy, req))
        return refuse(res, 421, "このアドレスでは応答できません。ブラウザーのアドレス欄を確かめてください");
    if (!origin_allowed(policy, req)) return refuse(res, 403, "他のサイトからの変更は受け付けません");

    const auto length = content_length(req);
    // A chunked body announces no length, so Transfer-Encoding alone counts as a body. A request
    // with Content-Length 0 has none and skips the JSON and size rules below.
    const bool has_body = (length && *length > 0) || req.has_header("Transfer-Encoding");
    if (!has_body) return true;
    // A compressed body would grow past its cap only once it is unpacked.
    const std::string encoding = lower(trim(req.get_header_value("Content-Encoding")));
    if (!encoding.empty() && encoding != "identity") return refuse(res, 415, "圧縮された本文は受け付けません");
    BodyRule rule = policy.body_rule ? policy.body_rule(req.method, req.path) : BodyRule{};
    // A form or a plain-text post needs no permission from the browser; a
    // JSON one does, so JSON is all the API takes.
    if (rule.json_only && media_type(req) != "application/json")
        return refuse(res, 415, "本文は JSON（Content-Type: application/json）で送ってください");
    // Refuses on the announced length, before any of the body is read; a body of exactly max_bytes
    // passes.
    if (length && *length > rule.max_bytes) return refuse(res, 413, rule.too_large);
    // Chunked bodies are held to the cap during the read. The message is moved out, so
    // rule.too_large must not be used after this.
    limit_current_body(rule.max_bytes, std::move(rule.too_large));
    return true;
}

// On false the response is untouched, and the caller still has to answer.
bool answer_body_over_limit(Response& res) {
    if (!current_body_over_limit()) return false;
    const std::string& message = current_body_too_large_message();
    send_detail(res, 413, message.empty() ? "リクエストが大きすぎます" : message);
    res.set_header("Connection", "close");
    return true;
}

void add_security_headers(const httplib::Request& req, Response& res) {
    if (!res.has_header("X-Content-Type-Options")) res.set_header("X-Content-Type-Options", "nosniff");
    const bool api = is_api(req.path);
    if (api) {
        // The login's answer holds the session token; no cache keeps any API answer.
        res.headers.erase("Cache-Control");
        // set_header() adds a line rather than replacing one, hence the erase: otherwise a
        // handler's own Cache-Control would go out beside this one.
        res.set_header("Cache-Control", "no-store");
    }
    // A policy already on the response wins, so a page can carry its own.
    if (!res.has_header("Content-Security-Policy"))
        res.set_header("Content-Security-Policy", api ? API_POLICY : FRONT_END_POLICY);
}

// Expects the page exactly as it will be sent: a script or style changed afterwards no longer
// matches its hash, and the browser blocks it.
std::string inline_content_policy(std::string_view html) {
    const std::string scripts = hash_sources(inline_elements(html, "script"));
    const std::string handlers =
        hash_sources(attribute_values(html, [](std::string_view name) { return name.rfind("on", 0) == 0; }));
    const std::string styles = hash_sources(inline_elements(html, "style"));
    const std::string style_attributes =
        hash_sources(attribute_values(html, [](std::string_view name) { return name == "style"; }));
    // Attribute hashes count only with 'unsafe-hashes'; what they allow is
    // still exactly the attributes the page was rendered with.
    const std::string script_src = scripts + (handlers.empty() ? "" : " 'unsafe-hashes'" + handlers);
    const std::string style_src = styles + (style_attributes.empty() ? "" : " 'unsafe-hashes'" + style_attributes);
    // 'none' may only stand alone in a directive, so it is used just when there are no hashes.
    // Unlike the front end's policy, frame-ancestors 'self' lets our own pages frame this one.
    return "default-src 'none'; script-src" + (script_src.empty() ? std::string(" 'none'") : script_src) +
           "; style-src" + (style_src.empty() ? std::string(" 'none'") : style_src) +
           "; img-src 'self' data:; font-src 'self' data:; base-uri 'none'; form-action 'none'; "
           "frame-ancestors 'self'";
}

}  // namespace quorvel::http
