/*
 * Finds which rules a hover should explain and joins their documentation. noqa_entry_at locates
 * the comment under an offset, walks its list of selectors and returns the touched entry with its
 * span in document bytes. rules_markdown then renders the codes, whether they came from such an
 * entry or from diagnostics.
 */
#include "server/hover.h"

#include <algorithm>

namespace tarnwick::server {

std::optional<NoqaEntry> noqa_entry_at(const EditContext& context, uint32_t offset) {
    auto comment = comment_at(context.layout, offset);
    if (!comment) return std::nullopt;
    const std::string_view text = context.text.substr(comment->start, comment->end - comment->start);
    auto read = read_noqa_comment(text);
    // Only a list that names rules has entries to explain.
    if (!read || read->all) return std::nullopt;
    const size_t colon = text.find(':');
    const uint32_t relative = offset - comment->start;
    if (relative <= colon) return std::nullopt;
    // Entries are separated by commas and white space, as the list is read.
    size_t piece_start = colon + 1;
    // Running to text.size() closes a last entry that no separator follows. In "# noqa:
    // TWK004,TWK000" the entries span 8 to 14 and 15 to 21, and offset 14 still belongs to the
    // first because both ends count.
    for (size_t i = colon + 1; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ',' && text[i] != ' ' && text[i] != '\t') continue;
        if (piece_start <= relative && relative <= i && piece_start < i) {
            std::vector<RuleCode> codes = selector_codes(text.substr(piece_start, i - piece_start));
            if (codes.empty()) return std::nullopt;
            return NoqaEntry{TextSpan{comment->start + static_cast<uint32_t>(piece_start),
                                      comment->start + static_cast<uint32_t>(i)},
                             std::move(codes)};
        }
        piece_start = i + 1;
    }
    return std::nullopt;
}

std::string rules_markdown(std::span<const RuleCode> codes) {
    std::string text;
    std::vector<RuleCode> shown;
    for (RuleCode code : codes) {
        if (std::find(shown.begin(), shown.end(), code) != shown.end()) continue;
        shown.push_back(code);
        if (!text.empty()) text += "\n\n---\n\n";
        text += rule_documentation(code);
    }
    return text;
}

}  // namespace tarnwick::server
