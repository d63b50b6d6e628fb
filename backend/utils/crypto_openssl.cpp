// OpenSSL-backed primitives for PIN hashes and session tokens.
#ifndef _WIN32
#include "utils/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace quorvel::crypto {

std::vector<std::uint8_t> random_bytes(std::size_t count) {
    std::vector<std::uint8_t> out(count);
    // RAND_bytes reports success only as 1, so both 0 and a negative result must throw. A count of
    // zero skips the call and gives an empty vector.
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1)
        throw std::runtime_error("secure random source failed");
    return out;
}

std::string sha256_hex(std::string_view data) {
    std::vector<std::uint8_t> digest(SHA256_DIGEST_LENGTH);
    // The length is passed explicitly, so NUL bytes in the data are hashed like any others.
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
    return to_hex(digest);
}

std::vector<std::uint8_t> pbkdf2_sha256(std::string_view password, const std::vector<std::uint8_t>& salt,
                                        int iterations, std::size_t length) {
    std::vector<std::uint8_t> out(length);
    // The output length is the caller's choice, and the buffer must already have that size because
    // OpenSSL writes straight into it.
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(length), out.data()) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // CRYPTO_memcmp takes no early exit at the first difference. Two empty views are answered
    // without it, since their data pointers may be null.
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quorvel::crypto
#endif  // !_WIN32
