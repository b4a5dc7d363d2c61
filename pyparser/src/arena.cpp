// Arena blocks. A dense file builds a tree tens of times its size, and
// touching that memory page by page is where its kernel time goes: blocks
// of 2 MiB and more are mapped 2 MiB-aligned and advised to use huge pages.
// A thread keeps a few freed blocks for its next parse, so a run over many
// files reuses pages that are already resident instead of faulting in new
// ones. Sanitizer builds take every block from the heap and free it at
// once, so that a pointer into a finished tree is still caught.
#include "pyparser/arena.h"

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <cstdint>
#include <cstring>

namespace pyparser {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
static_assert(kHugePage % kArenaPageSize == 0, "a mapped block is a whole number of arena pages");

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kReuseBlocks = false;
#else
constexpr bool kReuseBlocks = true;
#endif

bool is_mapped(std::size_t size) { return kReuseBlocks && size >= kHugePage; }

constexpr std::size_t kMappedBuffer = std::size_t(1) << 20;
bool is_mapped_buffer(std::size_t bytes) { return kReuseBlocks && bytes >= kMappedBuffer; }

std::size_t round_to_huge_page(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

std::byte* map_block(std::size_t size) {
    // Over-map by one huge page, then unmap the slack on both sides so the
    // block starts on a huge-page boundary.
    const std::size_t span = size + kHugePage;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const std::uintptr_t tail = aligned + size;
    if (start + span > tail) munmap(reinterpret_cast<void*>(tail), start + span - tail);
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<std::byte*>(aligned);
}

void free_block(ArenaBlock block) {
    if (is_mapped(block.size)) munmap(block.data, block.size);
    else ::operator delete(block.data, std::align_val_t(kArenaPageSize));
}

// Freed blocks a thread keeps: enough for the trees of ordinary files, so
// the memory a run holds stays small.
struct KeptBlocks {
    static constexpr std::size_t kMaxBytes = std::size_t(16) << 20;
    static constexpr std::size_t kMaxCount = 32;
    std::vector<ArenaBlock> blocks;
    std::size_t bytes = 0;

    ~KeptBlocks() {
        for (const ArenaBlock& block : blocks) free_block(block);
    }
};

thread_local KeptBlocks kept;

}  // namespace

ArenaBlock take_arena_block(std::size_t at_least) {
    if (kReuseBlocks) {
        // The smallest kept block that fits.
        std::size_t best = kept.blocks.size();
        for (std::size_t i = 0; i < kept.blocks.size(); ++i)
            if (kept.blocks[i].size >= at_least && (best == kept.blocks.size() || kept.blocks[i].size < kept.blocks[best].size))
                best = i;
        if (best != kept.blocks.size()) {
            const ArenaBlock block = kept.blocks[best];
            kept.blocks[best] = kept.blocks.back();
            kept.blocks.pop_back();
            kept.bytes -= block.size;
            return block;
        }
    }
    if (is_mapped(at_least)) {
        const std::size_t size = round_to_huge_page(at_least);
        return ArenaBlock{map_block(size), size};
    }
    const std::size_t size = (at_least + kArenaPageSize - 1) & ~(kArenaPageSize - 1);
    return ArenaBlock{static_cast<std::byte*>(::operator new(size, std::align_val_t(kArenaPageSize))), size};
}

void give_back_arena_block(ArenaBlock block) {
    if (kReuseBlocks && kept.blocks.size() < KeptBlocks::kMaxCount &&
        kept.bytes + block.size <= KeptBlocks::kMaxBytes) {
        kept.blocks.push_back(block);
        kept.bytes += block.size;
        return;
    }
    free_block(block);
}

void* allocate_buffer(std::size_t bytes) {
    if (is_mapped_buffer(bytes)) return map_block(round_to_huge_page(bytes));
    return ::operator new(bytes);
}

void free_buffer(void* data, std::size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(data, bytes);
#endif
    if (is_mapped_buffer(bytes)) munmap(data, round_to_huge_page(bytes));
    else ::operator delete(data);
}

namespace {

// Grows a mapped buffer to `new_span` bytes without copying: in place when
// the address space after it is free, else by moving its pages to a new
// address on a huge-page boundary. Null when the system refuses both.
void* move_mapping(void* data, std::size_t span, std::size_t new_span) {
    auto* const bytes = static_cast<std::byte*>(data);
    if (mremap(data, span, new_span, 0) != MAP_FAILED) {
        madvise(bytes + span, new_span - span, MADV_HUGEPAGE);
        return data;
    }
    const std::size_t reserve = new_span + kHugePage;
    void* raw = mmap(nullptr, reserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    void* moved = mremap(data, span, new_span, MREMAP_MAYMOVE | MREMAP_FIXED, reinterpret_cast<void*>(aligned));
    if (moved == MAP_FAILED) {
        munmap(raw, reserve);
        return nullptr;
    }
    if (aligned > start) munmap(raw, aligned - start);
    const std::uintptr_t tail = aligned + new_span;
    if (start + reserve > tail) munmap(reinterpret_cast<void*>(tail), start + reserve - tail);
    madvise(moved, new_span, MADV_HUGEPAGE);
    return moved;
}

}  // namespace

void* grow_buffer(void* data, std::size_t bytes, std::size_t new_bytes, std::size_t used) {
    if (data == nullptr) return allocate_buffer(new_bytes);
    if (is_mapped_buffer(bytes)) {
        const std::size_t span = round_to_huge_page(bytes), new_span = round_to_huge_page(new_bytes);
        if (new_span == span) return data;
        if (void* moved = move_mapping(data, span, new_span)) return moved;
    }
    void* grown = allocate_buffer(new_bytes);
    if (used != 0) std::memcpy(grown, data, used);
    free_buffer(data, bytes);
    return grown;
}

}  // namespace pyparser
