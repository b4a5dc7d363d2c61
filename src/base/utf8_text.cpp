/*
 * Walks the text by decoded length: a good character is copied whole, while a failed decode
 * consumes one byte, so decoding resumes at the very next byte.
 */
#include "base/utf8_text.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pyparser/utf8.h"

namespace tarnwick {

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
