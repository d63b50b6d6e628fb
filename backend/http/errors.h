// The failure of the validation layer: every failing field of one request,
// answered as the 422 list.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace quorvel::http {

// Answered as 422 with {"detail": [{"loc": [...], "msg": ..., "type": ...}, ...]}.
class ValidationFailed : public std::runtime_error {
public:
    explicit ValidationFailed(nlohmann::ordered_json errors)
        : std::runtime_error("validation failed"), errors_(std::move(errors)) {}
    const nlohmann::ordered_json& errors() const { return errors_; }

private:
    nlohmann::ordered_json errors_;
};

}  // namespace quorvel::http
