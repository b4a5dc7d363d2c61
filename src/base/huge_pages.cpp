#include "base/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace tarnwick {

void advise_huge_pages(void* data, size_t size) {
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    const auto at = reinterpret_cast<uintptr_t>(data);
    const uintptr_t start = (at + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (at + size) & ~(kHugePage - 1);
    // Advice only: a kernel without huge pages leaves the buffer as it is.
    if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace tarnwick
