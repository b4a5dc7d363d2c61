// Placeholder until the broad contract rules land.
#include "rules/mod.h"

namespace tarnwick {
void check_object_parameters(RuleChecker&, const pyparser::Arguments&, std::optional<std::string_view>, ScopeId,
                             uint32_t) {}
void check_dictionary_contract(RuleChecker&, const pyparser::Expr&, ScopeId, uint32_t) {}
void check_typed_dict_fields(RuleChecker&, const pyparser::Stmt&, ScopeId, uint32_t) {}
}  // namespace tarnwick
