// The one place that turns a failure into an answer, and the one named rule
// for reads that answer an empty result instead of an error.
#pragma once

#include "domain/errors.h"
#include "http/request.h"
#include "http/responses.h"
#include "utils/log.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <string_view>
#include <utility>

namespace quorvel::http {

// Answers the failure in flight:
//   ValidationFailed        -> 422 {"detail": [ ... ]}
//   InvalidField            -> 422 {"detail": [{loc, msg, type}]}
//   NotFound 404, Conflict 409, Refused 400, NotAuthenticated 401,
//   NotPermitted 403, TooLarge 413, TooManyAttempts 429, OperationFailed 500
//                           -> {"detail": message}
//   StoreError, by kind: a duplicate 409, a still-referred-to record 409, a
//   reference to nothing 404 -> {"detail": a fixed text}; the cause is logged,
//   never sent;
//   AppError, a StoreError's fault and anything else
//                           -> 500 "Internal Server Error" (plain text), logged
//                              with the request's method and path.
// REQUIRES: called from inside a catch block.
void answer_current_failure(const Request& req, Response& res) noexcept;
// The same, for the layers that run before a route has been chosen (the
// guard) or that the library calls itself.
void answer_current_failure(const httplib::Request& req, Response& res) noexcept;

// For the reads whose answer on failure is a 200 with an empty result (a
// list the screen then shows empty): sends `read()` as JSON, or, when it
// fails for a reason past the rules, logs "{context}エラー: {cause}" and
// sends `empty`. Domain outcomes (a 404, say) still propagate.
template <typename F>
void send_json_or_empty(Response& res, std::string_view context, const nlohmann::ordered_json& empty, F&& read);

template <typename F>
void send_json_or_empty(Response& res, std::string_view context, const nlohmann::ordered_json& empty, F&& read) {
    nlohmann::ordered_json body;
    try {
        body = std::forward<F>(read)();
    } catch (const DomainError&) {
        throw;
    } catch (const std::exception& e) {
        log::error("{}エラー: {}", context, e.what());
        body = empty;
    }
    send_json(res, body, 200);
}

}  // namespace quorvel::http
