// Huge-page advice for large buffers the heap hands out: in a virtual
// machine every page fault is expensive, and a buffer of 4 KiB pages takes
// one per page as it is first written.
#pragma once

#include <cstddef>

namespace tarnwick {

// Advises huge pages for the whole 2 MiB pages that lie inside
// [data, data + size); the rest keeps the pages it has.
void advise_huge_pages(void* data, size_t size);

}  // namespace tarnwick
