// The two width forms of a search keyword, from four fixed character tables.
#include "utils/text_utils.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quorvel::text_utils {
namespace {

// The ASCII table is arithmetic: U+FF01..U+FF5E sit 0xFEE0 above U+0021..U+007E,
// and the ideographic space pairs with the ASCII space. Nothing else belongs
// to it (no wave dash, minus sign or yen sign).
constexpr char32_t ASCII_OFFSET = 0xFEE0;
constexpr char32_t IDEOGRAPHIC_SPACE = 0x3000;

constexpr char32_t HALF_VOICED = 0xFF9E;       // ﾞ
constexpr char32_t HALF_SEMI_VOICED = 0xFF9F;  // ﾟ
constexpr char32_t FULL_VOICED = 0x309B;       // ゛ (spacing)
constexpr char32_t FULL_SEMI_VOICED = 0x309C;  // ゜ (spacing)

// Half-width katakana U+FF66..U+FF9F, position by position, with their
// full-width partners; the two sound marks pair with the spacing marks.
constexpr char32_t KANA_FIRST = 0xFF66;
constexpr std::array<char32_t, 58> ZENKAKU_KANA = {
    0x30F2,                                                                  // ｦ
    0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,                                  // ｧｨｩｪｫ
    0x30E3, 0x30E5, 0x30E7,                                                  // ｬｭｮ
    0x30C3,                                                                  // ｯ
    0x30FC,                                                                  // ｰ
    0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA,                                  // ｱｲｳｴｵ
    0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD,  // ｶ..ｿ
    0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8,                                  // ﾀﾁﾂﾃﾄ
    0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE,                                  // ﾅﾆﾇﾈﾉ
    0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB,                                  // ﾊﾋﾌﾍﾎ
    0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2,                                  // ﾏﾐﾑﾒﾓ
    0x30E4, 0x30E6, 0x30E8,                                                  // ﾔﾕﾖ
    0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED,                                  // ﾗﾘﾙﾚﾛ
    0x30EF,                                                                  // ﾜ
    0x30F3,                                                                  // ﾝ
    FULL_VOICED, FULL_SEMI_VOICED,                                           // ﾞﾟ
};

// A composed letter with its full-width base and the mark that composes it.
struct Composition {
    char32_t base;
    char32_t full_mark;  // U+309B or U+309C
    char32_t composed;
};

// The 26 compositions; hiragana and ヷ..ヺ deliberately have none.
constexpr std::array<Composition, 26> DAKUTEN = {{
    {0x30AB, FULL_VOICED, 0x30AC}, {0x30AD, FULL_VOICED, 0x30AE}, {0x30AF, FULL_VOICED, 0x30B0},
    {0x30B1, FULL_VOICED, 0x30B2}, {0x30B3, FULL_VOICED, 0x30B4}, {0x30B5, FULL_VOICED, 0x30B6},
    {0x30B7, FULL_VOICED, 0x30B8}, {0x30B9, FULL_VOICED, 0x30BA}, {0x30BB, FULL_VOICED, 0x30BC},
    {0x30BD, FULL_VOICED, 0x30BE}, {0x30BF, FULL_VOICED, 0x30C0}, {0x30C1, FULL_VOICED, 0x30C2},
    {0x30C4, FULL_VOICED, 0x30C5}, {0x30C6, FULL_VOICED, 0x30C7}, {0x30C8, FULL_VOICED, 0x30C9},
    {0x30CF, FULL_VOICED, 0x30D0}, {0x30D2, FULL_VOICED, 0x30D3}, {0x30D5, FULL_VOICED, 0x30D6},
    {0x30D8, FULL_VOICED, 0x30D9}, {0x30DB, FULL_VOICED, 0x30DC}, {0x30A6, FULL_VOICED, 0x30F4},
    {0x30CF, FULL_SEMI_VOICED, 0x30D1}, {0x30D2, FULL_SEMI_VOICED, 0x30D4},
    {0x30D5, FULL_SEMI_VOICED, 0x30D7}, {0x30D8, FULL_SEMI_VOICED, 0x30DA},
    {0x30DB, FULL_SEMI_VOICED, 0x30DD},
}};

// The lookups are built once at first use (thread-safe static initialisation)
// and only read afterwards.
struct Tables {
    // Full-width katakana (and spacing marks) to half-width; 0 where absent.
    std::array<char32_t, 0x100> kana_to_han{};   // indexed by cp - 0x3000
    std::array<const Composition*, 0x100> decompose{};  // indexed by cp - 0x3000

    Tables() {
        for (std::size_t i = 0; i < ZENKAKU_KANA.size(); ++i)
            kana_to_han[ZENKAKU_KANA[i] - 0x3000] = KANA_FIRST + static_cast<char32_t>(i);
        for (const auto& c : DAKUTEN) decompose[c.composed - 0x3000] = &c;
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

// One decoded unit: a code point, or a byte of invalid UTF-8 kept as it is.
struct Unit {
    char32_t cp;
    bool raw;
};

std::vector<Unit> decode(std::string_view s) {
    std::vector<Unit> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Char c = decode_at(s, i);
        out.push_back({c.cp, !c.valid});
        i += c.length;
    }
    return out;
}

void append(std::string& out, Unit u) {
    if (u.raw) {
        out += static_cast<char>(u.cp);
        return;
    }
    const char32_t cp = u.cp;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void append_cp(std::string& out, char32_t cp) { append(out, {cp, false}); }

char32_t kana_to_han(char32_t cp) {
    if (cp < 0x3000 || cp >= 0x3100) return 0;
    return tables().kana_to_han[cp - 0x3000];
}

// Full-width katakana to half-width, composed letters split into base and
// half-width mark first.
void append_hankaku(std::string& out, char32_t cp) {
    if (cp >= 0x3000 && cp < 0x3100) {
        if (const Composition* c = tables().decompose[cp - 0x3000]) {
            append_cp(out, kana_to_han(c->base));
            append_cp(out, c->full_mark == FULL_VOICED ? HALF_VOICED : HALF_SEMI_VOICED);
            return;
        }
        if (char32_t han = kana_to_han(cp)) {
            append_cp(out, han);
            return;
        }
    }
    append_cp(out, cp);
}

const Composition* find_composition(char32_t base, char32_t mark) {
    if (mark != FULL_VOICED && mark != FULL_SEMI_VOICED) return nullptr;
    for (const auto& c : DAKUTEN)
        if (c.base == base && c.full_mark == mark) return &c;
    return nullptr;
}

}  // namespace

std::pair<std::string, std::string> search_variants(std::string_view text) {
    if (text.empty()) return {std::string(text), std::string(text)};
    const std::vector<Unit> units = decode(text);

    std::string half;
    half.reserve(text.size() * 2);
    for (const Unit& u : units) {
        if (u.raw) {
            append(half, u);
        } else if (u.cp >= 0xFF01 && u.cp <= 0xFF5E) {
            append_cp(half, u.cp - ASCII_OFFSET);
        } else if (u.cp == IDEOGRAPHIC_SPACE) {
            append_cp(half, U' ');
        } else {
            append_hankaku(half, u.cp);
        }
    }

    // Widen every unit first, then compose base + spacing mark pairs: the
    // pairs may come from half-width input (ｶﾞ) or be typed full-width (カ゛).
    std::vector<Unit> wide;
    wide.reserve(units.size());
    for (const Unit& u : units) {
        if (u.raw) {
            wide.push_back(u);
        } else if (u.cp == U' ') {
            wide.push_back({IDEOGRAPHIC_SPACE, false});
        } else if (u.cp >= 0x21 && u.cp <= 0x7E) {
            wide.push_back({u.cp + ASCII_OFFSET, false});
        } else if (u.cp >= KANA_FIRST && u.cp <= 0xFF9F) {
            wide.push_back({ZENKAKU_KANA[u.cp - KANA_FIRST], false});
        } else {
            wide.push_back(u);
        }
    }
    std::string full;
    full.reserve(text.size() * 2);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        if (!wide[i].raw && i + 1 < wide.size() && !wide[i + 1].raw) {
            if (const Composition* c = find_composition(wide[i].cp, wide[i + 1].cp)) {
                append_cp(full, c->composed);
                ++i;
                continue;
            }
        }
        append(full, wide[i]);
    }
    return {std::move(half), std::move(full)};
}

namespace {

constexpr char32_t COMBINING_VOICED = 0x3099;
constexpr char32_t COMBINING_SEMI_VOICED = 0x309A;

// Full-width katakana with a sound mark that the width tables leave out:
// ヷ ヸ ヹ ヺ (ワ ヰ ヱ ヲ) and ヾ (ヽ), all voiced.
char32_t extra_voiced_base(char32_t cp) {
    switch (cp) {
        case 0x30F7: return 0x30EF;
        case 0x30F8: return 0x30F0;
        case 0x30F9: return 0x30F1;
        case 0x30FA: return 0x30F2;
        case 0x30FE: return 0x30FD;
        default: return 0;
    }
}

void append_folded(std::string& out, char32_t cp) {
    if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= ASCII_OFFSET;
    if (cp == IDEOGRAPHIC_SPACE) cp = U' ';
    if (cp >= U'A' && cp <= U'Z') cp += U'a' - U'A';
    if (cp < 0x80) {
        out += static_cast<char>(cp);
        return;
    }
    if (cp >= KANA_FIRST && cp <= 0xFF9F) cp = ZENKAKU_KANA[cp - KANA_FIRST];
    if ((cp >= 0x3041 && cp <= 0x3096) || cp == 0x309D || cp == 0x309E) cp += 0x60;  // hiragana
    if (cp == COMBINING_VOICED) cp = FULL_VOICED;
    if (cp == COMBINING_SEMI_VOICED) cp = FULL_SEMI_VOICED;
    if (cp >= 0x3000 && cp < 0x3100) {
        if (const Composition* c = tables().decompose[cp - 0x3000]) {
            append_cp(out, c->base);
            append_cp(out, c->full_mark);
            return;
        }
        if (char32_t base = extra_voiced_base(cp)) {
            append_cp(out, base);
            append_cp(out, FULL_VOICED);
            return;
        }
    }
    append_cp(out, cp);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// One character as SQLite's LIKE steps over it: a lead byte and the
// continuation bytes after it (also for invalid UTF-8).
std::size_t char_end(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i++]);
    if (b >= 0xC0)
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    return i;
}

// `%` runs back to the latest `%` only: `_` stands for exactly one
// character, so an earlier `%` can never help where the latest cannot, and
// the test stays linear in the pattern times the text instead of
// exponential in the number of `%`.
bool like(std::string_view p, std::string_view t) {
    constexpr std::size_t NONE = std::string_view::npos;
    std::size_t pi = 0, ti = 0, star_p = NONE, star_t = 0;
    while (ti < t.size()) {
        if (pi < p.size() && p[pi] == '%') {
            star_p = ++pi;
            star_t = ti;
        } else if (pi < p.size() && p[pi] == '_') {
            ++pi;
            ti = char_end(t, ti);
        } else if (pi < p.size() && ascii_lower(p[pi]) == ascii_lower(t[ti])) {
            ++pi;
            ++ti;
        } else if (star_p != NONE) {
            pi = star_p;
            star_t = char_end(t, star_t);
            ti = star_t;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '%') ++pi;
    return pi == p.size();
}

}  // namespace

void append_search_fold(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {  // the common case, without decoding
            out += b >= 'A' && b <= 'Z' ? static_cast<char>(b + ('a' - 'A')) : static_cast<char>(b);
            ++i;
            continue;
        }
        const Utf8Char c = decode_at(text, i);
        if (c.valid)
            append_folded(out, c.cp);
        else
            out += text[i];
        i += c.length;
    }
}

std::string search_fold(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    append_search_fold(out, text);
    return out;
}

bool like_match(std::string_view pattern, std::string_view text) { return like(pattern, text); }

void append_utf8(std::string& out, char32_t cp) { append_cp(out, cp); }

Utf8Char decode_at(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        return {b0, 1, true};
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
    }
    bool ok = len > 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) ok = false;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values above U+10FFFF are not text.
    if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
        ok = false;
    if (ok) return {cp, len, true};
    return {b0, 1, false};
}

std::size_t utf8_length(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool has_refused_control(std::string_view text, bool multiline) {
    bool spaces_only = true;
    for (unsigned char c : text) {
        if (c == 0x7f || (c < 0x20 && (c < '\t' || c > '\r'))) return true;
        if (c < 0x20) spaces_only = false;
    }
    if (spaces_only) return false;
    // Bytes of multi-byte UTF-8 characters are 0x80 or above, so a byte scan
    // of the trimmed text finds exactly the inner controls.
    for (unsigned char c : trim(text, Spaces::unicode)) {
        if (c >= 0x20) continue;
        if (!(multiline && (c == '\t' || c == '\n' || c == '\r'))) return true;
    }
    return false;
}

namespace {

bool is_space(Utf8Char c, Spaces spaces) {
    if (!c.valid) return false;
    const char32_t cp = c.cp;
    const bool ascii = cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
    switch (spaces) {
        case Spaces::ascii: return ascii;
        case Spaces::ascii_and_ideographic: return ascii || cp == 0x3000;
        case Spaces::unicode:
            // Users paste the ideographic space and no-break spaces from
            // other documents.
            return ascii || cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
                   cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
    }
    return false;
}

}  // namespace

std::string trim(std::string_view text, Spaces spaces) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Utf8Char c = decode_at(text, begin);
        if (!is_space(c, spaces)) break;
        begin += c.length;
    }
    std::size_t end = begin;  // one past the last character that is not white space
    for (std::size_t i = begin; i < text.size();) {
        const Utf8Char c = decode_at(text, i);
        i += c.length;
        if (!is_space(c, spaces)) end = i;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace quorvel::text_utils
