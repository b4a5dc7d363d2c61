// `--statistics`: how many findings each rule has, most first.
#include <algorithm>
#include <array>

#include "output/output_source.h"

namespace tarnwick {

// Walking the table upward lists the codes in ascending order, which the sort below relies on to
// order ties.
std::vector<CodeCount> count_by_code(const DiagnosticList& diagnostics) {
    std::array<size_t, 256> counts{};  // one per value a RuleCode can hold
    for (const Diagnostic& d : diagnostics) ++counts[static_cast<size_t>(d.code)];
    std::vector<CodeCount> out;
    for (size_t code = 0; code < counts.size(); ++code)
        if (counts[code] != 0) out.push_back({static_cast<RuleCode>(code), counts[code]});
    // Stability keeps equal counts in code order: codes 3, 5, 9 with counts 2, 7, 2 come out as 5,
    // 3, 9.
    std::stable_sort(out.begin(), out.end(), [](const CodeCount& a, const CodeCount& b) { return a.count > b.count; });
    return out;
}

void render_statistics(const DiagnosticList& diagnostics, std::FILE* out) {
    const std::vector<CodeCount> counts = count_by_code(diagnostics);
    // Nothing is written for an empty list, and front() below needs an element.
    if (counts.empty()) return;
    // The first count is the largest, so the padding subtraction cannot wrap: after 120, a 7 gets
    // two spaces.
    const size_t width = std::to_string(counts.front().count).size();
    std::string text;
    for (const CodeCount& c : counts) {
        const std::string count = std::to_string(c.count);
        text.append(width - count.size(), ' ');
        text += count;
        text += "  ";
        text += as_str(c.code);
        text += "  ";
        text += rule_label(c.code);
        text += '\n';
    }
    std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace tarnwick
