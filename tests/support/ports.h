// Loopback ports held open by a test, to make the launcher find them taken.
#pragma once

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
    bool ok() const { return fd_ >= 0; }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A port the system just handed out as free (not held).
int free_port();
// `count` consecutive loopback ports, all held; nullopt if none were found.
std::optional<std::vector<HeldPort>> hold_consecutive(int count);

}  // namespace quorvel::testing
