// The report's directory tree: every checked file under its directories,
// each directory holding the totals of everything below it.
#include <algorithm>

#include "output/html_report.h"

namespace tarnwick {

TreeNode build_tree(std::span<const TreeFile> files) {
    TreeNode root;
    for (const TreeFile& file : files) {
        std::string_view rest = file.display_name;
        TreeNode* node = &root;
        auto add_totals = [&](TreeNode& n) {
            n.findings += file.findings;
            n.files += 1;
            n.lines += file.lines;
        };
        add_totals(root);
        if (rest.starts_with('/')) {
            node = &node->children["/"];
            node->name = "/";
            add_totals(*node);
            rest.remove_prefix(1);
        }
        for (size_t depth = 0;; ++depth) {
            const size_t slash = depth < kTreeDepth ? rest.find('/') : std::string_view::npos;
            const std::string_view component = rest.substr(0, slash);
            const bool last = slash == std::string_view::npos;
            if (!component.empty() || last) {
                TreeNode& child = node->children[std::string(component)];
                child.name = component;
                if (last && !child.is_file) child.is_file = true, child.display_name = file.display_name;
                add_totals(child);
                node = &child;
            }
            if (last) break;
            rest.remove_prefix(slash + 1);
        }
    }
    return root;
}

std::vector<const TreeNode*> by_findings(const TreeNode& node) {
    std::vector<const TreeNode*> out;
    out.reserve(node.children.size());
    for (const auto& [name, child] : node.children) out.push_back(&child);
    // The map gave them by name; a stable sort keeps that among equal counts.
    std::stable_sort(out.begin(), out.end(),
                     [](const TreeNode* a, const TreeNode* b) { return a->findings > b->findings; });
    return out;
}

std::string density_text(size_t findings, uint64_t lines) {
    if (lines == 0) return "\xE2\x80\x93";
    // Rounded in integers, so the text is the same on every machine.
    const uint64_t tenths = (static_cast<uint64_t>(findings) * 10000 + lines / 2) / lines;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace tarnwick
