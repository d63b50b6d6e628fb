// Deflate compression of stored text (zlib's own stream format, which carries
// its end and an Adler-32 check, so the stored form needs no length beside it).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvel::compression {

// The most either side handles: a stored value is a page or a document, far
// below this; a bigger result means corrupt or hostile input, and is refused
// before it is allocated.
inline constexpr std::size_t MAX_SIZE = std::size_t{64} << 20;

// Input that is not a whole, intact stream, or whose content exceeds
// MAX_SIZE.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// Throws Error when `data` is larger than MAX_SIZE.
std::string compress(std::string_view data);
// The data compress() was given. Throws Error for anything else: a truncated,
// altered or trailing-garbage stream, or one that would exceed MAX_SIZE.
std::string decompress(std::string_view data);

}  // namespace quorvel::compression
