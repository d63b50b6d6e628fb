// The shared value formats of the printed documents.
#include "documents/formats.h"

#include "utils/dates.h"
#include "utils/text_utils.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

namespace quorvel::documents {
namespace {

// "-1234567.50" as "-1,234,567.50": separators in the integer digits only.
std::string group_thousands(const std::string& plain) {
    // The sign is stepped over so that "-123456" does not become "-,123,456".
    std::size_t start = (!plain.empty() && plain[0] == '-') ? 1 : 0;
    std::size_t end = plain.find('.');
    if (end == std::string::npos) end = plain.size();
    std::string out = plain.substr(0, start);
    for (std::size_t i = start; i < end; ++i) {
        // A comma goes before a digit when the digits left, this one included, are a multiple of
        // three: in "1234567" that is before the 2 (six left) and the 5 (three left). The first
        // digit is excepted, or "123456" would start with a comma.
        if (i > start && (end - i) % 3 == 0) out += ',';
        out += plain[i];
    }
    return out + plain.substr(end);
}

// Takes a JSON number, or text that is a number as a whole once trimmed. strtod also reads words
// such as "inf" and "nan", so callers test for finite values themselves.
std::optional<double> as_number(const Value& v) {
    if (v.is_number()) return v.get<double>();
    if (!v.is_string()) return std::nullopt;
    const std::string t = text_utils::trim(v.get<std::string>(), text_utils::Spaces::ascii);
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    // strtod stops at the first character it cannot use; text with such a rest, like "12abc", is
    // no number.
    if (end != t.c_str() + t.size()) return std::nullopt;
    return d;
}

// An integer field of a date as people write it: optional blanks, an
// optional sign, digits.
std::optional<long long> as_integer(std::string_view field) {
    const std::string t = text_utils::trim(field, text_utils::Spaces::ascii);
    std::string_view s = t;
    // from_chars reads a minus sign but not a plus, so the plus is removed first.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    long long n = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // The whole field must be digits and fit a long long. Leading zeros are fine: "05" gives 5.
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return n;
}

// The pieces are views into the caller's text, which must outlive them. Empty text gives one empty
// piece, so the result is never empty.
std::vector<std::string_view> split_dashes(std::string_view s) {
    std::vector<std::string_view> out;
    while (true) {
        const auto pos = s.find('-');
        out.push_back(s.substr(0, pos));
        if (pos == std::string_view::npos) return out;
        s.remove_prefix(pos + 1);
    }
}

}  // namespace

// Escapes text for element content and quoted attributes alike. One pass over the input means the
// "&" of an inserted entity is not escaped again, and UTF-8 passes unharmed because bytes of its
// longer characters never equal these ASCII signs.
std::string safe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#x27;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string safe(const Value& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return safe(value.get_ref<const std::string&>());
    if (value.is_number_float()) return fmt::format("{}", value.get<double>());
    // Arrays and objects dump as JSON with quotes in it, hence the escaping.
    return safe(value.dump());
}

// Null prints blank and text that is no number prints as written. Whole amounts have no decimals
// and others have two: 1234 gives "1,234" and 1234.5 gives "1,234.50".
std::string format_price_str(const Value& value) {
    if (value.is_null()) return {};
    const auto d = as_number(value);
    if (!d) return safe(value);
    if (!std::isfinite(*d)) return fmt::format("{}", *d);
    if (std::trunc(*d) == *d) return group_thousands(fmt::format("{:.0f}", *d));
    return group_thousands(fmt::format("{:.2f}", *d));
}

std::string whole_yen(double amount) {
    if (!std::isfinite(amount)) return fmt::format("{}", amount);
    // nearbyint rounds in the default mode, ties to even.
    const double r = std::nearbyint(amount);
    // -0.4 rounds to negative zero, which would print as "-0"; it is replaced by plain zero.
    return group_thousands(fmt::format("{:.0f}", r == 0 ? 0.0 : r));
}

// Null or empty dates get the phrase for a date still to be agreed. "2024-03-05" becomes
// "2024年3月5日"; text without three integer fields is printed as written. The calendar is not
// checked.
std::string _format_date_jp(const Value& date) {
    if (date.is_null() || (date.is_string() && date.get_ref<const std::string&>().empty())) return "別途ご相談";
    if (!date.is_string()) return safe(date);
    const auto& text = date.get_ref<const std::string&>();
    const auto fields = split_dashes(text);
    if (fields.size() < 3) return safe(text);
    const auto y = as_integer(fields[0]), m = as_integer(fields[1]), d = as_integer(fields[2]);
    if (!y || !m || !d) return safe(text);
    return fmt::format("{}年{}月{}日", *y, *m, *d);
}

// Unlike _format_date_jp this keeps leading zeros, "2024年03月05日", and prints null or empty dates
// as blank.
std::string padded_date_jp(const Value& date) {
    if (!date.is_string()) return safe(date);
    const auto& text = date.get_ref<const std::string&>();
    const auto parsed = dates::parse_date(text);
    if (!parsed) return safe(text);
    return fmt::format("{:04}年{:02}月{:02}日", parsed->year, parsed->month, parsed->day);
}

// The year must be present as a field but is not read: "2024-03-05" gives "3/5".
std::string month_day_date(const Value& date) {
    if (date.is_null()) return {};
    if (!date.is_string()) return safe(date);
    const auto& text = date.get_ref<const std::string&>();
    if (text.empty()) return {};
    const auto fields = split_dashes(text);
    if (fields.size() < 3) return safe(text);
    const auto m = as_integer(fields[1]), d = as_integer(fields[2]);
    if (!m || !d) return safe(text);
    return fmt::format("{}/{}", *m, *d);
}

// Order 1001 with branch 2 gives "1001-2"; a null or numeric 0 branch adds nothing. The result is
// not escaped, so it needs safe() before it goes into HTML.
std::string display_order_number(const Value& order_number, const Value& branch_number) {
    const std::string number = order_number.is_string() ? order_number.get<std::string>()
                                                        : (order_number.is_null() ? "" : order_number.dump());
    if (branch_number.is_null() || (branch_number.is_number() && branch_number.get<double>() == 0)) return number;
    return number + "-" + (branch_number.is_string() ? branch_number.get<std::string>() : branch_number.dump());
}

// The mark is added only where the trimmed code does not start with it, so it never appears twice.
std::string postal_text(const std::string& code) {
    const std::string t = text_utils::trim(code, text_utils::Spaces::ascii_and_ideographic);
    return safe(t.starts_with("〒") ? t : "〒" + t);
}

// A name that already ends in a form of address keeps it and gets no second one. The honorific is
// appended unescaped, so it must be fit for HTML as passed.
std::string addressed(const std::string& name, std::string_view honorific) {
    const std::string t = text_utils::trim(name, text_utils::Spaces::ascii_and_ideographic);
    for (std::string_view own : {"様", "御中", "殿"})
        if (t.ends_with(own)) return safe(t);
    return safe(name) + std::string(honorific);
}

// No lines still make one page. Otherwise the division rounds up: 31 lines at 30 a page give 60 /
// 30 = 2. `per_page` must not be 0.
std::size_t page_count(std::size_t lines, std::size_t per_page) {
    return lines == 0 ? 1 : (lines + per_page - 1) / per_page;
}

// Numeric text counts as 0 here, unlike in as_number.
double number_or_zero(const Value& value) { return value.is_number() ? value.get<double>() : 0.0; }

std::string text_or_empty(const Value& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

std::string integer_text(const Value& value) {
    if (value.is_number_integer()) return value.dump();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Whole floats lose their decimal part, 12.0 printing as "12". The bound lies just under
        // 2^53, up to which a double holds every whole number exactly.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e15) return fmt::format("{:.0f}", d);
    }
    return safe(value);
}

// The shortest text that reads back as the same double keeps the decimals a
// user typed (2.5, 0.125) without the noise of a fixed precision.
std::string quantity_text(const Value& value) {
    // A missing quantity prints "0", where a missing price prints blank.
    if (value.is_null()) return "0";
    const auto d = as_number(value);
    if (!d) return safe(value);
    if (!std::isfinite(*d)) return fmt::format("{}", *d);
    if (std::trunc(*d) == *d) return group_thousands(fmt::format("{:.0f}", *d == 0 ? 0.0 : *d));
    return group_thousands(fmt::format("{}", *d));
}

// A rate that is null, no number or not finite falls back to "10". A rate of 0 is a real value and
// prints "0". The percent sign is left to the caller.
std::string tax_rate_text(const Value& rate) {
    const auto d = rate.is_null() ? std::nullopt : as_number(rate);
    if (!d || !std::isfinite(*d)) return "10";
    if (std::trunc(*d) == *d) return fmt::format("{:.0f}", *d == 0 ? 0.0 : *d);
    return fmt::format("{}", *d);
}

}  // namespace quorvel::documents
