#include "utils/compression.h"

#include <zlib.h>

#include <fmt/format.h>

#include <algorithm>

namespace quorvel::compression {

namespace {

// zlib counts in uInt, 32 bits on every platform we build for; MAX_SIZE fits.
static_assert(MAX_SIZE < 0xFFFFFFFFu);

uInt size_of(std::size_t n) { return static_cast<uInt>(n); }

Bytef* bytes(std::string_view s) { return reinterpret_cast<Bytef*>(const_cast<char*>(s.data())); }

}  // namespace

std::string compress(std::string_view data) {
    if (data.size() > MAX_SIZE) throw Error(fmt::format("compress: {} bytes exceed the limit", data.size()));
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    std::string out(length, '\0');
    const int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &length, bytes(data),
                             static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) throw Error(fmt::format("compress: zlib error {}", rc));
    out.resize(length);
    return out;
}

std::string decompress(std::string_view data) {
    if (data.size() > MAX_SIZE) throw Error("decompress: input exceeds the limit");
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw Error("decompress: zlib could not start");
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end{z};
    z.next_in = bytes(data);
    z.avail_in = size_of(data.size());

    // Grows with the output, to one byte past MAX_SIZE: a small stream may
    // claim to expand a thousandfold, and only writing it out shows whether it
    // does; a full buffer of that size is the proof that it is too big.
    constexpr std::size_t limit = MAX_SIZE + 1;
    std::string out;
    std::size_t filled = 0;
    for (;;) {
        if (filled == out.size()) {
            if (out.size() == limit) throw Error("decompress: content exceeds the limit");
            out.resize(std::min(limit, std::max<std::size_t>(out.size() * 2, 4 * data.size() + 1024)));
        }
        z.next_out = reinterpret_cast<Bytef*>(out.data() + filled);
        z.avail_out = size_of(out.size() - filled);
        const int rc = inflate(&z, Z_NO_FLUSH);
        filled = out.size() - z.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_OK) continue;
        // There is always room for output, so no progress means no input left.
        if (rc == Z_BUF_ERROR) throw Error("decompress: the stream ends early");
        throw Error(fmt::format("decompress: corrupt data (zlib {}{}{})", rc, z.msg ? ": " : "", z.msg ? z.msg : ""));
    }
    if (filled > MAX_SIZE) throw Error("decompress: content exceeds the limit");
    out.resize(filled);
    if (z.avail_in != 0) throw Error("decompress: data after the end of the stream");
    return out;
}

}  // namespace quorvel::compression
