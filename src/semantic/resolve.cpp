// Name lookup, qualified names, aliases and string annotations.
#include "semantic/resolve.h"

#include <algorithm>
#include <exception>

#include "pyparser/string_literal.h"
#include "semantic/resolve_guard.h"

namespace tarnwick {

using namespace pyparser;

std::optional<BindingId> lookup_name(const SemanticModel& model, std::string_view name, ScopeId scope) {
    ScopeId current = scope;
    for (;;) {
        const Scope& s = get_scope(model, current);
        if (const auto found = s.symbols.find(name); found != s.symbols.end()) return found->second;
        if (s.kind != ScopeKind::Module && s.kind != ScopeKind::Class) {
            if (std::find(s.globals.begin(), s.globals.end(), name) != s.globals.end()) {
                current = 0;
                continue;
            }
            if (std::find(s.nonlocals.begin(), s.nonlocals.end(), name) != s.nonlocals.end()) {
                // Only an enclosing function-like or class scope can hold a
                // nonlocal; the module scope never does.
                if (!s.parent || !get_scope(model, *s.parent).parent) return std::nullopt;
                current = *s.parent;
                continue;
            }
        }
        if (!s.parent) return std::nullopt;
        current = *s.parent;
    }
}

std::optional<DottedPath> dotted_path(const Expr& expr) {
    DottedPath path;
    const Expr* current = &expr;
    while (const auto* attribute = current->as<Attribute>()) {
        path.attributes.push_back(attribute->attr.id);
        if (!attribute->value) return std::nullopt;
        current = attribute->value;
    }
    const auto* name = current->as<Name>();
    if (!name) return std::nullopt;
    path.head = name->id;
    std::reverse(path.attributes.begin(), path.attributes.end());
    return path;
}

std::optional<std::string> qualified_name(const SemanticModel& model, const Expr& expr, ScopeId scope) {
    auto path = dotted_path(expr);
    if (!path) return std::nullopt;
    const auto id = lookup_name(model, path->head, scope);
    if (!id) return std::nullopt;
    const auto* import = std::get_if<binding::Import>(&get_binding(model, *id).kind);
    if (!import) return std::nullopt;
    std::string text(import->module);
    if (!import->member.empty()) {
        text += '.';
        text += import->member;
    }
    for (std::string_view attribute : path->attributes) {
        text += '.';
        text += attribute;
    }
    return text;
}

const Expr* alias_target(const SemanticModel& model, const Expr& expr, ScopeId scope) {
    // A plain-name chain visits each binding at most once, so it needs no cap.
    ResolveCall call(model, model.source, ResolveCall::kUnlimited);
    const auto target = call.follow_alias(Here{model.source, &expr}, scope);
    return target ? target->expr : nullptr;
}

const Constant* string_literal(const Expr& expr) {
    const auto* constant = expr.as<Constant>();
    return constant && constant->kind == ConstantKind::Str && !constant->in_fstring_literal ? constant : nullptr;
}

std::optional<std::string> string_annotation_text(std::string_view source, const Constant& literal) {
    // Ranges from another text must never be read through this one.
    for (const ByteRange& part : literal.parts)
        if (part.start > part.end || part.end > source.size()) return std::nullopt;
    return string_literal_value(source, literal);
}

std::optional<ParsedExpression> parse_annotation_text(std::string text) {
    try {
        ParsedExpression parsed = parse_expression(std::move(text));
        if (!parsed.errors.empty() || !parsed.expr || parsed.expr->kind() == ExprKind::Invalid) return std::nullopt;
        return parsed;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

const Expr* assigned_value(const Binding& binding) {
    if (const auto* b = std::get_if<binding::Assignment>(&binding.kind)) return b->value;
    if (const auto* b = std::get_if<binding::TypeLikeAssignment>(&binding.kind)) return b->value;
    if (const auto* b = std::get_if<binding::TypeAlias>(&binding.kind)) return b->value;
    return nullptr;
}

// Keys of the path set: bindings, and string literals of the module text.
constexpr uint64_t binding_key(BindingId id) { return (uint64_t{1} << 32) | id; }
constexpr uint64_t module_string_key(uint32_t start) { return (uint64_t{2} << 32) | start; }

}  // namespace

std::optional<Here> ResolveCall::follow_alias(Here here, ScopeId scope) {
    const auto* name = here.expr ? here.expr->as<Name>() : nullptr;
    if (!name) return std::nullopt;
    std::string_view current = name->id;
    for (;;) {
        // Every name of the chain is looked up from the scope of the start.
        const auto id = lookup_name(model, current, scope);
        if (!id || !enter(binding_key(*id))) return std::nullopt;
        const Expr* value = assigned_value(get_binding(model, *id));
        if (!value) return std::nullopt;
        const auto* next = value->as<Name>();
        if (!next) return Here{module_source, value};
        current = next->id;
    }
}

std::optional<Here> ResolveCall::enter_string(Here here, std::unique_ptr<ParsedExpression>& holder) {
    const Constant* literal = here.expr ? string_literal(*here.expr) : nullptr;
    if (!literal) return std::nullopt;
    // A literal of the module can be met again through a binding; one inside
    // a parsed text is new each time (its text is a fresh parse and shorter
    // than the literal it came from), so spending a hop suffices for it.
    const bool in_module = here.source.data() == module_source.data() && here.source.size() == module_source.size();
    if (in_module ? !enter(module_string_key(here.expr->range.start)) : !spend_hop()) return std::nullopt;
    auto text = string_annotation_text(here.source, *literal);
    if (!text) return std::nullopt;
    if (hop_limit != kUnlimited) {
        parsed_bytes += text->size();
        if (parsed_bytes > kMaxParsedBytes) return std::nullopt;
    }
    auto parsed = parse_annotation_text(std::move(*text));
    if (!parsed) return std::nullopt;
    holder = std::make_unique<ParsedExpression>(std::move(*parsed));
    return Here{*holder->text, holder->expr};
}

std::optional<ParsedExpression> parse_string_annotation(std::string_view source, const Expr& literal) {
    const Constant* constant = string_literal(literal);
    if (!constant) return std::nullopt;
    auto text = string_annotation_text(source, *constant);
    if (!text) return std::nullopt;
    return parse_annotation_text(std::move(*text));
}

}  // namespace tarnwick
