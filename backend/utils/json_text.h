// JSON written straight into text, for answers too large to build as a
// document first. What it writes is exactly what the JSON library's dump
// (no indent, no ASCII escaping, invalid UTF-8 replaced) writes for the same
// values, so a streamed answer and a built one cannot differ.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::json_text {

// Appends `s` as a quoted JSON string.
void append_string(std::string& out, std::string_view s);
void append_integer(std::string& out, std::int64_t v);
void append_real(std::string& out, double v);

}  // namespace quorvel::json_text
