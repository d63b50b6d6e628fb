// Field quoting and row writing, reading records, decoding uploads, and the
// formula guard.
#include "utils/csv.h"

#include "utils/text_utils.h"

#include <fmt/format.h>
#ifdef _WIN32
#include "utils/file_names.h"

#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cerrno>
#include <climits>
#include <memory>

namespace quorvel::csv {

// A field without special characters is returned as it is. Otherwise a"b becomes "a""b", which
// parse turns back into a"b.
std::string quote_field(std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
    std::string out;
    // Room for the two enclosing quotes; doubled inner quotes may still make the string grow.
    out.reserve(field.size() + 2);
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

namespace {
// One body for both append_row overloads. The comma goes before each field but the first, so no
// row ends with a stray one; an empty range writes just the CR LF.
template <typename Range>
void append_fields(std::string& out, const Range& fields) {
    bool first = true;
    for (const auto& f : fields) {
        if (!first) out += ',';
        first = false;
        out += quote_field(f);
    }
    out += "\r\n";
}

bool starts_formula(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r'; }

// True when `text` is apostrophes (possibly none) followed by a formula's first character.
bool looks_like_formula(std::string_view text) {
    // For ''=1 this finds the = at index 2, so the text counts as a formula. Text of apostrophes
    // alone, or none at all, finds nothing and does not.
    const auto at = text.find_first_not_of('\'');
    return at != std::string_view::npos && starts_formula(text[at]);
}

// Steps by the length of each decoded character and stops at the first invalid one; empty input is
// valid.
bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto ch = text_utils::decode_at(s, i);
        if (!ch.valid) return false;
        i += ch.length;
    }
    return true;
}

#ifdef _WIN32
// Windows' own code page 932 is the encoding's definition.
bool from_cp932(std::string_view bytes, std::string& out) {
    out.clear();
    // Handled apart because MultiByteToWideChar fails on a length of zero, which would make an
    // empty text look unreadable.
    if (bytes.empty()) return true;
    // The Windows call takes its length as an int, so a longer input is refused before the cast
    // could cut it.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
    // The first call only measures; the second fills a string of exactly that size.
    // MB_ERR_INVALID_CHARS makes bad bytes fail here instead of being replaced unnoticed.
    const int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                      nullptr, 0);
    if (n <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    out = file_names::narrow(wide);
    return true;
}
#else
bool from_cp932(std::string_view bytes, std::string& out) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Closes the converter on every way out, the early return on bad bytes included.
    const std::unique_ptr<void, int (*)(iconv_t)> closer(cd, iconv_close);
    std::string in(bytes);
    char* src = in.data();
    std::size_t left = in.size();
    out.clear();
    char buffer[8192];
    while (left > 0) {
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t rc = iconv(cd, &src, &left, &dst, &room);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        // E2BIG only means that the buffer is full: its content is already appended, and the next
        // round goes on from where `src` stopped. Any other error, such as an invalid sequence or
        // a character cut off at the end, fails the whole conversion.
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
}
#endif
}  // namespace

void append_row(std::string& out, const std::vector<std::string>& fields) { append_fields(out, fields); }
void append_row(std::string& out, std::initializer_list<std::string_view> fields) { append_fields(out, fields); }

std::string format_real(double value) {
    std::string text = fmt::format("{}", value);
    // 25 has none of these characters and becomes 25.0. The e spares exponent forms such as 1e+16,
    // and the n spares inf and nan.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

std::string neutralise_formula(std::string_view text) {
    std::string out;
    // =1 becomes '=1, and '=1 becomes ''=1, so the two stay distinct in the file.
    if (looks_like_formula(text)) out += '\'';
    out += text;
    return out;
}

std::string restore_formula_text(std::string_view cell) {
    // 'abc keeps its apostrophe, since no formula character follows it; ''=1 loses one and becomes
    // '=1.
    if (cell.empty() || cell.front() != '\'' || !looks_like_formula(cell)) return std::string(cell);
    return std::string(cell.substr(1));
}

std::string decode(std::string_view bytes, std::string& encoding) {
    if (bytes.substr(0, BOM.size()) == BOM) bytes.remove_prefix(BOM.size());
    // UTF-8 is tried first, so bytes that are valid in both encodings, plain ASCII among them, are
    // reported as utf-8.
    if (valid_utf8(bytes)) {
        encoding = "utf-8";
        return std::string(bytes);
    }
    std::string converted;
    if (!from_cp932(bytes, converted)) throw ParseError("UTF-8 としても CP932 としても読めないファイルです");
    encoding = "cp932";
    return converted;
}

std::vector<std::vector<std::string>> parse(std::string_view text) {
    // The default limits are SIZE_MAX, so the read does not stop early and `stopped` needs no
    // look.
    ParseStop stopped = ParseStop::none;
    return parse(text, {}, stopped);
}

// Walks the text byte by byte: a comma moves `field` into `record`, a line end moves `record` into
// `records`. Bytes of multi-byte UTF-8 characters are never equal to the ASCII ones tested here,
// so they pass through as text.
std::vector<std::vector<std::string>> parse(std::string_view text, const ParseLimits& limits, ParseStop& stopped) {
    stopped = ParseStop::none;
    std::size_t cells = 0;
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool in_quotes = false;
    bool field_begun = false;  // the current field has text or an opening quote
    const auto end_record = [&] {
        // A line with nothing on it is blank; ",," or "" is a record.
        if (field_begun || !record.empty()) {
            // The last field of a record has no comma after it, so it is counted here: a,b counts
            // one cell at the comma and one at the line end.
            ++cells;
            record.push_back(std::move(field));
            records.push_back(std::move(record));
        }
        // Clearing after the moves gives both a known empty state for the next record.
        record.clear();
        field.clear();
        field_begun = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Checked only when another byte follows, so a text that ends right at the limit is not
        // reported as stopped. With a limit of 2, two lines each ended by LF give `none`; a third
        // line stops at its first byte.
        if (records.size() >= limits.max_records) {
            stopped = ParseStop::records;
            return records;
        }
        // The record still being read is not among those returned. With a limit of 2, a,b,c,d
        // passes it at the third comma and stops at the d.
        if (cells > limits.max_cells) {
            stopped = ParseStop::cells;
            return records;
        }
        const char c = text[i];
        // Tested before the quote state, so a NUL inside a quoted field is refused too.
        if (c == '\0') throw ParseError("NUL 文字を含むファイルです");
        if (in_quotes) {
            if (c == '"') {
                // A doubled quote stands for one character and the second is skipped; a single one
                // closes the quoted part. field_begun stays set, so text after the closing quote
                // joins the field: "a"b reads as ab.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    in_quotes = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        switch (c) {
            case '"':
                // Only a quote that opens a field quotes it; elsewhere it is text.
                if (!field_begun) in_quotes = true;
                else field += c;
                field_begun = true;
                break;
            case ',':
                ++cells;
                record.push_back(std::move(field));
                field.clear();
                field_begun = false;
                break;
            case '\r':
                // A CR as the very last byte is refused as well. Inside quotes this is not
                // reached, and a CR there is kept as text.
                if (i + 1 >= text.size() || text[i + 1] != '\n')
                    throw ParseError(fmt::format("{}行目: 改行が CR だけのファイルは読めません", records.size() + 1));
                ++i;
                end_record();
                break;
            case '\n': end_record(); break;
            default:
                field += c;
                field_begun = true;
        }
    }
    if (in_quotes) throw ParseError("引用符が閉じられていません");
    // Takes in a last record without a line end; after a final LF nothing is pending and nothing
    // is added.
    end_record();
    if (records.size() > limits.max_records) stopped = ParseStop::records;
    else if (cells > limits.max_cells) stopped = ParseStop::cells;
    return records;
}

}  // namespace quorvel::csv
