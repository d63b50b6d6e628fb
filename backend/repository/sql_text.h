// Texts of the vocabulary written into statements that take no parameters:
// the DEFAULT of a column and the body of a trigger are stored as SQL text.
#pragma once

#include "domain/vocabulary.h"

#include <string>
#include <string_view>

namespace quorvel {

// `text` as an SQL string literal, single quotes doubled.
inline std::string quoted_literal(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

// A word of the vocabulary as an SQL string literal. Only for statements that
// cannot bind parameters; everything else binds text_value(word).
template <VocabularyWord E>
std::string literal(E word) {
    return quoted_literal(text(word));
}

}  // namespace quorvel
