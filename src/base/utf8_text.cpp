#include "base/utf8_text.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pyparser/utf8.h"

namespace tarnwick {

namespace {

constexpr size_t kBlock = 16;

bool is_ascii_block(const char* bytes) {
    uint64_t first, second;
    std::memcpy(&first, bytes, 8);
    std::memcpy(&second, bytes + 8, 8);
    return ((first | second) & 0x8080808080808080ull) == 0;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        if (i + kBlock <= text.size() && is_ascii_block(text.data() + i)) {
            i += kBlock;
        } else if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
        } else {
            char32_t ignored;
            const int length = pyparser::decode_utf8(text, i, ignored);
            if (length == 0) return false;
            i += static_cast<size_t>(length);
        }
    }
    return true;
}

void append_valid_utf8(std::string& out, std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        char32_t ignored;
        const int length = pyparser::decode_utf8(text, i, ignored);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text, i, static_cast<size_t>(length));
            i += static_cast<size_t>(length);
        }
    }
}

}  // namespace tarnwick
