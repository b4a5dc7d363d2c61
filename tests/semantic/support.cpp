/*
 * Turns Python source into a parsed module with a semantic model, and renders that model as
 * compact text that tests can compare with one string. load comes first, since the rendering and
 * probe functions read the text, tree and model it fills in. The renderers nest: describe_scopes
 * calls describe_scope for each scope, which calls describe_binding for each symbol. Probes come
 * from a recursive walk over the statement tree that pairs an expression with its scope id.
 * run_with_stack stands apart and uses none of this data.
 */
#include "support.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace tarnwick::testing {

using namespace pyparser;

std::unique_ptr<Module> load(std::string text) {
    auto module = std::make_unique<Module>();
    module->text = std::move(text);
    // Parse from the member, after the move, so that anything pointing into the text points at the
    // string that lives as long as the results.
    module->parsed = parse_module(module->text);
    // ADD_FAILURE marks the test as failed but does not stop it, so a model is still built and the
    // caller always gets a module.
    for (const SyntaxError& error : module->parsed.errors)
        ADD_FAILURE() << "syntax error at " << error.range.start << ": " << error.message << "\n" << module->text;
    module->model = build_semantic_model(module->parsed.body, module->text);
    return module;
}

std::string describe_binding(const Module& module, const Binding& binding) {
    // A missing expression is written as "-", so `x: int` without a value gives
    // "Annotated(int,-)".
    auto text = [&](const Expr* expr) { return expr ? std::string(module.text_of(*expr)) : std::string("-"); };
    return std::visit(
        [&](const auto& kind) -> std::string {
            using K = std::decay_t<decltype(kind)>;
            // The last branch takes whatever kinds are not named before it and calls module() and
            // member() on them. A new kind lacking those functions fails to compile until it gets
            // a branch here.
            if constexpr (std::is_same_v<K, binding::StarImport>) return "StarImport(" + std::string(kind.module) + ")";
            else if constexpr (std::is_same_v<K, binding::Assignment>) return "Assignment(" + text(kind.value) + ")";
            else if constexpr (std::is_same_v<K, binding::AnnotatedAssignment>)
                return "Annotated(" + text(kind.annotation) + "," + text(kind.value) + ")";
            else if constexpr (std::is_same_v<K, binding::FunctionDefinition>) return "Function";
            else if constexpr (std::is_same_v<K, binding::ClassDefinition>) return "Class";
            else if constexpr (std::is_same_v<K, binding::Parameter>) return "Parameter";
            else if constexpr (std::is_same_v<K, binding::TypeLikeAssignment>) return "TypeLike(" + text(kind.value) + ")";
            else if constexpr (std::is_same_v<K, binding::TypeAlias>) return "TypeAlias(" + text(kind.value) + ")";
            else if constexpr (std::is_same_v<K, binding::OtherName>) return "OtherName";
            else return "Import(" + std::string(kind.module()) + "," + std::string(kind.member()) + ")";
        },
        binding.kind);
}

std::string describe_scope(const Module& module, ScopeId scope) {
    std::string out;
    for (const auto& [name, id] : scope_symbols(module.model, scope)) {
        // Cross-checks the two directions of the model: a binding listed under a scope must name
        // that same scope as its own.
        EXPECT_EQ(get_binding(module.model, id).scope, scope) << name;
        if (!out.empty()) out += ' ';
        out += std::string(name) + "=" + describe_binding(module, get_binding(module.model, id));
    }
    return out;
}

std::string describe_scopes(const Module& module) {
    // Indexed by the numeric value of scope.kind, so the order here must follow that enum.
    static constexpr const char* kKinds[] = {"Module", "Class", "Function", "Lambda", "Comprehension"};
    std::string out;
    for (ScopeId id = 0; id < module.model.scopes.size(); ++id) {
        const Scope& scope = get_scope(module.model, id);
        if (id != 0) out += " | ";
        out += std::to_string(id) + ":" + kKinds[static_cast<int>(scope.kind)];
        if (scope.parent) out += "<" + std::to_string(*scope.parent);
        // The map goes from start offset to scope, so it is searched by value; a scope with no
        // entry gets no "@" part.
        for (const auto& [start, opened] : module.model.scope_by_start)
            if (opened == id) out += "@" + std::to_string(start);
        const std::string symbols = describe_scope(module, id);
        if (!symbols.empty()) out += " " + symbols;
        auto names = [&](const char* label, const std::vector<std::string_view>& list) {
            if (list.empty()) return;
            out += std::string(" ") + label + "(";
            for (size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + std::string(list[i]);
            out += ")";
        };
        names("global", scope.globals);
        names("nonlocal", scope.nonlocals);
    }
    return out;
}

namespace {

// Enters def and class bodies but not the bodies of other compound statements, so an expression
// nested under an `if` yields no probe.
void search(const Module& module, StmtList body, ScopeId scope, std::vector<Probe>& probes) {
    for (const Stmt* stmt : body) {
        if (const auto* expr = stmt->as<ExprStmt>()) {
            probes.push_back(Probe{expr->value, scope});
        } else if (const auto* assign = stmt->as<AnnAssign>()) {
            probes.push_back(Probe{assign->annotation, scope});
        } else if (const auto* def = stmt->as<FunctionDef>()) {
            const ScopeId inner = scope_for_start(module.model, stmt->range().start).value();
            // Parameter annotations are pushed before the body is searched, which keeps the probes
            // in source order.
            for (const Arguments* args = def->args; const Arg* arg : args->args)
                if (arg->annotation) probes.push_back(Probe{arg->annotation, inner});
            search(module, def->body, inner, probes);
        } else if (const auto* def = stmt->as<ClassDef>()) {
            search(module, def->body, scope_for_start(module.model, stmt->range().start).value(), probes);
        }
    }
}

}  // namespace

std::vector<Probe> all_probes(const Module& module) {
    std::vector<Probe> probes;
    search(module, module.parsed.body, 0, probes);
    return probes;
}

Probe find_probe(const Module& module) {
    const std::vector<Probe> probes = all_probes(module);
    // A non-void function cannot use ASSERT, so an empty result is reported here and a Probe with
    // a null expr is returned.
    EXPECT_FALSE(probes.empty()) << "no probe in\n" << module.text;
    return probes.empty() ? Probe{} : probes.back();
}

void run_with_stack(size_t stack_bytes, const std::function<void()>& body) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, stack_bytes), 0);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer pthread_create wants, so
    // the body travels through the void pointer.
    auto entry = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    // The cast drops const just to fit the void* parameter; entry restores it before calling.
    ASSERT_EQ(pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&body)), 0);
    // The thread holds a pointer to the caller's body, so this function must not return before the
    // thread ends.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

}  // namespace tarnwick::testing
