#include "driver/diagnostic_order.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace tarnwick {

namespace {

bool sorts_before(const Diagnostic& a, const Diagnostic& b) {
    // Paths compare as bytes, unsigned; a prefix sorts first.
    if (!a.path.shares_with(b.path))
        if (int c = a.path.view().compare(b.path.view()); c != 0) return c < 0;
    if (a.start_byte != b.start_byte) return a.start_byte < b.start_byte;
    return static_cast<uint8_t>(a.code) < static_cast<uint8_t>(b.code);
}

// Moves the diagnostics into the order `order` gives (order[i] is the index
// of the one that belongs at i), one cycle at a time; `order` is used up.
void permute(std::vector<Diagnostic>& diagnostics, std::vector<uint32_t>& order) {
    for (uint32_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;
        Diagnostic held = std::move(diagnostics[start]);
        uint32_t to = start;
        while (order[to] != start) {
            const uint32_t from = order[to];
            diagnostics[to] = std::move(diagnostics[from]);
            order[to] = to;
            to = from;
        }
        diagnostics[to] = std::move(held);
        order[to] = to;
    }
}

}  // namespace

void sort_diagnostics(std::vector<Diagnostic>& diagnostics) {
    if (std::is_sorted(diagnostics.begin(), diagnostics.end(), sorts_before)) return;
    if (diagnostics.size() > UINT32_MAX) {
        std::stable_sort(diagnostics.begin(), diagnostics.end(), sorts_before);
        return;
    }
    // A stable sort of the records would take a buffer of half the list;
    // sorting 32-bit indices, with the index as the last key, is just as
    // stable and needs a sixth of that.
    std::vector<uint32_t> order(diagnostics.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (sorts_before(diagnostics[a], diagnostics[b])) return true;
        if (sorts_before(diagnostics[b], diagnostics[a])) return false;
        return a < b;
    });
    permute(diagnostics, order);
}

}  // namespace tarnwick
