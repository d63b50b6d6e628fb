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
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace quorvel::http {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The few calls whose POSIX and Winsock forms differ. The stop and wake
// signals are pipes on POSIX; Winsock waits on sockets only, so there each is
// a pair of loopback datagram sockets, one sending to the other.
#ifdef _WIN32
ssize_t send_some(socket_t s, const char* p, std::size_t n) {
    return ::send(s, p, static_cast<int>(std::min<std::size_t>(n, 1 << 30)), 0);
}
ssize_t recv_some(socket_t s, char* p, std::size_t n) {
    return ::recv(s, p, static_cast<int>(std::min<std::size_t>(n, 1 << 30)), 0);
}
constexpr int SHUT_WR = SD_SEND;
constexpr int SHUT_RDWR = SD_BOTH;

int poll_sockets(pollfd* fds, std::size_t n, int timeout_ms) {
    return WSAPoll(fds, static_cast<ULONG>(n), timeout_ms);
}
void close_socket(socket_t s) { ::closesocket(s); }
bool interrupted() { return false; }
bool would_block() { return WSAGetLastError() == WSAEWOULDBLOCK; }

socket_t new_socket(int family, int type, int protocol) {
    // Not inherited by programs the server starts (the browser).
    return ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}
// Accepted sockets take the listening one's non-blocking mode.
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
void clear_signal(socket_t reader) {
    char sink[64];
    while (::recv(reader, sink, sizeof sink, 0) > 0) {
    }
}
#else
ssize_t send_some(socket_t s, const char* p, std::size_t n) { return ::send(s, p, n, MSG_NOSIGNAL); }
ssize_t recv_some(socket_t s, char* p, std::size_t n) { return ::recv(s, p, n, 0); }

int poll_sockets(pollfd* fds, std::size_t n, int timeout_ms) { return ::poll(fds, static_cast<nfds_t>(n), timeout_ms); }
void close_socket(socket_t s) { ::close(s); }
bool interrupted() { return errno == EINTR; }
bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK; }

socket_t new_socket(int family, int type, int protocol) { return ::socket(family, type | SOCK_CLOEXEC, protocol); }
socket_t accept_socket(socket_t listen, sockaddr_storage& addr, socklen_t& len) {
    return ::accept4(listen, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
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
void clear_signal(socket_t reader) {
    char sink[64];
    while (::read(reader, sink, sizeof sink) > 0) {
    }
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

}  // namespace

// A client connection and what has been read from it but not yet used: the
// header of its next request, and any bytes after it.
struct Server::Connection {
    socket_t sock = INVALID_SOCKET;
    std::string address;
    int port = 0;
    std::string in;
    // Where the scan for the header's end goes on, where its current line
    // began, and whether a line (the request line) has ended before it.
    std::size_t scanned = 0;
    std::size_t line_start = 0;
    bool past_request_line = false;
    // The header's length in `in` once it is complete.
    std::size_t header_end = 0;
    // Waiting for a next request's first byte (kept alive), or reading and
    // dropping what the client still sends before the close.
    bool idle = false;
    bool draining = false;
    std::size_t dropped = 0;
    std::size_t requests_left = 0;
    Clock::time_point deadline{};

    // Whether `in` holds a whole header; the scan goes on from where it
    // stopped, so that a header dripping in a byte at a time is read once.
    bool header_complete() {
        if (header_end) return true;
        for (; scanned < in.size(); ++scanned) {
            if (in[scanned] != '\n') continue;
            const bool blank = scanned == line_start + 1 && in[line_start] == '\r';
            line_start = scanned + 1;
            if (blank && past_request_line) {
                header_end = line_start;
                ++scanned;
                return true;
            }
            past_request_line = true;
        }
        return false;
    }
    // The bytes used by the request just answered are dropped; the scan
    // starts over on what follows them.
    void consume(std::size_t used) {
        in.erase(0, used);
        scanned = line_start = header_end = 0;
        past_request_line = false;
    }
};

namespace {

using Connection = Server::Connection;

bool name_is(std::string_view line, std::size_t colon, std::string_view name) {
    std::size_t end = colon;
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    if (end != name.size()) return false;
    for (std::size_t i = 0; i < end; ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
    return true;
}

std::string_view trimmed(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
    return v;
}

// Whether the header says unambiguously where its body ends. A length and a
// chunked encoding together, or two lengths that differ, are read one way
// here and another way by a proxy or client in between: the bytes one of
// them takes for the body the other takes for a next request. A coding other
// than chunked is none the library can read, and its body's end is unknown.
bool framing_is_clear(std::string_view header) {
    std::string_view length;
    bool has_length = false;
    bool has_encoding = false;
    bool first = true;
    while (!header.empty()) {
        const std::size_t eol = header.find('\n');
        std::string_view line = header.substr(0, eol);
        header.remove_prefix(eol == std::string_view::npos ? header.size() : eol + 1);
        if (first) {
            first = false;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = trimmed(line.substr(colon + 1));
        if (name_is(line, colon, "transfer-encoding")) {
            if (has_encoding) return false;
            has_encoding = true;
            if (value.size() != 7) return false;
            for (std::size_t i = 0; i < 7; ++i)
                if (std::tolower(static_cast<unsigned char>(value[i])) != "chunked"[i]) return false;
        } else if (name_is(line, colon, "content-length")) {
            // A list of the same value ("5, 5") is one length; anything else
            // is no length at all.
            while (!value.empty()) {
                const std::size_t comma = value.find(',');
                const std::string_view one = trimmed(value.substr(0, comma));
                value.remove_prefix(comma == std::string_view::npos ? value.size() : comma + 1);
                if (one.empty() || one.size() > 18 ||
                    !std::all_of(one.begin(), one.end(), [](char c) { return c >= '0' && c <= '9'; }))
                    return false;
                if (has_length && one != length) return false;
                has_length = true;
                length = one;
            }
            if (!has_length) return false;
        }
    }
    return !(has_length && has_encoding);
}

// One connection's bytes, as the library's request processing reads and
// writes them. The header is in the connection's buffer already, and is
// handed out up to its end only, so that what follows is counted as body; the
// body is read on from the socket within its deadline and its cap. Every wait
// also ends when the server stops.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(Connection& c, socket_t stop_fd, const ConnectionLimits& limits)
        : c_(c), stop_fd_(stop_fd), limits_(limits) {}

    // A request starts whose header is the first `header_bytes` of the buffer.
    void begin_request(std::size_t header_bytes) {
        header_left_ = header_bytes;
        body_bytes_ = 0;
        body_max_ = limits_.default_body_max_bytes;
        too_large_message_.clear();
        over_limit_ = false;
        deadline_ = Clock::now() + limits_.body_deadline;
    }
    void limit_body(std::size_t max_bytes, std::string message) {
        body_max_ = max_bytes;
        too_large_message_ = std::move(message);
    }
    const std::string& too_large_message() const { return too_large_message_; }
    bool over_limit() const { return over_limit_; }
    bool has_buffered() const { return pos_ < c_.in.size(); }
    bool header_complete() const { return header_left_ == 0; }
    // The buffer's bytes that the request did not use go back to the
    // connection, the start of its next request.
    void give_back() {
        c_.consume(pos_);
        pos_ = 0;
    }

    bool is_readable() const override { return has_buffered() || wait_for(POLLIN, read_budget()); }
    bool is_writable() const override { return wait_for(POLLOUT, limits_.io_timeout); }

    ssize_t read(char* ptr, size_t size) override {
        if (size == 0) return 0;
        if (!has_buffered()) {
            // The whole header was buffered before a worker took it: one the
            // library reads further than that is broken, not slow.
            if (header_left_ > 0 || !fill()) return -1;
        }
        std::size_t n = std::min(size, c_.in.size() - pos_);
        if (header_left_ > 0) {
            n = std::min(n, header_left_);
            header_left_ -= n;
            if (header_left_ == 0) deadline_ = Clock::now() + limits_.body_deadline;
        } else {
            if (body_bytes_ + n > body_max_) {
                over_limit_ = true;
                return -1;
            }
            body_bytes_ += n;
        }
        std::memcpy(ptr, c_.in.data() + pos_, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        for (;;) {
            if (!is_writable()) return -1;
            const ssize_t n = send_some(c_.sock, ptr, size);
            if (n < 0 && (interrupted() || would_block())) continue;
            return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = c_.address;
        port = c_.port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        // The same for every request of the connection: asked once.
        if (local_port_ < 0) {
            sockaddr_storage addr{};
            socklen_t len = sizeof addr;
            local_port_ = 0;
            if (getsockname(c_.sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
                local_address_ = numeric_address(addr, len, local_port_);
        }
        ip = local_address_;
        port = local_port_;
    }
    socket_t socket() const override { return c_.sock; }

private:
    milliseconds read_budget() const {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now());
        return std::max(milliseconds(0), std::min(left, limits_.io_timeout));
    }

    bool fill() {
        for (;;) {
            const milliseconds budget = read_budget();
            if (budget.count() <= 0 || !wait_for(POLLIN, budget)) return false;
            c_.in.resize(8192);
            const ssize_t n = recv_some(c_.sock, c_.in.data(), c_.in.size());
            if (n < 0 && (interrupted() || would_block())) {
                c_.in.clear();
                continue;
            }
            c_.in.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            pos_ = 0;
            c_.consume(0);
            return n > 0;
        }
    }

    bool wait_for(short events, milliseconds wait) const {
        pollfd fds[2] = {{c_.sock, events, 0}, {stop_fd_, POLLIN, 0}};
        const auto until = Clock::now() + wait;
        for (;;) {
            const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
            const int r = poll_sockets(fds, 2, static_cast<int>(std::max<long long>(0, left.count())));
            if (r < 0 && interrupted()) continue;
            if (r <= 0 || (fds[1].revents & POLLIN)) return false;
            return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
        }
    }

    Connection& c_;
    socket_t stop_fd_;
    const ConnectionLimits& limits_;
    std::size_t pos_ = 0;
    std::size_t header_left_ = 0;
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

// An answer written at once from the accepting thread, without a worker; the
// connection closes after it.
std::string canned_answer(std::string_view status, std::string_view detail, bool retry) {
    const std::string body = fmt::format(R"({{"detail":"{}"}})", detail);
    return fmt::format(
        "HTTP/1.1 {}\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: {}\r\n{}"
        "Connection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
        "Content-Security-Policy: default-src 'none'; frame-ancestors 'none'\r\n\r\n{}",
        status, body.size(), retry ? "Retry-After: 1\r\n" : "", body);
}

const std::string& busy_answer() {
    static const std::string answer = canned_answer(
        "503 Service Unavailable", "サーバーが混み合っています。しばらくしてからもう一度お試しください", true);
    return answer;
}

const std::string& unclear_framing_answer() {
    static const std::string answer =
        canned_answer("400 Bad Request", "リクエストの本文の長さが正しく示されていません", false);
    return answer;
}

// The answer to a connection that finds every place taken, before reading
// its request.
void refuse_busy(socket_t sock) {
    char sink[4096];
    // What the client has sent already is read first, so that the close does
    // not reset the connection before the answer arrives.
    while (recv_some(sock, sink, sizeof sink) > 0) {
    }
    (void)!send_some(sock, busy_answer().data(), busy_answer().size());
    ::shutdown(sock, SHUT_WR);
    close_socket(sock);
}

// What the client still sends after an answer that ends its connection is
// read and dropped, so that the close does not reset the connection before
// the client has read the answer; within this time and these bytes.
constexpr milliseconds DRAIN_TIME{5000};
constexpr std::size_t DRAIN_MAX_BYTES = 16 * 1024 * 1024;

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
    if (!open_stop_signal(stop_pipe_) || !open_stop_signal(wake_pipe_)) throw std::runtime_error("stop signal failed");
    // A full wake pipe means a wake is pending already: the worker goes on.
    set_nonblocking(wake_pipe_[0]);
    set_nonblocking(wake_pipe_[1]);
}

Server::~Server() {
    stop();
    if (listen_ != INVALID_SOCKET) close_socket(listen_);
    for (socket_t end : stop_pipe_)
        if (end != INVALID_SOCKET) close_socket(end);
    for (socket_t end : wake_pipe_)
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
        // The accept loop takes what is queued and goes back to its poll.
        set_nonblocking(fd);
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
    std::size_t total = limits_.total ? limits_.total : 1024;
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
    total_cap_ = std::max<std::size_t>(total, 1);
    per_address_cap_ = std::min(limits_.per_address ? limits_.per_address : 64, total_cap_);
    per_address_workers_ = std::min(workers, limits_.per_address_workers ? limits_.per_address_workers
                                                                         : std::max<std::size_t>(1, workers / 4));
    // At least one worker stays open to every address.
    reserve_workers_ = std::min(workers - 1, limits_.reserve_workers ? limits_.reserve_workers : workers / 4);
}

bool Server::serve() {
    if (listen_ == INVALID_SOCKET) return false;
    decide_caps();
    for (std::size_t i = 0; i < std::max<std::size_t>(1, limits_.workers); ++i)
        workers_.emplace_back([this] { work(); });
    running_ = true;
    std::vector<pollfd> fds;
    // The library writes an answer's content provider only while this
    // names a listening socket; it is never used for anything else here.
    svr_sock_ = listen_;
    while (!stopping_) {
        {
            std::lock_guard lock(mutex_);
            for (Owned& c : returned_) waiting_.push_back(std::move(c));
            returned_.clear();
        }
        // A connection given back may hold its next request already.
        for (std::size_t i = 0; i < waiting_.size();) {
            Connection& c = *waiting_[i];
            if (!c.draining && !c.in.empty() && c.header_complete()) {
                Owned taken = std::move(waiting_[i]);
                waiting_[i] = std::move(waiting_.back());
                waiting_.pop_back();
                if (Owned refused = take_header(std::move(taken))) waiting_.push_back(std::move(refused));
            } else {
                ++i;
            }
        }
        fds.clear();
        fds.push_back({listen_, POLLIN, 0});
        fds.push_back({stop_pipe_[0], POLLIN, 0});
        fds.push_back({wake_pipe_[0], POLLIN, 0});
        auto next = Clock::time_point::max();
        for (const Owned& c : waiting_) {
            fds.push_back({c->sock, POLLIN, 0});
            next = std::min(next, c->deadline);
        }
        int timeout = -1;
        if (next != Clock::time_point::max()) {
            const auto left = std::chrono::duration_cast<milliseconds>(next - Clock::now()).count() + 1;
            timeout = static_cast<int>(std::clamp<long long>(left, 0, 60000));
        }
        const int r = poll_sockets(fds.data(), fds.size(), timeout);
        if (r < 0 && interrupted()) continue;
        if (r < 0 || (fds[1].revents & POLLIN)) break;
        if (fds[2].revents & POLLIN) clear_signal(wake_pipe_[0]);
        events_.resize(fds.size() - 3);
        for (std::size_t i = 0; i < events_.size(); ++i) events_[i] = fds[i + 3].revents;
        watch_waiting(events_);
        if (fds[0].revents & POLLIN) accept_all();
    }
    stopping_ = true;
    ready_cv_.notify_all();
    for (auto& t : workers_) t.join();
    workers_.clear();
    for (Owned& c : waiting_) close_socket(c->sock);
    waiting_.clear();
    for (Owned& c : ready_) close_socket(c->sock);
    ready_.clear();
    for (Owned& c : returned_) close_socket(c->sock);
    returned_.clear();
    open_by_address_.clear();
    busy_by_address_.clear();
    open_ = 0;
    busy_ = 0;
    svr_sock_ = INVALID_SOCKET;
    running_ = false;
    return true;
}

void Server::stop() {
    if (stopping_.exchange(true)) return;
    signal_stop(stop_pipe_[1]);
    ready_cv_.notify_all();
}

// Those accepted since the poll come after the polled ones.
void Server::watch_waiting(const std::vector<short>& polled_events) {
    const auto now = Clock::now();
    const std::size_t polled = polled_events.size();
    std::vector<Owned> kept;
    kept.reserve(waiting_.size());
    for (std::size_t i = 0; i < waiting_.size(); ++i) {
        Owned& c = waiting_[i];
        const short events = i < polled ? polled_events[i] : 0;
        if (events && c->draining) {
            char sink[8192];
            ssize_t n = 0;
            while ((n = recv_some(c->sock, sink, sizeof sink)) > 0 && c->dropped <= DRAIN_MAX_BYTES)
                c->dropped += static_cast<std::size_t>(n);
            if (n >= 0 || !(interrupted() || would_block())) {
                close_connection(std::move(c));
                continue;
            }
        } else if (events) {
            const std::size_t old = c->in.size();
            c->in.resize(old + 8192);
            const ssize_t n = recv_some(c->sock, c->in.data() + old, 8192);
            c->in.resize(old + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            if (n == 0 || (n < 0 && !interrupted() && !would_block())) {
                close_connection(std::move(c));
                continue;
            }
            if (c->idle && !c->in.empty()) {
                // A next request begins: its header has its own time.
                c->idle = false;
                c->deadline = now + limits_.header_deadline;
            }
            if (c->header_complete()) {
                if (Owned refused = take_header(std::move(c))) kept.push_back(std::move(refused));
                continue;
            }
            if (c->in.size() > limits_.header_max_bytes) {
                close_connection(std::move(c));
                continue;
            }
        }
        if (now >= c->deadline) {
            close_connection(std::move(c));
            continue;
        }
        kept.push_back(std::move(c));
    }
    waiting_.swap(kept);
}

Server::Owned Server::take_header(Owned c) {
    if (c->header_end > limits_.header_max_bytes) {
        close_connection(std::move(c));
        return nullptr;
    }
    if (framing_is_clear(std::string_view(c->in).substr(0, c->header_end))) {
        dispatch(std::move(c));
        return nullptr;
    }
    // Nothing after this header can be told apart from its body: the answer
    // ends the connection, and what the client sends on is dropped.
    const std::string& answer = unclear_framing_answer();
    (void)!send_some(c->sock, answer.data(), answer.size());
    ::shutdown(c->sock, SHUT_WR);
    c->in.clear();
    c->consume(0);
    c->draining = true;
    c->deadline = Clock::now() + DRAIN_TIME;
    return c;
}

void Server::accept_all() {
    // A crowd connecting at once is taken in rounds, so that the poll set's
    // connections are read between them.
    for (int round = 0; round < 64; ++round) {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        const socket_t sock = accept_socket(listen_, addr, len);
        if (sock == INVALID_SOCKET) {
            if (out_of_files()) {
                // Out of files: the waiting connection stays queued in the
                // kernel until one closes.
                std::this_thread::sleep_for(milliseconds(20));
            }
            return;
        }
        const int yes = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
        bool admitted = false;
        // Out of memory, the connection is let go and the loop goes on: a
        // throw here would end the process.
        try {
            auto c = std::make_unique<Connection>();
            c->sock = sock;
            c->address = numeric_address(addr, len, c->port);
            c->requests_left = std::max<std::size_t>(1, keep_alive_max_count_);
            // The first request's header has its time from the opening.
            c->deadline = Clock::now() + limits_.header_deadline;
            if (admit(*c)) {
                admitted = true;
                try {
                    waiting_.push_back(std::move(c));
                } catch (...) {
                    release(c->address);
                    throw;
                }
            }
        } catch (...) {
            close_socket(sock);
            continue;
        }
        if (!admitted) refuse_busy(sock);
    }
}

bool Server::admit(Connection& c) {
    std::lock_guard lock(mutex_);
    std::size_t& mine = open_by_address_[c.address];
    bool admitted = mine < per_address_cap_;
    if (admitted && open_ >= total_cap_) {
        // Every place is taken: the newcomer takes the place of a waiting
        // connection, idle ones first, of the address holding the most, if
        // that address would still hold more than the newcomer's.
        std::size_t best = waiting_.size();
        std::size_t best_count = 0;
        bool best_idle = false;
        for (std::size_t i = 0; i < waiting_.size(); ++i) {
            const Connection& w = *waiting_[i];
            const std::size_t count = open_by_address_[w.address];
            if (count > best_count || (count == best_count && w.idle && !best_idle)) {
                best = i;
                best_count = count;
                best_idle = w.idle;
            }
        }
        admitted = best < waiting_.size() && best_count > mine + 1;
        if (admitted) {
            Owned evicted = std::move(waiting_[best]);
            waiting_[best] = std::move(waiting_.back());
            waiting_.pop_back();
            close_socket(evicted->sock);
            --open_;
            if (--open_by_address_[evicted->address] == 0) open_by_address_.erase(evicted->address);
        }
    }
    if (admitted) {
        ++mine;
        ++open_;
        return true;
    }
    if (mine == 0) open_by_address_.erase(c.address);
    const auto now = Clock::now();
    if (now - last_refusal_log_ > std::chrono::seconds(10)) {
        last_refusal_log_ = now;
        log::warning("接続数が上限に達したため、新しい接続を断りました（接続元 {}、全体 {}）", c.address, open_);
    }
    return false;
}

void Server::close_connection(Owned c) {
    close_socket(c->sock);
    release(c->address);
}

void Server::dispatch(Owned c) {
    c->idle = false;
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(c));
    }
    ready_cv_.notify_one();
}

std::deque<Server::Owned>::iterator Server::next_ready() {
    const std::size_t workers = std::max<std::size_t>(1, limits_.workers);
    const bool reserve_only = busy_ + reserve_workers_ >= workers;
    for (auto it = ready_.begin(); it != ready_.end(); ++it) {
        const auto b = busy_by_address_.find((*it)->address);
        const std::size_t mine = b == busy_by_address_.end() ? 0 : b->second;
        if (mine < per_address_workers_ && (!reserve_only || mine == 0)) return it;
    }
    return ready_.end();
}

void Server::work() {
    for (;;) {
        Owned c;
        {
            std::unique_lock lock(mutex_);
            // Eligibility changes only when a worker ends its turn, and that
            // worker looks again itself before it waits.
            for (;;) {
                if (stopping_) return;
                const auto it = next_ready();
                if (it != ready_.end()) {
                    c = std::move(*it);
                    ready_.erase(it);
                    break;
                }
                ready_cv_.wait(lock);
            }
            ++busy_;
            ++busy_by_address_[c->address];
        }
        // Whatever a connection throws (memory running out included) ends
        // that connection only; a throw here would end the process.
        bool keep = false;
        try {
            keep = serve_turn(*c);
        } catch (...) {
        }
        const std::string address = c->address;
        {
            std::lock_guard lock(mutex_);
            --busy_;
            auto b = busy_by_address_.find(address);
            if (b != busy_by_address_.end() && --b->second == 0) busy_by_address_.erase(b);
            if (keep) returned_.push_back(std::move(c));
        }
        if (keep) {
            signal_stop(wake_pipe_[1]);
        } else {
            ::shutdown(c->sock, SHUT_RDWR);
            close_connection(std::move(c));
        }
    }
}

void Server::release(const std::string& address) {
    std::lock_guard lock(mutex_);
    --open_;
    auto it = open_by_address_.find(address);
    if (it != open_by_address_.end() && --it->second == 0) open_by_address_.erase(it);
}

// One request of the connection, whose header is complete in its buffer.
// True when the connection goes back to the accept loop: to wait for its
// next request, or to drop what the client still sends before the close.
bool Server::serve_turn(Connection& c) {
    if (stopping_ || c.requests_left == 0 || !c.header_complete()) return false;
    ConnectionStream strm(c, stop_pipe_[0], limits_);
    --c.requests_left;
    strm.begin_request(c.header_end);
    bool closed = false;
    bool ok = false;
    t_stream = &strm;
    t_close_after = false;
    try {
        ok = process_request(strm, c.requests_left == 0, closed, nullptr);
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
    const auto now = Clock::now();
    if (strm.over_limit() || t_close_after) {
        // The body was left unread: nothing tells where a next request
        // would start.
        ::shutdown(c.sock, SHUT_WR);
        c.in.clear();
        c.consume(0);
        c.draining = true;
        c.deadline = now + DRAIN_TIME;
        return true;
    }
    // A header the library could not read to its end, likewise.
    if (!ok || closed || !strm.header_complete()) return false;
    strm.give_back();
    c.idle = c.in.empty();
    c.deadline = now + (c.idle ? limits_.keep_alive_idle : limits_.header_deadline);
    return true;
}

}  // namespace quorvel::http
