// The HTTP server's connection handling: our own accept loop and worker pool
// over cpp-httplib's request processing. The accept loop holds every
// connection that has no complete request yet: it reads a request's header
// and waits out a kept-alive connection's idle time in its own poll set, so
// that a slow or idle client costs a socket, never a worker. A worker takes a
// connection once its header is complete, and the library reads, routes and
// answers the request from the bytes read so far and the socket after them.
// What the library cannot do itself is decided here: how many connections
// one address and all together may hold, how many workers one address may
// take, how long a header may take, how long a kept-alive connection may sit
// idle, how many bytes a body may have, chunked or not, and which framing of
// a body is refused outright.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::http {

struct ConnectionLimits {
    // Threads that answer requests; a connection holds one from the end of
    // a request's header to the end of its answer.
    std::size_t workers = 64;
    // Open connections (answered, waiting or idle) of one client address;
    // 0: 64, ten browsers' worth (each opens six), below which one machine's
    // connections are never turned away.
    std::size_t per_address = 0;
    // Open connections of all addresses together; 0: 1024, within what the
    // process's open-file limit leaves for the database. When they are all
    // taken, a newcomer takes the place of a waiting connection of the
    // address that holds the most, if that is more than its own would be.
    std::size_t total = 0;
    // Workers one address may take at once; 0: a quarter of them. Its
    // further requests wait for one of its own to end.
    std::size_t per_address_workers = 0;
    // Workers kept for addresses that have none at work: once all but these
    // are taken, a request waits unless its address has no other at work.
    // 0: a quarter of them.
    std::size_t reserve_workers = 0;
    // From the first byte of a request (from the connection's opening for
    // its first one) to the end of its header.
    std::chrono::milliseconds header_deadline{10000};
    // A kept-alive connection with no new request this long is closed.
    std::chrono::milliseconds keep_alive_idle{3000};
    // From the end of the header to the end of the body.
    std::chrono::milliseconds body_deadline{60000};
    // One wait for the socket to take or give bytes.
    std::chrono::milliseconds io_timeout{10000};
    // Request line and header lines together.
    std::size_t header_max_bytes = 64 * 1024;
    // A body's bytes until the request policy names the route's own cap.
    std::size_t default_body_max_bytes = 1024 * 1024;
};

// Files kept free of connections: the database, its journal, backups,
// the front end's files and the log.
inline constexpr std::size_t RESERVED_FILES = 256;

// The body cap of the request being read on this worker thread, and the
// message of the 413 that answers a body beyond it (bytes beyond it fail the
// read). Called after the header is read and before the body is (the
// pre-routing hook).
void limit_current_body(std::size_t max_bytes, std::string too_large_message = {});
// Whether the current request's body went over its cap, and that cap's message.
bool current_body_over_limit();
const std::string& current_body_too_large_message();
// The connection ends after the current answer (its body was not read).
void close_after_current_answer();
// The memory the current request freed goes back to the system once its
// answer is written (it was a large one).
void release_memory_after_current_answer();

class Server : public httplib::Server {
public:
    explicit Server(ConnectionLimits limits = {});
    ~Server() override;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void set_limits(const ConnectionLimits& limits) { limits_ = limits; }
    const ConnectionLimits& limits() const { return limits_; }

    // Binds host:port (0: any free port); the port, or -1.
    int bind(const std::string& host, int port);
    // Accepts and answers until stop(); false when nothing is bound. A
    // server serves once: after stop() it does not start again.
    bool serve();
    // These replace the library's own, which know nothing of this loop.
    void stop();
    bool is_running() const { return running_.load(); }

    // The caps in force once serve() runs (after the open-file budget).
    std::size_t per_address_cap() const { return per_address_cap_; }
    std::size_t total_cap() const { return total_cap_; }
    std::size_t per_address_worker_cap() const { return per_address_workers_; }
    std::size_t reserve_workers() const { return reserve_workers_; }

    struct Connection;

private:
    using Owned = std::unique_ptr<Connection>;
    void accept_all();
    // What the poll saw on each of the first of waiting_'s connections.
    void watch_waiting(const std::vector<short>& events);
    // A complete header goes to a worker, or, when its body's framing is
    // refused, is answered here: then the connection, draining, comes back.
    Owned take_header(Owned c);
    bool admit(Connection& c);
    void close_connection(Owned c);
    void dispatch(Owned c);
    void work();
    bool serve_turn(Connection& c);
    void release(const std::string& address);
    void decide_caps();
    // The next ready connection a worker may take, or the queue's end.
    std::deque<Owned>::iterator next_ready();

    ConnectionLimits limits_;
    socket_t listen_ = INVALID_SOCKET;
    // Written once to wake every wait when the server stops.
    socket_t stop_pipe_[2] = {INVALID_SOCKET, INVALID_SOCKET};
    // Written by a worker that gives a connection back to the accept loop.
    socket_t wake_pipe_[2] = {INVALID_SOCKET, INVALID_SOCKET};
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    std::size_t per_address_cap_ = 0;
    std::size_t total_cap_ = 0;
    std::size_t per_address_workers_ = 0;
    std::size_t reserve_workers_ = 0;

    // The accept loop's own: connections without a complete request.
    std::vector<Owned> waiting_;
    std::vector<short> events_;

    std::mutex mutex_;
    std::condition_variable ready_cv_;
    // Complete headers waiting for a worker, oldest first.
    std::deque<Owned> ready_;
    // Connections the workers gave back, to wait for their next request.
    std::vector<Owned> returned_;
    std::map<std::string, std::size_t> open_by_address_;
    std::map<std::string, std::size_t> busy_by_address_;
    std::size_t open_ = 0;
    std::size_t busy_ = 0;
    std::vector<std::thread> workers_;
    std::chrono::steady_clock::time_point last_refusal_log_{};
};

// The soft open-file limit raised to the hard one (at most 65536); the
// limit in force afterwards. Windows has no such limit: 65536.
std::size_t raise_open_file_limit();

}  // namespace quorvel::http
