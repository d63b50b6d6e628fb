// PIN hashes as stored in users.pin_hash: the salted PBKDF2 form
// "pbkdf2_sha256$<count>$<salt hex>$<key hex>" and the legacy unsalted
// SHA-256 form (64 hex characters). Pure functions, thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::pin_hash {

inline constexpr int PBKDF2_ITERATIONS = 200000;
inline constexpr std::string_view PREFIX = "pbkdf2_sha256$";

// The current form of `pin`; a fresh 16-byte salt when none is given.
std::string _hash_pin(std::string_view pin, std::optional<std::vector<std::uint8_t>> salt = std::nullopt,
                      int iterations = PBKDF2_ITERATIONS);
// Whether `pin` matches `stored`. Malformed stored text of any kind (missing
// fields, a count that is not a whole number above 0, bad hex) is a mismatch,
// never a failure. Comparisons run in constant time.
bool _verify_pin(std::string_view pin, std::string_view stored);
// Non-empty, not the current form, exactly 64 characters.
bool _is_legacy_hash(std::string_view stored);

}  // namespace quorvel::pin_hash
