// TWK004: `typing.cast` needs a `SAFETY:` comment above its statement, and
// must not recover a value that TWK003 reported as widened.
#include "rules/unsafe_cast.h"

#include <string>
#include <vector>

#include "base/unicode_space.h"
#include "rules/cast_calls.h"
#include "rules/known_value_widening.h"
#include "rules/walker.h"

namespace tarnwick {

namespace {

// Only the line-structure bytes are trimmed here; the marker check below
// then allows any white space after the hash sign.
std::string_view trim_line(std::string_view line) {
    constexpr std::string_view kBlank = " \t\r\n";
    size_t first = line.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    size_t last = line.find_last_not_of(kBlank);
    return line.substr(first, last - first + 1);
}

bool is_safety_marker(std::string_view comment_body) {
    constexpr std::string_view kMarker = "SAFETY";
    std::string_view text = trim_start(comment_body);
    if (!text.starts_with(kMarker)) return false;
    text = trim_start(text.substr(kMarker.size()));
    return text.starts_with(':');
}

// The line feed that ends the line above the one holding `start`.
size_t line_feed_before(std::string_view source, uint32_t start, SafetyCommentCache* cache) {
    if (!cache) return source.rfind('\n', start - 1);
    size_t found = std::string_view::npos;
    if (start >= cache->last_start) {
        // Only the text since the previous statement start can hold a newer
        // line feed.
        const std::string_view since = source.substr(cache->last_start, start - cache->last_start);
        const size_t in_since = since.rfind('\n');
        found = in_since == std::string_view::npos ? cache->last_line_end : cache->last_start + in_since;
    } else {
        found = source.rfind('\n', start - 1);
    }
    cache->last_start = start;
    cache->last_line_end = found;
    return found;
}

}  // namespace

bool has_safety_comment(std::string_view source, uint32_t statement_start, SafetyCommentCache* cache) {
    if (statement_start == 0 || statement_start > source.size()) return false;
    size_t line_end = line_feed_before(source, statement_start, cache);
    if (line_end == std::string_view::npos) return false;
    // A search from any line it reads would read the same lines above that
    // one and stop where it stops, so they all share its answer.
    std::vector<uint32_t> read;
    auto answer = [&](bool verdict) {
        if (cache) {
            for (uint32_t end : read) cache->verdict_by_line_end.emplace(end, verdict);
        }
        return verdict;
    };
    while (true) {
        if (cache) {
            const auto known = cache->verdict_by_line_end.find(static_cast<uint32_t>(line_end));
            if (known != cache->verdict_by_line_end.end()) return answer(known->second);
            read.push_back(static_cast<uint32_t>(line_end));
        }
        size_t previous = line_end == 0 ? std::string_view::npos : source.rfind('\n', line_end - 1);
        size_t line_start = previous == std::string_view::npos ? 0 : previous + 1;
        std::string_view line = trim_line(source.substr(line_start, line_end + 1 - line_start));
        if (line.empty() || line.front() != '#') return answer(false);
        if (is_safety_marker(line.substr(1))) return answer(true);
        if (line_start == 0) return answer(false);
        line_end = previous;
    }
}

namespace {

void check_cast(RuleChecker& checker, const pyparser::Expr& expression, uint32_t anchor) {
    const auto* call = expression.as<pyparser::Call>();
    if (call == nullptr || !is_cast_call(checker, *call)) return;
    // Narrowing unvalidated data is the deeper problem; a comment cannot
    // justify it, so it is left to TWK007 when that rule is on.
    if (checker.is_rule_enabled(RuleCode::TWK007) && casts_deserialized_data(checker, expression)) return;
    const uint32_t start = expression.range().start;
    const uint32_t end = expression.range().end;
    const pyparser::Expr* second = call->args.size() >= 2 ? call->args[1] : nullptr;
    if (second != nullptr) {
        if (const auto* name = second->as<pyparser::Name>(); name && is_widened_name(checker, name->id())) {
            checker.report(RuleCode::TWK004, "Value was widened to `Any` and then recovered with `cast`", start, end,
                           anchor);
            return;
        }
    }
    auto* cache = rule_state<SafetyCommentCache>(checker, RuleCode::TWK004);
    if (!has_safety_comment(checker.source, checker.current_statement_start, cache))
        checker.report(RuleCode::TWK004, "`cast()` requires a preceding `SAFETY:` comment", start, end, anchor);
}

}  // namespace

const RuleHooks unsafe_cast_rule = {
    .make_state = [] { return std::any(SafetyCommentCache{}); },
    .call = check_cast,
};

}  // namespace tarnwick
