// Field quoting and row writing of the CSV writer.
#include "utils/csv.h"

namespace quorvel::csv {

std::string quote_field(std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
    std::string out;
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
}  // namespace

void append_row(std::string& out, const std::vector<std::string>& fields) { append_fields(out, fields); }
void append_row(std::string& out, std::initializer_list<std::string_view> fields) { append_fields(out, fields); }

}  // namespace quorvel::csv
