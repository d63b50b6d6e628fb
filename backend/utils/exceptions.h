// The application's own failure types: AppError and ValidationError.
#pragma once

#include <stdexcept>
#include <string>

namespace quorvel {

// The base application failure; carries a message only. Handlers treat it as
// any other unexpected failure (no particular HTTP status).
class AppError : public std::runtime_error {
public:
    explicit AppError(const std::string& message) : std::runtime_error(message) {}
};

// Invalid input detected below the API layer, e.g. an identifier outside a
// repository's allow-list.
class ValidationError : public AppError {
public:
    explicit ValidationError(const std::string& message) : AppError(message) {}
};

}  // namespace quorvel
