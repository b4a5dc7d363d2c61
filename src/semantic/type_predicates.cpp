// The questions the rules ask of a type expression.
//
// `is_any`, `is_object` and `is_mapping_type` follow one path through
// aliases and strings to a name that decides; a path that comes back to an
// expression it has met is a cycle and decides "no". The union questions
// branch over members: their expressions form a graph whose answer is
// whether some path from the start reaches a broad member. That graph is
// searched once per question in Tarjan's manner, iteratively, so cycles,
// shared members and long chains all cost time linear in the expressions
// met. Expressions that live as long as the file check keep their answers
// in the file's memo (semantic/resolve_memo.h), so later questions stop
// where an earlier one has been.
#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "semantic/resolve.h"
#include "semantic/resolve_memo.h"

namespace tarnwick {

using namespace pyparser;

namespace {

// One question: the memo it answers with and the scope it is asked from.
struct Ask {
    ResolveMemo& memo;
    ScopeId scope;
};

Here child(Here here, const Expr* expr) { return Here{here.source, expr, here.stable}; }

bool is_union_subscript(Ask& ask, const Subscript& subscript) {
    if (!subscript.value) return false;
    static constexpr std::array<std::string_view, 1> kUnion = {"typing.Union"};
    return ask.memo.qualified_in(*subscript.value, ask.scope, kUnion).value_or(false);
}

// One step along a single path: a decided answer, or the next expression
// (with the parse it lies in when it came from a string).
struct Step {
    std::optional<bool> answer;
    Here next;
    std::shared_ptr<const ParsedExpression> parsed;
};
Step decide(bool answer) { return Step{answer, {}, nullptr}; }
Step move_to(Here next) { return Step{std::nullopt, next, nullptr}; }
Step follow_alias(Ask& ask, const Expr& name) {
    const auto target = ask.memo.alias(name, ask.scope);
    return target ? move_to(*target) : decide(false);
}
Step follow_string(Ask& ask, Here literal) {
    auto parsed = ask.memo.parse(literal, ask.scope);
    if (!parsed) return decide(false);
    const Here next{*parsed->text, parsed->expr, false};
    return Step{std::nullopt, next, std::move(parsed)};
}

Step step_any(Ask& ask, Here here) {
    static constexpr std::array<std::string_view, 1> kAny = {"typing.Any"};
    if (auto is_any = ask.memo.qualified_in(*here.expr, ask.scope, kAny)) return decide(*is_any);
    if (here.expr->as<Name>()) return follow_alias(ask, *here.expr);
    if (string_literal(*here.expr)) return follow_string(ask, here);
    return decide(false);
}

Step step_object(Ask& ask, Here here) {
    if (ask.memo.unbound_builtin(*here.expr, "object", ask.scope)) return decide(true);
    if (here.expr->as<Name>()) return follow_alias(ask, *here.expr);
    if (string_literal(*here.expr)) return follow_string(ask, here);
    return decide(false);
}

Step step_mapping(Ask& ask, Here here) {
    static constexpr std::array<std::string_view, 5> kMappings = {
        "typing.Dict", "typing.Mapping", "typing.MutableMapping", "collections.abc.Mapping",
        "collections.abc.MutableMapping"};
    if (auto is_mapping = ask.memo.qualified_in(*here.expr, ask.scope, kMappings)) return decide(*is_mapping);
    if (ask.memo.unbound_builtin(*here.expr, "dict", ask.scope)) return decide(true);
    if (string_literal(*here.expr)) return follow_string(ask, here);
    if (const auto* subscript = here.expr->as<Subscript>()) return move_to(child(here, subscript->value));
    if (here.expr->as<Name>()) return follow_alias(ask, *here.expr);
    return decide(false);
}

Step step_type_predicate(Ask& ask, Here here) {
    static constexpr std::array<std::string_view, 4> kPredicates = {
        "typing.TypeGuard", "typing.TypeIs", "typing_extensions.TypeGuard", "typing_extensions.TypeIs"};
    if (const auto* subscript = here.expr->as<Subscript>()) return move_to(child(here, subscript->value));
    if (auto is_predicate = ask.memo.qualified_in(*here.expr, ask.scope, kPredicates)) return decide(*is_predicate);
    if (here.expr->as<Name>()) return follow_alias(ask, *here.expr);
    if (string_literal(*here.expr)) return follow_string(ask, here);
    return decide(false);
}

Step single_step(Ask& ask, Question question, Here here) {
    switch (question) {
        case Question::Any: return step_any(ask, here);
        case Question::Object: return step_object(ask, here);
        case Question::TypePredicate: return step_type_predicate(ask, here);
        default: return step_mapping(ask, here);
    }
}

// Expressions met on one path, to find where it closes a cycle. Paths are
// mostly short, so they are held inline and scanned until they grow long.
struct PathSet {
    static constexpr size_t kScanned = 16;
    std::array<const Expr*, kScanned> first;
    size_t first_count = 0;
    std::vector<const Expr*> rest;  // those after the first kScanned
    std::unordered_set<const Expr*> index;

    bool insert(const Expr* expr) {
        if (first_count < kScanned) {
            if (std::find(first.begin(), first.begin() + first_count, expr) != first.begin() + first_count)
                return false;
            first[first_count++] = expr;
            return true;
        }
        if (index.empty()) index.insert(first.begin(), first.end());
        if (!index.insert(expr).second) return false;
        rest.push_back(expr);
        return true;
    }
    template <class Visit>
    void for_each(Visit visit) const {
        std::for_each(first.begin(), first.begin() + first_count, visit);
        std::for_each(rest.begin(), rest.end(), visit);
    }
};

// `is_any`, `is_object`, `is_mapping_type` or `is_type_predicate` from `here`.
bool single_path(Ask& ask, Question question, Here here) {
    PathSet met;  // the tree's expressions on the path, which all share its answer
    std::shared_ptr<const ParsedExpression> held;  // the parse `here` lies in, if any
    std::optional<bool> answer;
    while (!answer) {
        if (!here.expr) {
            answer = false;
            break;
        }
        if (here.stable) {
            if ((answer = ask.memo.answer(question, here.expr, ask.scope))) break;
            // Every parse is new, so only the tree's expressions recur: a
            // cycle passes one of them (an alias target, at least).
            if (!met.insert(here.expr)) {
                answer = false;
                break;
            }
        }
        // A name's step is paid for by the alias chain it follows.
        if (!here.expr->as<Name>() && !ask.memo.spend(ask.scope)) return false;
        Step step = single_step(ask, question, here);
        if (step.answer) {
            answer = step.answer;
        } else {
            here = step.next;
            if (step.parsed) held = std::move(step.parsed);
        }
    }
    met.for_each([&](const Expr* expr) { ask.memo.remember(question, expr, ask.scope, *answer); });
    return *answer && !ask.memo.aborted;
}

// What a union question finds at one of the tree's expressions: whether a
// member there is broad (for `union_contains_broad`: `Any` or `object`; for
// `union_contains_any`: `Any`; for `union_contains_object`: `object`, also
// of what a name stands for), and
// else the tree's expressions where the question goes on. Strings are
// parsed and looked through on the spot: a parse is a tree that only its
// string leads into, so it never takes part in a cycle and need not outlive
// this step.
struct Expansion {
    bool broad = false;
    std::vector<Here> next;
};

Expansion expand_union(Ask& ask, Question question, Here start) {
    Expansion out;
    std::vector<Here> work{start};
    std::vector<std::shared_ptr<const ParsedExpression>> parses;
    // A member gets the single-path questions, then the union question.
    const bool any_counts = question != Question::UnionObject;
    const bool object_counts = question != Question::UnionAny;
    auto member = [&](Here part) {
        if (!part.expr) return;
        if ((any_counts && single_path(ask, Question::Any, part)) ||
            (object_counts && single_path(ask, Question::Object, part))) {
            out.broad = true;
            return;
        }
        if (part.stable) out.next.push_back(part);
        else work.push_back(part);
    };
    while (!work.empty() && !out.broad && !ask.memo.aborted) {
        const Here here = work.back();
        work.pop_back();
        if (here.expr != start.expr && !ask.memo.spend(ask.scope)) break;
        if (const auto* binop = here.expr->as<BinOp>()) {
            if (binop->op != Operator::BitOr) continue;
            member(child(here, binop->left));
            member(child(here, binop->right));
        } else if (string_literal(*here.expr)) {
            if (auto parsed = ask.memo.parse(here, ask.scope)) {
                work.push_back(Here{*parsed->text, parsed->expr, false});
                parses.push_back(std::move(parsed));
            }
        } else if (const auto* subscript = here.expr->as<Subscript>()) {
            if (!is_union_subscript(ask, *subscript)) continue;
            const Here index = child(here, subscript->slice);
            if (const auto* members = index.expr ? index.expr->as<Tuple>() : nullptr) {
                for (const Expr* element : members->elts) member(child(here, element));
            } else {
                member(index);
            }
        } else if (here.expr->as<Name>()) {
            const auto target = ask.memo.alias(*here.expr, ask.scope);
            if (!target) continue;
            if (question == Question::UnionObject && single_path(ask, Question::Object, *target)) out.broad = true;
            else out.next.push_back(*target);
        }
    }
    return out;
}

// `union_contains_broad`, `union_contains_any` or `union_contains_object`
// from `root`: Tarjan's
// search for strongly connected parts over the tree's expressions, with an
// explicit stack. A part whose members are all narrow answers "no" as a
// whole; a broad member answers "yes" for every expression still open,
// since each of them reaches it.
bool union_search(Ask& ask, Question question, Here root) {
    struct Open {
        const Expr* expr;  // null for a root outside the tree
        std::vector<Here> next;
        size_t position;
        uint32_t index;
        uint32_t low;
    };
    struct Visit {
        uint32_t index;
        bool closed;  // answered "no"
    };
    std::unordered_map<const Expr*, Visit> visits;
    std::vector<const Expr*> unanswered;  // visited, their part not yet closed
    std::vector<Open> stack;
    uint32_t counter = 0;

    auto all_yes = [&] {
        for (const Expr* expr : unanswered) ask.memo.remember(question, expr, ask.scope, true);
        return !ask.memo.aborted;
    };
    // Opens `here` (pushed on the stack) or gives its known answer. An
    // expression still open answers "no" for now; its part decides later.
    auto visit = [&](Here here) -> std::optional<bool> {
        if (here.stable) {
            if (auto known = ask.memo.answer(question, here.expr, ask.scope)) return known;
            if (const auto seen = visits.find(here.expr); seen != visits.end()) {
                if (!seen->second.closed) stack.back().low = std::min(stack.back().low, seen->second.index);
                return false;
            }
        }
        if (!ask.memo.spend(ask.scope)) return false;
        const uint32_t index = counter++;
        if (here.stable) {
            visits.emplace(here.expr, Visit{index, false});
            unanswered.push_back(here.expr);
        }
        Expansion expansion = expand_union(ask, question, here);
        if (expansion.broad) return true;
        stack.push_back(Open{here.stable ? here.expr : nullptr, std::move(expansion.next), 0, index, index});
        return std::nullopt;
    };

    if (!root.expr) return false;
    if (const auto known = visit(root)) return *known && all_yes();
    while (!stack.empty() && !ask.memo.aborted) {
        Open& top = stack.back();
        if (top.position < top.next.size()) {
            if (const auto known = visit(top.next[top.position++]); known && *known) return all_yes();
            continue;
        }
        const Open done = std::move(top);
        stack.pop_back();
        if (done.expr && done.low == done.index) {
            for (;;) {
                const Expr* closed = unanswered.back();
                unanswered.pop_back();
                visits.at(closed).closed = true;
                ask.memo.remember(question, closed, ask.scope, false);
                if (closed == done.expr) break;
            }
        }
        if (!stack.empty()) stack.back().low = std::min(stack.back().low, done.low);
    }
    return false;
}

bool any_of(Ask& ask, Here here) { return single_path(ask, Question::Any, here); }
bool object_of(Ask& ask, Here here) { return single_path(ask, Question::Object, here); }
bool mapping_of(Ask& ask, Here here) { return single_path(ask, Question::Mapping, here); }
bool union_broad(Ask& ask, Here here) { return union_search(ask, Question::UnionBroad, here); }
bool union_object(Ask& ask, Here here) { return union_search(ask, Question::UnionObject, here); }
bool union_any(Ask& ask, Here here) { return union_search(ask, Question::UnionAny, here); }
bool type_predicate_of(Ask& ask, Here here) { return single_path(ask, Question::TypePredicate, here); }
bool broad(Ask& ask, Here here) { return any_of(ask, here) || object_of(ask, here); }

// The value types that make a mapping broad: `Any` or `object`, alone or in
// a union; with `AnyOnly`, `Any` alone or in a union.
template <bool AnyOnly>
bool broad_value(Ask& ask, Here value) {
    if constexpr (AnyOnly) return any_of(ask, value) || union_any(ask, value);
    else return broad(ask, value) || union_broad(ask, value);
}

template <bool AnyOnly>
bool broad_value_of(Ask& ask, Here here) {
    // Nested mappings are walked down their value types, all in one tree.
    while (here.expr && ask.memo.spend(ask.scope)) {
        // Only a subscript with a value type can be one: asking that first
        // spares the mapping question, with its alias chains and string
        // parses, for every other shape.
        const auto* subscript = here.expr->as<Subscript>();
        const auto* index = subscript && subscript->slice ? subscript->slice->as<Tuple>() : nullptr;
        if (!index || index->elts.size() < 2) return false;
        if (!mapping_of(ask, here)) return false;
        const Here value = child(here, index->elts[1]);
        if (broad_value<AnyOnly>(ask, value)) return true;
        here = value;
    }
    return false;
}

bool broad_collection_of(Ask& ask, Here here) {
    static constexpr std::array<std::string_view, 3> kQualified = {"typing.Set", "typing.List", "typing.Tuple"};
    static constexpr std::array<std::string_view, 3> kBuiltins = {"set", "list", "tuple"};
    if (!here.expr) return false;
    // Only an alias can stand for the subscript, and alias targets are
    // never plain names.
    if (here.expr->as<Name>()) {
        const auto target = ask.memo.alias(*here.expr, ask.scope);
        if (!target) return false;
        here = *target;
    }
    const auto* subscript = here.expr->as<Subscript>();
    if (!subscript || !subscript->value) return false;
    if (auto is_collection = ask.memo.qualified_in(*subscript->value, ask.scope, kQualified)) {
        if (!*is_collection) return false;
    } else if (std::none_of(kBuiltins.begin(), kBuiltins.end(), [&](std::string_view builtin) {
                   return ask.memo.unbound_builtin(*subscript->value, builtin, ask.scope);
               })) {
        return false;
    }
    const Here index = child(here, subscript->slice);
    if (!index.expr) return false;
    auto broad_element = [&](Here element) { return broad(ask, element) || union_broad(ask, element); };
    if (const auto* elements = index.expr->as<Tuple>()) {
        return std::any_of(elements->elts.begin(), elements->elts.end(),
                           [&](const Expr* element) { return broad_element(child(here, element)); });
    }
    return broad_element(index);
}

// Binding values live in the module's text; when the model was not told
// which text that is, the caller's text is the best guess.
std::string_view module_text(const Resolver& r) { return r.model.source.empty() ? r.source : r.model.source; }

template <bool (*Predicate)(Ask&, Here)>
bool run_with(ResolveMemo& memo, const Resolver& r, const Expr& expr, ScopeId scope) {
    memo.aborted = false;
    Ask ask{memo, scope};
    const bool stable = r.source.data() == memo.module_source.data() && r.source.size() == memo.module_source.size();
    const bool answer = Predicate(ask, Here{r.source, &expr, stable});
    return answer && !memo.aborted;
}

template <bool (*Predicate)(Ask&, Here)>
bool run(const Resolver& r, const Expr& expr, ScopeId scope) {
    if (ResolveMemo* memo = shared_memo(r)) return run_with<Predicate>(*memo, r, expr, scope);
    ResolveMemo own(r.model, module_text(r));
    return run_with<Predicate>(own, r, expr, scope);
}

}  // namespace

bool is_any(const Resolver& r, const Expr& expr, ScopeId scope) { return run<any_of>(r, expr, scope); }
bool is_object(const Resolver& r, const Expr& expr, ScopeId scope) { return run<object_of>(r, expr, scope); }
bool is_mapping_type(const Resolver& r, const Expr& expr, ScopeId scope) { return run<mapping_of>(r, expr, scope); }
bool union_contains_broad(const Resolver& r, const Expr& expr, ScopeId scope) {
    return run<union_broad>(r, expr, scope);
}
bool is_broad_collection(const Resolver& r, const Expr& expr, ScopeId scope) {
    return run<broad_collection_of>(r, expr, scope);
}
bool union_contains_object(const Resolver& r, const Expr& expr, ScopeId scope) {
    return run<union_object>(r, expr, scope);
}
bool has_broad_value_type(const Resolver& r, const Expr& expr, ScopeId scope) {
    return run<broad_value_of<false>>(r, expr, scope);
}
bool union_contains_any(const Resolver& r, const Expr& expr, ScopeId scope) { return run<union_any>(r, expr, scope); }
bool has_any_value_type(const Resolver& r, const Expr& expr, ScopeId scope) {
    return run<broad_value_of<true>>(r, expr, scope);
}
bool is_type_predicate(const Resolver& r, const Expr& expr, ScopeId scope) {
    return run<type_predicate_of>(r, expr, scope);
}

}  // namespace tarnwick
