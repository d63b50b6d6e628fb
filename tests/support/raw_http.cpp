// A minimal HTTP/1.1 exchange over a plain socket.
#include "support/raw_http.h"

#include "support/sockets.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace quorvel::testing {

// The leading line break and trailing colon make the name match a whole header name: "Type" does
// not find "Content-Type:". Both sides are lowered because header names ignore case.
bool RawReply::has_header(const std::string& name) const {
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    return lower(head).find("\r\n" + lower(name) + ":") != std::string::npos;
}

RawReply raw_get(int port, const std::string& target, const std::string& extra_headers) {
    return raw_request(port, "GET", target, "", extra_headers);
}

// Sends one request and reads until the peer closes. The Connection: close header asks the server
// to do so; on a connection kept open the read loop would go on waiting.
RawReply raw_request(int port, const std::string& method, const std::string& target, const std::string& body,
                     const std::string& extra_headers, const std::string& from) {
    const sockets::Handle fd = sockets::connect_from(from, port);
    if (fd == sockets::INVALID) throw std::runtime_error("connect from " + from + " failed");
    // extra_headers is pasted in as it stands, so each header in it must end with its own CRLF.
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra_headers;
    // A GET without a body gets no content headers, while a POST with an empty one still announces
    // Content-Length: 0.
    if (!body.empty() || method != "GET")
        request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    std::size_t sent = 0;
    while (sent < request.size()) {
        const auto n = sockets::send_some(fd, request.data() + sent, request.size() - sent);
        // A failed send only ends the sending: an answer the server gave before taking the whole
        // request can still be read below.
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string all;
    char buf[8192];
    for (;;) {
        const auto n = sockets::recv_some(fd, buf, sizeof buf);
        if (n <= 0) break;
        all.append(buf, static_cast<std::size_t>(n));
    }
    sockets::close(fd);
    RawReply r;
    const auto split = all.find("\r\n\r\n");
    // Without a blank line split is npos, so everything received becomes the head and the body
    // stays empty.
    r.head = all.substr(0, split);
    r.body = split == std::string::npos ? std::string() : all.substr(split + 4);
    // In "HTTP/1.1 200 OK" the code is the three characters from index 9. A shorter head leaves
    // status at its initial value.
    if (r.head.size() > 12) r.status = std::stoi(r.head.substr(9, 3));
    return r;
}

}  // namespace quorvel::testing

#include <fstream>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#endif

namespace quorvel::testing {

// A failed connection does not throw here as it does in raw_request; fd_ then holds INVALID and
// the destructor skips the close.
RawConnection::RawConnection(int port, const std::string& from)
    : fd_(sockets::connect_from(from, port, std::chrono::seconds(5))) {}

RawConnection::~RawConnection() {
    if (fd_ != sockets::INVALID) sockets::close(fd_);
}

// The source gives up its handle, so the socket is closed once.
RawConnection::RawConnection(RawConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = sockets::INVALID; }

// One send may take only part of the data, so the rest is offered again. After false, some of it
// may already have gone out.
bool RawConnection::send_all(std::string_view data) {
    while (!data.empty()) {
        const long n = sockets::send_some(fd_, data.data(), data.size());
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The deadline is set once, so data trickling in cannot extend the wait. Silence and a closed
// connection both just end the reading; ended_within tells them apart.
std::string RawConnection::read_for(std::chrono::milliseconds wait) {
    std::string all;
    const auto until = std::chrono::steady_clock::now() + wait;
    char buf[8192];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !sockets::readable_within(fd_, left)) break;
        const long n = sockets::recv_some(fd_, buf, sizeof buf);
        if (n <= 0) break;
        all.append(buf, static_cast<std::size_t>(n));
    }
    return all;
}

// Discards what arrives while waiting for the end. A read error counts as an end too; running out
// of time gives false.
bool RawConnection::ended_within(std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    char buf[8192];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !sockets::readable_within(fd_, left)) return false;
        if (sockets::recv_some(fd_, buf, sizeof buf) <= 0) return true;
    }
}

// Returns 0 for an answer too short or not HTTP/1.x, instead of throwing.
int status_of(const std::string& answer) {
    if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) return 0;
    return std::atoi(answer.substr(9, 3).c_str());
}

#ifdef _WIN32
// Windows keeps a peak that cannot be reset: growth is measured against the
// highest use so far, which can hide growth but never invent it.
long peak_resident_kib() {
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}

void reset_peak_resident() {}
#else
long peak_resident_kib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    // The value follows the six characters of "VmHWM:"; atol skips the blanks before it and stops
    // at the unit.
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// On Linux, writing 5 here lowers the VmHWM peak to the current resident size, so a later reading
// covers only what follows.
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }
#endif

}  // namespace quorvel::testing
