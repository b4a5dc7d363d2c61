// Builds the scopes and bindings of one module in a single walk. Bindings
// point at nodes of the tree; names are views into the tree's text, except
// the synthesised star-import names, which the model owns.
#include "semantic/scopes.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace tarnwick {

using namespace pyparser;

namespace {

struct Builder {
    SemanticModel& model;

    void add(ScopeId scope, std::string_view name, BindingKind kind) {
        const auto id = static_cast<BindingId>(model.bindings.size());
        model.bindings.push_back(Binding{std::move(kind), scope});
        model.scopes[scope].symbols.insert_or_assign(name, id);
    }

    ScopeId open(ScopeId parent, ScopeKind kind, uint32_t start) {
        const auto id = static_cast<ScopeId>(model.scopes.size());
        model.scopes.push_back(Scope{kind, parent, {}, {}, {}});
        model.scope_by_start.insert_or_assign(start, id);
        return id;
    }

    void bind_type_params(List<TypeParam*> params, ScopeId scope) {
        for (const TypeParam* param : params) {
            if (!param) continue;
            std::string_view name;
            if (const auto* p = param->as<TypeVar>()) name = p->name.id;
            else if (const auto* p = param->as<ParamSpec>()) name = p->name.id;
            else if (const auto* p = param->as<TypeVarTuple>()) name = p->name.id;
            add(scope, name, binding::OtherName{});
        }
    }

    void bind_parameters(const Arguments* args, ScopeId scope) {
        if (!args) return;
        auto bind = [&](const Arg* arg) {
            if (arg) add(scope, arg->arg.id, binding::Parameter{});
        };
        for (const Arg* arg : args->posonlyargs) bind(arg);
        for (const Arg* arg : args->args) bind(arg);
        bind(args->vararg);
        for (const Arg* arg : args->kwonlyargs) bind(arg);
        bind(args->kwarg);
    }

    // Every name inside a (possibly nested, possibly starred) target gets the
    // whole value: `a, b = f()` binds both to `f()`.
    void bind_target(const Expr* target, const Expr* value, ScopeId scope) {
        while (target) {
            if (const auto* starred = target->as<Starred>()) {
                target = starred->value;
                continue;
            }
            if (const auto* name = target->as<Name>()) {
                if (value && is_type_like(*value)) add(scope, name->id, binding::TypeLikeAssignment{value});
                else add(scope, name->id, binding::Assignment{value});
                return;
            }
            const ExprList* elements = nullptr;
            if (const auto* list = target->as<ListExpr>()) elements = &list->elts;
            else if (const auto* tuple = target->as<Tuple>()) elements = &tuple->elts;
            if (!elements) return;
            for (const Expr* element : *elements) bind_target(element, value, scope);
            return;
        }
    }

    void walk_comprehension(const Expr& expr, List<Comprehension> generators, ScopeId scope) {
        const ScopeId inner = open(scope, ScopeKind::Comprehension, expr.range.start);
        for (const Comprehension& generator : generators) bind_target(generator.target, generator.iter, inner);
        if (const auto* comp = expr.as<ListComp>()) walk_expr(comp->elt, inner);
        else if (const auto* comp = expr.as<SetComp>()) walk_expr(comp->elt, inner);
        else if (const auto* comp = expr.as<GeneratorExp>()) walk_expr(comp->elt, inner);
        else if (const auto* comp = expr.as<DictComp>()) {
            if (comp->key) walk_expr(comp->key, inner);
            walk_expr(comp->value, inner);
        }
    }

    // Only scope-opening constructs matter here; the last child of each node
    // is followed in the loop so chains (`a.b.c`, `x | y | z`) cost no stack.
    void walk_expr(const Expr* expr, ScopeId scope) {
        while (expr) {
            switch (expr->kind()) {
            case ExprKind::Lambda: {
                const auto& lambda = *expr->as<Lambda>();
                scope = open(scope, ScopeKind::Lambda, expr->range.start);
                bind_parameters(lambda.args, scope);
                expr = lambda.body;
                continue;
            }
            case ExprKind::ListComp:
                return walk_comprehension(*expr, expr->as<ListComp>()->generators, scope);
            case ExprKind::SetComp:
                return walk_comprehension(*expr, expr->as<SetComp>()->generators, scope);
            case ExprKind::GeneratorExp:
                return walk_comprehension(*expr, expr->as<GeneratorExp>()->generators, scope);
            case ExprKind::DictComp:
                return walk_comprehension(*expr, expr->as<DictComp>()->generators, scope);
            case ExprKind::Call: {
                const auto& call = *expr->as<Call>();
                walk_expr(call.func, scope);
                return walk_each(call.args, scope);
            }
            case ExprKind::Attribute:
                expr = expr->as<Attribute>()->value;
                continue;
            case ExprKind::Subscript: {
                const auto& subscript = *expr->as<Subscript>();
                walk_expr(subscript.value, scope);
                expr = subscript.slice;
                continue;
            }
            case ExprKind::BinOp: {
                const auto& binop = *expr->as<BinOp>();
                walk_expr(binop.left, scope);
                expr = binop.right;
                continue;
            }
            case ExprKind::BoolOp:
                return walk_each(expr->as<BoolOp>()->values, scope);
            case ExprKind::Starred:
                expr = expr->as<Starred>()->value;
                continue;
            case ExprKind::Dict: {
                const auto& dict = *expr->as<Dict>();
                for (uint32_t i = 0; i < dict.values.size(); ++i) {
                    if (i < dict.keys.size() && dict.keys[i]) walk_expr(dict.keys[i], scope);
                    walk_expr(dict.values[i], scope);
                }
                return;
            }
            case ExprKind::Set:
                return walk_each(expr->as<Set>()->elts, scope);
            case ExprKind::List:
                return walk_each(expr->as<ListExpr>()->elts, scope);
            case ExprKind::Tuple:
                return walk_each(expr->as<Tuple>()->elts, scope);
            default:
                return;
            }
        }
    }

    void walk_each(ExprList exprs, ScopeId scope) {
        for (const Expr* expr : exprs) walk_expr(expr, scope);
    }

    void walk_body(StmtList body, ScopeId scope) {
        for (const Stmt* stmt : body)
            if (stmt) walk_stmt(*stmt, scope);
    }

    void walk_import(const Import& import, ScopeId scope) {
        for (const Alias* alias : import.names) {
            if (!alias) continue;
            if (alias->has_asname) {
                if (!alias->asname.id.empty())
                    add(scope, alias->asname.id, binding::Import{alias->name, {}});
                continue;
            }
            // `import a.b.c` binds `a`, and `a` is all it stands for.
            const std::string_view first = alias->name.substr(0, alias->name.find('.'));
            if (!first.empty()) add(scope, first, binding::Import{first, {}});
        }
    }

    void walk_import_from(const ImportFrom& import, ScopeId scope) {
        const std::string_view module = import.has_module ? import.module : std::string_view{};
        for (const Alias* alias : import.names) {
            if (!alias) continue;
            if (alias->name == "*") {
                // A relative star import has no module text to name the binding.
                if (import.level != 0) continue;
                const std::string& name = model.owned_names.emplace_back("__star_" + std::string(module) + "__");
                add(scope, name, binding::StarImport{module});
                continue;
            }
            const std::string_view bound = alias->has_asname ? alias->asname.id : alias->name;
            add(scope, bound, binding::Import{module, alias->name});
        }
    }

    void walk_stmt(const Stmt& stmt, ScopeId scope) {
        switch (stmt.kind()) {
        case StmtKind::FunctionDef: {
            const auto& def = *stmt.as<FunctionDef>();
            add(scope, def.name.id, binding::FunctionDefinition{});
            const ScopeId inner = open(scope, ScopeKind::Function, stmt.range.start);
            bind_type_params(def.type_params, inner);
            bind_parameters(def.args, inner);
            return walk_body(def.body, inner);
        }
        case StmtKind::ClassDef: {
            const auto& def = *stmt.as<ClassDef>();
            add(scope, def.name.id, binding::ClassDefinition{});
            const ScopeId inner = open(scope, ScopeKind::Class, stmt.range.start);
            bind_type_params(def.type_params, inner);
            return walk_body(def.body, inner);
        }
        case StmtKind::TypeAlias: {
            const auto& alias = *stmt.as<pyparser::TypeAlias>();
            if (const auto* name = alias.name ? alias.name->as<Name>() : nullptr)
                add(scope, name->id, binding::TypeAlias{alias.value});
            return;
        }
        case StmtKind::Assign: {
            const auto& assign = *stmt.as<Assign>();
            for (const Expr* target : assign.targets) bind_target(target, assign.value, scope);
            return;
        }
        case StmtKind::AnnAssign: {
            const auto& assign = *stmt.as<AnnAssign>();
            if (const auto* name = assign.target ? assign.target->as<Name>() : nullptr)
                add(scope, name->id, binding::AnnotatedAssignment{assign.annotation, assign.value});
            return;
        }
        case StmtKind::For: {
            const auto& loop = *stmt.as<For>();
            bind_target(loop.target, loop.iter, scope);
            walk_body(loop.body, scope);
            return walk_body(loop.orelse, scope);
        }
        case StmtKind::While: {
            const auto& loop = *stmt.as<While>();
            walk_body(loop.body, scope);
            return walk_body(loop.orelse, scope);
        }
        case StmtKind::If: {
            // An elif chain is a nest of Ifs, thousands deep at worst;
            // follow it in a loop.
            const If* branch = stmt.as<If>();
            walk_body(branch->body, scope);
            while (const Stmt* elif = next_elif(*branch)) {
                branch = elif->as<If>();
                walk_body(branch->body, scope);
            }
            return walk_body(branch->orelse, scope);
        }
        case StmtKind::With: {
            const auto& with = *stmt.as<With>();
            for (const WithItem& item : with.items)
                if (item.optional_vars) bind_target(item.optional_vars, item.context_expr, scope);
            return walk_body(with.body, scope);
        }
        case StmtKind::Match:
            for (const MatchCase& match_case : stmt.as<Match>()->cases) walk_body(match_case.body, scope);
            return;
        case StmtKind::Try: {
            const auto& block = *stmt.as<Try>();
            walk_body(block.body, scope);
            for (const ExceptHandler* handler : block.handlers) {
                if (!handler) continue;
                if (handler->has_name) add(scope, handler->name.id, binding::OtherName{});
                walk_body(handler->body, scope);
            }
            walk_body(block.orelse, scope);
            return walk_body(block.finalbody, scope);
        }
        case StmtKind::Import:
            return walk_import(*stmt.as<Import>(), scope);
        case StmtKind::ImportFrom:
            return walk_import_from(*stmt.as<ImportFrom>(), scope);
        case StmtKind::Global:
            for (const Identifier& name : stmt.as<Global>()->names) model.scopes[scope].globals.push_back(name.id);
            return;
        case StmtKind::Nonlocal:
            for (const Identifier& name : stmt.as<Nonlocal>()->names)
                model.scopes[scope].nonlocals.push_back(name.id);
            return;
        case StmtKind::Expr:
            return walk_expr(stmt.as<ExprStmt>()->value, scope);
        default:
            return;
        }
    }
};

[[noreturn]] void internal_error(const char* what, size_t id, size_t size) {
    throw std::out_of_range(std::string(what) + " id " + std::to_string(id) + " out of range (" + std::to_string(size) + ")");
}

}  // namespace

SemanticModel build_semantic_model(StmtList body, std::string_view source) {
    SemanticModel model;
    model.source = source;
    model.scopes.push_back(Scope{ScopeKind::Module, std::nullopt, {}, {}, {}});
    // About one binding per top-level statement: reserving that spares a
    // large flat module the last regrowth, whose old and new copies would
    // both sit beside the whole tree (capacity never touched costs nothing).
    model.bindings.reserve(body.size());
    Builder{model}.walk_body(body, 0);
    return model;
}

const Scope& get_scope(const SemanticModel& model, ScopeId id) {
    if (id >= model.scopes.size()) internal_error("scope", id, model.scopes.size());
    return model.scopes[id];
}

const Binding& get_binding(const SemanticModel& model, BindingId id) {
    if (id >= model.bindings.size()) internal_error("binding", id, model.bindings.size());
    return model.bindings[id];
}

std::optional<ScopeId> scope_for_start(const SemanticModel& model, uint32_t start) {
    const auto found = model.scope_by_start.find(start);
    if (found == model.scope_by_start.end()) return std::nullopt;
    return found->second;
}

bool is_type_like(const Expr& expr) {
    switch (expr.kind()) {
    case ExprKind::Constant:
        return expr.as<Constant>()->kind == ConstantKind::Str;
    case ExprKind::Attribute:
    case ExprKind::Subscript:
    case ExprKind::Name:
        return true;
    case ExprKind::BinOp:
        return expr.as<BinOp>()->op == Operator::BitOr;
    case ExprKind::Tuple:
        for (const Expr* element : expr.as<Tuple>()->elts)
            if (!element || !is_type_like(*element)) return false;
        return true;
    default:
        return false;
    }
}

}  // namespace tarnwick
