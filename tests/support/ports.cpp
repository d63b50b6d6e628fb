// Holding loopback ports with listening sockets.
#include "support/ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <stdexcept>

namespace quorvel::testing {
namespace {

int bind_loopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

HeldPort::HeldPort(int port) : fd_(bind_loopback(port)), port_(port) {}
HeldPort::~HeldPort() {
    if (fd_ >= 0) close(fd_);
}
HeldPort::HeldPort(HeldPort&& other) noexcept : fd_(other.fd_), port_(other.port_) { other.fd_ = -1; }

int free_port() {
    const int fd = bind_loopback(0);
    if (fd < 0) throw std::runtime_error("no free port");
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

std::optional<std::vector<HeldPort>> hold_consecutive(int count) {
    std::mt19937 rng(std::random_device{}());
    // Below the usual ephemeral range, so the system does not hand them out meanwhile.
    std::uniform_int_distribution<int> base_of(20000, 32000);
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int base = base_of(rng);
        std::vector<HeldPort> held;
        for (int i = 0; i < count; ++i) {
            held.emplace_back(base + i);
            if (!held.back().ok()) break;
        }
        if (static_cast<int>(held.size()) == count && held.back().ok()) return held;
    }
    return std::nullopt;
}

}  // namespace quorvel::testing
