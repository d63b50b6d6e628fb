// Holding loopback ports with listening sockets.
#include "support/ports.h"

#include "support/sockets.h"

#include <random>
#include <stdexcept>

namespace quorvel::testing {
namespace {

sockets::Handle bind_loopback(int port) {
    const sockets::Handle s = sockets::tcp_socket();
    if (s == sockets::INVALID) return s;
    const sockaddr_in addr = sockets::loopback(port);
    if (bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 4) != 0) {
        sockets::close(s);
        return sockets::INVALID;
    }
    return s;
}

}  // namespace

HeldPort::HeldPort(int port) : port_(port) {
    const sockets::Handle s = bind_loopback(port);
    ok_ = s != sockets::INVALID;
    if (ok_) socket_ = static_cast<std::uintptr_t>(s);
}
HeldPort::~HeldPort() {
    if (ok_) sockets::close(static_cast<sockets::Handle>(socket_));
}
HeldPort::HeldPort(HeldPort&& other) noexcept : socket_(other.socket_), ok_(other.ok_), port_(other.port_) {
    other.ok_ = false;
}

int free_port() {
    auto held = hold_consecutive(1);
    if (!held) throw std::runtime_error("no free port");
    return held->front().port();
}

std::optional<std::vector<HeldPort>> hold_consecutive(int count) {
    std::mt19937 rng(std::random_device{}());
    // Below the system's ephemeral range: other programs' outgoing connections
    // take ports from that range at any moment, and a busy machine can have
    // most of it in use.
    std::uniform_int_distribution<int> base_of(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt) {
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
