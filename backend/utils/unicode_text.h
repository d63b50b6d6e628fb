// Unicode forms of names that people read: the caseless, compatibility form
// that tells whether two names look the same, and the characters that no
// one can see in a name.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::unicode_text {

// The NFKC form of `utf8` with case folded, so that names a reader cannot
// tell apart compare equal: "BOB", "bob" and full-width "ＢＯＢ" give "bob".
// Each invalid byte of `utf8` is kept as a character of its own (a private-use
// one of the last plane, U+10FE80 to U+10FEFF), so the key is valid UTF-8
// and the key of a key is the key itself. Throws std::runtime_error when the system's Unicode
// library fails. Thread-safe.
std::string caseless_key(std::string_view utf8);

// True when `utf8` holds a control character (C0, DEL, C1), a line or
// paragraph separator, a character that is invisible by default (zero-width
// space and joiners, direction marks and embeddings, the byte-order mark,
// variation selectors, fillers, tags), a noncharacter, or invalid UTF-8.
bool has_invisible_or_control(std::string_view utf8);

// The platform's part of caseless_key: ICU's NFKC_Casefold here, Windows'
// own normaliser and invariant lower case there.
// REQUIRES: `utf8` is valid UTF-8.
std::string caseless_key_of_valid(std::string_view utf8);

}  // namespace quorvel::unicode_text
