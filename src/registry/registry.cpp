#include "registry/registry.h"

#include "base/ascii_case.h"
#include "base/unicode_space.h"

namespace tarnwick {

const std::array<RuleInfo, 7> RULES = {{
    {"broad-object-parameter", "Reject object-typed parameters except equality contracts.", RuleCode::TWK001},
    {"unsafe-dictionary-contract", "Reject dictionaries and mappings with broad value types.", RuleCode::TWK002},
    {"known-value-widening", "Reject widening a known value to a broad contract.", RuleCode::TWK003},
    {"unsafe-cast", "Require a preceding SAFETY comment for typing.cast.", RuleCode::TWK004},
    {"specific-type-suppression", "Require a checker-specific code in type-ignore comments.", RuleCode::TWK005},
    {"broad-typed-dict-field", "Reject Any or object in TypedDict fields.", RuleCode::TWK006},
    {"unsafe-deserialization-boundary",
     "Reject directly returning or casting unvalidated deserialization output.", RuleCode::TWK007},
}};

std::string_view as_str(RuleCode code) {
    switch (code) {
        case RuleCode::TWK000: return "TWK000";
        case RuleCode::TWK001: return "TWK001";
        case RuleCode::TWK002: return "TWK002";
        case RuleCode::TWK003: return "TWK003";
        case RuleCode::TWK004: return "TWK004";
        case RuleCode::TWK005: return "TWK005";
        case RuleCode::TWK006: return "TWK006";
        case RuleCode::TWK007: return "TWK007";
    }
    return "TWK000";  // unreachable: the enum has no other values
}

RuleSet make_rule_set(const std::vector<RuleCode>& codes) {
    RuleSet set;
    for (RuleCode c : codes) set.insert(c);
    return set;
}

namespace {
std::vector<RuleCode> all_rule_codes() {
    std::vector<RuleCode> codes;
    codes.reserve(RULES.size());
    for (const RuleInfo& rule : RULES) codes.push_back(rule.code);
    return codes;
}

bool contains(const std::vector<RuleCode>& codes, RuleCode code) {
    for (RuleCode c : codes)
        if (c == code) return true;
    return false;
}
}  // namespace

std::optional<std::vector<RuleCode>> parse_selector(std::string_view selector) {
    std::string_view text = trim(selector);
    if (equals_ascii_case_insensitive(text, "TWK")) return all_rule_codes();
    if (equals_ascii_case_insensitive(text, as_str(RuleCode::TWK000)))
        return std::vector<RuleCode>{RuleCode::TWK000};
    for (const RuleInfo& rule : RULES)
        if (equals_ascii_case_insensitive(text, as_str(rule.code)) || text == rule.name)
            return std::vector<RuleCode>{rule.code};
    return std::nullopt;
}

std::vector<RuleCode> resolve_enabled_rules(const std::vector<std::string>& select,
                                            const std::vector<std::string>& ignore) {
    std::vector<RuleCode> selected;
    for (const std::string& text : select)
        if (auto codes = parse_selector(text))
            for (RuleCode c : *codes)
                if (!contains(selected, c)) selected.push_back(c);
    // Only an empty select list leaves nothing selected here: every valid
    // selector yields at least one code.
    if (selected.empty()) selected = all_rule_codes();

    std::vector<RuleCode> ignored;
    for (const std::string& text : ignore)
        if (auto codes = parse_selector(text)) ignored.insert(ignored.end(), codes->begin(), codes->end());

    std::erase_if(selected, [&](RuleCode c) { return contains(ignored, c); });
    return selected;
}

}  // namespace tarnwick
