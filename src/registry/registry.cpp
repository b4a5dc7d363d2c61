/*
 * Translates between rule codes and their texts, and works out which rules a run enables. Tables
 * and sets are expanded from the rows of the rule table, so a code's number doubles as its index.
 * Enabling goes from selector texts through parse_selector to lists of codes, from which the
 * ignored ones are then taken.
 */
#include "registry/registry.h"

#include "base/ascii_case.h"
#include "base/unicode_space.h"

namespace tarnwick {

namespace {
// The enum expands the same rows after the same first entry, so position and code number agree.
constexpr std::array<std::string_view, kRuleCodeCount> kCodeTexts = {
    "TWK000",
#define TARNWICK_RULE(Code, name, description, hooks) #Code,
#include "registry/rule_table.def"
};
}  // namespace

std::string_view as_str(RuleCode code) {
    // A number outside the table reads as "TWK000" instead of indexing past the end.
    const auto index = static_cast<size_t>(code);
    return index < kCodeTexts.size() ? kCodeTexts[index] : kCodeTexts[0];
}

// RuleOptions keeps one bit per option.
static_assert([] {
    for (const RuleOptionInfo& row : RULE_OPTIONS)
        if (row.type != OptionType::Bool) return false;
    return true;
}());

std::string_view option_type_name(OptionType type) {
    switch (type) {
        case OptionType::Bool: return "boolean";
    }
    return "boolean";
}

std::vector<RuleOptionInfo> options_of(RuleCode rule) {
    std::vector<RuleOptionInfo> rows;
    for (const RuleOptionInfo& row : RULE_OPTIONS)
        if (row.rule == rule) rows.push_back(row);
    return rows;
}

RuleSet contract_rules() {
    RuleSet rules;
#define TARNWICK_CONTRACT_RULE(Code) rules.insert(RuleCode::Code);
#include "registry/rule_table.def"
    return rules;
}

RuleSet make_rule_set(const std::vector<RuleCode>& codes) {
    RuleSet set;
    // Repeated codes set the same bit again and change nothing.
    for (RuleCode c : codes) set.insert(c);
    return set;
}

namespace {
// RULES leaves out TWK000, so the selector "TWK" does not yield it.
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
    // Codes match in any ASCII case but rule names only exactly: " twk001 " selects TWK001 after
    // trimming.
    if (equals_ascii_case_insensitive(text, "TWK")) return all_rule_codes();
    // Needs its own test, as the loop over RULES can't find it.
    if (equals_ascii_case_insensitive(text, as_str(RuleCode::TWK000)))
        return std::vector<RuleCode>{RuleCode::TWK000};
    for (const RuleInfo& rule : RULES)
        if (equals_ascii_case_insensitive(text, as_str(rule.code)) || text == rule.name)
            return std::vector<RuleCode>{rule.code};
    return std::nullopt;
}

std::vector<RuleCode> resolve_enabled_rules(const std::vector<std::string>& select,
                                            const std::vector<std::string>& ignore) {
    // Codes keep the order of first selection: "TWK001" followed by "TWK" puts TWK001 first and
    // does not repeat it.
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

    // Ignoring wins over selecting, whatever the order given. It comes after the fallback to all
    // rules, so ignoring everything selected leaves an empty result rather than bringing every
    // rule back.
    std::erase_if(selected, [&](RuleCode c) { return contains(ignored, c); });
    return selected;
}

}  // namespace tarnwick
