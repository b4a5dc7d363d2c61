// The walk over one module's tree that runs the rule checks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pyparser/ast.h"
#include "registry/registry.h"
#include "semantic/resolve.h"
#include "semantic/scopes.h"

namespace tarnwick {

// Declares the state and entry points of a tree walk that gathers rule findings. One RuleChecker
// is passed by reference through the visit functions and the rule hooks, which add to its findings
// through report(). The cast check also reads the current statement start and the stacked scopes,
// so both must be up to date before it runs.
struct Finding {
    std::string message;
    uint32_t start_byte;
    uint32_t end_byte;
    uint32_t anchor_byte;
    RuleCode code;
};

struct CheckScope {
    ScopeId scope;
    std::unordered_map<std::string_view, bool> known_values;
    // check_cast looks through these sets from the innermost scope outwards; a hit is reported at
    // once, and no `SAFETY:` comment can excuse it.
    std::unordered_set<std::string_view> widened_names;
};

// What the `SAFETY:` comment search keeps over one text (see
// has_safety_comment).
struct SafetyCommentCache {
    // The key is the offset of the line feed that ends a line, not of the line's first byte.
    std::unordered_map<uint32_t, bool> verdict_by_line_end;
    // Paired with last_line_end, the last line feed before this offset. After a query at 40 that
    // found 30, a query at 55 scans only bytes 40 to 54 and reuses 30 if they hold none. A smaller
    // start searches backwards afresh.
    uint32_t last_start = 0;
    size_t last_line_end = std::string_view::npos;
};

struct RuleChecker {
    std::vector<Finding> findings;
    std::vector<CheckScope> scope_stack;
    std::string_view source;
    // Must stay declared above resolve_memo, whose initializer reads it.
    const SemanticModel& semantic;
    RuleSet enabled;
    uint32_t current_statement_start = 0;
    // Per-file answers of the rule checks; the tree, model and text do not
    // change during the walk.
    std::shared_ptr<ResolveMemo> resolve_memo = make_resolve_memo(semantic);
    SafetyCommentCache safety_comments;

    RuleChecker(std::string_view source, const SemanticModel& semantic, RuleSet enabled);

    Resolver resolver() const { return Resolver{semantic, source, resolve_memo.get()}; }
    // Needs a non-empty stack, since back() on an empty vector is undefined.
    ScopeId current_scope() const { return scope_stack.back().scope; }
    bool is_rule_enabled(RuleCode code) const { return enabled.contains(code); }
    void report(RuleCode code, std::string message, uint32_t start_byte, uint32_t end_byte,
                uint32_t anchor_byte);
};

void check_body(RuleChecker& checker, pyparser::StmtList statements);
void visit_statement(RuleChecker& checker, const pyparser::Stmt& statement);
void visit_expression(RuleChecker& checker, const pyparser::Expr& expression, uint32_t anchor);
bool is_known_value(const RuleChecker& checker, const pyparser::Expr& expression, ScopeId scope);

// Rule hooks (rules/broad_contract.cpp, rules/known_value_widening.cpp,
// rules/safety_comment_cast.cpp).
void check_object_parameters(RuleChecker& checker, const pyparser::Arguments& parameters,
                             std::optional<std::string_view> function_name, ScopeId scope, uint32_t anchor);
void check_dictionary_contract(RuleChecker& checker, const pyparser::Expr& expression, ScopeId scope,
                               uint32_t anchor);
void check_typed_dict_fields(RuleChecker& checker, const pyparser::Stmt& class_statement, ScopeId scope,
                             uint32_t anchor);
bool check_known_value_widening(RuleChecker& checker, const pyparser::Stmt& statement, ScopeId scope,
                                uint32_t anchor);
void check_returned_value(RuleChecker& checker, const pyparser::Expr& value, uint32_t anchor);
void check_cast(RuleChecker& checker, const pyparser::Expr& call, uint32_t anchor);

}  // namespace tarnwick
