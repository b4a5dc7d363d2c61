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

// A growable array of plain items in buffer memory: a long one grows
// without copying (its pages are moved, not copied) and in huge pages, so
// a list of millions of entries costs its size in memory and few faults.
template <class T>
class BufferVector {
public:
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    BufferVector() = default;
    BufferVector(BufferVector&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    BufferVector& operator=(BufferVector&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    BufferVector(const BufferVector& other) { append(other.data_, other.size_); }
    BufferVector& operator=(const BufferVector& other) {
        if (this != &other) *this = BufferVector(other);
        return *this;
    }
    ~BufferVector() { release(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }

    void push_back(const T& item) {
        if (size_ == capacity_) [[unlikely]] grow(size_ + 1);
        data_[size_++] = item;
    }
    void append(const T* items, std::size_t count) {
        if (count == 0) return;
        if (capacity_ - size_ < count) grow(size_ + count);
        std::memcpy(static_cast<void*>(data_ + size_), items, count * sizeof(T));
        size_ += count;
    }
    void reserve(std::size_t count) {
        if (count > capacity_) grow(count);
    }
    // Makes the array `count` items long; items beyond the old size are
    // left for the caller to write.
    void resize_for_overwrite(std::size_t count) {
        reserve(count);
        size_ = count;
    }
    // Drops the items from `count` on.
    void truncate(std::size_t count) {
        if (count < size_) size_ = count;
    }
    void clear() { size_ = 0; }

private:
    [[gnu::noinline]] void grow(std::size_t at_least) {
        const std::size_t capacity = std::max({at_least, capacity_ * 2, std::size_t(16)});
        data_ = static_cast<T*>(grow_buffer(data_, capacity_ * sizeof(T), capacity * sizeof(T), size_ * sizeof(T)));
        capacity_ = capacity;
    }
    void release() {
        if (data_ != nullptr) free_buffer(data_, capacity_ * sizeof(T));
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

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
