#include "support/sockets.h"

namespace quorvel::testing::sockets {

Handle tcp_socket() {
#ifdef _WIN32
    // Started once for the whole test program and never cleaned up: the
    // server under test shares the same Winsock.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return INVALID;
#endif
    return ::socket(AF_INET, SOCK_STREAM, 0);
}

void close(Handle s) {
#ifdef _WIN32
    ::closesocket(s);
#else
    ::close(s);
#endif
}

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

}  // namespace quorvel::testing::sockets
