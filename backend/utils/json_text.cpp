#include "utils/json_text.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstring>
#include <cmath>

namespace quorvel::json_text {
namespace {

// The length of the well-formed UTF-8 sequence that starts `p` (of `n`
// bytes left) with a byte above 0x7F, or 0 when it is malformed (overlong,
// a surrogate, above U+10FFFF, cut short).
std::size_t sequence_length(const unsigned char* p, std::size_t n) {
    const unsigned char c = p[0];
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (len > n) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if (p[k] < 0x80 || p[k] > 0xBF) return 0;
    return len;
}

// True when none of the 8 bytes of `w` needs a second look: no byte above
// 0x7F, below 0x20, a quote or a backslash.
bool plain_ascii(std::uint64_t w) {
    constexpr std::uint64_t ONES = 0x0101010101010101ULL, HIGH = 0x8080808080808080ULL;
    const auto has_zero = [](std::uint64_t x) { return ((x - ONES) & ~x & HIGH) != 0; };
    const bool has_control = ((w - ONES * 0x20) & ~w & HIGH) != 0;
    return (w & HIGH) == 0 && !has_control && !has_zero(w ^ (ONES * '"')) && !has_zero(w ^ (ONES * '\\'));
}

}  // namespace

void append_string(std::string& out, std::string_view s) {
    // One pass over the text: runs of plain bytes are copied whole, a byte
    // that JSON escapes is written escaped, and the first malformed UTF-8
    // sequence sends the whole text to the library instead.
    static constexpr char HEX[] = "0123456789abcdef";
    const std::size_t start = out.size();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    out.push_back('"');
    std::size_t run = 0;  // start of the bytes not yet copied
    std::size_t i = 0;
    while (i < n) {
        if (n - i >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, sizeof w);
            if (plain_ascii(w)) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c >= 0x80) {
            const std::size_t len = sequence_length(p + i, n - i);
            if (len == 0) {
                // Rare (only text written around the application): let the
                // library choose the replacement characters, as it does for
                // built answers.
                out.resize(start);
                out += nlohmann::ordered_json(std::string(s))
                           .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
                return;
            }
            i += len;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        out.append(s.data() + run, i - run);
        run = ++i;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(HEX[c >> 4]);
                out.push_back(HEX[c & 0xF]);
        }
    }
    out.append(s.data() + run, n - run);
    out.push_back('"');
}

void append_integer(std::string& out, std::int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_real(std::string& out, double v) {
    // A whole amount below 10^15 the library writes as its digits and ".0";
    // written here without a document and a text of its own, as most
    // amounts are whole. Negative zero keeps its sign through the library.
    constexpr double PLAIN_LIMIT = 1e15;
    if (v > -PLAIN_LIMIT && v < PLAIN_LIMIT && !(v == 0.0 && std::signbit(v))) {
        const auto whole = static_cast<std::int64_t>(v);
        if (static_cast<double>(whole) == v) {
            append_integer(out, whole);
            out += ".0";
            return;
        }
    }
    // The library's own shortest form (and null for what JSON cannot hold).
    out += nlohmann::ordered_json(v).dump();
}

}  // namespace quorvel::json_text
