// The memo of one file check: lookups that note which names were asked,
// scope classes and alias targets.
#include "semantic/resolve_memo.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>

namespace tarnwick {

using namespace pyparser;

namespace {

const Expr* assigned_value(const Binding& binding) {
    if (const auto* b = std::get_if<binding::Assignment>(&binding.kind)) return b->value;
    if (const auto* b = std::get_if<binding::TypeLikeAssignment>(&binding.kind)) return b->value;
    if (const auto* b = std::get_if<binding::TypeAlias>(&binding.kind)) return b->value;
    return nullptr;
}

// A plain name is answered in a step from its alias target, which keeps the
// answer; keeping one per name as well would only grow the table.
bool kept(const Expr* expr) { return expr->kind() != ExprKind::Name; }

constexpr uint64_t alias_key(BindingId id, ScopeId scope_class) { return (uint64_t{id} << 32) | scope_class; }

// Parsing a string costs one step per this many bytes of its text.
constexpr size_t kParsedBytesPerStep = 32;

// The answer table's first size.
constexpr size_t kFirstAnswerSlots = 64;

// Lists up to this long are scanned; longer ones get a set.
constexpr size_t kScannedList = 8;

// Work allowed in shadowing scopes: a fixed part plus one step per two
// bytes of the file. Real code stays far below (the most in the standard
// library and a large site-packages tree: 26,000 steps in a 158 KB file,
// 0.16 steps per byte); a file built to make every function resolve a long
// chain differently reaches it in well under a second.
constexpr uint64_t kShadowedWorkBase = uint64_t{1} << 18;
constexpr uint64_t kShadowedBytesPerStep = 2;

}  // namespace

ResolveMemo::Answer& ResolveMemo::answer_entry(const Expr* expr, ScopeId scope_class, Question question) {
    if (answers.empty()) answers.assign(kFirstAnswerSlots, Answer{nullptr, 0, Question::Any, false});
    uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(expr));
    h ^= ((uint64_t{scope_class} << 3) | static_cast<uint64_t>(question)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    const size_t mask = answers.size() - 1;
    for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
        Answer& entry = answers[i];
        if (!entry.expr || (entry.expr == expr && entry.scope_class == scope_class && entry.question == question))
            return entry;
    }
}

ResolveMemo::ResolveMemo(const SemanticModel& m, std::string_view module_text)
    : model(&m),
      module_source(module_text),
      shadowed_work_limit(kShadowedWorkBase + module_text.size() / kShadowedBytesPerStep) {}

std::shared_ptr<ResolveMemo> make_resolve_memo(const SemanticModel& model) {
    return std::make_shared<ResolveMemo>(model, model.source);
}

ResolveMemo* shared_memo(const Resolver& r) {
    // Binding values are read through the module's own text; a memo made
    // without it, or for another model, cannot be shared.
    if (!r.memo || r.memo->model != &r.model || r.memo->module_source.empty()) return nullptr;
    return r.memo;
}

void ResolveMemo::build_declarations() {
    declared_built = true;
    shadows.assign(model->scopes.size(), 0);
    class_cache.assign(model->scopes.size(), ClassCache{std::numeric_limits<uint32_t>::max(), 0});
    declarations.reserve(model->bindings.size());
    auto declare = [this](std::string_view declared, uint32_t name_hash, ScopeId id) {
        declarations.push_back(Declaration{declared, id, name_hash, kNoDeclaration});
    };
    // A binding per name and scope.
    for (const Binding& binding : model->bindings)
        if (binding.scope != 0) declare(binding.name, static_cast<uint32_t>(hash_name(binding.name)), binding.scope);
    for (ScopeId id = 1; id < model->scopes.size(); ++id) {
        const Scope& scope = get_scope(*model, id);
        for (std::string_view declared : scope.globals) declare(declared, static_cast<uint32_t>(hash_name(declared)), id);
        for (std::string_view declared : scope.nonlocals) declare(declared, static_cast<uint32_t>(hash_name(declared)), id);
    }
    declaration_heads.assign(std::bit_ceil(std::max<size_t>(declarations.size(), 1)), kNoDeclaration);
    const size_t mask = declaration_heads.size() - 1;
    for (uint32_t i = 0; i < declarations.size(); ++i) {
        uint32_t& head = declaration_heads[declarations[i].name_hash & mask];
        declarations[i].next = head;
        head = i;
    }
}

void ResolveMemo::note_lookup(std::string_view name, uint64_t name_hash) {
    if (!declared_built) build_declarations();
    const auto low_hash = static_cast<uint32_t>(name_hash);
    bool shadowed = false;
    // A declaration once noted leaves its chain, so a name looked up again
    // from each of many scopes that declare it does not walk them all again.
    uint32_t* link = &declaration_heads[low_hash & (declaration_heads.size() - 1)];
    while (*link != kNoDeclaration) {
        Declaration& declaration = declarations[*link];
        if (declaration.name_hash != low_hash || declaration.name != name) {
            link = &declaration.next;
            continue;
        }
        *link = declaration.next;
        shadows[declaration.scope] = 1;
        shadowed = true;
    }
    if (shadowed) ++shadow_generation;
}

ScopeId ResolveMemo::scope_class(ScopeId scope) {
    if (scope == 0 || !declared_built) return 0;
    ClassCache& cached = class_cache.at(scope);
    if (cached.generation == shadow_generation) return cached.scope_class;
    ScopeId current = scope;
    while (current != 0 && !shadows[current]) current = *get_scope(*model, current).parent;
    cached = ClassCache{shadow_generation, current};
    return current;
}

std::optional<BindingId> ResolveMemo::lookup(std::string_view name, ScopeId scope) {
    // The same place in the module's text is the same name, already noted;
    // other texts may not live as long as the memo.
    const bool in_module = !name.empty() && std::less_equal<>()(module_source.data(), name.data()) &&
                           std::less_equal<>()(name.data() + name.size(), module_source.data() + module_source.size());
    if (in_module && name.data() == last_lookup.name.data() && name.size() == last_lookup.name.size() &&
        scope == last_lookup.scope)
        return last_lookup.found;
    const uint64_t name_hash = hash_name(name);
    note_lookup(name, name_hash);
    const auto found = find(name, name_hash, scope);
    if (in_module) last_lookup = LastLookup{name, scope, found};
    return found;
}

std::optional<BindingId> ResolveMemo::find(std::string_view name, ScopeId scope) {
    return find(name, hash_name(name), scope);
}

std::optional<BindingId> ResolveMemo::find(std::string_view name, uint64_t name_hash, ScopeId scope) {
    return lookup_with(*model, name, name_hash, scope, [this](const std::vector<std::string_view>& declared, std::string_view wanted) {
        if (declared.size() <= kScannedList)
            return std::find(declared.begin(), declared.end(), wanted) != declared.end();
        auto [set, fresh] = declared_sets.try_emplace(&declared);
        if (fresh) set->second.insert(declared.begin(), declared.end());
        return set->second.contains(wanted);
    });
}

std::optional<bool> ResolveMemo::qualified_in(const Expr& expr, ScopeId scope, std::span<const std::string_view> names) {
    const Name* head = dotted_head(expr);
    if (!head) return std::nullopt;
    const auto id = lookup(head->id(), scope);
    if (!id) return std::nullopt;
    const auto* import = std::get_if<binding::Import>(&get_binding(*model, *id).kind);
    if (!import) return std::nullopt;
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view name) { return import_spells(*import, expr, name); });
}

bool ResolveMemo::unbound_builtin(const Expr& expr, std::string_view wanted, ScopeId scope) {
    const auto* name = expr.as<Name>();
    return name && name->id() == wanted && !lookup(wanted, scope);
}

bool ResolveMemo::spend(ScopeId scope, uint64_t units) {
    work += units;
    if (scope_class(scope) == 0) return true;
    if (shadowed_work + units > shadowed_work_limit) {
        aborted = true;
        return false;
    }
    shadowed_work += units;
    return true;
}

std::optional<bool> ResolveMemo::answer(Question question, const Expr* expr, ScopeId scope) {
    if (!kept(expr)) return std::nullopt;
    const Answer& entry = answer_entry(expr, scope_class(scope), question);
    if (!entry.expr) return std::nullopt;
    return entry.value;
}

void ResolveMemo::remember(Question question, const Expr* expr, ScopeId scope, bool value) {
    if (aborted || !kept(expr)) return;
    const ScopeId scope_class_now = scope_class(scope);
    Answer* entry = &answer_entry(expr, scope_class_now, question);
    if (entry->expr) return;  // the first answer stays
    if ((answers_used + 1) * 2 > answers.size()) {
        std::vector<Answer> old = std::move(answers);
        answers.assign(old.size() * 2, Answer{nullptr, 0, Question::Any, false});
        for (const Answer& kept_answer : old)
            if (kept_answer.expr)
                answer_entry(kept_answer.expr, kept_answer.scope_class, kept_answer.question) = kept_answer;
        entry = &answer_entry(expr, scope_class_now, question);
    }
    *entry = Answer{expr, scope_class_now, question, value};
    ++answers_used;
}

std::optional<Here> ResolveMemo::alias(const Expr& expr, ScopeId scope) {
    const auto* name = expr.as<Name>();
    if (!name) return std::nullopt;
    auto id = lookup(name->id(), scope);
    if (!id) return std::nullopt;
    if (module_alias_targets.empty()) {
        module_alias_targets.assign(model->bindings.size(), std::nullopt);
        alias_stamps.assign(model->bindings.size(), 0);
    }
    auto known_target = [&](BindingId binding) -> std::optional<const Expr*> {
        const ScopeId scope_class_now = scope_class(scope);
        if (scope_class_now == 0) return module_alias_targets[binding];
        const auto found = alias_targets.find(alias_key(binding, scope_class_now));
        if (found == alias_targets.end()) return std::nullopt;
        return found->second;
    };
    // Every name of the chain is looked up from the scope of the start; a
    // binding met twice closes a cycle, which has no target.
    ++alias_chain;
    std::vector<BindingId>& chain = alias_chain_bindings;
    chain.clear();
    const Expr* target = nullptr;
    for (BindingId current = *id;;) {
        if (const auto known = known_target(current)) {
            target = *known;
            break;
        }
        if (!spend(scope)) return std::nullopt;
        if (alias_stamps[current] == alias_chain) break;
        alias_stamps[current] = alias_chain;
        chain.push_back(current);
        const Expr* value = assigned_value(get_binding(*model, current));
        if (!value) break;
        const auto* next = value->as<Name>();
        if (!next) {
            target = value;
            break;
        }
        const auto next_id = lookup(next->id(), scope);
        if (!next_id) break;
        current = *next_id;
    }
    if (!aborted && !chain.empty()) {
        // Every binding of the chain shares its target. A shadowing scope
        // keeps only the first: its chains are walked within a budget, and
        // a table entry costs more than a step.
        const ScopeId scope_class_now = scope_class(scope);
        if (scope_class_now == 0) {
            for (BindingId binding : chain) module_alias_targets[binding] = target;
        } else {
            alias_targets.emplace(alias_key(chain.front(), scope_class_now), target);
        }
    }
    if (!target) return std::nullopt;
    return Here{module_source, target, true};
}

template <class Spend>
std::shared_ptr<const ParsedExpression> ResolveMemo::parse_literal(std::string_view source, const Constant& literal,
                                                                   Spend spend) {
    // Only nodes of the module's tree stay where they are for the memo's
    // life, so only they can stand for their parse.
    const bool in_module = source.data() == module_source.data() && source.size() == module_source.size();
    if (in_module) {
        for (const StringParse& kept : recent_parses) {
            if (kept.literal != &literal) continue;
            if (!kept.readable || !spend(kept.text_size)) return nullptr;
            return kept.parsed;
        }
    }
    auto text = string_annotation_text(source, literal);
    if (!text) return nullptr;
    const size_t text_size = text->size();
    if (!spend(text_size)) return nullptr;
    std::shared_ptr<const ParsedExpression> parsed;
    if (auto made = parse_annotation_text(std::move(*text))) parsed = std::make_shared<ParsedExpression>(std::move(*made));
    if (in_module) {
        recent_parses[next_kept_parse] = StringParse{&literal, true, text_size, parsed};
        next_kept_parse = (next_kept_parse + 1) % kKeptParses;
    }
    return parsed;
}

std::shared_ptr<const ParsedExpression> ResolveMemo::parse(Here here, ScopeId scope) {
    const Constant* literal = here.expr ? string_literal(*here.expr) : nullptr;
    if (!literal) return nullptr;
    return parse_literal(here.source, *literal,
                         [&](size_t text_size) { return spend(scope, 1 + text_size / kParsedBytesPerStep); });
}

std::shared_ptr<const ParsedExpression> ResolveMemo::parsed_string(std::string_view source, const Constant& literal) {
    return parse_literal(source, literal, [](size_t) { return true; });
}

}  // namespace tarnwick
