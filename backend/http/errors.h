// The failures a handler raises to answer with a status: HttpError for
// {"detail": message} answers, ValidationFailed for the 422 list.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace quorvel::http {

// Answered as `status` with {"detail": detail}.
class HttpError : public std::runtime_error {
public:
    HttpError(int status, std::string detail)
        : std::runtime_error(detail), status_(status), detail_(std::move(detail)) {}
    int status() const { return status_; }
    const std::string& detail() const { return detail_; }

private:
    int status_;
    std::string detail_;
};

// Answered as 422 with {"detail": [{"loc": [...], "msg": ..., "type": ...}, ...]}.
class ValidationFailed : public std::runtime_error {
public:
    explicit ValidationFailed(nlohmann::json errors)
        : std::runtime_error("validation failed"), errors_(std::move(errors)) {}
    const nlohmann::json& errors() const { return errors_; }

private:
    nlohmann::json errors_;
};

}  // namespace quorvel::http
