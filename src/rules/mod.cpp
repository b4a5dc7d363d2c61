// Placeholder until the rule checker lands.
#include "rules/mod.h"

namespace tarnwick {
RuleChecker::RuleChecker(std::string_view source_text, const SemanticModel& model, RuleSet enabled_rules)
    : source(source_text), semantic(model), enabled(enabled_rules) {
    scope_stack.push_back(CheckScope{0, {}, {}});
}
void RuleChecker::report(RuleCode code, std::string message, uint32_t start_byte, uint32_t end_byte,
                         uint32_t anchor_byte) {
    if (enabled.contains(code)) findings.push_back(Finding{std::move(message), start_byte, end_byte, anchor_byte, code});
}
void check_body(RuleChecker&, pyparser::StmtList) {}
void visit_statement(RuleChecker&, const pyparser::Stmt&) {}
void visit_expression(RuleChecker&, const pyparser::Expr&, uint32_t) {}
bool is_known_value(const RuleChecker&, const pyparser::Expr&, ScopeId) { return false; }
}  // namespace tarnwick
