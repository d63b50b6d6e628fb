// CSV text as the exports write it and the imports read it: comma-separated
// fields, double quotes where a field needs them, CR LF after every record;
// the reader, the decoding of uploaded bytes, and the guard against cells
// that a spreadsheet would run as formulas.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::csv {

// The UTF-8 byte order mark; spreadsheet programs need it to read UTF-8.
inline constexpr std::string_view BOM = "\xEF\xBB\xBF";

// `field` as it goes into a row: enclosed in double quotes, inner quotes
// doubled, only when it holds a comma, a double quote, CR or LF.
std::string quote_field(std::string_view field);

// Appends one row and its CR LF to `out`.
void append_row(std::string& out, const std::vector<std::string>& fields);
void append_row(std::string& out, std::initializer_list<std::string_view> fields);

// A real number as the exports write it: the shortest text that reads back
// as the same value, ".0" after a whole number (25.0), exponent form from
// 1e16 up and below 0.0001 (1e+16, 1e-05).
std::string format_real(double value);

// A cell of typed text that a spreadsheet would take for a formula (it
// begins with =, +, -, @, a tab or a CR) gets one apostrophe in front, which
// spreadsheets show as a text marker. Text that already begins with
// apostrophes before such a character gets one more, so that
// restore_formula_text, which takes exactly one away from such cells, gives
// every exported text back unchanged on import.
std::string neutralise_formula(std::string_view text);
std::string restore_formula_text(std::string_view cell);

// A file the reader refuses: a lone CR ending a record, a quote left open,
// a NUL byte, bytes that are neither UTF-8 nor CP932.
class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Uploaded bytes as UTF-8 text, without a leading byte order mark. Bytes
// that are not valid UTF-8 but are valid CP932 (what spreadsheet programs in
// Japan save by default) are converted from CP932. `encoding` receives
// "utf-8" or "cp932". Throws ParseError when neither reads.
std::string decode(std::string_view bytes, std::string& encoding);

// The records of `text`: ended by CR LF or LF (the last may end without);
// quoted fields may hold commas, doubled quotes and line breaks. Blank lines
// are skipped. Throws ParseError (see above).
std::vector<std::vector<std::string>> parse(std::string_view text);

// Bounds of one read, counted while it parses: a small file of empty cells
// would otherwise cost many times its size before any count is checked.
struct ParseLimits {
    std::size_t max_records = SIZE_MAX;
    std::size_t max_cells = SIZE_MAX;  // over all records
};
enum class ParseStop { none, records, cells };

// As parse, stopping after `limits.max_records` records or once more than
// `limits.max_cells` cells have been read; `stopped` says which ended the
// read early (the records so far are answered, the last possibly cut).
std::vector<std::vector<std::string>> parse(std::string_view text, const ParseLimits& limits, ParseStop& stopped);

}  // namespace quorvel::csv
