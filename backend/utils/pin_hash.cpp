// Hashing and verification of PINs in the two stored forms.
#include "utils/pin_hash.h"

#include "utils/crypto.h"

#include <charconv>

namespace quorvel::pin_hash {

// A derived key is 32 bytes.
constexpr std::size_t KEY_LENGTH = 32;
// Counts above this are refused rather than run: a corrupt row must not pin a worker for hours.
constexpr long long MAX_ITERATIONS = 10'000'000;

std::string _hash_pin(std::string_view pin, std::optional<std::vector<std::uint8_t>> salt, int iterations) {
    std::vector<std::uint8_t> s = salt ? *salt : crypto::random_bytes(16);
    const auto key = crypto::pbkdf2_sha256(pin, s, iterations, KEY_LENGTH);
    return std::string(PREFIX) + std::to_string(iterations) + "$" + crypto::to_hex(s) + "$" + crypto::to_hex(key);
}

bool _verify_pin(std::string_view pin, std::string_view stored) {
    if (stored.empty()) return false;
    if (stored.substr(0, PREFIX.size()) == PREFIX) {
        const std::string_view rest = stored.substr(PREFIX.size());
        const auto d1 = rest.find('$');
        if (d1 == std::string_view::npos) return false;
        const auto d2 = rest.find('$', d1 + 1);
        if (d2 == std::string_view::npos) return false;
        const std::string_view count_text = rest.substr(0, d1);
        const std::string_view salt_hex = rest.substr(d1 + 1, d2 - d1 - 1);
        const std::string_view key_hex = rest.substr(d2 + 1);
        long long count = 0;
        auto [ptr, ec] = std::from_chars(count_text.data(), count_text.data() + count_text.size(), count);
        if (count_text.empty() || ec != std::errc() || ptr != count_text.data() + count_text.size() ||
            count <= 0 || count > MAX_ITERATIONS)
            return false;
        const auto salt = crypto::from_hex(salt_hex);
        const auto key = crypto::from_hex(key_hex);
        if (!salt || !key) return false;
        // Always the full 32 bytes: deriving only as many bytes as are stored
        // would let a truncated (corrupt) key match, a one-byte key for one
        // PIN in 256.
        const auto derived = crypto::pbkdf2_sha256(pin, *salt, static_cast<int>(count), KEY_LENGTH);
        return crypto::constant_time_equal(
            std::string_view(reinterpret_cast<const char*>(derived.data()), derived.size()),
            std::string_view(reinterpret_cast<const char*>(key->data()), key->size()));
    }
    if (stored.size() == 64) return crypto::constant_time_equal(crypto::sha256_hex(pin), stored);
    return false;
}

bool _is_legacy_hash(std::string_view stored) {
    return !stored.empty() && stored.substr(0, PREFIX.size()) != PREFIX && stored.size() == 64;
}

}  // namespace quorvel::pin_hash
