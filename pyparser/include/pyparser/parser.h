// Entry points of the parser. Parsing never fails: syntax errors are
// recorded and a complete tree is returned, with InvalidExpr placeholders
// where something could not be parsed.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pyparser/arena.h"
#include "pyparser/ast.h"

namespace pyparser {

struct SyntaxError {
    std::string message;  // one short sentence, no trailing full stop
    ByteRange range;      // within the text; may be empty
};

struct ParsedModule {
    Arena arena;                      // owns every node of `body`
    StmtList body;
    std::vector<SyntaxError> errors;  // lexer and parser errors, ordered by position
    std::vector<ByteRange> comments;  // every comment token, in source order
};

// Parses `text` as a module. The tree refers to `text`, which must outlive it.
ParsedModule parse_module(std::string_view text);

struct ParsedExpression {
    std::unique_ptr<std::string> text;  // the parsed text; the tree refers to it
    Arena arena;
    Expr* expr = nullptr;               // never null (InvalidExpr on failure)
    std::vector<SyntaxError> errors;
};

// Parses `text` as a single expression (as for a string annotation, with
// surrounding white space and line breaks allowed); positions count from
// the start of `text`.
ParsedExpression parse_expression(std::string text);

}  // namespace pyparser
