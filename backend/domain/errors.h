// The outcomes a service reports instead of a result: each carries the Japanese
// text the user reads. They say what happened in the business's terms; the
// one mapping to HTTP answers lives in http/failure_policy.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace quorvel {

// The base of every domain outcome; what() is the text shown to the user.
class DomainError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The thing asked for does not exist ("受注が見つかりません").
class NotFound : public DomainError {
public:
    using DomainError::DomainError;
};

// The request contradicts what is stored: a code already taken, a row still
// referred to, a line that may not be lost.
class Conflict : public DomainError {
public:
    using DomainError::DomainError;
};

// The rules refuse the request as it stands (an unknown customer code, a
// wrong current PIN, an empty company name).
class Refused : public DomainError {
public:
    using DomainError::DomainError;
};

// Nobody is logged in, or the PIN given does not match.
class NotAuthenticated : public DomainError {
public:
    using DomainError::DomainError;
};

// The user is known but may not do this.
class NotPermitted : public DomainError {
public:
    using DomainError::DomainError;
};

// Too many failed attempts; try again later.
class TooManyAttempts : public DomainError {
public:
    using DomainError::DomainError;
};

// One input field is wrong in a way only the rules can see; `loc` names it as
// the validation list does (["body", "details", 0, "product_code"]).
class InvalidField : public DomainError {
public:
    InvalidField(nlohmann::ordered_json loc, std::string type, const std::string& message)
        : DomainError(message), loc_(std::move(loc)), type_(std::move(type)) {}
    const nlohmann::ordered_json& loc() const { return loc_; }
    const std::string& type() const { return type_; }

private:
    nlohmann::ordered_json loc_;
    std::string type_;
};

// The input exceeds a size the system accepts (an upload's bytes or records).
class TooLarge : public DomainError {
public:
    using DomainError::DomainError;
};

// The operation failed for a reason past the rules (the database, the disk).
// The cause has been logged where it happened; what() is the user's text.
class OperationFailed : public DomainError {
public:
    using DomainError::DomainError;
};

// A failure of the data store. The store itself catches some client
// mistakes (a second row with a unique key, a reference to a record that does
// not exist, the deletion of a record others still refer to); the kind tells
// them from a fault, so that they are answered as the mistakes they are.
class StoreError : public std::runtime_error {
public:
    enum class Kind { fault, duplicate, missing_reference, still_referenced };
    StoreError(const std::string& message, Kind kind) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

}  // namespace quorvel
