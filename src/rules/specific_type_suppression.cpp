// TWK005: type-checker suppression comments must name a specific error code.
// The rule reads the file's comments, not its tree.
#include "rules/specific_type_suppression.h"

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
    // Every marker holds a colon; most comments hold none, and are passed
    // over before any trimming or lowering.
    if (comment.find(':') == std::string_view::npos) return false;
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

void check_type_ignores(const SourceFile& file, RuleChecker& checker) {
    for (ByteRange range : file.comment_ranges) {
        if (!is_reportable_type_ignore(slice(file, range))) continue;
        checker.report(RuleCode::TWK005, std::string(kTypeIgnoreMessage), range.start, range.end, range.end);
    }
}

const RuleHooks specific_type_suppression_rule = {
    .file = [](RuleChecker& checker, const SourceFile& file) { check_type_ignores(file, checker); },
};

}  // namespace tarnwick
