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
