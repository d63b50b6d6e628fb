// Field readers of the validation layer and their failure messages.
#include "http/validation.h"

#include "http/request_policy.h"
#include "utils/dates.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace quorvel::http {
namespace {

using json = nlohmann::ordered_json;

// Several types can share one text: MSG_NUMBER answers "float_type", "float_parsing" and
// "finite_number" alike. The type string given to fail() is what tells such failures apart.
const char* const MSG_MISSING = "必須項目です";
const char* const MSG_INT = "整数を指定してください";
const char* const MSG_FRACTION = "小数は指定できません（整数を指定してください）";
const char* const MSG_NUMBER = "数値を指定してください";
const char* const MSG_STRING = "文字列を指定してください";
const char* const MSG_BOOL = "真偽値を指定してください";
const char* const MSG_LIST = "リストを指定してください";
const char* const MSG_OBJECT = "オブジェクトを指定してください";
const char* const MSG_JSON = "JSONの形式が正しくありません";
const char* const MSG_TOO_LARGE = "値が大きすぎます";
const char* const MSG_DATE = "日付はYYYY-MM-DDの形式で、実在する日を指定してください";
const char* const MSG_TOO_DEEP = "JSONの入れ子が深すぎます";
// Used by check_text_rule() for body and query texts; path parameters do not pass through that
// check.
const char* const MSG_CONTROL = "制御文字は使用できません";

// The library's document builder, stopped at the first object or list
// deeper than `max_depth`: a body of brackets alone would otherwise cost
// many times its size in memory.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    using Base = nlohmann::detail::json_sax_dom_parser<json>;
    // The false turns the library's exceptions off, so a syntax error is kept for is_errored()
    // instead of being thrown out of the parse.
    DepthLimitedBuilder(json& result, std::size_t max_depth) : Base(result, false), max_depth_(max_depth) {}
    // These four hide the base's functions rather than override virtual ones. They take effect
    // because sax_parse() is a template on the builder's type, so it must be given a
    // DepthLimitedBuilder pointer, not one to Base. enter() comes first, so a level that is too
    // deep is refused before the base allocates anything for it.
    bool start_object(std::size_t n) { return enter() && Base::start_object(n); }
    bool start_array(std::size_t n) { return enter() && Base::start_array(n); }
    bool end_object() { return leave() && Base::end_object(); }
    bool end_array() { return leave() && Base::end_array(); }
    // Lets body() tell a depth stop from a syntax error, since sax_parse() answers false for both.
    bool too_deep() const { return too_deep_; }

private:
    // Counts the opened level before comparing: with max_depth 2, "[[" reaches 2 and passes, and a
    // third "[" makes 3, sets too_deep_ and returns false, which ends the parse.
    bool enter() {
        if (++depth_ <= max_depth_) return true;
        too_deep_ = true;
        return false;
    }
    // Pairs with a successful enter(), because a refused one stops the parse before any closing
    // bracket is read. The count therefore does not fall below zero.
    bool leave() {
        --depth_;
        return true;
    }
    std::size_t max_depth_;
    // Objects and lists open at this moment, counted together; closing one makes room for a
    // sibling at the same level.
    std::size_t depth_ = 0;
    bool too_deep_ = false;
};

// Extends a copy of a location by one step, a member name or a list index: ["body", "details"]
// with 0 becomes ["body", "details", 0]. The location passed in stays as it was, so it can serve
// for further members.
json with(const json& loc, const json& key) {
    json out = loc;
    out.push_back(key);
    return out;
}

}  // namespace

std::optional<std::int64_t> parse_int(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // std::from_chars takes a leading minus but no plus, so the plus is stepped over here: "+12"
    // is read from the "1" on.
    std::size_t start = text[0] == '+' ? 1 : 0;
    std::int64_t value = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(first, last, value);
    // The whole text must be used up: "12a" stops at the "a" and is refused, as are a lone "+" and
    // a value beyond 64 bits, which from_chars reports through ec.
    if (ec != std::errc() || ptr != last || first == last) return std::nullopt;
    return value;
}


// ---- Validator ----

void Validator::fail(json loc, const std::string& type, const std::string& msg) {
    // The size test comes before the append, so the list holds at most MAX_REPORTED_ERRORS entries
    // and later failures merely raise the counter. With 53 failures, 50 are kept and unreported_
    // ends at 3.
    if (errors_.size() >= MAX_REPORTED_ERRORS) {
        ++unreported_;
        return;
    }
    errors_.push_back(json{{"loc", std::move(loc)}, {"msg", msg}, {"type", type}});
}

// Readers record failures and go on with neutral values, so a handler must call this before it
// acts on what it read. Without failures it returns and changes nothing.
void Validator::check() const {
    if (errors_.empty()) return;
    // Works on a copy, since the method is const: the closing entry with the count goes into the
    // thrown list, not into errors_.
    json list = errors_;
    if (unreported_ > 0)
        list.push_back(json{{"loc", json::array()},
                            {"msg", fmt::format("ほかに{}件のエラーがあります", unreported_)},
                            {"type", "too_many_errors"}});
    throw ValidationFailed(std::move(list));
}

namespace {
// Goes depth first: an element's own children are gone before the element is popped, so each
// destructor the library runs here meets a value that holds nothing further. Scalars fall through
// both branches and are left to their destructor.
void dismantle(json& value) noexcept {
    if (value.is_array()) {
        auto& items = value.get_ref<json::array_t&>();
        // Taking elements from the back means that pop_back() has nothing to shift.
        while (!items.empty()) {
            dismantle(items.back());
            items.pop_back();
        }
    } else if (value.is_object()) {
        // The ordered object keeps its members in a vector, which is why it can be emptied from
        // the back like a list.
        auto& members = value.get_ref<json::object_t&>();
        while (!members.empty()) {
            dismantle(members.back().second);
            members.pop_back();
        }
    }
}
}  // namespace

void Validator::BodyDeleter::operator()(json* body) const noexcept {
    // Must come before the delete, so that the library's destructor finds at most an empty
    // container at the root.
    dismantle(*body);
    delete body;
}

// The body is parsed anew at each call, and each result is kept. The returned Fields points into
// this validator and the parsed document, so it must not outlive the validator.
Fields Validator::body(const Request& req) {
    // Owned with BodyDeleter from the start, so the document is also freed that way if something
    // below throws.
    std::unique_ptr<json, BodyDeleter> parsed(new json());
    DepthLimitedBuilder builder(*parsed, JSON_MAX_DEPTH);
    // The last two arguments make the parse strict: text after the document is an error, and so
    // are comments.
    const bool ok = json::sax_parse(req.body(), &builder, nlohmann::detail::input_format_t::json, true, false);
    const json* object = parsed.get();
    if (!ok || builder.is_errored()) {
        *parsed = json();
        fail(json::array({"body"}), "json_invalid", builder.too_deep() ? MSG_TOO_DEEP : MSG_JSON);
        // A null object makes the readers return neutral values without recording more, so a
        // broken body is reported once and not again as a row of missing fields.
        object = nullptr;
    } else if (parsed->is_discarded()) {
        fail(json::array({"body"}), "json_invalid", MSG_JSON);
        object = nullptr;
    } else if (!parsed->is_object()) {
        fail(json::array({"body"}), "dict_type", MSG_OBJECT);
        object = nullptr;
    }
    // The vector moves the owning pointers when it grows, not the documents, so `object` and the
    // Fields of earlier bodies stay valid.
    bodies_.push_back(std::move(parsed));
    return Fields(*this, object, json::array({"body"}));
}

namespace {
// Records at most one failure and tells the caller to drop the value. Both bounds are inclusive:
// with a minimum of 1, 1 passes and 0 fails. An unset bound is skipped.
bool check_int_range(Validator& v, const json& loc, std::int64_t value, const IntRange& r) {
    if (r.min && value < *r.min) {
        v.fail(loc, "greater_than_equal", fmt::format("{}以上の値を指定してください", *r.min));
        return false;
    }
    if (r.max && value > *r.max) {
        v.fail(loc, "less_than_equal", fmt::format("{}以下の値を指定してください", *r.max));
        return false;
    }
    return true;
}

// A bound as people write it: whole numbers without a decimal point.
std::string bound_text(double bound) {
    // A bound of 99999999999 is written with all its digits and no exponent, while 0.5 keeps its
    // fraction.
    return std::trunc(bound) == bound ? fmt::format("{:.0f}", bound) : fmt::format("{}", bound);
}

// Stops at the first broken rule, so one text gives at most one failure. Control characters are
// checked even when the rule sets no length.
bool check_text_rule(Validator& v, const json& loc, const std::string& value, const TextRule& r) {
    if (text_utils::has_refused_control(value, r.multiline)) {
        v.fail(loc, "string_control_character", MSG_CONTROL);
        return false;
    }
    // Without a length bound the characters need not be counted.
    if (!r.min_length && !r.max_length) return true;
    // Counts code points, not bytes: "日本" is 2, although it takes 6 bytes in UTF-8.
    const auto n = utf8_length(value);
    if (r.min_length && n < *r.min_length) {
        v.fail(loc, "string_too_short", fmt::format("{}文字以上で入力してください", *r.min_length));
        return false;
    }
    if (r.max_length && n > *r.max_length) {
        v.fail(loc, "string_too_long", fmt::format("{}文字以内で入力してください", *r.max_length));
        return false;
    }
    return true;
}
}  // namespace

// Answers 0 after any failure, even where 0 lies outside `range`; the value counts only once
// check() has passed.
std::int64_t Validator::path_int(const Request& req, const std::string& name, IntRange range) {
    const json loc = json::array({"path", name});
    auto it = req.path_params.find(name);
    if (it == req.path_params.end()) {
        fail(loc, "missing", MSG_MISSING);
        return 0;
    }
    auto value = parse_int(it->second);
    if (!value) {
        fail(loc, "int_parsing", MSG_INT);
        return 0;
    }
    return check_int_range(*this, loc, *value, range) ? *value : 0;
}

std::string Validator::path_str(const Request& req, const std::string& name) {
    auto it = req.path_params.find(name);
    if (it == req.path_params.end()) {
        fail(json::array({"path", name}), "missing", MSG_MISSING);
        return {};
    }
    return it->second;
}

// Absent and refused both give nullopt; a refusal also leaves a failure behind. A parameter
// present but empty ("?page=") does not count as absent: parse_int() refuses the empty text.
std::optional<std::int64_t> Validator::query_optional_int(const Request& req, const std::string& name,
                                                          IntRange range) {
    if (!req.has_query(name.c_str())) return std::nullopt;
    const json loc = json::array({"query", name});
    auto value = parse_int(req.query(name.c_str()));
    if (!value) {
        fail(loc, "int_parsing", MSG_INT);
        return std::nullopt;
    }
    if (!check_int_range(*this, loc, *value, range)) return std::nullopt;
    return value;
}

// The fallback is not checked against `range`, and it also stands in for a refused value until
// check() throws.
std::int64_t Validator::query_int(const Request& req, const std::string& name, std::int64_t fallback,
                                  IntRange range) {
    return query_optional_int(req, name, range).value_or(fallback);
}

// Tests for presence itself, because query_optional_int() takes an absent parameter without
// complaint. The 0 from value_or() thus always has a recorded failure behind it.
std::int64_t Validator::query_required_int(const Request& req, const std::string& name, IntRange range) {
    if (!req.has_query(name.c_str())) {
        fail(json::array({"query", name}), "missing", MSG_MISSING);
        return 0;
    }
    return query_optional_int(req, name, range).value_or(0);
}

// Applies the rule as given: unlike a body text, a query text without a maximum gets no default
// one.
std::optional<std::string> Validator::query_str(const Request& req, const std::string& name,
                                                TextRule rule) {
    if (!req.has_query(name.c_str())) return std::nullopt;
    std::string value = req.query(name.c_str());
    if (!check_text_rule(*this, json::array({"query", name}), value, rule)) return std::nullopt;
    return value;
}

std::string Validator::query_required_str(const Request& req, const std::string& name, TextRule rule) {
    if (!req.has_query(name.c_str())) {
        fail(json::array({"query", name}), "missing", MSG_MISSING);
        return {};
    }
    return query_str(req, name, rule).value_or("");
}

std::optional<double> Validator::query_optional_number(const Request& req, const std::string& name) {
    if (!req.has_query(name.c_str())) return std::nullopt;
    const std::string text = req.query(name.c_str());
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reads "inf" and "nan" as numbers, hence the isfinite() test. The pointer test
    // refuses trailing text such as "1.5kg", and ec catches values a double cannot hold.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value)) {
        fail(json::array({"query", name}), "float_parsing", MSG_NUMBER);
        return std::nullopt;
    }
    return value;
}

std::optional<bool> Validator::query_optional_bool(const Request& req, const std::string& name) {
    if (!req.has_query(name.c_str())) return std::nullopt;
    const std::string t = req.query(name.c_str());
    // The accepted spellings are matched exactly: "True" passes, "TRUE" is an error.
    if (t == "true" || t == "1" || t == "True" || t == "yes" || t == "on") return true;
    if (t == "false" || t == "0" || t == "False" || t == "no" || t == "off") return false;
    fail(json::array({"query", name}), "bool_parsing", MSG_BOOL);
    return std::nullopt;
}

// ---- Fields ----

Fields::Fields(Validator& v, const json* object, json loc)
    : v_(&v), object_(object), base_(std::make_shared<const json>(std::move(loc))) {}

// `index` turns the shared list location into this element's own, which location() puts together
// on demand.
Fields::Fields(Validator& v, const json* object, std::shared_ptr<const json> list_loc, std::size_t index)
    : v_(&v), object_(object), base_(std::move(list_loc)), index_(index) {}

// Copies the location at each call, so elements that are never asked for theirs cost nothing here.
json Fields::location() const { return index_ ? with(*base_, *index_) : *base_; }

// Gives an empty object when there is none to read, so callers can iterate without a test. The
// static one lives as long as the program, which keeps the reference valid.
const json& Fields::raw() const {
    static const json empty = json::object();
    return object_ ? *object_ : empty;
}

// The basis of the readers: nullptr means the member is absent or the object itself failed. An
// explicit null gives a pointer to a null value, and the callers rely on that difference.
const json* Fields::find(const std::string& name) const {
    if (!object_) return nullptr;
    auto it = object_->find(name);
    return it == object_->end() ? nullptr : &*it;
}

bool Fields::has(const std::string& name) const { return find(name) != nullptr; }

// Also true for an absent member; ask has() as well to tell the two apart.
bool Fields::is_null(const std::string& name) const {
    const json* value = find(name);
    return !value || value->is_null();
}

namespace {
// Reads an integer from JSON; integral floats count, fractions and other types do not.
std::optional<std::int64_t> read_int(Validator& v, const json& loc, const json& value) {
    if (value.is_number_integer()) {
        // The library counts unsigned values as integers too. One above the signed maximum would
        // turn negative in the conversion below, so it is refused first.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            v.fail(loc, "int_too_large", MSG_TOO_LARGE);
            return std::nullopt;
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 3.0 is taken as 3, while 3.5 is refused.
        if (!std::isfinite(d) || std::trunc(d) != d) {
            v.fail(loc, "int_from_float", MSG_FRACTION);
            return std::nullopt;
        }
        // Converting a double beyond the 64-bit range is undefined behaviour. The limit lies a
        // little below 2^63 (about 9.223e18), so whatever passes can be cast; 1e19 is refused
        // here.
        if (std::fabs(d) >= 9.2e18) {
            v.fail(loc, "int_too_large", MSG_TOO_LARGE);
            return std::nullopt;
        }
        return static_cast<std::int64_t>(d);
    }
    v.fail(loc, "int_type", MSG_INT);
    return std::nullopt;
}
}  // namespace

bool Fields::present_or_fail(const std::string& name, const char* null_type, const char* null_message) {
    // The object has already been reported as wrong, so its members are not reported as missing on
    // top of that.
    if (!object_) return false;
    const json* value = find(name);
    if (!value) {
        v_->fail(with(location(), name), "missing", MSG_MISSING);
        return false;
    }
    if (value->is_null()) {
        v_->fail(with(location(), name), null_type, null_message);
        return false;
    }
    return true;
}

namespace {
// A body value without a bound of its own still takes the widest one, so that
// no stored number or text is beyond what the system can hold and show.
IntRange body_range(const IntRange& r) {
    // Fills just the unset sides: {.min = 1} becomes 1 to INTEGER_MAX.
    return {r.min.value_or(-bounds::INTEGER_MAX), r.max.value_or(bounds::INTEGER_MAX)};
}
NumberRange body_range(const NumberRange& r) {
    // Both sides are set afterwards, and optional_number() depends on that when it reads them
    // without a test.
    return {r.min.value_or(-bounds::AMOUNT_MAX), r.max.value_or(bounds::AMOUNT_MAX)};
}
TextRule body_rule(const TextRule& r) {
    return {r.min_length, r.max_length.value_or(bounds::REMARKS_LENGTH), r.multiline};
}
}  // namespace

// An absent member is not refused: it answers false and records nothing, leaving that case to the
// caller.
bool Fields::null_refused(const std::string& name, const char* null_type, const char* null_message) {
    const json* value = find(name);
    if (!value || !value->is_null()) return false;
    v_->fail(with(location(), name), null_type, null_message);
    return true;
}

std::optional<std::int64_t> Fields::optional_int(const std::string& name, IntRange range) {
    const json* value = find(name);
    if (!value || value->is_null()) return std::nullopt;
    const json loc = with(location(), name);
    auto n = read_int(*v_, loc, *value);
    // The value passes read_int() before the range test, so a wrong type and a wrong range are not
    // both reported for one member.
    if (!n || !check_int_range(*v_, loc, *n, body_range(range))) return std::nullopt;
    return n;
}

// present_or_fail() has to run first, since optional_int() accepts absent and null silently. The
// same two steps make up the other single-value require_* readers.
std::int64_t Fields::require_int(const std::string& name, IntRange range) {
    if (!present_or_fail(name, "int_type", MSG_INT)) return 0;
    return optional_int(name, range).value_or(0);
}

std::int64_t Fields::int_or(const std::string& name, std::int64_t fallback, IntRange range) {
    // null_refused() records the failure before the fallback is returned, so a null looks like the
    // default here but still fails in check().
    if (!has(name) || null_refused(name, "int_type", MSG_INT)) return fallback;
    return optional_int(name, range).value_or(fallback);
}

std::optional<std::int64_t> Fields::nullable_int_or(const std::string& name, std::optional<std::int64_t> fallback,
                                                    IntRange range) {
    if (!has(name)) return fallback;
    // Absence is already settled, so nullopt from here means an explicit null or a refused value;
    // the latter has its failure recorded.
    return optional_int(name, range);
}

std::optional<double> Fields::optional_number(const std::string& name, NumberRange range) {
    const json* value = find(name);
    if (!value || value->is_null()) return std::nullopt;
    const json loc = with(location(), name);
    // Integers count as numbers here, but a number sent as text ("12") does not.
    if (!value->is_number()) {
        v_->fail(loc, "float_type", MSG_NUMBER);
        return std::nullopt;
    }
    const double d = value->get<double>();
    if (!std::isfinite(d)) {
        v_->fail(loc, "finite_number", MSG_NUMBER);
        return std::nullopt;
    }
    const NumberRange r = body_range(range);
    if (d < *r.min) {
        v_->fail(loc, "greater_than_equal", fmt::format("{}以上の値を指定してください", bound_text(*r.min)));
        return std::nullopt;
    }
    if (d > *r.max) {
        v_->fail(loc, "less_than_equal", fmt::format("{}以下の値を指定してください", bound_text(*r.max)));
        return std::nullopt;
    }
    return d;
}

double Fields::require_number(const std::string& name, NumberRange range) {
    if (!present_or_fail(name, "float_type", MSG_NUMBER)) return 0;
    return optional_number(name, range).value_or(0);
}

double Fields::number_or(const std::string& name, double fallback, NumberRange range) {
    if (!has(name) || null_refused(name, "float_type", MSG_NUMBER)) return fallback;
    return optional_number(name, range).value_or(fallback);
}

std::optional<std::string> Fields::optional_str(const std::string& name, TextRule rule) {
    const json* value = find(name);
    if (!value || value->is_null()) return std::nullopt;
    const json loc = with(location(), name);
    if (!value->is_string()) {
        v_->fail(loc, "string_type", MSG_STRING);
        return std::nullopt;
    }
    const auto& s = value->get_ref<const std::string&>();
    // body_rule() supplies the remarks length when the rule has no maximum, so no body text read
    // here is unbounded.
    if (!check_text_rule(*v_, loc, s, body_rule(rule))) return std::nullopt;
    return s;
}

std::string Fields::require_str(const std::string& name, TextRule rule) {
    if (!present_or_fail(name, "string_type", MSG_STRING)) return {};
    return optional_str(name, rule).value_or("");
}

std::string Fields::str_or(const std::string& name, std::string fallback, TextRule rule) {
    if (!has(name) || null_refused(name, "string_type", MSG_STRING)) return fallback;
    return optional_str(name, rule).value_or(fallback);
}

namespace {
// "「a」「b」「c」のいずれかを指定してください"
std::string one_of_message(const std::vector<std::string_view>& allowed) {
    std::string out;
    for (auto a : allowed) out += fmt::format("「{}」", a);
    return out + "のいずれかを指定してください";
}
}  // namespace

std::string Fields::one_of_or(const std::string& name, std::string fallback,
                              const std::vector<std::string_view>& allowed) {
    if (!has(name) || null_refused(name, "string_type", MSG_STRING)) return fallback;
    // The length and control checks come before the word list, so an overlong text is reported as
    // "string_too_long" and not as "enum".
    auto text = optional_str(name, SHORT_TEXT);
    if (!text) return fallback;
    // Compares exactly, with no trimming or case folding.
    if (std::find(allowed.begin(), allowed.end(), *text) == allowed.end()) {
        v_->fail(with(location(), name), "enum", one_of_message(allowed));
        return fallback;
    }
    return *text;
}

std::string Fields::require_one_of(const std::string& name, const std::vector<std::string_view>& allowed) {
    if (!present_or_fail(name, "string_type", MSG_STRING)) return {};
    // The member is known to be present and not null, so the empty fallback comes back only
    // together with a recorded failure.
    return one_of_or(name, "", allowed);
}

std::optional<std::string> Fields::nullable_str_or(const std::string& name, std::optional<std::string> fallback,
                                                   TextRule rule) {
    if (!has(name)) return fallback;
    return optional_str(name, rule);
}

// Dates are stored zero-padded so that text order is date order; a day that
// does not exist would sort among real ones and print as nonsense.
std::optional<std::string> Fields::checked_date(const std::string& name, std::optional<std::string> text) {
    // nullopt and the empty text pass unchanged: the first is null or already refused by
    // optional_str(), the second is a date left blank.
    if (!text || text->empty()) return text;
    auto stored = dates::normalized(*text);
    if (!stored) {
        v_->fail(with(location(), name), "date_invalid", MSG_DATE);
        // The empty text, not nullopt, stands for a day that was refused, so date_or() then gives
        // "" and not its fallback.
        return std::string();
    }
    return stored;
}

std::string Fields::require_date(const std::string& name) {
    if (!present_or_fail(name, "string_type", MSG_STRING)) return {};
    return checked_date(name, optional_str(name, SHORT_TEXT)).value_or("");
}

std::string Fields::date_or(const std::string& name, std::string fallback) {
    if (!has(name) || null_refused(name, "string_type", MSG_STRING)) return fallback;
    return checked_date(name, optional_str(name, SHORT_TEXT)).value_or(fallback);
}

std::optional<std::string> Fields::nullable_date_or(const std::string& name, std::optional<std::string> fallback) {
    if (!has(name)) return fallback;
    return checked_date(name, optional_str(name, SHORT_TEXT));
}

bool Fields::bool_or(const std::string& name, bool fallback) {
    const json* value = find(name);
    if (!value) return fallback;
    if (value->is_boolean()) return value->get<bool>();
    // 0 and 1 are taken as booleans when sent as integers; 1.0, "true" and null are refused.
    if (value->is_number_integer() && (value->get<std::int64_t>() == 0 || value->get<std::int64_t>() == 1))
        return value->get<std::int64_t>() == 1;
    v_->fail(with(location(), name), "bool_type", MSG_BOOL);
    return fallback;
}

std::vector<Fields> Fields::read_list(const std::string& name, const json& value) {
    std::vector<Fields> out;
    // Built once and shared by the elements, which add just their index.
    auto loc = std::make_shared<const json>(with(location(), name));
    if (!value.is_array()) {
        v_->fail(*loc, "list_type", MSG_LIST);
        return out;
    }
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const json& item = value[i];
        if (!item.is_object()) {
            v_->fail(with(*loc, i), "dict_type", MSG_OBJECT);
            // An element that is no object still takes its place with a null object, so positions
            // match the input and its readers stay silent after this one failure.
            out.emplace_back(*v_, nullptr, loc, i);
        } else {
            // The pointer leads into the parsed document, which the validator keeps alive.
            out.emplace_back(*v_, &item, loc, i);
        }
    }
    return out;
}

std::vector<Fields> Fields::require_list(const std::string& name) {
    // A failed parent object has been reported already, so the list is not called missing as well.
    if (!object_) return {};
    const json* value = find(name);
    if (!value) {
        v_->fail(with(location(), name), "missing", MSG_MISSING);
        return {};
    }
    return read_list(name, *value);
}

std::vector<Fields> Fields::list_or_empty(const std::string& name) {
    if (!has(name)) return {};
    // An explicit null counts as present, so it gets here and is refused as "list_type" rather
    // than read as an empty list.
    return require_list(name);
}

std::vector<std::int64_t> Fields::require_int_list(const std::string& name) {
    std::vector<std::int64_t> out;
    if (!object_) return out;
    const json* value = find(name);
    const json loc = with(location(), name);
    if (!value) {
        v_->fail(loc, "missing", MSG_MISSING);
        return out;
    }
    if (!value->is_array()) {
        v_->fail(loc, "list_type", MSG_LIST);
        return out;
    }
    for (std::size_t i = 0; i < value->size(); ++i) {
        auto n = read_int(*v_, with(loc, i), (*value)[i]);
        // A refused element is left out, so after a failure the result is shorter than the input
        // and its positions no longer match: [1, "x", 3] gives {1, 3} and a failure at index 1.
        if (n && check_int_range(*v_, with(loc, i), *n, body_range(IntRange{}))) out.push_back(*n);
    }
    return out;
}

}  // namespace quorvel::http
