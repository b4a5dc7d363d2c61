// TWK003: a value whose type is evident, annotated with a broad type. The
// rule keeps, per check scope, which names hold a known value and which were
// widened (so that recovering them with `cast` can be rejected, TWK004).
#include "rules/known_value_widening.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

namespace tarnwick {

namespace {

// Whether each name assigned in a check scope last got a known value. Open
// addressing in one array: a generated module assigns millions of names,
// which a node-based map would allocate and free one by one.
struct KnownValues {
    struct Slot {
        // With its hash beside it a probe compares names only when the
        // hashes agree.
        [[no_unique_address]] pyparser::NameText name;
        uint32_t name_hash : 30 = 0;
        uint32_t used : 1 = 0;
        uint32_t known : 1 = 0;
    };
    static constexpr uint32_t kHashMask = (uint32_t{1} << 30) - 1;
    // Empty, or a power of two many, at most half used, doubled in place.
    SlotArray<Slot> slots;
    size_t used = 0;
};
static_assert(sizeof(KnownValues::Slot) == 16);

size_t home_of(uint32_t kept_hash, size_t mask) { return kept_hash & mask; }

// The slot of `name`, or the free one where it would go (`slots` not empty).
template <class Slots>
auto& slot_of(Slots& slots, std::string_view name, uint64_t name_hash) {
    const size_t mask = slots.size() - 1;
    const auto kept_hash = static_cast<uint32_t>(name_hash) & KnownValues::kHashMask;
    for (size_t i = home_of(kept_hash, mask);; i = (i + 1) & mask)
        if (!slots[i].used || (slots[i].name_hash == kept_hash && slots[i].name == name)) return slots[i];
}

void set_known(KnownValues& values, std::string_view name, bool known) {
    if ((values.used + 1) * 2 > values.slots.size()) {
        double_slots(
            values.slots, 8, KnownValues::Slot{},
            [](const KnownValues::Slot& slot, size_t mask) { return home_of(slot.name_hash, mask); },
            [](const KnownValues::Slot& slot) { return !slot.used; });
    }
    const uint64_t name_hash = hash_name(name);
    KnownValues::Slot& slot = slot_of(values.slots, name, name_hash);
    if (!slot.used) ++values.used;
    slot.name = name;
    slot.name_hash = static_cast<uint32_t>(name_hash) & KnownValues::kHashMask;
    slot.used = 1;
    slot.known = known;
}

std::optional<bool> find_known(const KnownValues& values, std::string_view name) {
    if (values.slots.empty()) return std::nullopt;
    const KnownValues::Slot& slot = slot_of(values.slots, name, hash_name(name));
    if (!slot.used) return std::nullopt;
    return slot.known;
}

// The facts of one check scope: they start empty when the scope is entered
// and go when it is left.
struct ScopeFacts {
    KnownValues known_values;
    std::unordered_set<std::string_view> widened_names;
};

// One entry per check scope on the walker's stack, the module's first.
using WideningState = std::vector<ScopeFacts>;

WideningState& state_of(RuleChecker& checker) { return *rule_state<WideningState>(checker, RuleCode::TWK003); }

// The broad contract of an annotation, the first test that holds deciding.
// Unions are deliberately not looked into here.
std::optional<std::string_view> broad_contract(const Resolver& resolver, const pyparser::Expr& annotation,
                                               ScopeId scope) {
    if (is_any(resolver, annotation, scope)) return "`Any`";
    if (is_object(resolver, annotation, scope)) return "`object`";
    if (has_broad_value_type(resolver, annotation, scope)) return "an unsafe dictionary contract";
    if (is_broad_collection(resolver, annotation, scope)) return "a broad collection contract";
    return std::nullopt;
}

void record_known_value(RuleChecker& checker, const pyparser::Expr* target, const pyparser::Expr* value) {
    const pyparser::Name* name = target ? target->as<pyparser::Name>() : nullptr;
    if (!name || !value) return;
    const bool known = is_known_value(checker, *value, checker.current_scope());
    set_known(state_of(checker).back().known_values, name->id(), known);
}

bool is_empty_display(const pyparser::Expr& value) {
    if (const auto* dict = value.as<pyparser::Dict>()) return dict->values.size() == 0;
    if (const auto* list = value.as<pyparser::ListExpr>()) return list->elts.size() == 0;
    if (const auto* tuple = value.as<pyparser::Tuple>()) return tuple->elts.size() == 0;
    return false;
}

bool is_ellipsis(const pyparser::Expr& value) {
    const auto* constant = value.as<pyparser::Constant>();
    return constant && constant->kind() == pyparser::ConstantKind::Ellipsis;
}

// Values the options say carry no type of their own to lose: an empty
// display takes its element types from the annotation, and a stub's `...`
// stands for a value defined elsewhere.
bool is_exempt_value(const RuleChecker& checker, const pyparser::Expr& value) {
    if (checker.option(RuleOption::TWK003_ignore_empty_containers) && is_empty_display(value)) return true;
    return checker.option(RuleOption::TWK003_ignore_stub_ellipsis) && checker.context.stub_file && is_ellipsis(value);
}

bool check_widening(RuleChecker& checker, const pyparser::Stmt& statement, uint32_t anchor) {
    const auto* assignment = statement.as<pyparser::AnnAssign>();
    if (assignment == nullptr || assignment->annotation == nullptr || assignment->value == nullptr) return false;
    if (is_exempt_value(checker, *assignment->value)) return false;
    const ScopeId scope = checker.current_scope();
    const pyparser::Expr& annotation = *assignment->annotation;
    auto description = broad_contract(checker.resolver(), annotation, scope);
    if (!description) return false;
    if (!is_known_value(checker, *assignment->value, scope)) return false;
    checker.report(RuleCode::TWK003,
                   "This known value is widened to " + std::string(*description) + "; use a concrete type instead",
                   annotation.range().start, annotation.range().end, anchor);
    if (assignment->target != nullptr) {
        if (const auto* name = assignment->target->as<pyparser::Name>())
            state_of(checker).back().widened_names.insert(name->id());
    }
    return true;
}

}  // namespace

bool is_known_value(const RuleChecker& checker, const pyparser::Expr& expression, ScopeId scope) {
    switch (expression.kind()) {
        case pyparser::ExprKind::Lambda:
        case pyparser::ExprKind::Dict:
        case pyparser::ExprKind::Set:
        case pyparser::ExprKind::List:
        case pyparser::ExprKind::Tuple:
        case pyparser::ExprKind::Constant:
            return true;
        case pyparser::ExprKind::Call: {
            // A new instance of a class defined in this module.
            const pyparser::Name* callee = expression.as<pyparser::Call>()->func->as<pyparser::Name>();
            if (!callee) return false;
            const auto binding = lookup_name(checker.resolver(), callee->id(), scope);
            return binding &&
                   std::holds_alternative<binding::ClassDefinition>(get_binding(checker.semantic, *binding).kind);
        }
        case pyparser::ExprKind::Name:
            // Only the innermost check scope's facts count.
            return known_value_fact(checker, expression.as<pyparser::Name>()->id()).value_or(false);
        default:
            return false;
    }
}

std::optional<bool> known_value_fact(const RuleChecker& checker, std::string_view name) {
    const WideningState* state = rule_state<WideningState>(checker, RuleCode::TWK003);
    if (!state) return std::nullopt;
    return find_known(state->back().known_values, name);
}

bool is_widened_name(const RuleChecker& checker, std::string_view name) {
    const WideningState* state = rule_state<WideningState>(checker, RuleCode::TWK003);
    if (!state) return false;
    for (auto facts = state->rbegin(); facts != state->rend(); ++facts)
        if (facts->widened_names.contains(name)) return true;
    return false;
}

const RuleHooks known_value_widening_rule = {
    .make_state = [] { return std::any(WideningState(1)); },
    .enter_scope = [](RuleChecker& checker) { state_of(checker).emplace_back(); },
    .leave_scope = [](RuleChecker& checker) { state_of(checker).pop_back(); },
    .assignment =
        [](RuleChecker& checker, const pyparser::Assign& assign, uint32_t) {
            if (assign.targets.size() == 1) record_known_value(checker, assign.targets[0], assign.value);
        },
    .annotated_value = check_widening,
    .annotated_assignment =
        [](RuleChecker& checker, const pyparser::AnnAssign& assign, uint32_t) {
            record_known_value(checker, assign.target, assign.value);
        },
};

}  // namespace tarnwick
