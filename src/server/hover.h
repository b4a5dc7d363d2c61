// Hover texts: the documentation of the rules that a noqa list entry or a
// diagnostic names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "server/code_actions.h"
#include "server/linter_adapter.h"

namespace tarnwick::server {

// One entry of a noqa comment's list that names rules.
struct NoqaEntry {
    TextSpan span;
    std::vector<RuleCode> codes;
};

// The entry of a noqa list under `offset`, if it names any rule.
std::optional<NoqaEntry> noqa_entry_at(const EditContext& context, uint32_t offset);

// The documentation of each distinct code, in order, as Markdown.
std::string rules_markdown(std::span<const RuleCode> codes);

}  // namespace tarnwick::server
