// Small wrappers over OpenSSL: secure random bytes, SHA-256, PBKDF2, hex and
// constant-time comparison.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::crypto {

// Bytes from a cryptographically secure source. Throws std::runtime_error
// when the source fails (it never falls back to a weaker one).
std::vector<std::uint8_t> random_bytes(std::size_t count);
std::string to_hex(const std::vector<std::uint8_t>& bytes);
// Lower- or upper-case hexadecimal of even length; nullopt otherwise.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view hex);
std::string sha256_hex(std::string_view data);
// The digest in standard Base64 (with padding), as content policies name it.
std::string sha256_base64(std::string_view data);
std::vector<std::uint8_t> pbkdf2_sha256(std::string_view password, const std::vector<std::uint8_t>& salt,
                                        int iterations, std::size_t length);
// Compares in time that depends only on the lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace quorvel::crypto
