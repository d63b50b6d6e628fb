// The platform-neutral crypto helpers; the primitives themselves live in
// crypto_openssl.cpp (Linux) and crypto_cng.cpp (Windows).
#include "utils/crypto.h"

namespace quorvel::crypto {

std::string to_hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        // The high half of the byte goes first, so 0xaf becomes "af"; from_hex reads the pairs in
        // the same order.
        out += digits[b >> 4];
        out += digits[b & 0x0f];
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<std::uint8_t> out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]);
        const int lo = nibble(hex[i + 1]);
        // One bad character refuses the whole text, so a caller gets either all the bytes or none.
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

std::string sha256_base64(std::string_view data) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The result is dereferenced unchecked because sha256_hex builds its text with to_hex, which
    // yields an even number of hex digits.
    const auto digest = *from_hex(sha256_hex(data));
    std::string out;
    for (std::size_t i = 0; i < digest.size(); i += 3) {
        const std::size_t left = digest.size() - i;
        // Three bytes are packed into 24 bits and cut into four 6-bit indexes: 4d 61 6e gives 19,
        // 22, 5, 46, written "TWFu". A 32-byte digest leaves two bytes for the last group, so the
        // text is 44 characters long and ends in one "=".
        const unsigned v = static_cast<unsigned>(digest[i]) << 16 |
                           (left > 1 ? static_cast<unsigned>(digest[i + 1]) << 8 : 0u) |
                           (left > 2 ? static_cast<unsigned>(digest[i + 2]) : 0u);
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += left > 1 ? alphabet[v >> 6 & 63] : '=';
        out += left > 2 ? alphabet[v & 63] : '=';
    }
    return out;
}

}  // namespace quorvel::crypto
