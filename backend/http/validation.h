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
//
// Explicit null. A member sent as null is not a member left out: a field
// whose model gives a default and does not take null refuses null with a
// 422 naming it, like any other wrong type (the `require_*` and `*_or`
// readers), so that a client's stray null never silently becomes the
// default. Only these readers take null: `optional_int`/`optional_str`/
// `optional_number` (null and absent both give nothing), `nullable_*_or`
// (absent gives the default, null gives null) and `nullable_date_or`. The
// fields that take null:
//   product:              manufacturer_id, default_supplier_id, order_lot, lead_time
//   order line:           supplier_name
//   quotation:            quotation_number, valid_until, subject, contact_person, remarks
//   quotation line:       product_id, manufacturer_id, product_code, unit, remarks
//   invoice:              invoice_number, contact_person, billing_period_start,
//                         billing_period_end, payment_due_date, remarks
//   invoice line:         order_id, order_detail_id, order_number, order_date,
//                         delivery_date, instruction_number, product_code, unit, remarks
//   invoice draft:        closing_day, editing_invoice_id
//   shipping notice and delivery note orders: selected_detail_ids
//   purchase ledger save: delivery_date; its lines' supplier_reply_date,
//                         arrival_date, remarks, delivery_date
//
// Control characters: no body or query text holds NUL or another C0 control
// character or DEL. Tab and line breaks are white space at the ends of any
// text (trimmed where the rules trim); inside, only addresses, bank details,
// remarks and notes (ADDRESS_TEXT, REMARKS_TEXT) hold tab, line feed and
// carriage return. Each refusal is a 422 naming the field. A stored NUL cut a name short for the readers downstream
// (the CSV export among them), and no keyboard types one. Path parameters
// only look records up, and the routes answer a name that finds nothing.
//
// Input bounds (domain/input_bounds.h), each a 422 naming the field:
//   - texts: codes and numbers 64 characters (CODE_TEXT), short texts such as
//     postal codes, phone numbers, units and statuses 64 (SHORT_TEXT), names
//     and subjects 200 (NAME_TEXT), addresses and bank details 500
//     (ADDRESS_TEXT), remarks and notes 2000 (REMARKS_TEXT); a body text
//     without a rule of its own takes the remarks length as its limit;
//   - numbers: finite; quantities within ±999,999,999 (QUANTITY,
//     QUANTITY_NUMBER), master codes and branch numbers within ±999,999,999
//     (CODE_NUMBER), prices and amounts within ±99,999,999,999 (AMOUNT), which
//     is also the limit of a body number without a range of its own; any
//     other body integer within ±(2^53 - 1);
//   - dates (the `*_date*` readers): the empty text or a day that exists,
//     handed on in the stored form "YYYY-MM-DD" ("2026-3-5" becomes
//     "2026-03-05"; "2026-02-30" is refused).
// Query parameters keep their own rules: filters compare as the lists define.
#pragma once

#include "domain/input_bounds.h"
#include "domain/vocabulary.h"
#include "http/errors.h"
#include "http/request.h"
#include "utils/text_utils.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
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
    // Tab, line feed and carriage return may stand inside the text (a remark
    // of several lines); see "Control characters" above.
    bool multiline = false;
};

// The bounds of the comment above, by kind of field.
inline constexpr TextRule CODE_TEXT{.max_length = bounds::CODE_LENGTH};
inline constexpr TextRule SHORT_TEXT{.max_length = bounds::SHORT_LENGTH};
inline constexpr TextRule NAME_TEXT{.max_length = bounds::NAME_LENGTH};
inline constexpr TextRule ADDRESS_TEXT{.max_length = bounds::ADDRESS_LENGTH, .multiline = true};
inline constexpr TextRule REMARKS_TEXT{.max_length = bounds::REMARKS_LENGTH, .multiline = true};
inline constexpr IntRange QUANTITY{.min = -bounds::QUANTITY_MAX, .max = bounds::QUANTITY_MAX};
inline constexpr NumberRange QUANTITY_NUMBER{.min = -static_cast<double>(bounds::QUANTITY_MAX),
                                             .max = static_cast<double>(bounds::QUANTITY_MAX)};
inline constexpr IntRange CODE_NUMBER{.min = -bounds::CODE_NUMBER_MAX, .max = bounds::CODE_NUMBER_MAX};
inline constexpr NumberRange AMOUNT{.min = -bounds::AMOUNT_MAX, .max = bounds::AMOUNT_MAX};

class Validator;

// One JSON object of the input and its location ("body", or "body", "details", 0).
class Fields {
public:
    Fields(Validator& v, const nlohmann::ordered_json* object, nlohmann::ordered_json loc);
    // Element `index` of the list at `list_loc`, which all elements share: a
    // list of many lines costs no location of its own per line.
    Fields(Validator& v, const nlohmann::ordered_json* object, std::shared_ptr<const nlohmann::ordered_json> list_loc,
           std::size_t index);

    // Required: absent or null is a failure.
    std::int64_t require_int(const std::string& name, IntRange range = {});
    double require_number(const std::string& name, NumberRange range = {});
    std::string require_str(const std::string& name, TextRule rule = {});
    // The empty text or an existing day, in the stored form.
    std::string require_date(const std::string& name);
    // With a default: absent gives `fallback`, null is a failure.
    std::int64_t int_or(const std::string& name, std::int64_t fallback, IntRange range = {});
    double number_or(const std::string& name, double fallback, NumberRange range = {});
    std::string str_or(const std::string& name, std::string fallback, TextRule rule = {});
    std::string date_or(const std::string& name, std::string fallback);
    // A text that must be exactly one of `allowed`: any other fails with a
    // message naming them all (type "enum"). Absent gives `fallback`; null fails.
    std::string one_of_or(const std::string& name, std::string fallback, const std::vector<std::string_view>& allowed);
    std::string require_one_of(const std::string& name, const std::vector<std::string_view>& allowed);
    bool bool_or(const std::string& name, bool fallback);
    // Fields that take null, without a default: absent and null give nullopt.
    std::optional<std::int64_t> optional_int(const std::string& name, IntRange range = {});
    std::optional<double> optional_number(const std::string& name, NumberRange range = {});
    std::optional<std::string> optional_str(const std::string& name, TextRule rule = {});
    // Fields that take null, with a default: absent gives `fallback`, null gives nullopt.
    std::optional<std::int64_t> nullable_int_or(const std::string& name, std::optional<std::int64_t> fallback,
                                                IntRange range = {});
    std::optional<std::string> nullable_str_or(const std::string& name, std::optional<std::string> fallback,
                                               TextRule rule = {});
    std::optional<std::string> nullable_date_or(const std::string& name, std::optional<std::string> fallback);
    // A list of objects; each element is checked to be an object. A null list is a failure.
    std::vector<Fields> require_list(const std::string& name);
    // As require_list, but an absent list is empty.
    std::vector<Fields> list_or_empty(const std::string& name);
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
    // True, with the failure recorded, when the member is an explicit null.
    bool null_refused(const std::string& name, const char* null_type, const char* null_message);
    std::optional<std::string> checked_date(const std::string& name, std::optional<std::string> text);
    std::vector<Fields> read_list(const std::string& name, const nlohmann::ordered_json& value);
    // The object's location, built when a failure names it.
    nlohmann::ordered_json location() const;
    Validator* v_;
    const nlohmann::ordered_json* object_;  // null when the object itself failed
    std::shared_ptr<const nlohmann::ordered_json> base_;
    std::optional<std::size_t> index_;  // within the list at base_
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

    // Records a failure. Past MAX_REPORTED_ERRORS failures only their number
    // is kept: a small body of many empty lines would otherwise answer a list
    // many times its own size.
    void fail(nlohmann::ordered_json loc, const std::string& type, const std::string& msg);
    bool ok() const { return errors_.empty(); }
    // Throws ValidationFailed with the collected failures; when some were
    // only counted, a last entry of type "too_many_errors" with an empty
    // location says how many more there were.
    void check() const;

    static constexpr std::size_t MAX_REPORTED_ERRORS = 50;

private:
    friend class Fields;
    nlohmann::ordered_json errors_ = nlohmann::ordered_json::array();
    std::size_t unreported_ = 0;
    // Frees a parsed body from its leaves up, allocating nothing: the
    // library's own teardown of a large document allocates, and run out of
    // memory while a failure unwinds, that ends the process. A body is at
    // most JSON_MAX_DEPTH deep, and so is the recursion.
    struct BodyDeleter {
        void operator()(nlohmann::ordered_json* body) const noexcept;
    };
    std::vector<std::unique_ptr<nlohmann::ordered_json, BodyDeleter>> bodies_;  // keep parsed bodies alive
};

// A word of the vocabulary sent as its text, checked as one_of_or and
// require_one_of check it. After a failure they answer `fallback` (or the
// set's first word) and the failure waits for check().
template <VocabularyWord E>
E word_or(Fields& f, const std::string& name, E fallback) {
    return word_of<E>(f.one_of_or(name, text_value(fallback), texts_of<E>())).value_or(fallback);
}
template <VocabularyWord E>
E require_word(Fields& f, const std::string& name) {
    return word_of<E>(f.require_one_of(name, texts_of<E>())).value_or(E{});
}

// Parses a whole decimal integer (optional sign, no blanks); nullopt otherwise.
std::optional<std::int64_t> parse_int(std::string_view text);
using text_utils::utf8_length;

}  // namespace quorvel::http
