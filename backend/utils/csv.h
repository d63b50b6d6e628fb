// A small CSV writer for the exports: comma-separated fields, quoted only
// where a field needs it, every row ending in CR LF.
#pragma once

#include <initializer_list>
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

}  // namespace quorvel::csv
