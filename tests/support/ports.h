// Loopback ports held open by a test, to make the launcher find them taken.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quorvel::testing {

// A listening socket on 127.0.0.1:port, closed on destruction.
class HeldPort {
public:
    // Holds `port`; ok() is false when it could not be bound.
    explicit HeldPort(int port);
    ~HeldPort();
    HeldPort(HeldPort&& other) noexcept;
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    bool ok() const { return ok_; }
    int port() const { return port_; }

private:
    std::uintptr_t socket_ = 0;  // the platform's socket handle, when ok_
    bool ok_ = false;
    int port_ = 0;
};

// A port that was free a moment ago (not held), outside the range the system
// hands out for outgoing connections.
int free_port();
// `count` consecutive loopback ports, all held; nullopt if none were found.
std::optional<std::vector<HeldPort>> hold_consecutive(int count);

}  // namespace quorvel::testing
