// The one validation layer: reads body, path and query fields, collects every
// failing field, and fails once with the whole 422 list.
//
// Usage in a handler:
//     Validator v;
//     auto body = v.body(req);                 // a JSON object, or an error
//     auto code = body.require_int("code", {.min = 1});
//     auto name = body.require_str("name");
//     auto page = v.query_int(req, "page", 1, {.min = 1});
//     v.check();                               // throws ValidationFailed
// After a failure the readers return neutral values (0, "", nullopt), so the
// handler can read on and every failing field is reported.
#pragma once

#include "http/errors.h"
#include "http/request.h"
#include "utils/text_utils.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::http {

// Bounds are inclusive; an unset bound does not apply. The members carry
// default initialisers so that a designated initialiser naming one of them
// ({.min = 1}) is complete.
struct IntRange {
    std::optional<std::int64_t> min = std::nullopt;
    std::optional<std::int64_t> max = std::nullopt;
};
struct NumberRange {
    std::optional<double> min = std::nullopt;
    std::optional<double> max = std::nullopt;
};
struct TextRule {
    std::optional<std::size_t> min_length = std::nullopt;  // in characters (code points)
    std::optional<std::size_t> max_length = std::nullopt;
};

class Validator;

// One JSON object of the input and its location ("body", or "body", "details", 0).
class Fields {
public:
    Fields(Validator& v, const nlohmann::ordered_json* object, nlohmann::ordered_json loc);

    std::int64_t require_int(const std::string& name, IntRange range = {});
    std::optional<std::int64_t> optional_int(const std::string& name, IntRange range = {});
    std::int64_t int_or(const std::string& name, std::int64_t fallback, IntRange range = {});
    double require_number(const std::string& name, NumberRange range = {});
    std::optional<double> optional_number(const std::string& name, NumberRange range = {});
    double number_or(const std::string& name, double fallback, NumberRange range = {});
    std::string require_str(const std::string& name, TextRule rule = {});
    std::optional<std::string> optional_str(const std::string& name, TextRule rule = {});
    std::string str_or(const std::string& name, std::string fallback, TextRule rule = {});
    bool bool_or(const std::string& name, bool fallback);
    // A list of objects; each element is checked to be an object.
    std::vector<Fields> require_list(const std::string& name);
    std::optional<std::vector<Fields>> optional_list(const std::string& name);
    // A list of integers.
    std::vector<std::int64_t> require_int_list(const std::string& name);

    bool has(const std::string& name) const;
    bool is_null(const std::string& name) const;
    const nlohmann::ordered_json& raw() const;

private:
    const nlohmann::ordered_json* find(const std::string& name) const;
    // False, with the failure recorded, when a required member is missing
    // or null (a null is reported as `null_type`).
    bool present_or_fail(const std::string& name, const char* null_type, const char* null_message);
    std::vector<Fields> read_list(const std::string& name, const nlohmann::ordered_json& value);
    Validator* v_;
    const nlohmann::ordered_json* object_;  // null when the object itself failed
    nlohmann::ordered_json loc_;
};

class Validator {
public:
    // Parses the body as a JSON object. A body that is not JSON, or not an
    // object, is a failure of the field "body".
    Fields body(const Request& req);

    std::int64_t path_int(const Request& req, const std::string& name, IntRange range = {});
    std::string path_str(const Request& req, const std::string& name);

    std::int64_t query_int(const Request& req, const std::string& name, std::int64_t fallback,
                           IntRange range = {});
    std::optional<std::int64_t> query_optional_int(const Request& req, const std::string& name,
                                                   IntRange range = {});
    std::int64_t query_required_int(const Request& req, const std::string& name, IntRange range = {});
    std::optional<std::string> query_str(const Request& req, const std::string& name, TextRule rule = {});
    std::string query_required_str(const Request& req, const std::string& name, TextRule rule = {});
    std::optional<double> query_optional_number(const Request& req, const std::string& name);
    std::optional<bool> query_optional_bool(const Request& req, const std::string& name);

    void fail(nlohmann::ordered_json loc, const std::string& type, const std::string& msg);
    bool ok() const { return errors_.empty(); }
    // Throws ValidationFailed with every collected failure.
    void check() const;

private:
    friend class Fields;
    nlohmann::ordered_json errors_ = nlohmann::ordered_json::array();
    std::vector<std::unique_ptr<nlohmann::ordered_json>> bodies_;  // keep parsed bodies alive
};

// Parses a whole decimal integer (optional sign, no blanks); nullopt otherwise.
std::optional<std::int64_t> parse_int(std::string_view text);
using text_utils::utf8_length;

}  // namespace quorvel::http
