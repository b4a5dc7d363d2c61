// Bump allocator that owns every node of one parse. Nodes are trivially
// destructible, so the arena frees memory without running destructors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace pyparser {

class Arena {
public:
    Arena() = default;
    Arena(Arena&&) noexcept = default;
    Arena& operator=(Arena&&) noexcept = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    void* allocate(std::size_t size, std::size_t align) {
        std::size_t offset = (used_ + align - 1) & ~(align - 1);
        if (blocks_.empty() || offset + size > capacity_) {
            grow(size + align);
            offset = (used_ + align - 1) & ~(align - 1);
        }
        used_ = offset + size;
        return blocks_.back().get() + offset;
    }

    template <class T, class... Args>
    T* make(Args&&... args) {
        static_assert(std::is_trivially_destructible_v<T>, "arena nodes are never destroyed");
        return new (allocate(sizeof(T), alignof(T))) T{std::forward<Args>(args)...};
    }

    template <class T>
    T* allocate_array(std::size_t count) {
        static_assert(std::is_trivially_destructible_v<T>);
        if (count == 0) return nullptr;
        T* items = static_cast<T*>(allocate(sizeof(T) * count, alignof(T)));
        for (std::size_t i = 0; i < count; ++i) new (items + i) T();
        return items;
    }

    // Copies text into the arena; the view stays valid as long as the arena.
    std::string_view copy_text(std::string_view text) {
        if (text.empty()) return {};
        char* out = static_cast<char*>(allocate(text.size(), 1));
        std::memcpy(out, text.data(), text.size());
        return {out, text.size()};
    }

    std::size_t bytes_reserved() const { return reserved_; }

private:
    void grow(std::size_t at_least) {
        std::size_t size = blocks_.empty() ? 16 * 1024 : capacity_ * 2;
        if (size > 4 * 1024 * 1024) size = 4 * 1024 * 1024;
        if (size < at_least) size = at_least;
        blocks_.emplace_back(new std::byte[size]);
        capacity_ = size;
        used_ = 0;
        reserved_ += size;
    }

    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::size_t reserved_ = 0;
};

}  // namespace pyparser
