/*
 * Opens and uses client TCP connections on the loopback interface, with the differences between
 * Winsock and POSIX kept inside. connect_from builds on tcp_socket, so Winsock is running before
 * any other socket call of that connection. The handle it returns belongs to the caller, who
 * passes it to the send, receive and wait helpers and ends with close.
 */
#include "support/sockets.h"

#ifndef _WIN32
#include <poll.h>
#include <sys/time.h>
#endif

#include <algorithm>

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

Handle connect_from(const std::string& from, int port, std::chrono::milliseconds send_timeout) {
    const Handle s = tcp_socket();
    if (s == INVALID) return INVALID;
    // Set before connecting. At zero the option is left alone and sends can block without limit.
    if (send_timeout.count() > 0) {
#ifdef _WIN32
        const DWORD ms = static_cast<DWORD>(send_timeout.count());
        setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
#else
        // Whole seconds and the rest in microseconds: 1500 ms becomes 1 s and 500000 us.
        timeval tv{static_cast<time_t>(send_timeout.count() / 1000),
                   static_cast<suseconds_t>(send_timeout.count() % 1000 * 1000)};
        setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
#endif
    }
    // The port stays zero, which lets the system choose a free one at bind.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    const sockaddr_in addr = loopback(port);
    // Each step runs only if the one before it succeeded; a text that is no IPv4 address never
    // reaches bind.
    if (inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
        ::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(s);
        return INVALID;
    }
    return s;
}

long send_some(Handle s, const char* data, std::size_t size) {
#ifdef _WIN32
    // Winsock takes an int length, so one call offers at most 1 GiB. The result may be less than
    // size, and the caller sends the rest.
    return ::send(s, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
#else
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and
    // end the test program.
    return static_cast<long>(::send(s, data, size, MSG_NOSIGNAL));
#endif
}

long recv_some(Handle s, char* data, std::size_t size) {
#ifdef _WIN32
    return ::recv(s, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
#else
    return static_cast<long>(::recv(s, data, size, 0));
#endif
}

bool readable_within(Handle s, std::chrono::milliseconds wait) {
    pollfd p{s, POLLIN, 0};
    // A negative timeout would make poll wait forever; clamped to zero it looks once and returns.
    const int ms = static_cast<int>(std::max<long long>(0, wait.count()));
#ifdef _WIN32
    return WSAPoll(&p, 1, ms) > 0;
#else
    return ::poll(&p, 1, ms) > 0;
#endif
}

}  // namespace quorvel::testing::sockets
