// A minimal HTTP/1.1 exchange over a plain socket.
#include "support/raw_http.h"

#include "support/sockets.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace quorvel::testing {

bool RawReply::has_header(const std::string& name) const {
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    return lower(head).find("\r\n" + lower(name) + ":") != std::string::npos;
}

RawReply raw_get(int port, const std::string& target, const std::string& extra_headers) {
    const sockets::Handle fd = sockets::tcp_socket();
    if (fd == sockets::INVALID) throw std::runtime_error("socket failed");
    const sockaddr_in addr = sockets::loopback(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        sockets::close(fd);
        throw std::runtime_error("connect failed");
    }
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra_headers + "\r\n";
    std::size_t sent = 0;
    while (sent < request.size()) {
        const auto n = send(fd, request.data() + sent, static_cast<int>(request.size() - sent), 0);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string all;
    char buf[8192];
    for (;;) {
        const auto n = recv(fd, buf, static_cast<int>(sizeof buf), 0);
        if (n <= 0) break;
        all.append(buf, static_cast<std::size_t>(n));
    }
    sockets::close(fd);
    RawReply r;
    const auto split = all.find("\r\n\r\n");
    r.head = all.substr(0, split);
    r.body = split == std::string::npos ? std::string() : all.substr(split + 4);
    if (r.head.size() > 12) r.status = std::stoi(r.head.substr(9, 3));
    return r;
}

}  // namespace quorvel::testing
