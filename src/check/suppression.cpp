/*
 * Silences findings through noqa comments. `collect_suppressions` passes the text of each comment
 * to `parse_noqa` and files the result under the line the comment starts on; `is_suppressed` then
 * looks a finding up by line and code. The map must be built from the same source file as the
 * findings, since the two meet only through line numbers.
 */
#include "check/suppression.h"

#include <algorithm>

#include "base/ascii_case.h"
#include "base/unicode_space.h"

namespace tarnwick {

std::optional<Suppression> parse_noqa(std::string_view comment) {
    if (!comment.starts_with('#')) return std::nullopt;
    std::string_view body = trim_start(comment.substr(1));
    if (body.size() < 4 || !equals_ascii_case_insensitive(body.substr(0, 4), "noqa")) return std::nullopt;
    if (body.size() == 4 || body[4] != ':') return suppression::All{};

    std::string_view list = trim(body.substr(5));
    std::vector<RuleCode> codes;
    // Commas and spaces both separate: "TWK001, TWK002" is cut into "TWK001", an empty piece and
    // "TWK002". Pieces that do not resolve are dropped, and one selector may add several codes.
    while (!list.empty()) {
        const size_t cut = list.find_first_of(", ");
        std::string_view piece = trim(list.substr(0, cut));
        list = cut == std::string_view::npos ? std::string_view{} : list.substr(cut + 1);
        if (piece.empty()) continue;
        if (auto resolved = parse_selector(piece)) codes.insert(codes.end(), resolved->begin(), resolved->end());
    }
    // A list that names no rule cannot be honoured selectively; it silences all.
    if (codes.empty()) return suppression::All{};
    return suppression::Codes{std::move(codes)};
}

namespace {

bool covers(const Suppression& suppression, RuleCode code) {
    if (std::holds_alternative<suppression::All>(suppression)) return true;
    const auto& codes = std::get<suppression::Codes>(suppression).codes;
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool line_covers(const SuppressionMap& map, uint32_t line, RuleCode code) {
    auto it = map.find(line);
    return it != map.end() && covers(it->second, code);
}

}  // namespace

SuppressionMap collect_suppressions(const SourceFile& file) {
    SuppressionMap map;
    for (ByteRange range : file.comment_ranges) {
        auto suppression = parse_noqa(slice(file, range));
        if (!suppression) continue;
        map.insert_or_assign(line_of(file, range.start), std::move(*suppression));
    }
    return map;
}

bool is_suppressed(const Finding& finding, const SuppressionMap& map, const SourceFile& file) {
    if (map.empty()) return false;
    const uint32_t start_line = line_of(file, finding.start_byte);
    if (line_covers(map, start_line, finding.code)) return true;
    // A finding may start on one line and have its anchor on another; a noqa on either silences
    // it.
    const uint32_t anchor_line = line_of(file, finding.anchor_byte);
    return anchor_line != start_line && line_covers(map, anchor_line, finding.code);
}

}  // namespace tarnwick
