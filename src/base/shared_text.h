// An immutable text shared by reference. A file's diagnostics all hold one
// copy of its display name, and a message that repeats (ten million syntax
// errors of one kind) is stored once: a handle is one pointer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick {

class SharedText {
public:
    SharedText() noexcept = default;
    SharedText(std::string_view text) : block_(make_block(text)) {}
    SharedText(const std::string& text) : SharedText(std::string_view(text)) {}
    SharedText(const char* text) : SharedText(std::string_view(text)) {}

    SharedText(const SharedText& other) noexcept : block_(other.block_) {
        if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    SharedText(SharedText&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    SharedText& operator=(SharedText other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~SharedText() {
        if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            block_->~Block();
            ::operator delete(block_);
        }
    }

    std::string_view view() const noexcept {
        return block_ ? std::string_view(block_->chars(), block_->size) : std::string_view();
    }
    operator std::string_view() const noexcept { return view(); }
    bool empty() const noexcept { return view().empty(); }
    // Whether both handles hold the very same copy (then their texts are equal).
    bool shares_with(const SharedText& other) const noexcept { return block_ == other.block_; }
    // The copy this handle holds, the same for every handle sharing it and
    // never another copy's while one of them lives (empty texts share none).
    const void* identity() const noexcept { return block_; }

    friend bool operator==(const SharedText& a, std::string_view b) noexcept { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

private:
    struct Block {
        std::atomic<std::size_t> refs;
        std::size_t size;
        const char* chars() const { return reinterpret_cast<const char*>(this + 1); }
    };

    static Block* make_block(std::string_view text) {
        if (text.empty()) return nullptr;
        void* memory = ::operator new(sizeof(Block) + text.size());
        Block* block = new (memory) Block{{1}, text.size()};
        std::memcpy(reinterpret_cast<char*>(block + 1), text.data(), text.size());
        return block;
    }

    Block* block_ = nullptr;
};

}  // namespace tarnwick
