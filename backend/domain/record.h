// The values that pass between the layers: a stored value, a row, a record
// keyed by column name.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace quorvel {

// Values keep SQLite's storage classes: null, integer, real, text. A
// binary value binds as a blob; a blob reads back as text holding its bytes.
using Value = nlohmann::ordered_json;
using Params = std::vector<Value>;
using Row = std::vector<Value>;
// A record maps each result column name (the alias where given) to its value;
// when two columns share a name the later one wins.
using Record = nlohmann::ordered_json;

// An answer already written as JSON text, for lists too large to build as
// records first.
struct JsonText {
    std::string text;
};

// The same, shared by the requests that answer it at once.
struct SharedJsonText {
    std::shared_ptr<const std::string> text;
};

}  // namespace quorvel
