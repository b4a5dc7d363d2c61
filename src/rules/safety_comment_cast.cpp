// Cast rules: `typing.cast` needs a `SAFETY:` comment and must not recover a
// widened value (TWK004); deserialised data must not leave a function or be
// narrowed unchecked (TWK007).
#include "rules/safety_comment_cast.h"

#include <array>
#include <vector>

#include "base/unicode_space.h"

namespace tarnwick {

namespace {

using pyparser::Expr;

constexpr std::array<std::string_view, 4> kDeserializers = {"json.loads", "yaml.load", "yaml.safe_load",
                                                           "tomllib.loads"};

bool is_cast_callee(const RuleChecker& checker, const pyparser::Call& call) {
    if (call.func == nullptr) return false;
    auto qualified = qualified_name(checker.resolver(), *call.func, checker.current_scope());
    return qualified && *qualified == "typing.cast";
}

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

}  // namespace

bool is_deserialization_call(const RuleChecker& checker, const Expr& expression) {
    const auto* call = expression.as<pyparser::Call>();
    if (call == nullptr || call->func == nullptr) return false;
    auto qualified = qualified_name(checker.resolver(), *call->func, checker.current_scope());
    if (!qualified) return false;
    for (std::string_view name : kDeserializers) {
        if (*qualified == name) return true;
    }
    return false;
}

namespace {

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

void check_returned_value(RuleChecker& checker, const Expr& value, uint32_t anchor) {
    if (!is_deserialization_call(checker, value)) return;
    checker.report(RuleCode::TWK007, "Validate deserialized data before returning it", value.range.start,
                   value.range.end, anchor);
}

void check_cast(RuleChecker& checker, const Expr& expression, uint32_t anchor) {
    const auto* call = expression.as<pyparser::Call>();
    if (call == nullptr) return;
    const Expr* second = call->args.size() >= 2 ? call->args[1] : nullptr;
    bool is_cast = is_cast_callee(checker, *call);
    uint32_t start = expression.range.start;
    uint32_t end = expression.range.end;

    // Narrowing unvalidated data is the deeper problem; a comment cannot
    // justify it, so TWK004 is not asked as well.
    if (checker.is_rule_enabled(RuleCode::TWK007) && is_cast && second != nullptr &&
        is_deserialization_call(checker, *second)) {
        checker.report(RuleCode::TWK007, "Validate deserialized data before narrowing it with `cast()`", start, end,
                       anchor);
        return;
    }
    if (!checker.is_rule_enabled(RuleCode::TWK004) || !is_cast) return;

    if (second != nullptr) {
        if (const auto* name = second->as<pyparser::Name>()) {
            for (auto entry = checker.scope_stack.rbegin(); entry != checker.scope_stack.rend(); ++entry) {
                if (entry->widened_names.contains(name->id)) {
                    checker.report(RuleCode::TWK004, "Value was widened to `Any` and then recovered with `cast`",
                                   start, end, anchor);
                    return;
                }
            }
        }
    }
    if (!has_safety_comment(checker.source, checker.current_statement_start, &checker.safety_comments)) {
        checker.report(RuleCode::TWK004, "`cast()` requires a preceding `SAFETY:` comment", start, end, anchor);
    }
}

}  // namespace tarnwick
