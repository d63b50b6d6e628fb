// Windows' own CNG behind the crypto primitives, so the Windows program needs
// no OpenSSL; the results are the same bytes as the OpenSSL forms give.
#ifdef _WIN32
#include "utils/crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <limits>
#include <stdexcept>

namespace quorvel::crypto {
namespace {

bool ok(NTSTATUS status) { return status >= 0; }

ULONG as_ulong(std::size_t n, const char* what) {
    if (n > std::numeric_limits<ULONG>::max()) throw std::runtime_error(std::string(what) + ": input too large");
    return static_cast<ULONG>(n);
}

// An algorithm provider opened for one call and always closed.
class Provider {
public:
    Provider(LPCWSTR algorithm, ULONG flags) {
        if (!ok(BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, flags)))
            throw std::runtime_error("BCryptOpenAlgorithmProvider failed");
    }
    ~Provider() { BCryptCloseAlgorithmProvider(handle_, 0); }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
    BCRYPT_ALG_HANDLE get() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

}  // namespace

std::vector<std::uint8_t> random_bytes(std::size_t count) {
    std::vector<std::uint8_t> out(count);
    if (count > 0 && !ok(BCryptGenRandom(nullptr, out.data(), as_ulong(count, "random"),
                                         BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        throw std::runtime_error("secure random source failed");
    return out;
}

std::string sha256_hex(std::string_view data) {
    std::vector<std::uint8_t> digest(32);
    Provider sha(BCRYPT_SHA256_ALGORITHM, 0);
    // BCryptHash takes non-const input pointers; it does not write to them.
    auto* input = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
    if (!ok(BCryptHash(sha.get(), nullptr, 0, input, as_ulong(data.size(), "SHA-256"), digest.data(),
                       static_cast<ULONG>(digest.size()))))
        throw std::runtime_error("SHA-256 failed");
    return to_hex(digest);
}

std::vector<std::uint8_t> pbkdf2_sha256(std::string_view password, const std::vector<std::uint8_t>& salt,
                                        int iterations, std::size_t length) {
    if (iterations < 1) throw std::runtime_error("PBKDF2 failed");
    std::vector<std::uint8_t> out(length);
    Provider hmac(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    auto* pass = reinterpret_cast<PUCHAR>(const_cast<char*>(password.data()));
    auto* salt_bytes = const_cast<PUCHAR>(salt.data());
    if (!ok(BCryptDeriveKeyPBKDF2(hmac.get(), pass, as_ulong(password.size(), "PBKDF2"), salt_bytes,
                                  as_ulong(salt.size(), "PBKDF2"), static_cast<ULONGLONG>(iterations),
                                  out.data(), as_ulong(length, "PBKDF2"), 0)))
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Every byte is looked at, whatever the first difference.
    volatile unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff = static_cast<unsigned char>(diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
    return diff == 0;
}

}  // namespace quorvel::crypto
#endif  // _WIN32
