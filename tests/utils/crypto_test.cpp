// The crypto primitives give the published vectors' bytes on every
// platform, whichever library is behind them.
#include "utils/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::testing {
namespace {

// Copies byte for byte, zero bytes and UTF-8 included, since the view carries its own length.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The inputs sit at the edges of the 64-byte block. The 56-byte text has no room left for the
// padding byte and the 8-byte length (56 + 1 + 8 = 65), so it needs a second block; a million
// bytes fill exactly 15625 blocks, and the padding takes one more.
TEST(Crypto, Sha256KnownVectors) {
    struct Case {
        // A std::string rather than a literal pointer, so that the case with a zero byte keeps all
        // three bytes.
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"田中", "1806496bcb753c280f934bbde21a41ad5793018726681c038da9cfc8a8c82a20"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
    };
    // Prints the size, not the input, which can be a million characters long.
    for (const auto& c : cases) EXPECT_EQ(crypto::sha256_hex(c.input), c.digest) << "input size " << c.input.size();
}

TEST(Crypto, Pbkdf2HmacSha256KnownVectors) {
    struct Case {
        std::string password, salt;
        // The cases with 1 and 2 iterations share all other inputs, so a count that is off by one
        // shows up.
        int iterations;
        // In bytes, half the number of hex digits in key. 40 takes one whole 32-byte block and 8
        // bytes of the next; 16 cuts the first block short.
        std::size_t length;
        const char* key;
    } cases[] = {
        {"password", "salt", 1, 32, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"password", "salt", 2, 32, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
        {"password", "salt", 4096, 32, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
        // Longer than one block of the hash: the second block is computed too.
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
        // Zero bytes inside the password and the salt are part of them.
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16, "89b69d0516f829893c696226650a8687"},
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"", "salt", 1, 32, "f135c27993baf98773c5cdb40a5706ce6a345cde61b000a67858650cd6a324d7"},
        {"password", "", 1, 32, "c1256baca7814f092120090c85fee71c8c5e4551a4dc2b2e670b8fa41364b5cb"},
        {"田中", "塩", 1000, 32, "3ec96ccd1d82cf71b664cb5c0e1e628f8ca2c7bb7899fcf21dd9a99bee7e7695"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(crypto::to_hex(crypto::pbkdf2_sha256(c.password, bytes(c.salt), c.iterations, c.length)), c.key)
            << "password size " << c.password.size() << ", " << c.iterations << " iterations";
}

TEST(Crypto, RandomBytesAreFreshAndOfTheAskedLength) {
    // A request for nothing is valid and gives an empty result.
    EXPECT_TRUE(crypto::random_bytes(0).empty());
    const auto a = crypto::random_bytes(32), b = crypto::random_bytes(32);
    EXPECT_EQ(a.size(), 32u);
    // Two honest draws of 32 bytes agree with a chance of 1 in 2^256, so a failure here means
    // repeated output.
    EXPECT_NE(a, b);
    // Catches a first buffer that was sized but never filled, which the comparison with b would
    // miss if b was filled.
    EXPECT_NE(a, std::vector<std::uint8_t>(32, 0));
}

}  // namespace
}  // namespace quorvel::testing
