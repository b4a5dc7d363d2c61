#include "lib_order.h"

#include <algorithm>

namespace tarnwick {

void sort_diagnostics(std::vector<Diagnostic>& diagnostics) {
    std::stable_sort(diagnostics.begin(), diagnostics.end(), [](const Diagnostic& a, const Diagnostic& b) {
        // std::string compares bytes as unsigned values; a prefix sorts first.
        if (int c = a.path.compare(b.path); c != 0) return c < 0;
        if (a.start_byte != b.start_byte) return a.start_byte < b.start_byte;
        return static_cast<uint8_t>(a.code) < static_cast<uint8_t>(b.code);
    });
}

}  // namespace tarnwick
