// Rule codes, the registry of the rules and their options, diagnostics and
// selectors; the codes, the registry and the options come from the rule
// table (rule_table.def).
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

// The type of a rule option's value, as configuration gives it.
enum class OptionType : uint8_t { Bool };
// How the man page, the rule pages and the configuration errors name a type.
std::string_view option_type_name(OptionType type);

// One enumerator per option row of the rule table, `Code_id`.
enum class RuleOption : uint8_t {
#define TARNWICK_RULE_OPTION(Code, id, name, type, default_value, help) Code##_##id,
#include "registry/rule_table.def"
};

inline constexpr size_t kRuleOptionCount = [] {
    size_t count = 0;
#define TARNWICK_RULE_OPTION(Code, id, name, type, default_value, help) ++count;
#include "registry/rule_table.def"
    return count;
}();

struct RuleOptionInfo {
    RuleCode rule;
    std::string_view name;
    OptionType type;
    bool default_value;
    std::string_view help;
    RuleOption option;
};

// The options, in the order of the table: a rule's options follow it.
inline constexpr std::array<RuleOptionInfo, kRuleOptionCount> RULE_OPTIONS = {{
#define TARNWICK_RULE_OPTION(Code, id, name, type, default_value, help) \
    {RuleCode::Code, name, OptionType::type, default_value, help, RuleOption::Code##_##id},
#include "registry/rule_table.def"
}};

// The option rows of one rule, in table order.
std::vector<RuleOptionInfo> options_of(RuleCode rule);

// The value of every option for one run; each starts at its default.
struct RuleOptions {
    std::bitset<kRuleOptionCount> values = defaults();

    bool get(RuleOption option) const { return values.test(static_cast<size_t>(option)); }
    void set(RuleOption option, bool value) { values.set(static_cast<size_t>(option), value); }
    bool operator==(const RuleOptions&) const = default;

private:
    static constexpr std::bitset<kRuleOptionCount> defaults() {
        std::bitset<kRuleOptionCount> bits;
        for (const RuleOptionInfo& row : RULE_OPTIONS) bits.set(static_cast<size_t>(row.option), row.default_value);
        return bits;
    }
};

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

// The rules about declared contracts (TARNWICK_CONTRACT_RULE rows), which
// may be skipped on stub files.
RuleSet contract_rules();

// One diagnostic as its consumers read it. Its texts belong to the list it
// is read from (diagnostics.h), which keeps them once per checked text.
struct Diagnostic {
    std::string_view path;
    RuleCode code = RuleCode::TWK000;
    // Where else a noqa comment silences it: the end of the statement its
    // finding was made in (a syntax error's start).
    uint32_t anchor_byte = 0;
    std::string_view message;
    uint32_t start_byte = 0;
    uint32_t end_byte = 0;
    uint32_t start_line = 1;
    uint32_t start_column = 1;
    uint32_t end_line = 1;
    uint32_t end_column = 1;
    // The same for every diagnostic of one checked text and different for
    // every other text, whatever their paths: by this the formats that show
    // source find the text again (its path handle's identity).
    const void* text_id = nullptr;
};

// One selector text to its codes (one, or every rule), or nothing when invalid.
std::optional<std::vector<RuleCode>> parse_selector(std::string_view selector);

std::vector<RuleCode> resolve_enabled_rules(const std::vector<std::string>& select,
                                            const std::vector<std::string>& ignore);

}  // namespace tarnwick
