// Requests written byte for byte, for paths an HTTP client library would
// normalise or encode before sending (dot segments, percent-encoded dots).
#pragma once

#include <string>

namespace quorvel::testing {

struct RawReply {
    int status = 0;
    std::string head;  // status line and headers
    std::string body;
    bool has_header(const std::string& name) const;
};

// Sends "GET <target> HTTP/1.1" to 127.0.0.1:port with `extra_headers`
// (each line ending in "\r\n") and reads the whole answer.
RawReply raw_get(int port, const std::string& target, const std::string& extra_headers = "");

// Sends one request with `body` (as application/json) from the loopback
// address `from` (127.0.0.2 and on are loopback too), so that a test can
// play a second machine.
RawReply raw_request(int port, const std::string& method, const std::string& target, const std::string& body,
                     const std::string& extra_headers = "", const std::string& from = "127.0.0.1");

}  // namespace quorvel::testing

#include "support/sockets.h"

#include <chrono>
#include <string_view>

namespace quorvel::testing {

// A client connection to 127.0.0.1:port made from the loopback address
// `from` (127.0.0.2 is another machine as far as the server can tell).
// Sends give up after five seconds of a full send queue.
class RawConnection {
public:
    explicit RawConnection(int port, const std::string& from = "127.0.0.1");
    ~RawConnection();
    RawConnection(RawConnection&& other) noexcept;
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool ok() const { return fd_ != sockets::INVALID; }
    // False once the server stopped taking bytes or closed.
    bool send_all(std::string_view data);
    // What arrives until the server closes or `wait` passes.
    std::string read_for(std::chrono::milliseconds wait);
    // Whether the server ended the connection (closed or reset) within `wait`.
    bool ended_within(std::chrono::milliseconds wait);

private:
    sockets::Handle fd_ = sockets::INVALID;
};

// The status of a raw answer ("HTTP/1.1 503 ..."); 0 when there is none.
int status_of(const std::string& answer);

// Peak resident memory of this process since the last reset, in KiB; and
// the reset, which starts the peak from the current size.
long peak_resident_kib();
void reset_peak_resident();

}  // namespace quorvel::testing
