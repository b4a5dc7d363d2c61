// Storage for open-addressing tables with linear probing over a power of
// two many slots, which large ones double in place. A generated module
// binds a million names: rebuilding such a table into a fresh copy on
// every doubling touches twice the memory it ends up with, and on a
// virtual machine the kernel's share of a dense file's check is mostly
// first-touch faults.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "pyparser/arena.h"

namespace tarnwick {

// An array of slots in memory from pyparser::allocate_buffer (huge
// pages when large), which grows keeping its pages.
template <class Slot>
class SlotArray {
    static_assert(std::is_trivially_copyable_v<Slot> && std::is_trivially_destructible_v<Slot>);

public:
    SlotArray() = default;
    SlotArray(SlotArray&& other) noexcept : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    SlotArray& operator=(SlotArray&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    SlotArray(const SlotArray& other) { *this = other; }
    SlotArray& operator=(const SlotArray& other) {
        if (this != &other) {
            release();
            if (!other.empty()) copy_from(other);
        }
        return *this;
    }
    ~SlotArray() { release(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Slot& operator[](size_t i) { return data_[i]; }
    const Slot& operator[](size_t i) const { return data_[i]; }
    Slot* begin() { return data_; }
    Slot* end() { return data_ + size_; }
    const Slot* begin() const { return data_; }
    const Slot* end() const { return data_ + size_; }

    // Grows to `new_size` slots, the old ones kept in front and the new
    // ones set to `fill`.
    void grow(size_t new_size, const Slot& fill) {
        void* grown = pyparser::grow_buffer(data_, size_ * sizeof(Slot), new_size * sizeof(Slot), size_ * sizeof(Slot));
        data_ = static_cast<Slot*>(grown);
        for (size_t i = size_; i < new_size; ++i) data_[i] = fill;
        size_ = new_size;
    }

private:
    void copy_from(const SlotArray& other) {
        data_ = static_cast<Slot*>(pyparser::allocate_buffer(other.size_ * sizeof(Slot)));
        size_ = other.size_;
        std::copy(other.begin(), other.end(), data_);
    }
    void release() {
        if (data_) pyparser::free_buffer(data_, size_ * sizeof(Slot));
        data_ = nullptr;
        size_ = 0;
    }

    Slot* data_ = nullptr;
    size_t size_ = 0;
};

// Doubles a table (or gives an empty one `first_size` slots) and moves
// every entry to its place under the new size. `home(slot, mask)` is where
// a slot's probe starts, `is_empty(slot)` tells a free slot, `empty` is
// one. Entries are distinct keys.
//
// A small table is rebuilt into a fresh array, which is quickest. A large
// one doubles in place, without a second copy: an entry still to be moved
// is "pending", and each is placed at the first slot of its probe that is
// free or pending, swapping with a pending one. So a placed entry has only
// placed entries before it on its probe, and placed entries never move
// again: each step places one entry, and lookups find every one when done.
template <class Slot, class Home, class IsEmpty>
void double_slots(SlotArray<Slot>& slots, size_t first_size, const Slot& empty, Home home, IsEmpty is_empty) {
    constexpr size_t kInPlaceBytes = size_t{1} << 20;  // where buffers start to be mapped
    const size_t old_size = slots.size();
    if (old_size == 0) {
        slots.grow(first_size, empty);
        return;
    }
    if (old_size * 2 * sizeof(Slot) < kInPlaceBytes) {
        SlotArray<Slot> doubled;
        doubled.grow(old_size * 2, empty);
        const size_t mask = doubled.size() - 1;
        for (const Slot& slot : slots) {
            if (is_empty(slot)) continue;
            size_t to = home(slot, mask);
            while (!is_empty(doubled[to])) to = (to + 1) & mask;
            doubled[to] = slot;
        }
        slots = std::move(doubled);
        return;
    }
    slots.grow(old_size * 2, empty);
    const size_t mask = slots.size() - 1;
    std::vector<uint64_t> pending((old_size + 63) / 64);
    for (size_t i = 0; i < old_size; ++i)
        if (!is_empty(slots[i])) pending[i / 64] |= uint64_t{1} << (i % 64);
    auto is_pending = [&](size_t i) { return i < old_size && (pending[i / 64] >> (i % 64) & 1); };
    auto place = [&](size_t i) { pending[i / 64] &= ~(uint64_t{1} << (i % 64)); };
    for (size_t i = 0; i < old_size; ++i) {
        while (is_pending(i)) {
            size_t to = home(slots[i], mask);
            while (!is_empty(slots[to]) && !is_pending(to)) to = (to + 1) & mask;
            if (to == i) {
                place(i);
            } else if (is_empty(slots[to])) {
                slots[to] = slots[i];
                slots[i] = empty;
                place(i);
            } else {
                std::swap(slots[i], slots[to]);
                place(to);
            }
        }
    }
}

}  // namespace tarnwick
