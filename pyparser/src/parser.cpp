// Placeholder until the parser lands.
#include "pyparser/parser.h"

namespace pyparser {

ParsedModule parse_module(std::string_view) { return {}; }

ParsedExpression parse_expression(std::string text) {
    ParsedExpression out;
    out.text = std::make_unique<std::string>(std::move(text));
    out.expr = out.arena.make<Expr>(Expr{{0, 0}, InvalidExpr{}});
    out.errors.push_back({"Expected an expression", {0, 0}});
    return out;
}


}  // namespace pyparser
