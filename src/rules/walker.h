// The walk over one module's tree that runs the rules: the walker owns the
// traversal and the stack of check scopes, and calls the hooks of the
// enabled rules at fixed points of it. Each rule's hooks and state live in
// its own file under rules/, named in the rule table (rule_table.def).
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pyparser/ast.h"
#include "registry/registry.h"
#include "semantic/resolve.h"
#include "semantic/scopes.h"

namespace tarnwick {

struct SourceFile;
struct RuleHooks;

// How many kinds of hook a rule may fill (the members of RuleHooks other
// than make_state).
constexpr size_t kRuleHookCount = 13;

struct Finding {
    std::string message;
    uint32_t start_byte;
    uint32_t end_byte;
    uint32_t anchor_byte;
    RuleCode code;
};

// One entry of the walker's scope stack: the semantic scope it stands for.
struct CheckScope {
    ScopeId scope;
};

// What the rules know of the file and the run beyond the enabled set.
struct RuleContext {
    RuleOptions options;     // the run's rule options
    bool stub_file = false;  // a `.pyi` file, which declares another module's interface
};

struct RuleChecker {
    std::vector<Finding> findings;
    std::vector<CheckScope> scope_stack;
    std::string_view source;
    const SemanticModel& semantic;
    RuleSet enabled;
    RuleContext context;
    uint32_t current_statement_start = 0;
    // Per-file answers of the rule checks; the tree, model and text do not
    // change during the walk.
    std::shared_ptr<ResolveMemo> resolve_memo = make_resolve_memo(semantic);
    // The hooks of the enabled rules, in code order.
    std::vector<const RuleHooks*> active_rules;
    // Per hook (see hook_index in walker.cpp), the enabled rules that fill
    // it, in code order: a hook is called at every node of its kind, and
    // most rules leave most hooks empty.
    struct HookedRules {
        std::array<const RuleHooks*, kRuleCodeCount> rules;
        size_t count = 0;
    };
    std::array<HookedRules, kRuleHookCount> rules_by_hook{};
    // Each enabled rule's own state for this file, by code (see rule_state).
    std::array<std::any, kRuleCodeCount> rule_states;

    RuleChecker(std::string_view source, const SemanticModel& semantic, RuleSet enabled, RuleContext context = {});

    Resolver resolver() const { return Resolver{semantic, source, resolve_memo.get()}; }
    ScopeId current_scope() const { return scope_stack.back().scope; }
    bool is_rule_enabled(RuleCode code) const { return enabled.contains(code); }
    bool option(RuleOption option) const { return context.options.get(option); }
    void report(RuleCode code, std::string message, uint32_t start_byte, uint32_t end_byte,
                uint32_t anchor_byte);
};

// What a rule plugs into the walk; every member is optional. The walker
// calls the hooks of enabled rules only, in code order, at the point each
// comment names. `anchor` is the end of the statement being walked; a
// function's and a class's `scope` is their own, looked up before it is
// pushed.
struct RuleHooks {
    // The rule's fresh state for one file, read back with rule_state.
    std::any (*make_state)() = nullptr;
    // Before the walk, with the parsed file (its comments).
    void (*file)(RuleChecker&, const SourceFile&) = nullptr;
    // After a check scope is pushed; before one is popped.
    void (*enter_scope)(RuleChecker&) = nullptr;
    void (*leave_scope)(RuleChecker&) = nullptr;
    // A def or class statement, before its scope is pushed.
    void (*function_def)(RuleChecker&, const pyparser::Stmt&, const pyparser::FunctionDef&, ScopeId scope) = nullptr;
    void (*class_def)(RuleChecker&, const pyparser::Stmt&, ScopeId scope) = nullptr;
    // A lambda, inside its scope, before its body.
    void (*lambda)(RuleChecker&, const pyparser::Lambda&, ScopeId scope, uint32_t anchor) = nullptr;
    // The value of a `return`, before it is walked.
    void (*returned_value)(RuleChecker&, const pyparser::Expr& value, uint32_t anchor) = nullptr;
    // A `type` statement.
    void (*type_alias)(RuleChecker&, const pyparser::TypeAlias&, uint32_t anchor) = nullptr;
    // An `=` assignment, after its value is walked.
    void (*assignment)(RuleChecker&, const pyparser::Assign&, uint32_t anchor) = nullptr;
    // An annotated assignment with a value, before anything of it: true when
    // it reported on the annotation, which variable_annotation then skips
    // (one finding per annotation).
    bool (*annotated_value)(RuleChecker&, const pyparser::Stmt&, uint32_t anchor) = nullptr;
    // The annotation of an annotated assignment, unless reported on above.
    void (*variable_annotation)(RuleChecker&, const pyparser::Expr& annotation, uint32_t anchor) = nullptr;
    // An annotated assignment with a value, after the value is walked.
    void (*annotated_assignment)(RuleChecker&, const pyparser::AnnAssign&, uint32_t anchor) = nullptr;
    // A call, before its callee and arguments are walked.
    void (*call)(RuleChecker&, const pyparser::Expr& call, uint32_t anchor) = nullptr;
};

// The hooks of every rule of the table, defined in the rules' files.
#define TARNWICK_RULE(Code, name, description, hooks) extern const RuleHooks hooks;
#include "registry/rule_table.def"

// The state a rule's make_state created for this file; null when the rule
// is not enabled.
template <class State>
State* rule_state(RuleChecker& checker, RuleCode code) {
    return std::any_cast<State>(&checker.rule_states[static_cast<size_t>(code)]);
}
template <class State>
const State* rule_state(const RuleChecker& checker, RuleCode code) {
    return std::any_cast<State>(&checker.rule_states[static_cast<size_t>(code)]);
}

// The whole file: the rules' file hooks, then the walk of the module.
void check_module(RuleChecker& checker, const SourceFile& file);
void check_body(RuleChecker& checker, pyparser::StmtList statements);
void visit_statement(RuleChecker& checker, const pyparser::Stmt& statement);
void visit_expression(RuleChecker& checker, const pyparser::Expr& expression, uint32_t anchor);

}  // namespace tarnwick
