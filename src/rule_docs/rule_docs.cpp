/*
 * Finds a code's page by comparing its text with each page's file stem, and lists TWK000 and the
 * registry's rules in code order.
 */
#include "rule_docs/rule_docs.h"

#include "rule_docs/rule_docs_files.h"

namespace tarnwick {

std::string_view rule_documentation(RuleCode code) {
    for (const RuleDocFile& file : rule_doc_files())
        if (file.stem == as_str(code)) return file.text;
    return {};
}

std::vector<RuleCode> documented_codes() {
    std::vector<RuleCode> codes{RuleCode::TWK000};
    for (const RuleInfo& rule : RULES) codes.push_back(rule.code);
    return codes;
}

}  // namespace tarnwick
