#include "check/suppression.h"

#include <algorithm>
#include <string>

#include "base/ascii_case.h"
#include "base/unicode_space.h"

namespace tarnwick {

namespace {

constexpr std::string_view kTypeIgnoreMessage = "Use a specific checker code, for example `# type: ignore[assignment]`";

// The markers of checker suppression comments, compared against the lowered
// start of a comment.
constexpr std::string_view kTypeIgnoreMarkers[] = {"type: ignore", "mypy: ignore", "pyright: ignore"};

// Length of the marker at the start of `lowered`, or 0 when none matches.
size_t matching_marker(std::string_view lowered) {
    for (std::string_view marker : kTypeIgnoreMarkers)
        if (lowered.starts_with(marker)) return marker.size();
    return 0;
}

bool is_reportable_type_ignore(std::string_view comment) {
    if (comment.starts_with('#')) comment.remove_prefix(1);
    comment = trim_start(comment);
    if (comment.empty()) return false;
    // The longest marker is 15 bytes; lowering just that much is enough.
    const std::string lowered = ascii_lower(comment.substr(0, 15));
    const size_t marker = matching_marker(lowered);
    if (marker == 0) return false;
    std::string_view rest = comment.substr(marker);
    // The marker must end at a word boundary (so `type: ignored` is no marker).
    if (!rest.empty() && rest[0] != ' ' && rest[0] != '\t' && rest[0] != '#' && rest[0] != '[') return false;
    rest = trim_start(rest);
    return rest.empty() || rest[0] != '[';
}

}  // namespace

std::optional<Suppression> parse_noqa(std::string_view comment) {
    if (!comment.starts_with('#')) return std::nullopt;
    std::string_view body = trim_start(comment.substr(1));
    if (body.size() < 4 || !equals_ascii_case_insensitive(body.substr(0, 4), "noqa")) return std::nullopt;
    if (body.size() == 4 || body[4] != ':') return suppression::All{};

    std::string_view list = trim(body.substr(5));
    std::vector<RuleCode> codes;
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

void check_type_ignores(const SourceFile& file, RuleChecker& checker) {
    for (ByteRange range : file.comment_ranges) {
        if (!is_reportable_type_ignore(slice(file, range))) continue;
        checker.report(RuleCode::TWK005, std::string(kTypeIgnoreMessage), range.start, range.end, range.end);
    }
}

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
    const uint32_t anchor_line = line_of(file, finding.anchor_byte);
    return anchor_line != start_line && line_covers(map, anchor_line, finding.code);
}

}  // namespace tarnwick
