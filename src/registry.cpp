// Placeholder until the registry lands.
#include "registry.h"

namespace tarnwick {
const std::array<RuleInfo, 7> RULES = {};
std::string_view as_str(RuleCode) { return "TWK000"; }
// Inserting a code again changes nothing, so neither duplicates nor the order of the codes matter.
RuleSet make_rule_set(const std::vector<RuleCode>& codes) {
    RuleSet set;
    for (RuleCode c : codes) set.insert(c);
    return set;
}
// Every text gets the answer for an invalid selector, whatever it holds.
std::optional<std::vector<RuleCode>> parse_selector(std::string_view) { return std::nullopt; }
std::vector<RuleCode> resolve_enabled_rules(const std::vector<std::string>&, const std::vector<std::string>&) {
    return {};
}
}  // namespace tarnwick
