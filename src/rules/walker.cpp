#include "rules/walker.h"

#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "pyparser/walk_order.h"
#include "base/source.h"
#include "semantic/listed_children.h"

namespace tarnwick {

namespace {

using namespace pyparser;

// Which children the rule walk visits, per kind, in order: statement lists
// are walked statement by statement, expressions with the anchor of their
// statement. Kinds without a row are not looked into, so calls written there
// are examined by no rule: decorators, defaults, bases and class keywords,
// annotations (other than through the rules' hooks), assignment and `del`
// targets, `del`, augmented assignments, `raise`, `assert`, imports,
// patterns, comprehension targets and conditions, f-string fields, slice
// bounds. Scopes and hooks are added around these in visit_statement and
// visit_expression.
constexpr WalkOrderRow kRuleWalkRows[] = {
    {NodeKind::FunctionDef, {Field::FunctionDef_body}},
    {NodeKind::ClassDef, {Field::ClassDef_body}},
    {NodeKind::Return, {Field::Return_value}},
    {NodeKind::Assign, {Field::Assign_value}},
    {NodeKind::AnnAssign, {Field::AnnAssign_value}},
    {NodeKind::For, {Field::For_iter, Field::For_body, Field::For_orelse}},
    {NodeKind::While, {Field::While_test, Field::While_body, Field::While_orelse}},
    // The orelse is the elif chain, walked in a loop by visit_if.
    {NodeKind::If, {Field::If_test, Field::If_body}},
    {NodeKind::With, {Field::With_items, Field::With_body}},
    {NodeKind::WithItem, {Field::WithItem_context_expr}},
    {NodeKind::Match, {Field::Match_subject, Field::Match_cases}},
    {NodeKind::MatchCase, {Field::MatchCase_guard, Field::MatchCase_body}},
    {NodeKind::Try, {Field::Try_body, Field::Try_handlers, Field::Try_orelse, Field::Try_finalbody}},
    {NodeKind::ExceptHandler, {Field::ExceptHandler_type, Field::ExceptHandler_body}},
    {NodeKind::ExprStmt, {Field::ExprStmt_value}},

    {NodeKind::BoolOp, {Field::BoolOp_values}},
    {NodeKind::NamedExpr, {Field::NamedExpr_value}},
    {NodeKind::BinOp, {Field::BinOp_left, Field::BinOp_right}},
    {NodeKind::UnaryOp, {Field::UnaryOp_operand}},
    {NodeKind::Lambda, {Field::Lambda_body}},
    {NodeKind::IfExp, {Field::IfExp_test, Field::IfExp_body, Field::IfExp_orelse}},
    {NodeKind::Dict, kEveryChildInSourceOrder},  // each key (none for `**`), then its value
    {NodeKind::Set, {Field::Set_elts}},
    {NodeKind::ListComp, {Field::ListComp_generators, Field::ListComp_elt}},
    {NodeKind::SetComp, {Field::SetComp_generators, Field::SetComp_elt}},
    {NodeKind::DictComp, {Field::DictComp_generators, Field::DictComp_key, Field::DictComp_value}},
    {NodeKind::GeneratorExp, {Field::GeneratorExp_generators, Field::GeneratorExp_elt}},
    {NodeKind::Comprehension, {Field::Comprehension_iter}},
    {NodeKind::Await, {Field::Await_value}},
    {NodeKind::Yield, {Field::Yield_value}},
    {NodeKind::YieldFrom, {Field::YieldFrom_value}},
    {NodeKind::Compare, {Field::Compare_left, Field::Compare_comparators}},
    {NodeKind::Call, {Field::Call_func, Field::Call_args, Field::Call_keywords}},
    {NodeKind::Keyword, {Field::Keyword_value}},
    {NodeKind::Attribute, {Field::Attribute_value}},
    {NodeKind::Subscript, {Field::Subscript_value, Field::Subscript_slice}},
    {NodeKind::Starred, {Field::Starred_value}},
    {NodeKind::ListExpr, {Field::ListExpr_elts}},
    {NodeKind::Tuple, {Field::Tuple_elts}},
};
constexpr WalkOrder kRuleWalk(kRuleWalkRows);

// The hooks of every rule, by code (TWK000 has none).
constexpr std::array<const RuleHooks*, kRuleCodeCount> kRuleHooks = {
    nullptr,
#define TARNWICK_RULE(Code, name, description, hooks) &hooks,
#include "registry/rule_table.def"
};

// Every hook, in the order of RuleChecker::rules_by_hook.
constexpr auto kHooks = std::make_tuple(
    &RuleHooks::file, &RuleHooks::enter_scope, &RuleHooks::leave_scope, &RuleHooks::function_def,
    &RuleHooks::class_def, &RuleHooks::lambda, &RuleHooks::returned_value, &RuleHooks::type_alias,
    &RuleHooks::assignment, &RuleHooks::annotated_value, &RuleHooks::variable_annotation,
    &RuleHooks::annotated_assignment, &RuleHooks::call);
static_assert(std::tuple_size_v<decltype(kHooks)> == kRuleHookCount);

template <class A, class B>
constexpr bool same_hook(A a, B b) {
    if constexpr (std::is_same_v<A, B>) return a == b;
    else return false;
}

template <auto Hook>
consteval size_t hook_index() {
    size_t index = kRuleHookCount;
    [&]<size_t... I>(std::index_sequence<I...>) {
        ((index = same_hook(std::get<I>(kHooks), Hook) ? I : index), ...);
    }(std::make_index_sequence<kRuleHookCount>{});
    return index;
}

template <auto Hook>
std::span<const RuleHooks* const> rules_with(const RuleChecker& checker) {
    static_assert(hook_index<Hook>() < kRuleHookCount, "every hook is listed in kHooks");
    const RuleChecker::HookedRules& hooked = checker.rules_by_hook[hook_index<Hook>()];
    return {hooked.rules.data(), hooked.count};
}

template <auto Hook, class... Args>
void run_hooks(RuleChecker& checker, Args&&... args) {
    for (const RuleHooks* rule : rules_with<Hook>(checker)) (rule->*Hook)(checker, args...);
}

// The scope of a def, class, lambda or comprehension; constructs that the
// model opened no scope for are checked in the current one.
ScopeId scope_of_construct(const RuleChecker& checker, uint32_t start) {
    return scope_for_start(checker.semantic, start).value_or(checker.current_scope());
}

void push_scope(RuleChecker& checker, ScopeId scope) {
    checker.scope_stack.push_back(CheckScope{scope});
    run_hooks<&RuleHooks::enter_scope>(checker);
}

void pop_scope(RuleChecker& checker) {
    run_hooks<&RuleHooks::leave_scope>(checker);
    checker.scope_stack.pop_back();
}

void walk_children(RuleChecker& checker, NodeRef node, uint32_t anchor);

// An expression kind without a row (a name, a constant, ...) has nothing
// for the walk to do: every kind visit_expression hooks into has a row.
constexpr bool walked_into(NodeKind kind) {
    const ChildOrder& order = kRuleWalk[kind];
    return order.count != 0 || order.every_child_in_source_order;
}
static_assert(walked_into(NodeKind::Call) && walked_into(NodeKind::Lambda) && walked_into(NodeKind::ListComp) &&
              walked_into(NodeKind::SetComp) && walked_into(NodeKind::GeneratorExp) && walked_into(NodeKind::DictComp));

// One child, by what the field holds: statements start a statement of
// their own, expressions keep their statement's anchor, records (with
// items, handlers, cases, keywords, comprehensions) are walked through.
void walk_child(RuleChecker& checker, const Stmt* statement, uint32_t) {
    if (statement) visit_statement(checker, *statement);
}
void walk_child(RuleChecker& checker, const Expr* expression, uint32_t anchor) {
    if (expression && walked_into(NodeRef(*expression).kind)) visit_expression(checker, *expression, anchor);
}
template <class Struct>
void walk_listed(RuleChecker& checker, const Struct& node, uint32_t anchor);
template <class Record>
void walk_child(RuleChecker& checker, const Record* record, uint32_t anchor) {
    if (record) walk_listed(checker, *record, anchor);
}
template <class T>
void walk_child(RuleChecker& checker, const List<T*>& children, uint32_t anchor) {
    for (const T* child : children) walk_child(checker, child, anchor);
}
template <class T>
void walk_child(RuleChecker& checker, const List<T>& children, uint32_t anchor) {
    for (const T& child : children) walk_child(checker, &child, anchor);
}

// A kind whose row asks for source order: a dict, whose keys and values
// alternate in the text (each key, none for `**`, then its value). Another
// kind given that row would need an overload here.
void walk_in_source_order(RuleChecker& checker, const Dict& dict, uint32_t anchor) {
    for (uint32_t i = 0; i < dict.values.count; ++i) {
        if (i < dict.keys.count) walk_child(checker, dict.keys[i], anchor);
        walk_child(checker, dict.values[i], anchor);
    }
}

// The fields a kind's row lists, read straight from its struct. Plain
// calls, no lambdas: this walk recurses once per level of nesting, and its
// frames must stay small under the sanitizers too.
template <class Struct, size_t... I>
void walk_fields(RuleChecker& checker, const Struct& node, [[maybe_unused]] uint32_t anchor,
                 std::index_sequence<I...>) {
    [[maybe_unused]] constexpr ChildOrder order = kRuleWalk[NodeTraits<Struct>::kind];
    (walk_child(checker, node.*FieldMember<order.fields[I]>::pointer, anchor), ...);
}

template <class Struct>
void walk_listed(RuleChecker& checker, const Struct& node, uint32_t anchor) {
    constexpr ChildOrder order = kRuleWalk[NodeTraits<Struct>::kind];
    if constexpr (order.every_child_in_source_order) walk_in_source_order(checker, node, anchor);
    else walk_fields(checker, node, anchor, std::make_index_sequence<order.count>{});
}

void walk_children(RuleChecker& checker, NodeRef node, uint32_t anchor) {
    switch (node.kind) {
#define PYPARSER_NODE(Kind, Struct, ClassName, Layout) \
    case NodeKind::Struct: return walk_listed(checker, node_table::record_of<Struct>(node.node), anchor);
#include "pyparser/node_kinds.def"
    }
}

// A chain's link is the first field its row lists (see visit_chain).
constexpr bool link_walked_first(NodeKind kind, Field link) {
    const ChildOrder& order = kRuleWalk[kind];
    return order.count != 0 && order.fields[0] == link;
}
static_assert(link_walked_first(NodeKind::BinOp, Field::BinOp_left) &&
              link_walked_first(NodeKind::Attribute, Field::Attribute_value) &&
              link_walked_first(NodeKind::Call, Field::Call_func) &&
              link_walked_first(NodeKind::Subscript, Field::Subscript_value));

// The fields a chain node's row lists after its link.
template <class Struct, size_t... I>
void walk_fields_after_link(RuleChecker& checker, const Struct& node, [[maybe_unused]] uint32_t anchor,
                            std::index_sequence<I...>) {
    [[maybe_unused]] constexpr ChildOrder order = kRuleWalk[NodeTraits<Struct>::kind];
    (walk_child(checker, node.*FieldMember<order.fields[I + 1]>::pointer, anchor), ...);
}
template <class Struct>
void walk_after_link(RuleChecker& checker, const Expr& expression, uint32_t anchor) {
    constexpr ChildOrder order = kRuleWalk[NodeTraits<Struct>::kind];
    walk_fields_after_link(checker, *expression.as<Struct>(), anchor, std::make_index_sequence<order.count - 1>{});
}

// A left-leaning chain (a + b + c, a.b.c, f()(), a[0][1]) may be tens of
// thousands of links long: its spine is followed in a loop, in the order a
// recursive walk would take: each node from the top down (a call's hooks
// before its callee), the first operand, then what each node's row lists
// after its link, from the bottom up. Only what hangs beside the spine is
// walked by recursion.
[[gnu::noinline]] void visit_chain(RuleChecker& checker, const Expr& top, uint32_t anchor) {
    const ChainNodes chain(top);
    for (size_t i = 0; i < chain.size(); ++i)
        if (chain[i].kind() == ExprKind::Call) run_hooks<&RuleHooks::call>(checker, chain[i], anchor);
    walk_child(checker, chain.first_operand(), anchor);
    for (size_t i = chain.size(); i-- > 0;) {
        const Expr& node = chain[i];
        switch (node.kind()) {
            case ExprKind::BinOp: walk_after_link<BinOp>(checker, node, anchor); break;
            case ExprKind::Attribute: walk_after_link<Attribute>(checker, node, anchor); break;
            case ExprKind::Call: walk_after_link<Call>(checker, node, anchor); break;
            case ExprKind::Subscript: walk_after_link<Subscript>(checker, node, anchor); break;
            default: break;
        }
    }
}

// A construct with a scope of its own: its children are walked inside it.
void walk_in_scope(RuleChecker& checker, NodeRef node, ScopeId scope, uint32_t anchor) {
    push_scope(checker, scope);
    walk_children(checker, node, anchor);
    pop_scope(checker);
}

void visit_annotated_assign(RuleChecker& checker, const Stmt& statement, const AnnAssign& assign, uint32_t anchor) {
    bool reported = false;
    if (assign.value)
        for (const RuleHooks* rule : rules_with<&RuleHooks::annotated_value>(checker))
            if (rule->annotated_value(checker, statement, anchor)) reported = true;
    if (!reported && assign.annotation) run_hooks<&RuleHooks::variable_annotation>(checker, *assign.annotation, anchor);
    if (!assign.value) return;
    walk_children(checker, statement, anchor);
    run_hooks<&RuleHooks::annotated_assignment>(checker, assign, anchor);
}

// The whole if/elif/else chain is one statement: the nested elif nodes
// neither start a statement nor have their conditions walked. One nested If
// per elif: followed in a loop, however long the chain.
void visit_if(RuleChecker& checker, const Stmt& statement, uint32_t anchor) {
    walk_children(checker, statement, anchor);
    const If* clause = statement.as<If>();
    while (const Stmt* elif = next_elif(*clause)) {
        clause = elif->as<If>();
        check_body(checker, clause->body);
    }
    check_body(checker, clause->orelse);
}

}  // namespace

RuleChecker::RuleChecker(std::string_view source_text, const SemanticModel& model, RuleSet enabled_rules,
                         RuleContext rule_context)
    : source(source_text), semantic(model), enabled(enabled_rules), context(rule_context) {
    scope_stack.push_back(CheckScope{0});
    for (size_t code = 1; code < kRuleCodeCount; ++code) {
        if (!enabled.contains(static_cast<RuleCode>(code))) continue;
        const RuleHooks* rule = kRuleHooks[code];
        active_rules.push_back(rule);
        if (rule->make_state) rule_states[code] = rule->make_state();
        [&]<size_t... I>(std::index_sequence<I...>) {
            ((rule->*std::get<I>(kHooks) ? (void)(rules_by_hook[I].rules[rules_by_hook[I].count++] = rule) : (void)0),
             ...);
        }(std::make_index_sequence<kRuleHookCount>{});
    }
}

void RuleChecker::report(RuleCode code, std::string message, uint32_t start_byte, uint32_t end_byte,
                         uint32_t anchor_byte) {
    if (enabled.contains(code)) findings.push_back(Finding{std::move(message), start_byte, end_byte, anchor_byte, code});
}

void check_module(RuleChecker& checker, const SourceFile& file) {
    run_hooks<&RuleHooks::file>(checker, file);
    check_body(checker, file.body);
}

void check_body(RuleChecker& checker, StmtList statements) {
    for (const Stmt* statement : statements)
        if (statement) visit_statement(checker, *statement);
}

void visit_statement(RuleChecker& checker, const Stmt& statement) {
    checker.current_statement_start = statement.range().start;
    const uint32_t anchor = statement.range().end;
    switch (statement.kind()) {
        case StmtKind::FunctionDef: {
            const ScopeId scope = scope_of_construct(checker, statement.range().start);
            run_hooks<&RuleHooks::function_def>(checker, statement, *statement.as<FunctionDef>(), scope);
            return walk_in_scope(checker, statement, scope, anchor);
        }
        case StmtKind::ClassDef: {
            const ScopeId scope = scope_of_construct(checker, statement.range().start);
            run_hooks<&RuleHooks::class_def>(checker, statement, scope);
            return walk_in_scope(checker, statement, scope, anchor);
        }
        case StmtKind::Return:
            if (const Expr* value = statement.as<Return>()->value)
                run_hooks<&RuleHooks::returned_value>(checker, *value, anchor);
            return walk_children(checker, statement, anchor);
        case StmtKind::TypeAlias:
            return run_hooks<&RuleHooks::type_alias>(checker, *statement.as<TypeAlias>(), anchor);
        case StmtKind::Assign:
            walk_children(checker, statement, anchor);
            return run_hooks<&RuleHooks::assignment>(checker, *statement.as<Assign>(), anchor);
        case StmtKind::AnnAssign:
            return visit_annotated_assign(checker, statement, *statement.as<AnnAssign>(), anchor);
        case StmtKind::If:
            return visit_if(checker, statement, anchor);
        default:
            return walk_children(checker, statement, anchor);
    }
}

void visit_expression(RuleChecker& checker, const Expr& expression, uint32_t anchor) {
    switch (expression.kind()) {
        case ExprKind::Lambda: {
            const ScopeId scope = scope_of_construct(checker, expression.range().start);
            push_scope(checker, scope);
            run_hooks<&RuleHooks::lambda>(checker, *expression.as<Lambda>(), scope, anchor);
            walk_children(checker, expression, anchor);
            return pop_scope(checker);
        }
        case ExprKind::ListComp:
        case ExprKind::SetComp:
        case ExprKind::GeneratorExp:
        case ExprKind::DictComp:
            return walk_in_scope(checker, expression, scope_of_construct(checker, expression.range().start), anchor);
        case ExprKind::BinOp:
        case ExprKind::Attribute:
        case ExprKind::Call:
        case ExprKind::Subscript:
            // A node whose link ends the chain (`x.y`, `f(x)`, the commonest)
            // is walked as any other: one level of recursion.
            if (const Expr* link = chain_link(expression); link != nullptr && has_chain_link(*link))
                return visit_chain(checker, expression, anchor);
            if (expression.kind() == ExprKind::Call) run_hooks<&RuleHooks::call>(checker, expression, anchor);
            return walk_children(checker, expression, anchor);
        default:
            return walk_children(checker, expression, anchor);
    }
}

}  // namespace tarnwick
