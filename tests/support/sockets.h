// The few socket calls the tests make themselves, in one form for POSIX and
// Winsock.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel::testing::sockets {

#ifdef _WIN32
using Handle = SOCKET;
inline constexpr Handle INVALID = INVALID_SOCKET;
#else
using Handle = int;
inline constexpr Handle INVALID = -1;
#endif

// A TCP socket (Winsock started first where it needs to be); INVALID on failure.
Handle tcp_socket();
void close(Handle s);
// 127.0.0.1:port.
sockaddr_in loopback(int port);
// A TCP socket bound to the local IPv4 address `from` (any port) and
// connected to 127.0.0.1:port; INVALID on failure. Sends give up after
// `send_timeout` of a full send queue (zero: never).
Handle connect_from(const std::string& from, int port,
                    std::chrono::milliseconds send_timeout = std::chrono::milliseconds(0));
// One send or receive; what the call returned (<= 0: closed or failed).
long send_some(Handle s, const char* data, std::size_t size);
long recv_some(Handle s, char* data, std::size_t size);
// Whether bytes (or the end) arrive within `wait`.
bool readable_within(Handle s, std::chrono::milliseconds wait);

}  // namespace quorvel::testing::sockets
