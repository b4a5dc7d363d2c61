// Positions in a parsed text.
#pragma once

#include <cstdint>

namespace pyparser {

// Half-open range of UTF-8 byte offsets into one text (a leading byte-order
// mark is counted).
struct ByteRange {
    uint32_t start = 0;
    uint32_t end = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

}  // namespace pyparser
