// Name lookup, qualified names, aliases and string annotations.
#include "semantic/resolve.h"

#include <algorithm>
#include <exception>

#include "pyparser/string_literal.h"
#include "semantic/resolve_memo.h"

namespace tarnwick {

using namespace pyparser;

std::optional<BindingId> lookup_name(const SemanticModel& model, std::string_view name, ScopeId scope) {
    // The callback decides whether a scope's declared names include the wanted one by scanning the
    // list from the front, so its cost grows with the length of the list.
    return lookup_with(model, name, hash_name(name), scope,
                       [](const std::vector<std::string_view>& declared, std::string_view wanted) {
                           return std::find(declared.begin(), declared.end(), wanted) != declared.end();
                       });
}

std::optional<BindingId> lookup_name(const Resolver& r, std::string_view name, ScopeId scope) {
    // shared_memo yields null when the resolver has no memo it can use, and the lookup then goes
    // through the model alone.
    if (ResolveMemo* memo = shared_memo(r)) return memo->find(name, scope);
    return lookup_name(r.model, name, scope);
}

// For `a.b.c` the loop goes from the outside in and collects `c`, then `b`, so the list is
// reversed to give head `a` and attributes `b`, `c`. A bare name gives an empty list. A chain that
// starts at anything but a name, such as `f().x`, gives nothing.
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
    path.head = name->id();
    std::reverse(path.attributes.begin(), path.attributes.end());
    return path;
}

namespace {

// `text` without a trailing `.component`, or nothing when it does not end so.
std::optional<std::string_view> without_last(std::string_view text, std::string_view component) {
    // The text must be strictly longer than the component, so that back() below has a character to
    // read. `typing.Any` without `Any` leaves `typing`; `Any` alone gives nothing, and so does
    // `MyAny`, where no dot precedes the match.
    if (text.size() <= component.size() || !text.ends_with(component)) return std::nullopt;
    text.remove_suffix(component.size());
    if (text.back() != '.') return std::nullopt;
    text.remove_suffix(1);
    return text;
}

// What of `wanted` is left for the head of the dotted path `expr` to spell
// once its attributes are matched, the last first; nothing on a mismatch.
std::optional<std::string_view> head_part(const Expr& expr, std::string_view wanted) {
    const Expr* current = &expr;
    while (const auto* attribute = current->as<Attribute>()) {
        const auto rest = without_last(wanted, attribute->attr.id);
        if (!rest || !attribute->value) return std::nullopt;
        wanted = *rest;
        current = attribute->value;
    }
    // A bare name has no attributes to match, so the whole of `wanted` comes back. The innermost
    // expression is not checked to be a name; callers have to establish that themselves.
    return wanted;
}

}  // namespace

const Name* dotted_head(const Expr& expr) {
    const Expr* current = &expr;
    while (const auto* attribute = current->as<Attribute>()) {
        if (!attribute->value) return nullptr;
        current = attribute->value;
    }
    return current->as<Name>();
}

// The head's own spelling is never compared, so `import` must be the binding that the head of
// `expr` resolves to. With module `typing` and member `Any`, a bare `A` matches `typing.Any`: the
// member is stripped and `typing` is left to equal the module. With an empty member, `t.Any`
// matches once its attribute is stripped.
bool import_spells(const binding::Import& import, const Expr& expr, std::string_view wanted) {
    auto rest = head_part(expr, wanted);
    if (rest && !import.member().empty()) rest = without_last(*rest, import.member());
    return rest && *rest == import.module();
}

std::optional<std::string> qualified_text(const Binding& binding, const DottedPath& path) {
    const auto* import = std::get_if<binding::Import>(&binding.kind);
    // Only names bound by an import have a qualified name; any other binding gives nothing.
    if (!import) return std::nullopt;
    std::string text(import->qualified());
    for (std::string_view attribute : path.attributes) {
        text += '.';
        text += attribute;
    }
    return text;
}

std::optional<std::string> qualified_name(const SemanticModel& model, const Expr& expr, ScopeId scope) {
    return qualified_name(Resolver{model, model.source}, expr, scope);
}

std::optional<std::string> qualified_name(const Resolver& r, const Expr& expr, ScopeId scope) {
    const auto path = dotted_path(expr);
    if (!path) return std::nullopt;
    const auto id = lookup_name(r, path->head, scope);
    if (!id) return std::nullopt;
    return qualified_text(get_binding(r.model, *id), *path);
}

bool qualified_name_in(const Resolver& r, const Expr& expr, ScopeId scope, std::span<const std::string_view> names) {
    const Name* head = dotted_head(expr);
    // head_part accepts any innermost expression, so a chain not rooted in a name is turned away
    // here.
    if (!head) return false;
    // The head is looked up once some name's attributes match.
    const binding::Import* import = nullptr;
    bool looked_up = false;
    for (std::string_view name : names) {
        const auto imported = head_part(expr, name);
        if (!imported || !may_be_imported(r.model, *imported)) continue;
        if (!looked_up) {
            // Set before the lookup, so that a head that resolves to nothing is not looked up
            // again for the next name.
            looked_up = true;
            const auto id = lookup_name(r, head->id(), scope);
            import = id ? std::get_if<binding::Import>(&get_binding(r.model, *id).kind) : nullptr;
        }
        // The head is the same for every candidate, so if it is not an import no later name can
        // match. An import that merely spells another name lets the loop go on.
        if (!import) return false;
        if (import_spells(*import, expr, name)) return true;
    }
    return false;
}

const Expr* alias_target(const SemanticModel& model, const Expr& expr, ScopeId scope) {
    ResolveMemo memo(model, model.source);
    const auto target = memo.alias(expr, scope);
    return target ? target->expr : nullptr;
}

const Constant* string_literal(const Expr& expr) {
    const auto* constant = expr.as<Constant>();
    // Other kinds of constant and the literal pieces of an f-string give null, so the string
    // annotation functions below ignore them.
    return constant && constant->kind() == ConstantKind::Str && !constant->in_fstring_literal() ? constant : nullptr;
}

std::optional<std::string> string_annotation_text(std::string_view source, const Constant& literal) {
    // Ranges from another text must never be read through this one.
    for (const ByteRange& part : literal.parts())
        if (part.start > part.end || part.end > source.size()) return std::nullopt;
    return string_literal_value(source, literal);
}

std::optional<ParsedExpression> parse_annotation_text(std::string text) {
    // A null byte is a syntax error wherever it stands; found first, it
    // spares the whole parse of the binary tables some modules hold in
    // strings.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    try {
        ParsedExpression parsed = parse_expression(std::move(text));
        // A parse can fail without throwing, so recorded errors, a missing expression and an
        // Invalid root all count as no annotation, just as an exception does.
        if (!parsed.errors.empty() || !parsed.expr || parsed.expr->kind() == ExprKind::Invalid) return std::nullopt;
        return parsed;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<ParsedExpression> parse_string_annotation(std::string_view source, const Expr& literal) {
    const Constant* constant = string_literal(literal);
    if (!constant) return std::nullopt;
    auto text = string_annotation_text(source, *constant);
    if (!text) return std::nullopt;
    return parse_annotation_text(std::move(*text));
}

std::shared_ptr<const ParsedExpression> parsed_string_annotation(ResolveMemo& memo, std::string_view source,
                                                                 const Expr& literal) {
    const Constant* constant = string_literal(literal);
    // The literal test comes first because the memo takes a Constant, not an arbitrary expression.
    return constant ? memo.parsed_string(source, *constant) : nullptr;
}

}  // namespace tarnwick
