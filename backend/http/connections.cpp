// Accept loop, worker pool and per-connection stream of the HTTP server.
#include "http/connections.h"

#include "utils/log.h"
#include "utils/platform.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quorvel::http {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The few calls whose POSIX and Winsock forms differ. The stop signal is a
// pipe on POSIX; Winsock waits on sockets only, so there it is a pair of
// loopback datagram sockets, one sending to the other.
#ifdef _WIN32
ssize_t send_some(socket_t s, const char* p, std::size_t n) {
    return ::send(s, p, static_cast<int>(std::min<std::size_t>(n, 1 << 30)), 0);
}
ssize_t recv_some(socket_t s, char* p, std::size_t n) {
    return ::recv(s, p, static_cast<int>(std::min<std::size_t>(n, 1 << 30)), 0);
}
constexpr int SHUT_WR = SD_SEND;
constexpr int SHUT_RDWR = SD_BOTH;

int poll_sockets(pollfd* fds, unsigned long n, int timeout_ms) { return WSAPoll(fds, n, timeout_ms); }
void close_socket(socket_t s) { ::closesocket(s); }
bool interrupted() { return false; }

socket_t new_socket(int family, int type, int protocol) {
    // Not inherited by programs the server starts (the browser).
    return ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}
socket_t accept_socket(socket_t listen, sockaddr_storage& addr, socklen_t& len) {
    return ::accept(listen, reinterpret_cast<sockaddr*>(&addr), &len);
}
void set_nonblocking(socket_t s) {
    u_long yes = 1;
    ::ioctlsocket(s, FIONBIO, &yes);
}
// Another server must not take the port over ours, nor we over another's.
void claim_port(socket_t s) {
    const BOOL yes = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
}
bool out_of_files() { return WSAGetLastError() == WSAEMFILE || WSAGetLastError() == WSAENOBUFS; }

struct Winsock {
    Winsock() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Winsock() { WSACleanup(); }
};

bool open_stop_signal(socket_t (&ends)[2]) {
    static Winsock winsock;
    ends[0] = new_socket(AF_INET, SOCK_DGRAM, 0);
    ends[1] = new_socket(AF_INET, SOCK_DGRAM, 0);
    if (ends[0] == INVALID_SOCKET || ends[1] == INVALID_SOCKET) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    return ::bind(ends[0], reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
           getsockname(ends[0], reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
           ::connect(ends[1], reinterpret_cast<sockaddr*>(&addr), len) == 0;
}
void signal_stop(socket_t writer) {
    const char byte = 1;
    (void)::send(writer, &byte, 1, 0);
}
#else
ssize_t send_some(socket_t s, const char* p, std::size_t n) { return ::send(s, p, n, MSG_NOSIGNAL); }
ssize_t recv_some(socket_t s, char* p, std::size_t n) { return ::recv(s, p, n, 0); }

int poll_sockets(pollfd* fds, nfds_t n, int timeout_ms) { return ::poll(fds, n, timeout_ms); }
void close_socket(socket_t s) { ::close(s); }
bool interrupted() { return errno == EINTR; }

socket_t new_socket(int family, int type, int protocol) { return ::socket(family, type | SOCK_CLOEXEC, protocol); }
socket_t accept_socket(socket_t listen, sockaddr_storage& addr, socklen_t& len) {
    return ::accept4(listen, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
}
void set_nonblocking(socket_t s) { ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK); }
// Restarting over lingering connections is wanted; sharing the port with a
// second server (address and port reuse) is not.
void claim_port(socket_t s) {
    const int yes = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}
bool out_of_files() { return errno == EMFILE || errno == ENFILE; }

bool open_stop_signal(socket_t (&ends)[2]) { return ::pipe2(ends, O_CLOEXEC) == 0; }
void signal_stop(socket_t writer) {
    const char byte = 1;
    (void)!::write(writer, &byte, 1);
}
#endif

std::string numeric_address(const sockaddr_storage& addr, socklen_t len, int& port) {
    char host[NI_MAXHOST];
    char serv[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    port = std::atoi(serv);
    return host;
}

// One connection's bytes, as the library's request processing reads and
// writes them. Reads are buffered and watched: the header must end within its
// deadline and its size, and the body within its deadline and its cap. Every
// wait also ends when the server stops.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(socket_t sock, std::string address, int port, socket_t stop_fd, const ConnectionLimits& limits)
        : sock_(sock), address_(std::move(address)), port_(port), stop_fd_(stop_fd), limits_(limits) {}

    // A new request starts: its header must be complete by `deadline`.
    void begin_request(Clock::time_point deadline) {
        in_header_ = true;
        line_empty_ = false;
        header_bytes_ = 0;
        body_bytes_ = 0;
        body_max_ = limits_.default_body_max_bytes;
        too_large_message_.clear();
        over_limit_ = false;
        deadline_ = deadline;
    }
    void limit_body(std::size_t max_bytes, std::string message) {
        body_max_ = max_bytes;
        too_large_message_ = std::move(message);
    }
    const std::string& too_large_message() const { return too_large_message_; }
    bool over_limit() const { return over_limit_; }
    bool has_buffered() const { return pos_ < len_; }
    bool header_complete() const { return !in_header_; }

    // Whether a request's first bytes arrive within `wait`.
    bool await_request(milliseconds wait) { return has_buffered() || wait_for(POLLIN, wait); }

    bool is_readable() const override { return has_buffered() || wait_for(POLLIN, read_budget()); }
    bool is_writable() const override { return wait_for(POLLOUT, limits_.io_timeout); }

    ssize_t read(char* ptr, size_t size) override {
        if (size == 0) return 0;
        if (!has_buffered() && !fill()) return -1;
        std::size_t n = std::min(size, len_ - pos_);
        if (in_header_) {
            // Hand out the header up to its blank line only, so that what
            // follows is counted as body.
            for (std::size_t i = 0; i < n; ++i) {
                const char c = buf_[pos_ + i];
                if (c == '\n') {
                    if (line_empty_) {
                        n = i + 1;
                        in_header_ = false;
                        deadline_ = Clock::now() + limits_.body_deadline;
                        break;
                    }
                    line_empty_ = true;
                } else if (c != '\r') {
                    line_empty_ = false;
                }
            }
            header_bytes_ += n;
            if (header_bytes_ > limits_.header_max_bytes) return -1;
        } else {
            if (body_bytes_ + n > body_max_) {
                over_limit_ = true;
                return -1;
            }
            body_bytes_ += n;
        }
        std::memcpy(ptr, buf_ + pos_, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        for (;;) {
            const ssize_t n = send_some(sock_, ptr, size);
            if (n < 0 && interrupted()) continue;
            return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = address_;
        port = port_;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        // The same for every request of the connection: asked once.
        if (local_port_ < 0) {
            sockaddr_storage addr{};
            socklen_t len = sizeof addr;
            local_port_ = 0;
            if (getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
                local_address_ = numeric_address(addr, len, local_port_);
        }
        ip = local_address_;
        port = local_port_;
    }
    socket_t socket() const override { return sock_; }

    // Reads and drops what the client still sends, so that closing with
    // unread bytes does not reset the connection before the client has read
    // its answer. Bounded in time and bytes: a client that sends on and on is
    // cut off.
    void drain() {
        ::shutdown(sock_, SHUT_WR);
        const auto until = Clock::now() + milliseconds(5000);
        std::size_t dropped = 0;
        while (dropped < 16 * 1024 * 1024) {
            const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
            if (left.count() <= 0 || !wait_for(POLLIN, left)) break;
            const ssize_t n = recv_some(sock_, buf_, sizeof buf_);
            if (n <= 0) break;
            dropped += static_cast<std::size_t>(n);
        }
    }

private:
    milliseconds read_budget() const {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now());
        return std::max(milliseconds(0), std::min(left, limits_.io_timeout));
    }

    bool fill() {
        const milliseconds budget = read_budget();
        if (budget.count() <= 0 || !wait_for(POLLIN, budget)) return false;
        for (;;) {
            const ssize_t n = recv_some(sock_, buf_, sizeof buf_);
            if (n < 0 && interrupted()) continue;
            if (n <= 0) return false;
            pos_ = 0;
            len_ = static_cast<std::size_t>(n);
            return true;
        }
    }

    bool wait_for(short events, milliseconds wait) const {
        pollfd fds[2] = {{sock_, events, 0}, {stop_fd_, POLLIN, 0}};
        const auto until = Clock::now() + wait;
        for (;;) {
            const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
            const int r = poll_sockets(fds, 2, static_cast<int>(std::max<long long>(0, left.count())));
            if (r < 0 && interrupted()) continue;
            if (r <= 0 || (fds[1].revents & POLLIN)) return false;
            return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
        }
    }

    socket_t sock_;
    std::string address_;
    int port_;
    socket_t stop_fd_;
    const ConnectionLimits& limits_;
    char buf_[8192];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool in_header_ = true;
    bool line_empty_ = false;
    std::size_t header_bytes_ = 0;
    std::size_t body_bytes_ = 0;
    std::size_t body_max_ = 0;
    bool over_limit_ = false;
    std::string too_large_message_;
    Clock::time_point deadline_{};
    mutable std::string local_address_;
    mutable int local_port_ = -1;
};

// Plain values only: a thread-local with a destructor is not safe to end a
// thread with under the Windows toolchain's emulated thread storage.
thread_local ConnectionStream* t_stream = nullptr;
thread_local bool t_close_after = false;
thread_local bool t_release_after = false;

// The answer to a connection that finds every place taken. It is written at
// once, without reading the request, from the accepting thread.
constexpr std::string_view BUSY_BODY =
    R"({"detail":"サーバーが混み合っています。しばらくしてからもう一度お試しください"})";

void refuse_busy(socket_t sock) {
    const std::string answer = fmt::format(
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
        "Content-Length: {}\r\nRetry-After: 1\r\nConnection: close\r\nCache-Control: no-store\r\n"
        "X-Content-Type-Options: nosniff\r\n\r\n{}",
        BUSY_BODY.size(), BUSY_BODY);
    char sink[4096];
    set_nonblocking(sock);
    // What the client has sent already is read first, so that the close does
    // not reset the connection before the answer arrives.
    while (recv_some(sock, sink, sizeof sink) > 0) {
    }
    (void)!send_some(sock, answer.data(), answer.size());
    ::shutdown(sock, SHUT_WR);
    close_socket(sock);
}


}  // namespace

void limit_current_body(std::size_t max_bytes, std::string too_large_message) {
    if (t_stream) t_stream->limit_body(max_bytes, std::move(too_large_message));
}

bool current_body_over_limit() { return t_stream && t_stream->over_limit(); }

const std::string& current_body_too_large_message() {
    static const std::string none;
    return t_stream ? t_stream->too_large_message() : none;
}

void close_after_current_answer() { t_close_after = true; }
void release_memory_after_current_answer() { t_release_after = true; }

std::size_t raise_open_file_limit() {
#ifdef _WIN32
    // Sockets and files are handles there, millions to a process: nothing
    // to raise, and no crowd of connections reaches it.
    return 65536;
#else
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
    const rlim_t wanted = std::min<rlim_t>(lim.rlim_max, 65536);
    if (lim.rlim_cur < wanted) {
        rlimit raised = lim;
        raised.rlim_cur = wanted;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
    }
    return static_cast<std::size_t>(lim.rlim_cur);
#endif
}

Server::Server(ConnectionLimits limits) : limits_(limits) {
    if (!open_stop_signal(stop_pipe_)) throw std::runtime_error("stop signal failed");
}

Server::~Server() {
    stop();
    if (listen_ != INVALID_SOCKET) close_socket(listen_);
    for (socket_t end : stop_pipe_)
        if (end != INVALID_SOCKET) close_socket(end);
}

int Server::bind(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return -1;
    int bound = -1;
    for (addrinfo* a = found; a && bound < 0; a = a->ai_next) {
        const socket_t fd = new_socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd == INVALID_SOCKET) continue;
        claim_port(fd);
        // Several browsers opening their connections at once must not
        // overflow the accept queue.
        if (::bind(fd, a->ai_addr, static_cast<socklen_t>(a->ai_addrlen)) != 0 || ::listen(fd, 512) != 0) {
            close_socket(fd);
            continue;
        }
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        numeric_address(addr, len, bound);
        listen_ = fd;
    }
    freeaddrinfo(found);
    return bound;
}

void Server::decide_caps() {
    const std::size_t workers = std::max<std::size_t>(1, limits_.workers);
    per_address_cap_ = limits_.per_address ? limits_.per_address : std::max<std::size_t>(1, workers * 3 / 4);
    std::size_t total = limits_.total ? limits_.total : workers * 4;
    // Each connection is a file; the database and the rest keep theirs, so
    // a crowd of connections makes new connections wait, never a save fail.
#ifndef _WIN32
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
        const std::size_t files = static_cast<std::size_t>(lim.rlim_cur);
        const std::size_t budget = files > RESERVED_FILES + workers ? files - RESERVED_FILES : workers;
        if (total > budget) {
            log::warning("開くことのできるファイル数の上限（{}）に合わせ、同時接続数を {} に抑えます", files, budget);
            total = budget;
        }
    }
#endif
    total_cap_ = std::max(total, workers);
    per_address_cap_ = std::min(per_address_cap_, total_cap_);
}

bool Server::serve() {
    if (listen_ == INVALID_SOCKET) return false;
    decide_caps();
    for (std::size_t i = 0; i < std::max<std::size_t>(1, limits_.workers); ++i)
        workers_.emplace_back([this] { work(); });
    running_ = true;
    // The library writes an answer's content provider only while this
    // names a listening socket; it is never used for anything else here.
    svr_sock_ = listen_;
    while (!stopping_) {
        pollfd fds[2] = {{listen_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        const int r = poll_sockets(fds, 2, -1);
        if (r < 0 && interrupted()) continue;
        if (r < 0 || (fds[1].revents & POLLIN)) break;
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        const socket_t sock = accept_socket(listen_, addr, len);
        if (sock == INVALID_SOCKET) {
            if (out_of_files()) {
                // Out of files: the waiting connection stays queued in the
                // kernel until one closes.
                std::this_thread::sleep_for(milliseconds(20));
            }
            continue;
        }
        const int yes = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
        bool admitted = false;
        // Out of memory, the connection is let go and the loop goes on: a
        // throw here would end the process.
        try {
            Pending c{sock, {}, 0};
            c.address = numeric_address(addr, len, c.port);
            {
                std::lock_guard lock(mutex_);
                std::size_t& mine = open_by_address_[c.address];
                if (open_ < total_cap_ && mine < per_address_cap_) {
                    queue_.push_back(c);
                    ++mine;
                    ++open_;
                    admitted = true;
                } else {
                    if (mine == 0) open_by_address_.erase(c.address);
                    const auto now = Clock::now();
                    if (now - last_refusal_log_ > std::chrono::seconds(10)) {
                        last_refusal_log_ = now;
                        log::warning("接続数が上限に達したため、新しい接続を断りました（接続元 {}、全体 {}）", c.address,
                                     open_);
                    }
                }
            }
        } catch (...) {
            if (!admitted) close_socket(sock);
            continue;
        }
        if (admitted)
            ready_.notify_one();
        else
            refuse_busy(sock);
    }
    stopping_ = true;
    ready_.notify_all();
    for (auto& t : workers_) t.join();
    workers_.clear();
    for (const Pending& c : queue_) close_socket(c.sock);
    queue_.clear();
    open_by_address_.clear();
    open_ = 0;
    svr_sock_ = INVALID_SOCKET;
    running_ = false;
    return true;
}

void Server::stop() {
    if (stopping_.exchange(true)) return;
    signal_stop(stop_pipe_[1]);
    ready_.notify_all();
}

void Server::work() {
    for (;;) {
        Pending c;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            c = queue_.front();
            queue_.pop_front();
        }
        // Whatever a connection throws (memory running out included) ends
        // that connection only; a throw here would end the process.
        try {
            serve_connection(c);
        } catch (...) {
        }
        close_socket(c.sock);
        release(c.address);
    }
}

void Server::release(const std::string& address) {
    std::lock_guard lock(mutex_);
    --open_;
    auto it = open_by_address_.find(address);
    if (it != open_by_address_.end() && --it->second == 0) open_by_address_.erase(it);
}

void Server::serve_connection(const Pending& c) {
    ConnectionStream strm(c.sock, c.address, c.port, stop_pipe_[0], limits_);
    bool unread_input = false;
    std::size_t left = keep_alive_max_count_;
    // The first request's deadline runs from the connection's opening.
    strm.begin_request(Clock::now() + limits_.header_deadline);
    bool first = true;
    while (!stopping_ && left > 0) {
        if (!first) {
            if (!strm.await_request(limits_.keep_alive_idle)) break;
            strm.begin_request(Clock::now() + limits_.header_deadline);
        }
        first = false;
        --left;
        bool closed = false;
        t_stream = &strm;
        t_close_after = false;
        bool ok = false;
        try {
            ok = process_request(strm, left == 0, closed, nullptr);
        } catch (const std::exception& e) {
            try {
                log::error("接続処理エラー: {}", e.what());
            } catch (...) {
            }
        } catch (...) {
        }
        t_stream = nullptr;
        if (t_release_after) {
            t_release_after = false;
            platform::release_free_memory();
        }
        if (strm.over_limit() || t_close_after) unread_input = true;
        // A header that ran out of time or room, or could not be read, leaves
        // nothing to tell where a next request would start.
        if (!ok || closed || unread_input || !strm.header_complete()) break;
    }
    if (unread_input) strm.drain();
    ::shutdown(c.sock, SHUT_RDWR);
}

}  // namespace quorvel::http
