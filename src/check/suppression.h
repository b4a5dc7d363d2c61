// noqa comments.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "registry/registry.h"
#include "rules/walker.h"
#include "base/source.h"

namespace tarnwick {

namespace suppression {
struct All {};
struct Codes { std::vector<RuleCode> codes; };
}  // namespace suppression
using Suppression = std::variant<suppression::All, suppression::Codes>;

using SuppressionMap = std::unordered_map<uint32_t, Suppression>;

// What one comment (its text from the `#`) silences, or nothing when it is
// no noqa comment.
std::optional<Suppression> parse_noqa(std::string_view comment);
SuppressionMap collect_suppressions(const SourceFile& file);
bool is_suppressed(const Finding& finding, const SuppressionMap& map, const SourceFile& file);

}  // namespace tarnwick
