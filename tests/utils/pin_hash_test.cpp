// PIN hashes: the salted form, the legacy form, and stored text of every
// malformed shape, which must be a mismatch and never a failure.
#include "utils/crypto.h"
#include "utils/pin_hash.h"

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

using pin_hash::_hash_pin;
using pin_hash::_is_legacy_hash;
using pin_hash::_verify_pin;

// Checks the hash functions against each other and against fixed vectors: what `_hash_pin` writes
// must be accepted by `_verify_pin`, and `_is_legacy_hash` must separate the bare digest from the
// prefixed form. Stored text has four fields split by `$`: scheme, iteration count, salt in hex
// and key in hex. This helper accepts an empty string, so lengths are checked separately.
bool is_lower_hex(const std::string& s) {
    return s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(PinHash, CurrentFormWithFreshSalt) {
    const std::string a = _hash_pin("0000");
    const std::string b = _hash_pin("0000");
    EXPECT_NE(a, b) << "the salt was not fresh";
    // 21 characters of scheme and count, 32 of salt, one `$` and 64 of key make 118. The assertion
    // stops the test here on a mismatch, because the fixed offsets below rely on this layout.
    ASSERT_EQ(a.size(), 118u);
    EXPECT_EQ(a.rfind("pbkdf2_sha256$200000$", 0), 0u);
    const std::string salt = a.substr(21, 32), key = a.substr(54);
    EXPECT_EQ(a[53], '$');
    EXPECT_TRUE(is_lower_hex(salt) && is_lower_hex(key));
    EXPECT_EQ(key.size(), 64u);
    EXPECT_TRUE(_verify_pin("0000", a));
    EXPECT_TRUE(_verify_pin("0000", b));
    EXPECT_FALSE(_verify_pin("0001", a));
    EXPECT_FALSE(_verify_pin("", a));
    EXPECT_FALSE(_is_legacy_hash(a));
}

TEST(PinHash, KnownDerivationAndStoredIterationCount) {
    // PBKDF2-HMAC-SHA256("password", "salt", 1, 32).
    const std::string h = _hash_pin("password", std::vector<std::uint8_t>{'s', 'a', 'l', 't'}, 1);
    // The salt field is the hex of the bytes of "salt", and the count field is the 1 passed in,
    // not the default of 200000.
    EXPECT_EQ(h, "pbkdf2_sha256$1$73616c74$120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    EXPECT_TRUE(_verify_pin("password", h));
    // A stored hash is verified with its own count, whatever the current default.
    EXPECT_TRUE(_verify_pin("暗証1234", _hash_pin("暗証1234", std::nullopt, 1000)));
    // Upper-case hex in a stored hash still decodes.
    EXPECT_TRUE(_verify_pin("password",
                            "pbkdf2_sha256$1$73616C74$120FB6CFFCF8B32C43E7225256C4F837A86548C92CCC35480805987CB70BE17B"));
}

TEST(PinHash, LegacyForm) {
    const std::string legacy = crypto::sha256_hex("1234");
    ASSERT_EQ(legacy, "03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4");
    EXPECT_TRUE(_is_legacy_hash(legacy));
    EXPECT_TRUE(_verify_pin("1234", legacy));
    EXPECT_FALSE(_verify_pin("12345", legacy));
    std::string upper = legacy;
    // The cast to unsigned char matters because `std::toupper` is undefined for negative values
    // other than EOF.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(_verify_pin("1234", upper)) << "the legacy comparison is case-sensitive";
}

TEST(PinHash, MalformedStoredTextIsAMismatch) {
    const std::string key = std::string(64, 'a');
    const char* cases[] = {
        "",
        "pbkdf2_sha256$",
        "pbkdf2_sha256$1000",
        "pbkdf2_sha256$1000$abcd",
        "pbkdf2_sha256$0$abcd$abcd",
        "pbkdf2_sha256$-5$abcd$abcd",
        "pbkdf2_sha256$1.5$abcd$abcd",
        "pbkdf2_sha256$x$abcd$abcd",
        "pbkdf2_sha256$$abcd$abcd",
        "pbkdf2_sha256$99999999999999999999$abcd$abcd",
        "pbkdf2_sha256$1000$zz$abcd",
        "pbkdf2_sha256$1000$abc$abcd",
        "pbkdf2_sha256$1000$abcd$",
        "pbkdf2_sha256$1000$abcd$xyz1",
        "pbkdf2_sha256$1000$abcd$ab$cd",
        "pbkdf2_sha256$1$$abcd",
        "pbkdf2_sha256$1000000000$abcd$abcd",  // would pin a worker for minutes
        "sha256$1234",
        "03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f",  // 63 characters
        "03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f40",  // 65 characters
    };
    for (const char* stored : cases) {
        // Starts as true so that a throw, which skips the assignment, also fails the mismatch
        // check below.
        bool matched = true;
        EXPECT_NO_THROW(matched = _verify_pin("1234", stored)) << "case: " << stored;
        EXPECT_FALSE(matched) << "case: " << stored;
    }
}

// The last case is 14 characters of prefix plus 50 of filler, exactly 64, so length alone would
// call it legacy and only the prefix rules it out.
TEST(PinHash, LegacyShapeIsExactly64CharactersWithoutThePrefix) {
    struct Case {
        std::string stored;
        bool legacy;
    } cases[] = {
        {"", false},
        {std::string(64, 'f'), true},
        {std::string(64, 'Z'), true},  // the shape counts, not the alphabet
        {std::string(63, 'f'), false},
        {std::string(65, 'f'), false},
        {"pbkdf2_sha256$" + std::string(50, 'a'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(_is_legacy_hash(c.stored), c.legacy) << "case: " << c.stored;
}

}  // namespace
}  // namespace quorvel::testing
