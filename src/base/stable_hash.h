// A 64-bit hash whose values are part of what tarnwick writes (report and
// baseline fingerprints), so it is fixed here and never changes between
// builds or versions: FNV-1a over length-prefixed fields, with a final mix
// so that every input bit reaches every hex digit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

struct StableHash {
    uint64_t state = 0xcbf29ce484222325u;

    void bytes(std::string_view data) {
        for (unsigned char c : data) {
            state ^= c;
            state *= 0x100000001b3u;
        }
    }
    void number(uint64_t n) {
        char little_endian[8];
        for (int i = 0; i < 8; ++i) little_endian[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
        bytes(std::string_view(little_endian, 8));
    }
    void field(std::string_view data) {
        number(data.size());
        bytes(data);
    }
    uint64_t finish() const {
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
};

// Sixteen lower-case hex digits.
inline std::string hex16(uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = kDigits[value & 0xF];
    return out;
}

}  // namespace tarnwick
