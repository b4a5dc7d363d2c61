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
#include <vector>

#include "registry/diagnostics.h"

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

// Texts a renderer makes once for each kind (code and message) of each
// list it reads: `make(out, file, kind)` appends the text of `kind` of
// `file`. The texts of the list read last and of the one before are kept,
// as standard input and a checked file of one name interleave.
template <class Make>
class KindTexts {
public:
    explicit KindTexts(Make make) : make_(std::move(make)) {}

    const std::string& of(const FileDiagnostics& file, uint32_t kind) {
        if (lists_[0].file != &file) {
            std::swap(lists_[0], lists_[1]);
            if (lists_[0].file != &file) {
                lists_[0].file = &file;
                lists_[0].texts.assign(file.kinds.size(), std::string());
                lists_[0].made.assign(file.kinds.size(), false);
            }
        }
        List& list = lists_[0];
        if (!list.made[kind]) {
            make_(list.texts[kind], file, kind);
            list.made[kind] = true;
        }
        return list.texts[kind];
    }

private:
    struct List {
        const FileDiagnostics* file = nullptr;
        std::vector<std::string> texts;
        std::vector<bool> made;
    };
    Make make_;
    List lists_[2];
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
