// Finding the next byte of interest eight bytes at a time: the line breaks
// of a text, or what an escaping must change in a path or message (mostly
// plain ASCII, copied as runs).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tarnwick::byte_scan {

inline constexpr uint64_t kOnes = 0x0101010101010101ull;
inline constexpr uint64_t kHighs = 0x8080808080808080ull;

// The high bit of the bytes of `x` below `n` (at most 0x80), and of the
// bytes equal to `c`. Both are exact for the lowest such byte (a borrow
// only reaches bytes above it), which is all the scan reads.
constexpr uint64_t below(uint64_t x, uint8_t n) { return (x - kOnes * n) & ~x & kHighs; }
constexpr uint64_t equal(uint64_t x, uint8_t c) { return below(x ^ (kOnes * c), 1); }
constexpr uint64_t non_ascii(uint64_t x) { return x & kHighs; }
// The high bit of exactly the bytes equal to `c`, for counting them.
constexpr uint64_t each_equal(uint64_t x, uint8_t c) {
    const uint64_t y = x ^ (kOnes * c);
    return ~(((y & ~kHighs) + ~kHighs) | y | ~kHighs);
}

// The offset of the first byte at or after `from` for which `flagged`
// (a function of eight bytes read as a little-endian word, giving the high
// bit of each byte to look at) or `look_at` (of one byte) holds; the size
// when none does.
template <class Flagged, class LookAt>
size_t next_flagged(std::string_view text, size_t from, Flagged flagged, LookAt look_at) {
    size_t i = from;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= text.size(); i += 8) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if (const uint64_t hits = flagged(word); hits != 0) return i + static_cast<size_t>(std::countr_zero(hits)) / 8;
        }
    }
    for (; i < text.size(); ++i)
        if (look_at(static_cast<unsigned char>(text[i]))) return i;
    return text.size();
}

}  // namespace tarnwick::byte_scan
