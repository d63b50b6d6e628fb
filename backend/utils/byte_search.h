// Finding a keyword in megabytes of text, from the keyword's rarest byte.
//
// Kana in UTF-8 share most of their bytes, which slows a general substring
// search; looking for the byte of the keyword the text holds least often
// and comparing around it is far quicker.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace quorvel::byte_search {

class RarestByteFinder {
public:
    static constexpr std::size_t npos = std::string_view::npos;

    // `counts`: how often each byte value occurs in the texts searched.
    // REQUIRES: `key` is not empty and outlives the finder.
    RarestByteFinder(std::string_view key, const std::array<std::size_t, 256>& counts) : key_(key) {
        for (std::size_t i = 1; i < key.size(); ++i)
            if (counts[static_cast<unsigned char>(key[i])] < counts[static_cast<unsigned char>(key[rare_])]) rare_ = i;
    }

    // The first position at or after `from` where the keyword starts in
    // `text`, or npos.
    std::size_t next(std::string_view text, std::size_t from) const {
        const char* base = text.data();
        const std::size_t size = text.size();
        while (from + key_.size() <= size) {
            const void* probe = std::memchr(base + from + rare_, key_[rare_], size - from - key_.size() + 1);
            if (!probe) return npos;
            const auto at = static_cast<std::size_t>(static_cast<const char*>(probe) - base) - rare_;
            if (std::memcmp(base + at, key_.data(), key_.size()) == 0) return at;
            from = at + 1;
        }
        return npos;
    }

private:
    std::string_view key_;
    std::size_t rare_ = 0;
};

}  // namespace quorvel::byte_search
