// Placeholder until the parser lands.
#include "pyparser/ast.h"

namespace pyparser {
std::string_view node_class_name(const Expr&) { return "expr"; }
std::string_view node_class_name(const Stmt&) { return "stmt"; }
std::string_view node_class_name(const Pattern&) { return "pattern"; }
std::string_view node_class_name(const TypeParam&) { return "type_param"; }
}  // namespace pyparser
