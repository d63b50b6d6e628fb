// Stored text comes back byte for byte, and a stream that is not what
// compress() made is refused with an error, never a crash or a huge
// allocation.
#include "utils/compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace quorvel::testing {
namespace {

using compression::MAX_SIZE;

// The seed is fixed and std::mt19937's sequence is set by the C++ standard, so a failing case sees
// the same bytes on every run and platform. The mask keeps the low eight bits of each 32-bit draw.
std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

// A stream made by zlib itself, not through compress(), which refuses
// content over the limit.
std::string zlib_stream(const std::string& data) {
    // compressBound gives the worst-case size, because compress2 needs the room up front. It reads
    // length as the capacity and overwrites it with the size used, so the resize below must
    // follow; otherwise leftover NUL bytes would trail the stream and could get it refused for the
    // wrong reason.
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    std::string out(length, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(data.data()),
                        static_cast<uLong>(data.size()), 9),
              Z_OK);
    out.resize(length);
    return out;
}

std::string page() {
    std::string html = "<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\"><title>請求書</title></head><body>";
    for (int i = 0; i < 200; ++i) html += "<tr><td>品名" + std::to_string(i) + "</td><td class=\"num\">1,200</td></tr>";
    return html + "</body></html>";
}

TEST(Compression, RoundTripsEveryKindOfContent) {
    std::string all_bytes;
    for (int b = 0; b < 256; ++b) all_bytes.push_back(static_cast<char>(b));
    // The NUL case passes its length, 4, since construction from the bare literal would stop at
    // the first NUL and test only "a".
    const struct {
        const char* what;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"one byte", "a"},
        {"NUL bytes", std::string("a\0b\0", 4)},
        {"every byte value", all_bytes},
        {"a Japanese page", page()},
        {"incompressible", random_bytes(300000, 1)},
        {"exactly the limit", std::string(MAX_SIZE, 'x')},
    };
    for (const auto& c : cases) {
        const std::string stored = compression::compress(c.data);
        EXPECT_EQ(compression::decompress(stored), c.data) << c.what;
    }
    // Multiplying the stored size by ten keeps the check in integers: the page must shrink to less
    // than a tenth of its size.
    EXPECT_LT(compression::compress(page()).size() * 10, page().size()) << "markup that repeats shrinks";
}

TEST(Compression, RefusesWhatItWasNotGiven) {
    const std::string good = compression::compress(page());
    std::string altered = good;
    // XOR with 0x40 flips one bit, so the byte differs whatever it held; writing a fixed value
    // could leave the stream unaltered.
    altered[good.size() / 2] = static_cast<char>(altered[good.size() / 2] ^ 0x40);
    // A zlib stream opens with a two-byte header and ends in a four-byte checksum, hence the cuts
    // at 2 and at size - 4. The oversized case is a valid stream, so only the length of its output
    // can get it refused.
    const struct {
        const char* what;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"not a stream", "<html>plain</html>"},
        {"random bytes", random_bytes(1000, 2)},
        {"header only", good.substr(0, 2)},
        {"cut in the middle", good.substr(0, good.size() / 2)},
        {"without its check", good.substr(0, good.size() - 4)},
        {"one byte short", good.substr(0, good.size() - 1)},
        {"altered", altered},
        {"trailing bytes", good + "x"},
        {"two streams", good + good},
        {"expands past the limit", zlib_stream(std::string(MAX_SIZE + 1, '\0'))},
    };
    for (const auto& c : cases) EXPECT_THROW(compression::decompress(c.data), compression::Error) << c.what;
    // The limit is inclusive: MAX_SIZE bytes pass the round trip above, one more is refused here.
    EXPECT_THROW(compression::compress(std::string(MAX_SIZE + 1, 'x')), compression::Error);
}

// A bit flipped anywhere is refused, but for the padding after the last
// block, which carries nothing: the answer is then the original.
TEST(Compression, EveryFlippedBitIsRefusedOrHarmless) {
    // The text is kept short because the loops below run one decompression for each bit of the
    // stream.
    const std::string original = "注文番号 A-1001 合計 12,345円 " + random_bytes(40, 3);
    const std::string good = compression::compress(original);
    int refused = 0;
    for (std::size_t i = 0; i < good.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            // A fresh copy each time, so that flips do not add up and exactly one bit differs from
            // the good stream.
            std::string bad = good;
            bad[i] = static_cast<char>(bad[i] ^ (1 << bit));
            try {
                EXPECT_EQ(compression::decompress(bad), original) << "byte " << i << " bit " << bit;
            } catch (const compression::Error&) {
                ++refused;
            }
        }
    }
    // Padding to a byte boundary takes at most 7 bits, so at most 7 flips may be harmless. A
    // 100-byte stream gives 800 flips, of which more than 792 must be refused.
    EXPECT_GT(refused, static_cast<int>(good.size() * 8) - 8);
}

}  // namespace
}  // namespace quorvel::testing
