// Rule codes, the registry of the rules, diagnostics and selectors; the
// codes and the registry come from the rule table (rule_table.def).
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/shared_text.h"

namespace tarnwick {

// TWK000 (a syntax error), then one code per row of the rule table.
enum class RuleCode : uint8_t {
    TWK000,
#define TARNWICK_RULE(Code, name, description, hooks) Code,
#include "registry/rule_table.def"
};

// Every code, TWK000 included; a code's number indexes tables sized by it.
inline constexpr size_t kRuleCodeCount = [] {
    size_t count = 1;
#define TARNWICK_RULE(Code, name, description, hooks) ++count;
#include "registry/rule_table.def"
    return count;
}();
static_assert(kRuleCodeCount <= 256, "a rule code is stored in one byte");

std::string_view as_str(RuleCode code);

struct RuleInfo {
    std::string_view name;
    std::string_view description;
    RuleCode code;
};

// The rules, in code order (TWK000 is no rule).
inline constexpr std::array<RuleInfo, kRuleCodeCount - 1> RULES = {{
#define TARNWICK_RULE(Code, name, description, hooks) {name, description, RuleCode::Code},
#include "registry/rule_table.def"
}};

// Membership set of rule codes, one bit per code.
struct RuleSet {
    std::bitset<kRuleCodeCount> bits;
    bool contains(RuleCode code) const { return bits.test(static_cast<size_t>(code)); }
    void insert(RuleCode code) { bits.set(static_cast<size_t>(code)); }
    RuleSet& operator|=(const RuleSet& other) {
        bits |= other.bits;
        return *this;
    }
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

// One selector text to its codes (one, or every rule), or nothing when invalid.
std::optional<std::vector<RuleCode>> parse_selector(std::string_view selector);

std::vector<RuleCode> resolve_enabled_rules(const std::vector<std::string>& select,
                                            const std::vector<std::string>& ignore);

}  // namespace tarnwick
