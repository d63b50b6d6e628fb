// The request as our handlers see it: the raw cpp-httplib request, the named
// path parameters of the matched route, and the user the guard attached.
#pragma once

#include "domain/session.h"

#include <httplib.h>

#include <map>
#include <optional>
#include <string>

namespace quorvel::http {

using SessionRecord = quorvel::SessionRecord;

struct Request {
    const httplib::Request& raw;
    std::map<std::string, std::string> path_params;
    // Set by the request guard on guarded paths; empty on public ones.
    std::optional<SessionRecord> user;

    const std::string& path() const { return raw.path; }
    std::string header(const char* name) const { return raw.get_header_value(name); }
    bool has_query(const char* name) const { return raw.has_param(name); }
    std::string query(const char* name) const { return raw.get_param_value(name); }
    const std::string& body() const { return raw.body; }
};

using Response = httplib::Response;

}  // namespace quorvel::http
