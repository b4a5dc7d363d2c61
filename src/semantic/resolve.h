// Resolution of names, attributes, aliases and string annotations, and the
// type predicates the rules ask.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyparser/parser.h"
#include "semantic/scopes.h"

namespace tarnwick {

// What resolution reads: the model and the text its tree points into.
struct Resolver {
    const SemanticModel& model;
    std::string_view source;
};

std::optional<BindingId> lookup_name(const SemanticModel& model, std::string_view name, ScopeId scope);

struct DottedPath {
    std::string_view head;
    std::vector<std::string_view> attributes;
};
std::optional<DottedPath> dotted_path(const pyparser::Expr& expr);

std::optional<std::string> qualified_name(const SemanticModel& model, const pyparser::Expr& expr, ScopeId scope);

// The expression an alias stands for, or null.
const pyparser::Expr* alias_target(const SemanticModel& model, const pyparser::Expr& expr, ScopeId scope);

// Parses the value of a string literal (`source` is the text its ranges
// point into) as one expression; nothing when it is not a Str constant or
// does not parse.
std::optional<pyparser::ParsedExpression> parse_string_annotation(std::string_view source,
                                                                  const pyparser::Expr& literal);

// `expr` points into `r.source`. Each call carries its own guard against
// cycles through aliases and string annotations.
bool is_any(const Resolver& r, const pyparser::Expr& expr, ScopeId scope);
bool is_object(const Resolver& r, const pyparser::Expr& expr, ScopeId scope);
bool is_mapping_type(const Resolver& r, const pyparser::Expr& expr, ScopeId scope);
bool union_contains_broad(const Resolver& r, const pyparser::Expr& expr, ScopeId scope);
bool is_broad_collection(const Resolver& r, const pyparser::Expr& expr, ScopeId scope);
// Used by the broad contract rules.
bool union_contains_object(const Resolver& r, const pyparser::Expr& expr, ScopeId scope);
bool has_broad_value_type(const Resolver& r, const pyparser::Expr& expr, ScopeId scope);

}  // namespace tarnwick
