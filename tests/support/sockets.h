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

#include <cstdint>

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

}  // namespace quorvel::testing::sockets
