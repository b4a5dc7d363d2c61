// Appending many small parts to a string without a capacity check each:
// room for all of them is made at once and they are put into it.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tarnwick {

inline char* put(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// Ten bytes of room.
inline char* put_number(char* at, uint32_t number) { return std::to_chars(at, at + 10, number).ptr; }

// Appends to `out` what `write` puts at the pointer it is given, with room
// for `bytes`; `write` returns the end of what it put.
template <class Write>
void append_put(std::string& out, size_t bytes, Write&& write) {
    out.resize_and_overwrite(out.size() + bytes, [&, used = out.size()](char* text, size_t) {
        return static_cast<size_t>(write(text + used) - text);
    });
}

}  // namespace tarnwick
