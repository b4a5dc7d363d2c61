// The escaped form of the paths and messages a renderer writes, made once
// per text rather than once per diagnostic: a list keeps one copy of each
// path and message of a checked text (diagnostics.h), and while it is
// rendered that copy's address and length tell the texts apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick {

template <class Escape>
class EscapedTexts {
public:
    explicit EscapedTexts(Escape escape) : escape_(std::move(escape)) {}

    // `text` as `escape` appends it to a string.
    const std::string& of(std::string_view text) {
        const auto address = reinterpret_cast<std::uintptr_t>(text.data());
        Slot& slot = slots_[(address >> 3 ^ address >> 11 ^ text.size()) % kSlots];
        if (!slot.filled || slot.data != text.data() || slot.size != text.size()) {
            slot.escaped.clear();
            escape_(slot.escaped, text);
            slot.data = text.data();
            slot.size = text.size();
            slot.filled = true;
        }
        return slot.escaped;
    }

private:
    static constexpr size_t kSlots = 256;
    struct Slot {
        const char* data = nullptr;
        size_t size = 0;
        bool filled = false;
        std::string escaped;
    };
    Escape escape_;
    std::array<Slot, kSlots> slots_;
};

// Appends `number` in decimal.
inline void append_decimal(std::string& out, uint32_t number) {
    char digits[10];
    char* at = digits + sizeof digits;
    do {
        *--at = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    out.append(at, digits + sizeof digits);
}

}  // namespace tarnwick
