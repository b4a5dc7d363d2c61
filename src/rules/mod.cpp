/*
 * Walks a Python syntax tree in one pass and runs the enabled rule checks on the way. Statement
 * lists go to the statement visitor, which hands expressions to the expression visitor; lambdas
 * and comprehensions are entered from there. The visitors share the checker's scope stack:
 * functions, classes, lambdas and comprehensions push an entry and pop it when done, and
 * assignments record in the top entry whether a name holds a known value. Later checks read those
 * facts, so the order of visits matters. Findings collect in the checker in the order they are
 * reported.
 */
#include "rules/mod.h"

#include <utility>

namespace tarnwick {

namespace {

using namespace pyparser;

// The scope of a def, class, lambda or comprehension; constructs that the
// model opened no scope for are checked in the current one.
ScopeId scope_of_construct(const RuleChecker& checker, uint32_t start) {
    // The model is asked by start byte, so callers pass the start of the whole construct, not that
    // of its body.
    return scope_for_start(checker.semantic, start).value_or(checker.current_scope());
}

// A new entry starts with no facts, so what an enclosing scope recorded is out of sight until the
// matching pop. Each push needs its pop: the code reads the top entry without testing for an empty
// stack.
void push_scope(RuleChecker& checker, ScopeId scope) { checker.scope_stack.push_back(CheckScope{scope, {}, {}}); }
void pop_scope(RuleChecker& checker) { checker.scope_stack.pop_back(); }

// The list must hold no null entry. Lists that may, such as the keys of a dict, go through
// walk_optional one element at a time.
void walk_all(RuleChecker& checker, ExprList expressions, uint32_t anchor) {
    for (const Expr* expression : expressions) visit_expression(checker, *expression, anchor);
}

void walk_optional(RuleChecker& checker, const Expr* expression, uint32_t anchor) {
    if (expression) visit_expression(checker, *expression, anchor);
}

void check_annotation(RuleChecker& checker, const Arg* parameter, ScopeId scope, uint32_t anchor) {
    if (parameter && parameter->annotation) check_dictionary_contract(checker, *parameter->annotation, scope, anchor);
}

// Parameter annotations in source order: positional-only, ordinary, `*`,
// keyword-only, `**`.
void check_parameter_annotations(RuleChecker& checker, const Arguments& parameters, ScopeId scope,
                                 uint32_t anchor) {
    for (const Arg* parameter : parameters.posonlyargs) check_annotation(checker, parameter, scope, anchor);
    for (const Arg* parameter : parameters.args) check_annotation(checker, parameter, scope, anchor);
    check_annotation(checker, parameters.vararg, scope, anchor);
    for (const Arg* parameter : parameters.kwonlyargs) check_annotation(checker, parameter, scope, anchor);
    check_annotation(checker, parameters.kwarg, scope, anchor);
}

// Stores false as well as true, because a later unknown value must replace an earlier known one.
// After `x = 1` and `y = x` both names are known; a following `x = f()`, with `f` no class of the
// module, makes `x` unknown and leaves `y` as it was.
void record_known_value(RuleChecker& checker, const Expr& target, const Expr& value) {
    const Name* name = target.as<Name>();
    if (!name) return;
    const bool known = is_known_value(checker, value, checker.current_scope());
    checker.scope_stack.back().known_values.insert_or_assign(name->id, known);
}

// The signature is checked before the function's scope is pushed, with that scope passed as an
// argument. Of the function's parts only the body is walked, so calls in decorators or parameter
// defaults are not visited.
void visit_function(RuleChecker& checker, const Stmt& statement, const FunctionDef& function) {
    const uint32_t anchor = statement.range.end;
    const ScopeId scope = scope_of_construct(checker, statement.range.start);
    if (checker.is_rule_enabled(RuleCode::TWK001))
        check_object_parameters(checker, *function.args, function.name.id, scope, anchor);
    if (checker.is_rule_enabled(RuleCode::TWK002)) {
        // The return annotation goes first, so its finding precedes those of the parameters
        // although it stands after them in the source.
        if (function.returns) check_dictionary_contract(checker, *function.returns, scope, anchor);
        check_parameter_annotations(checker, *function.args, scope, anchor);
    }
    push_scope(checker, scope);
    check_body(checker, function.body);
    pop_scope(checker);
}

void visit_class(RuleChecker& checker, const Stmt& statement, const ClassDef& class_def) {
    const ScopeId scope = scope_of_construct(checker, statement.range.start);
    if (checker.is_rule_enabled(RuleCode::TWK006)) check_typed_dict_fields(checker, statement, scope, statement.range.end);
    // The class's own scope must be on top while the body is walked: visit_assign reads the kind
    // of the current scope to tell a class level alias from a local variable.
    push_scope(checker, scope);
    check_body(checker, class_def.body);
    pop_scope(checker);
}

void visit_assign(RuleChecker& checker, const Assign& assign, uint32_t anchor) {
    // The value is walked before the target is recorded, so in `x = cast(T, x)` the checks see
    // what `x` held before this statement.
    visit_expression(checker, *assign.value, anchor);
    // A chain such as `a = b = 1` has two targets and records nothing, so older facts about `a`
    // and `b` stay. A tuple target counts as one but is not a plain name, and is dropped in
    // record_known_value.
    if (assign.targets.size() == 1) record_known_value(checker, *assign.targets[0], *assign.value);
    if (checker.is_rule_enabled(RuleCode::TWK002)) {
        const ScopeKind kind = get_scope(checker.semantic, checker.current_scope()).kind;
        // Only module and class level assignments declare type aliases.
        if ((kind == ScopeKind::Module || kind == ScopeKind::Class) && is_type_like(*assign.value))
            check_dictionary_contract(checker, *assign.value, checker.current_scope(), anchor);
    }
}

void visit_annotated_assign(RuleChecker& checker, const Stmt& statement, const AnnAssign& assign) {
    const uint32_t anchor = statement.range.end;
    // Stays false when TWK003 is off or there is no value, and the annotation then gets the
    // dictionary check instead.
    bool widened = false;
    if (assign.value && checker.is_rule_enabled(RuleCode::TWK003))
        widened = check_known_value_widening(checker, statement, checker.current_scope(), anchor);
    // One finding per annotation: a widening report already covers it.
    if (!widened && checker.is_rule_enabled(RuleCode::TWK002))
        check_dictionary_contract(checker, *assign.annotation, checker.current_scope(), anchor);
    // A bare declaration such as `x: int` assigns nothing, so an earlier fact about `x` is kept.
    if (assign.value) {
        visit_expression(checker, *assign.value, anchor);
        record_known_value(checker, *assign.target, *assign.value);
    }
}

// The whole if/elif/else chain is one statement: the nested elif nodes
// neither start a statement nor have their conditions walked.
void visit_if(RuleChecker& checker, const If& if_stmt, uint32_t anchor) {
    visit_expression(checker, *if_stmt.test, anchor);
    // The branches are walked one after another over the same facts, without merging: the last
    // assignment walked wins. With `x = 1` under `if` and `x = f()` under `else`, `x` ends up
    // unknown unless `f` is a class of the module.
    check_body(checker, if_stmt.body);
    // One nested If per elif: followed in a loop, however long the chain.
    const If* clause = &if_stmt;
    // For `if a`, `elif b`, `else`, the first turn moves `clause` to the `elif` node and walks its
    // body; the second finds no further clause and ends the loop.
    while (const Stmt* elif = next_elif(*clause)) {
        clause = elif->as<If>();
        check_body(checker, clause->body);
    }
    // Must read the last clause, not `if_stmt`: in a chain, the first node's `orelse` holds the
    // nested If, which would then be visited as a statement of its own.
    check_body(checker, clause->orelse);
}

void visit_try(RuleChecker& checker, const Try& try_stmt, uint32_t anchor) {
    check_body(checker, try_stmt.body);
    for (const ExceptHandler* handler : try_stmt.handlers) {
        // The type is null for a bare `except:`.
        walk_optional(checker, handler->type, anchor);
        check_body(checker, handler->body);
    }
    check_body(checker, try_stmt.orelse);
    check_body(checker, try_stmt.finalbody);
}

void visit_lambda(RuleChecker& checker, const Expr& expression, const Lambda& lambda, uint32_t anchor) {
    const ScopeId scope = scope_of_construct(checker, expression.range.start);
    // From here to the pop, names in the body are looked up in the lambda's own empty facts, so a
    // name known outside does not count as known inside.
    push_scope(checker, scope);
    if (lambda.args) {
        if (checker.is_rule_enabled(RuleCode::TWK001))
            check_object_parameters(checker, *lambda.args, std::nullopt, scope, anchor);
        if (checker.is_rule_enabled(RuleCode::TWK002)) check_parameter_annotations(checker, *lambda.args, scope, anchor);
    }
    visit_expression(checker, *lambda.body, anchor);
    pop_scope(checker);
}

// Comprehensions: the iterables of the `for` clauses, then the element(s);
// targets and `if` conditions are not walked.
void visit_comprehension(RuleChecker& checker, const Expr& expression, List<Comprehension> generators,
                         const Expr* first, const Expr* second, uint32_t anchor) {
    // Pushed before the iterables are visited, so they too, the first one included, are examined
    // in the comprehension's scope.
    push_scope(checker, scope_of_construct(checker, expression.range.start));
    for (const Comprehension& generator : generators) visit_expression(checker, *generator.iter, anchor);
    walk_optional(checker, first, anchor);
    // `second` is set only for a dict comprehension, where the key is `first` and the value
    // `second`; the other kinds pass null.
    walk_optional(checker, second, anchor);
    pop_scope(checker);
}

void visit_call(RuleChecker& checker, const Expr& expression, const Call& call, uint32_t anchor) {
    // One call serves both rules, so either being enabled is reason enough to make it. It comes
    // before the descent, so an outer call is checked before the calls nested in its arguments.
    if (checker.is_rule_enabled(RuleCode::TWK007) || checker.is_rule_enabled(RuleCode::TWK004))
        check_cast(checker, expression, anchor);
    visit_expression(checker, *call.func, anchor);
    walk_all(checker, call.args, anchor);
    for (const Keyword* keyword : call.keywords) visit_expression(checker, *keyword->value, anchor);
}

void visit_dict(RuleChecker& checker, const Dict& dict, uint32_t anchor) {
    for (uint32_t i = 0; i < dict.values.size(); ++i) {
        // A `**` entry has a null key, with the unpacked expression as its value: `{**a, "k": b}`
        // visits `a`, then `"k"`, then `b`. The index is tested against the keys separately
        // because the loop runs over the values.
        if (i < dict.keys.size()) walk_optional(checker, dict.keys[i], anchor);
        visit_expression(checker, *dict.values[i], anchor);
    }
}

}  // namespace

RuleChecker::RuleChecker(std::string_view source_text, const SemanticModel& model, RuleSet enabled_rules)
    : source(source_text), semantic(model), enabled(enabled_rules) {
    // The bottom entry stands for the module, as scope 0, and stays for the checker's whole life.
    // It lets module level code record and read facts before any construct has pushed a scope.
    scope_stack.push_back(CheckScope{0, {}, {}});
}

void RuleChecker::report(RuleCode code, std::string message, uint32_t start_byte, uint32_t end_byte,
                         uint32_t anchor_byte) {
    // Findings of a disabled rule are dropped here, so a check that serves several rules can
    // report without asking. The tests of is_rule_enabled before the checks save their work; they
    // are not what keeps a finding out.
    if (enabled.contains(code)) findings.push_back(Finding{std::move(message), start_byte, end_byte, anchor_byte, code});
}

void check_body(RuleChecker& checker, StmtList statements) {
    for (const Stmt* statement : statements) visit_statement(checker, *statement);
}

void visit_statement(RuleChecker& checker, const Stmt& statement) {
    // Each nested statement overwrites this and nothing restores it, so once a body has been
    // walked it gives the start of the last statement visited there, not of the enclosing one.
    checker.current_statement_start = statement.range.start;
    // Handed down unchanged through the nested expressions, so a finding deep inside a call or
    // lambda is anchored to the end of the statement that holds it. Statements in a nested body
    // use their own end.
    const uint32_t anchor = statement.range.end;
    switch (statement.kind()) {
        case StmtKind::FunctionDef:
            visit_function(checker, statement, *statement.as<FunctionDef>());
            break;
        case StmtKind::ClassDef:
            visit_class(checker, statement, *statement.as<ClassDef>());
            break;
        case StmtKind::Return:
            if (const Expr* value = statement.as<Return>()->value) {
                // Looks at the returned value as a whole; the visit that follows still enters it,
                // so calls inside are examined too. A bare `return` has a null value and skips
                // both.
                if (checker.is_rule_enabled(RuleCode::TWK007)) check_returned_value(checker, *value, anchor);
                visit_expression(checker, *value, anchor);
            }
            break;
        case StmtKind::TypeAlias:
            // The value is checked as a type only and is not walked as an expression.
            if (checker.is_rule_enabled(RuleCode::TWK002))
                check_dictionary_contract(checker, *statement.as<TypeAlias>()->value, checker.current_scope(), anchor);
            break;
        case StmtKind::Assign:
            visit_assign(checker, *statement.as<Assign>(), anchor);
            break;
        case StmtKind::AnnAssign:
            visit_annotated_assign(checker, statement, *statement.as<AnnAssign>());
            break;
        case StmtKind::For: {
            const For& loop = *statement.as<For>();
            // The loop target is not recorded, so a name that held a known value before the loop
            // still counts as known in its body.
            visit_expression(checker, *loop.iter, anchor);
            check_body(checker, loop.body);
            check_body(checker, loop.orelse);
            break;
        }
        case StmtKind::While: {
            const While& loop = *statement.as<While>();
            visit_expression(checker, *loop.test, anchor);
            check_body(checker, loop.body);
            check_body(checker, loop.orelse);
            break;
        }
        case StmtKind::If:
            visit_if(checker, *statement.as<If>(), anchor);
            break;
        case StmtKind::With: {
            const With& with = *statement.as<With>();
            // Only the context expressions are used; a name bound by `as` gets no fact.
            for (const WithItem& item : with.items) visit_expression(checker, *item.context_expr, anchor);
            check_body(checker, with.body);
            break;
        }
        case StmtKind::Match: {
            const Match& match = *statement.as<Match>();
            visit_expression(checker, *match.subject, anchor);
            for (const MatchCase& match_case : match.cases) {
                // Patterns are not walked, and the guard is null for a case without `if`.
                walk_optional(checker, match_case.guard, anchor);
                check_body(checker, match_case.body);
            }
            break;
        }
        case StmtKind::Try:
            visit_try(checker, *statement.as<Try>(), anchor);
            break;
        case StmtKind::Expr:
            visit_expression(checker, *statement.as<ExprStmt>()->value, anchor);
            break;
        // Deliberately not walked: calls written here are examined by no rule.
        case StmtKind::Delete:
        // Nothing is recorded either: `x += f()` leaves the fact about `x` as it was.
        case StmtKind::AugAssign:
        case StmtKind::Raise:
        case StmtKind::Assert:
        case StmtKind::Import:
        case StmtKind::ImportFrom:
        case StmtKind::Global:
        case StmtKind::Nonlocal:
        case StmtKind::Pass:
        case StmtKind::Break:
        case StmtKind::Continue:
            break;
    }
}

// Most kinds only pass the walk on to their parts. Checks start from calls and lambdas, so a new
// expression kind has to forward its operands here, or the calls inside them go unexamined.
void visit_expression(RuleChecker& checker, const Expr& expression, uint32_t anchor) {
    switch (expression.kind()) {
        case ExprKind::BoolOp:
            walk_all(checker, expression.as<BoolOp>()->values, anchor);
            break;
        case ExprKind::NamedExpr:
            // `(x := 1)` has its value walked but records no fact about `x`.
            visit_expression(checker, *expression.as<NamedExpr>()->value, anchor);
            break;
        case ExprKind::BinOp: {
            const BinOp& op = *expression.as<BinOp>();
            visit_expression(checker, *op.left, anchor);
            visit_expression(checker, *op.right, anchor);
            break;
        }
        case ExprKind::UnaryOp:
            visit_expression(checker, *expression.as<UnaryOp>()->operand, anchor);
            break;
        case ExprKind::Await:
            visit_expression(checker, *expression.as<Await>()->value, anchor);
            break;
        case ExprKind::YieldFrom:
            visit_expression(checker, *expression.as<YieldFrom>()->value, anchor);
            break;
        case ExprKind::Starred:
            visit_expression(checker, *expression.as<Starred>()->value, anchor);
            break;
        case ExprKind::Yield:
            // A bare `yield` has no value.
            walk_optional(checker, expression.as<Yield>()->value, anchor);
            break;
        case ExprKind::Lambda:
            visit_lambda(checker, expression, *expression.as<Lambda>(), anchor);
            break;
        case ExprKind::IfExp: {
            const IfExp& conditional = *expression.as<IfExp>();
            visit_expression(checker, *conditional.test, anchor);
            visit_expression(checker, *conditional.body, anchor);
            visit_expression(checker, *conditional.orelse, anchor);
            break;
        }
        case ExprKind::Dict:
            visit_dict(checker, *expression.as<Dict>(), anchor);
            break;
        case ExprKind::Set:
            walk_all(checker, expression.as<Set>()->elts, anchor);
            break;
        case ExprKind::List:
            walk_all(checker, expression.as<ListExpr>()->elts, anchor);
            break;
        case ExprKind::Tuple:
            walk_all(checker, expression.as<Tuple>()->elts, anchor);
            break;
        case ExprKind::ListComp: {
            const ListComp& comp = *expression.as<ListComp>();
            visit_comprehension(checker, expression, comp.generators, comp.elt, nullptr, anchor);
            break;
        }
        case ExprKind::SetComp: {
            const SetComp& comp = *expression.as<SetComp>();
            visit_comprehension(checker, expression, comp.generators, comp.elt, nullptr, anchor);
            break;
        }
        case ExprKind::GeneratorExp: {
            const GeneratorExp& comp = *expression.as<GeneratorExp>();
            visit_comprehension(checker, expression, comp.generators, comp.elt, nullptr, anchor);
            break;
        }
        case ExprKind::DictComp: {
            const DictComp& comp = *expression.as<DictComp>();
            visit_comprehension(checker, expression, comp.generators, comp.key, comp.value, anchor);
            break;
        }
        case ExprKind::Compare: {
            const Compare& compare = *expression.as<Compare>();
            visit_expression(checker, *compare.left, anchor);
            walk_all(checker, compare.comparators, anchor);
            break;
        }
        case ExprKind::Call:
            visit_call(checker, expression, *expression.as<Call>(), anchor);
            break;
        case ExprKind::Attribute:
            visit_expression(checker, *expression.as<Attribute>()->value, anchor);
            break;
        case ExprKind::Subscript: {
            const Subscript& subscript = *expression.as<Subscript>();
            visit_expression(checker, *subscript.value, anchor);
            // `a[f(x)]` reaches the call, while `a[f(x):]` stops at the Slice, which is treated as
            // a leaf below.
            visit_expression(checker, *subscript.slice, anchor);
            break;
        }
        // Leaves, and parts whose contents are deliberately not examined
        // (f-string fields, slice bounds).
        case ExprKind::FormattedValue:
        case ExprKind::Interpolation:
        case ExprKind::JoinedStr:
        case ExprKind::TemplateStr:
        case ExprKind::Constant:
        case ExprKind::Name:
        case ExprKind::Slice:
        case ExprKind::Invalid:
            break;
    }
}

// Judges by the outer form alone: `[f()]` is known because it is a list display, whatever `f`
// returns. `scope` serves only to look up a callee; names are read from the top of the scope
// stack, so callers should pass the current scope to keep the two in step.
bool is_known_value(const RuleChecker& checker, const Expr& expression, ScopeId scope) {
    switch (expression.kind()) {
        case ExprKind::Lambda:
        case ExprKind::Dict:
        case ExprKind::Set:
        case ExprKind::List:
        case ExprKind::Tuple:
        case ExprKind::Constant:
            return true;
        case ExprKind::Call: {
            // A new instance of a class defined in this module.
            const Name* callee = expression.as<Call>()->func->as<Name>();
            // `C()` can pass, but `m.C()` cannot, since its callee is an attribute and not a plain
            // name.
            if (!callee) return false;
            const auto binding = lookup_name(checker.resolver(), callee->id, scope);
            return binding &&
                   std::holds_alternative<binding::ClassDefinition>(get_binding(checker.semantic, *binding).kind);
        }
        case ExprKind::Name: {
            // Only the innermost check scope's facts count.
            const auto& known = checker.scope_stack.back().known_values;
            auto it = known.find(expression.as<Name>()->id);
            // No entry counts the same as an unknown value, so a name assigned only in an
            // enclosing scope is not known here.
            return it != known.end() && it->second;
        }
        // Operators and comprehensions end up here: `1 + 2` and `[x for x in y]` are not known
        // values, although `[1, 2]` is.
        default:
            return false;
    }
}

}  // namespace tarnwick
