// The pages arena memory comes in (arena.h), apart so that the tree's
// header can read them. Every page is kArenaPageSize bytes, aligned to its
// size, and starts by naming the text its nodes point into: a Name finds
// its text through the page it lies in, so it needs no pointer of its own
// (names are the most common node). No allocation spans two pages; one
// too large for a page is made apart, and holds no Name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace pyparser {

inline constexpr std::size_t kArenaPageSize = std::size_t(64) << 10;

struct ArenaPageHeader {
    const char* text;
};

// The text of the arena page that holds the byte at `inside`.
inline const char* arena_page_text(const void* inside) {
    const auto page = reinterpret_cast<std::uintptr_t>(inside) & ~std::uintptr_t(kArenaPageSize - 1);
    return std::launder(reinterpret_cast<const ArenaPageHeader*>(page))->text;
}

}  // namespace pyparser
