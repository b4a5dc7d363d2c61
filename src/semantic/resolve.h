// Resolution of names, attributes, aliases and string annotations, and the
// type predicates the rules ask.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pyparser/parser.h"
#include "semantic/scopes.h"

namespace tarnwick {

// Answers kept across the questions of one file check (semantic/resolve_memo.h).
struct ResolveMemo;
// A memo for the file of `model` (which must know its text); the rule
// checker holds one for as long as it walks the file.
std::shared_ptr<ResolveMemo> make_resolve_memo(const SemanticModel& model);

// What resolution reads: the model, the text `expr` arguments point into,
// and optionally the file's memo. Without a memo (or with one made for
// another model) each question is answered on its own.
struct Resolver {
    const SemanticModel& model;
    std::string_view source;
    ResolveMemo* memo = nullptr;
};

std::optional<BindingId> lookup_name(const SemanticModel& model, std::string_view name, ScopeId scope);
// The same through the file's memo, which finds names in long `global` and
// `nonlocal` lists without scanning them.
std::optional<BindingId> lookup_name(const Resolver& r, std::string_view name, ScopeId scope);

struct DottedPath {
    std::string_view head;
    std::vector<std::string_view> attributes;
};
std::optional<DottedPath> dotted_path(const pyparser::Expr& expr);

std::optional<std::string> qualified_name(const SemanticModel& model, const pyparser::Expr& expr, ScopeId scope);
std::optional<std::string> qualified_name(const Resolver& r, const pyparser::Expr& expr, ScopeId scope);
// Whether the qualified name of `expr` is one of `names`, found without
// building it: most calls and annotations name none of them, and most are
// told apart by their last attribute before any lookup.
bool qualified_name_in(const Resolver& r, const pyparser::Expr& expr, ScopeId scope,
                       std::span<const std::string_view> names);

// The expression an alias stands for, or null.
const pyparser::Expr* alias_target(const SemanticModel& model, const pyparser::Expr& expr, ScopeId scope);

// Parses the value of a string literal (`source` is the text its ranges
// point into) as one expression; nothing when it is not a Str constant or
// does not parse.
std::optional<pyparser::ParsedExpression> parse_string_annotation(std::string_view source,
                                                                  const pyparser::Expr& literal);
// The same, shared with the questions of the file's memo that have just
// parsed it. Null when there is none.
std::shared_ptr<const pyparser::ParsedExpression> parsed_string_annotation(ResolveMemo& memo, std::string_view source,
                                                                           const pyparser::Expr& literal);

// `expr` points into `r.source`. Alias and string cycles contribute
// nothing; chains of any length are followed to their end.
bool is_any(const Resolver& r, const pyparser::Expr& expr, ScopeId scope);
bool is_object(const Resolver& r, const pyparser::Expr& expr, ScopeId scope);
bool is_mapping_type(const Resolver& r, const pyparser::Expr& expr, ScopeId scope);
bool union_contains_broad(const Resolver& r, const pyparser::Expr& expr, ScopeId scope);
bool is_broad_collection(const Resolver& r, const pyparser::Expr& expr, ScopeId scope);
// Used by the broad contract rules.
bool union_contains_object(const Resolver& r, const pyparser::Expr& expr, ScopeId scope);
bool has_broad_value_type(const Resolver& r, const pyparser::Expr& expr, ScopeId scope);
// A union (`|` or `typing.Union`) with an `Any` member.
bool union_contains_any(const Resolver& r, const pyparser::Expr& expr, ScopeId scope);
// has_broad_value_type with only `Any` (alone or in a union) as a broad
// value type: `object` values must be narrowed before use.
bool has_any_value_type(const Resolver& r, const pyparser::Expr& expr, ScopeId scope);
// A return annotation that makes its function a type predicate:
// `TypeGuard[...]` or `TypeIs[...]` of `typing` or `typing_extensions`,
// through aliases and strings as the other questions.
bool is_type_predicate(const Resolver& r, const pyparser::Expr& expr, ScopeId scope);

}  // namespace tarnwick
