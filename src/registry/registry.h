// Rule codes, the registry of the seven rules, diagnostics and selectors.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/shared_text.h"

namespace tarnwick {

enum class RuleCode : uint8_t { TWK000, TWK001, TWK002, TWK003, TWK004, TWK005, TWK006, TWK007 };

std::string_view as_str(RuleCode code);

struct RuleInfo {
    std::string_view name;
    std::string_view description;
    RuleCode code;
};

extern const std::array<RuleInfo, 7> RULES;

// Membership set of rule codes (at most eight).
struct RuleSet {
    uint8_t bits = 0;
    bool contains(RuleCode code) const { return bits & (1u << static_cast<unsigned>(code)); }
    void insert(RuleCode code) { bits |= static_cast<uint8_t>(1u << static_cast<unsigned>(code)); }
};
RuleSet make_rule_set(const std::vector<RuleCode>& codes);

// Diagnostics are many (a file of syntax errors makes millions), so the
// texts are shared handles: one copy of a path per file, one of a message
// per distinct text.
struct Diagnostic {
    SharedText path;
    RuleCode code;
    SharedText message;
    uint32_t start_byte;
    uint32_t end_byte;
    uint32_t start_line;
    uint32_t start_column;
    uint32_t end_line;
    uint32_t end_column;
};

// One selector text to its codes (one or seven), or nothing when invalid.
std::optional<std::vector<RuleCode>> parse_selector(std::string_view selector);

std::vector<RuleCode> resolve_enabled_rules(const std::vector<std::string>& select,
                                            const std::vector<std::string>& ignore);

}  // namespace tarnwick
