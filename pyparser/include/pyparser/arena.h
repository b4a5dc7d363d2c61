// Bump allocator that owns every node of one parse. Nodes are trivially
// destructible, so the arena frees memory without running destructors.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "pyparser/arena_page.h"

namespace pyparser {

// Where arena blocks come from (arena.cpp): a whole number of arena pages,
// aligned as one. Large blocks are mapped on their own and advised to use
// huge pages, since first-touch page faults are most of the kernel's share
// of a dense file's check; freed blocks stay with their thread, up to a
// bound, for the next parse on it.
struct ArenaBlock {
    std::byte* data = nullptr;
    std::size_t size = 0;
};
ArenaBlock take_arena_block(std::size_t at_least);
void give_back_arena_block(ArenaBlock block);

// Memory for large growable buffers (the token stream, the parser's list
// stacks): from 1 MiB up it is mapped on its own with the same huge-page
// advice as arena blocks, and address space reserved ahead costs no memory
// until it is written.
void* allocate_buffer(std::size_t bytes);
void free_buffer(void* data, std::size_t bytes);
// Grows a buffer of `bytes` from allocate_buffer (or null) to `new_bytes`,
// keeping its first `used` bytes. A mapped buffer keeps its pages, moved
// rather than copied, so growing one in steps touches no more memory than
// its final size does.
void* grow_buffer(void* data, std::size_t bytes, std::size_t new_bytes, std::size_t used);

template <class T>
struct BufferAllocator {
    static_assert(std::is_trivially_copyable_v<T>);
    using value_type = T;
    BufferAllocator() = default;
    template <class U>
    BufferAllocator(const BufferAllocator<U>&) {}
    T* allocate(std::size_t count) { return static_cast<T*>(allocate_buffer(count * sizeof(T))); }
    void deallocate(T* items, std::size_t count) { free_buffer(items, count * sizeof(T)); }
    template <class U>
    bool operator==(const BufferAllocator<U>&) const { return true; }
};

class Arena {
public:
    Arena() = default;
    Arena(Arena&& other) noexcept { take(other); }
    Arena& operator=(Arena&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() { release(); }

    // The text the nodes allocated from now on point into, which every
    // page names (arena_page.h), and its size: a tree takes some times its
    // text, so a large text starts with a large block, in huge pages,
    // rather than growing through small ones page fault by page fault.
    void set_text(const char* text, std::size_t size) {
        text_ = text;
        next_block_ = std::max(next_block_, std::min(std::bit_ceil(size * 2), kLargestBlock));
        if (block_) next_page();
    }

    [[gnu::always_inline]] void* allocate(std::size_t size, std::size_t align) {
        const std::size_t offset = (used_ + align - 1) & ~(align - 1);
        if (offset + size > page_end_) [[unlikely]] return allocate_in_next_page(size, align);
        used_ = offset + size;
        return block_ + offset;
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

    // Takes a buffer of `bytes` from allocate_buffer, whose contents the
    // tree points into (a long list built in place), and frees it with the
    // rest.
    void adopt_buffer(void* data, std::size_t bytes) {
        adopted_.push_back(ArenaBlock{static_cast<std::byte*>(data), bytes});
        reserved_ += bytes;
    }

    std::size_t bytes_reserved() const { return reserved_; }

private:
    static constexpr std::size_t kFirstBlock = kArenaPageSize;
    static constexpr std::size_t kLargestBlock = std::size_t(4) << 20;

    [[gnu::noinline]] void* allocate_in_next_page(std::size_t size, std::size_t align) {
        // What a page cannot hold is made apart: no Name is that large.
        if (size + align > kArenaPageSize - sizeof(ArenaPageHeader)) {
            void* data = allocate_buffer(size);
            adopt_buffer(data, size);
            return data;
        }
        next_page();
        const std::size_t offset = (used_ + align - 1) & ~(align - 1);
        used_ = offset + size;
        return block_ + offset;
    }
    void next_page() {
        if (block_ && page_end_ < block_size_) {
            enter_page(page_end_);
            return;
        }
        const std::size_t size = next_block_;
        next_block_ = std::min(size * 2, kLargestBlock);
        blocks_.push_back(take_arena_block(size));
        block_ = blocks_.back().data;
        block_size_ = blocks_.back().size;
        reserved_ += block_size_;
        enter_page(0);
    }
    void enter_page(std::size_t start) {
        new (block_ + start) ArenaPageHeader{text_};
        used_ = start + sizeof(ArenaPageHeader);
        page_end_ = start + kArenaPageSize;
    }
    void take(Arena& other) {
        blocks_ = std::move(other.blocks_);
        adopted_ = std::move(other.adopted_);
        text_ = other.text_;
        block_ = other.block_;
        block_size_ = other.block_size_;
        page_end_ = other.page_end_;
        next_block_ = other.next_block_;
        used_ = other.used_;
        reserved_ = other.reserved_;
        other.forget();
    }
    void release() {
        for (const ArenaBlock& block : blocks_) give_back_arena_block(block);
        for (const ArenaBlock& buffer : adopted_) free_buffer(buffer.data, buffer.size);
        forget();
    }
    void forget() {
        blocks_.clear();
        adopted_.clear();
        block_ = nullptr;
        block_size_ = page_end_ = used_ = reserved_ = 0;
        next_block_ = kFirstBlock;
    }

    std::vector<ArenaBlock> blocks_;
    std::vector<ArenaBlock> adopted_;  // buffers from allocate_buffer
    const char* text_ = nullptr;
    std::byte* block_ = nullptr;       // the last block, allocated from
    std::size_t block_size_ = 0;
    std::size_t page_end_ = 0;         // the end of the page allocated from, in the block
    std::size_t used_ = 0;             // bytes used of the block
    std::size_t reserved_ = 0;
    std::size_t next_block_ = kFirstBlock;  // the size of the block to take next
};

}  // namespace pyparser
