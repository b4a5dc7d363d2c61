// Statements: the module, blocks, simple and compound statements.
#include <algorithm>
#include <iterator>
#include <utility>

#include "parser_internal.h"

namespace pyparser::detail {

namespace {

using K = TokenKind;

// Writes `op` only when it returns true. The caller passes an uninitialised Operator and may read
// it only after a true result; any other token, `=` and `:=` included, leaves `op` untouched.
bool aug_operator(TokenKind k, Operator& op) {
    switch (k) {
        case K::PlusEqual: op = Operator::Add; return true;
        case K::MinusEqual: op = Operator::Sub; return true;
        case K::StarEqual: op = Operator::Mult; return true;
        case K::AtEqual: op = Operator::MatMult; return true;
        case K::SlashEqual: op = Operator::Div; return true;
        case K::PercentEqual: op = Operator::Mod; return true;
        case K::AmperEqual: op = Operator::BitAnd; return true;
        case K::VbarEqual: op = Operator::BitOr; return true;
        case K::CircumflexEqual: op = Operator::BitXor; return true;
        case K::LeftShiftEqual: op = Operator::LShift; return true;
        case K::RightShiftEqual: op = Operator::RShift; return true;
        case K::DoubleStarEqual: op = Operator::Pow; return true;
        case K::DoubleSlashEqual: op = Operator::FloorDiv; return true;
        default: return false;
    }
}


}  // namespace

// Collects the statements on top of `stmts` and moves them to the arena at the end. Each round
// consumes at least one token, so broken input cannot stall the loop. An indentation without a
// header is reported once; its lines are then read as module statements, and the Dedent that later
// closes it is dropped by the branch below.
StmtList Parser::parse_module_body() {
    std::size_t mark = stmts.mark();
    while (!at(K::EndOfFile)) {
        if (at(K::Indent)) {
            error("Unexpected indentation", tok().range);
            advance();
            continue;
        }
        if (at(K::Dedent) || at(K::Newline)) {
            advance();
            continue;
        }
        // An index relative to `mark`, so it stays valid in the finished list. One call can append
        // several statements: if three are present and the line `a; b` follows, the run is [3, 5),
        // and both share the larger bound.
        const auto first = uint32_t(stmts.mark() - mark);
        // Module statements are at depth 2, so one of height h reaches h + 1.
        if (parse_statement() >= kMaxTreeDepth) possibly_too_deep.emplace_back(first, uint32_t(stmts.mark() - mark));
    }
    return stmts.finish(arena, mark);
}

// One statement line or compound statement, appended to `stmts`. Always
// consumes at least one token. Returns a bound on the height of each
// statement appended. A path down from a compound statement runs through
// nodes built here outside the nested statements, then possibly down one
// nested statement: it is no longer than those nodes plus the largest bound
// of the nested statements. A simple statement nests none.
uint64_t Parser::parse_statement() {
    // Returning early is fine for the height bookkeeping because nothing is built or appended
    // here: the counters of the enclosing statement stay as they are, and 0 is a correct bound for
    // no statement.
    if (at(K::Error)) [[unlikely]] {
        // Text no statement starts with (a file of it makes millions of
        // these): the error the descent below would report, the same line
        // skipped, without the descent.
        depth_error_reported = false;
        error_found("Expected a statement", tok().range);
        advance();
        skip_to_line_end();
        return 0;
    }
    // The counters are saved and zeroed so that the nested statements parsed from here on add up
    // for this statement alone. The outer values are merged back at the end, so every way out
    // between these lines and the merge would have to restore them.
    const uint64_t built_before = nodes_built;
    const uint64_t outer_nested_nodes = std::exchange(nested_nodes, 0);
    const uint64_t outer_nested_height = std::exchange(nested_height, 0);
    std::size_t before = pos;
    depth_error_reported = false;
    uint64_t height = 0;
    if (Stmt* s = parse_compound_statement()) {
        stmts.push(s);
        // Nodes outside the nested statements plus the highest nested bound. With 10 nodes built
        // in all, 6 of them in nested statements whose largest bound is 4, the result is 10 - 6 +
        // 4 = 8.
        height = nodes_built - built_before - nested_nodes + nested_height;
    } else {
        // Also reached when parse_compound_statement consumed tokens, reported an error and gave
        // up, as after `async` with no def, for or with. The rest of the line is then read as
        // simple statements from the current token.
        height = parse_simple_statements();
    }
    // Keeps the promise of consuming a token, on which the loops in parse_module_body and
    // parse_block depend to end.
    if (pos == before) advance();
    const uint64_t built = nodes_built - built_before;
    // To the enclosing statement this whole statement is nested, so all its nodes move into that
    // total, while the height only competes for the maximum: siblings lie beside each other and
    // their heights do not add up.
    nested_nodes = outer_nested_nodes + built;
    nested_height = std::max(outer_nested_height, height);
    return height;
}

// Returns the most nodes built for one of the statements, a bound on the
// height of each.
uint64_t Parser::parse_simple_statements() {
    // The maximum over the statements, not the sum, since each is a tree of its own: for `a; b`
    // with 2 and 5 nodes the result is 5.
    uint64_t most_nodes = 0;
    for (;;) {
        std::size_t before = pos;
        const uint64_t built_before = nodes_built;
        Stmt* s = parse_simple_statement();
        most_nodes = std::max(most_nodes, nodes_built - built_before);
        if (s) stmts.push(s);
        if (at(K::Semicolon)) {
            // A ';' may end the line, so a line end after it stops the loop instead of asking for
            // another statement.
            advance();
            if (at(K::Newline) || at(K::EndOfFile)) break;
            continue;
        }
        if (at(K::Newline) || at(K::EndOfFile)) break;
        // Two expressions side by side, as in `print x`. Only a bare Name `print` or `exec` gets
        // the special message, and its range runs from that name to the end of the next token: 0
        // to 7 for `print x` at the start of the text. Every other case falls through to the
        // general error.
        if (s && s->kind() == StmtKind::Expr && tok_text(tok()).size() && starts_expression()) {
            const Expr* v = s->as<ExprStmt>()->value;
            if (auto* n = v->as<Name>(); n && (n->id() == "print" || n->id() == "exec")) {
                error2("Missing parentheses in call to '", n->id(), "'", span(v->range().start, tok().range.end));
                skip_to_line_end();
                return most_nodes;
            }
        }
        error_found("Expected a statement end", tok().range);
        // A statement that failed on its first token consumed nothing, so that token is passed
        // here before the rest of the line is skipped.
        if (pos == before) advance();
        skip_to_line_end();
        return most_nodes;
    }
    eat(K::Newline);
    return most_nodes;
}

Stmt* Parser::parse_simple_statement() {
    // tok() returns a value whose lifetime this reference extends. `t` therefore remains the
    // keyword's token after advance(), which the ranges and the later test for Global depend on.
    const Token& t = tok();
    uint32_t start = t.range.start;
    switch (t.kind) {
        case K::Pass: advance(); return make_stmt(t.range, Pass{});
        case K::Break: advance(); return make_stmt(t.range, Break{});
        case K::Continue: advance(); return make_stmt(t.range, Continue{});
        case K::Return: {
            advance();
            Expr* value = nullptr;
            // A bare `return` keeps a null value and, because the range ends at prev_end(), covers
            // just the keyword.
            if (starts_expression() || at(K::Star)) value = parse_star_expressions();
            return make_stmt(span(start, prev_end()), Return{value});
        }
        case K::Raise: {
            advance();
            Expr* exc = nullptr;
            Expr* cause = nullptr;
            if (starts_expression()) {
                exc = parse_expression();
                // `from` is looked for only after an exception expression. In `raise from x` it
                // stays unread, and parse_simple_statements reports it as a missing statement end.
                if (eat(K::From)) cause = parse_expression();
            }
            return make_stmt(span(start, prev_end()), Raise{exc, cause});
        }
        case K::Global:
        case K::Nonlocal: {
            advance();
            std::size_t mark = idents.mark();
            // Every comma must be followed by a name: `global a,` comes round once more, reports
            // the error and keeps the names read so far.
            do {
                if (!at(K::Name)) {
                    error_found("Expected a name", tok().range);
                    break;
                }
                idents.push(ident(advance()));
            } while (eat(K::Comma));
            List<Identifier> names = idents.finish(arena, mark);
            if (t.kind == K::Global) return make_stmt(span(start, prev_end()), Global{names});
            return make_stmt(span(start, prev_end()), Nonlocal{names});
        }
        case K::Del: {
            advance();
            std::size_t mark = exprs.mark();
            do {
                // Ends the list quietly after a trailing comma, so `del a,` is accepted with one
                // target. Only when nothing has been collected, as in a bare `del`, is a missing
                // expression reported; the Delete node then has no targets.
                if (!(starts_expression() || at(K::Star))) {
                    if (exprs.mark() == mark) error_found("Expected an expression", tok().range);
                    break;
                }
                Expr* target = at(K::Star) ? parse_star_expression() : parse_expression();
                check_target(target, true);
                exprs.push(target);
            } while (eat(K::Comma));
            ExprList targets = exprs.finish(arena, mark);
            return make_stmt(span(start, prev_end()), Delete{targets});
        }
        case K::Assert: {
            advance();
            Expr* test = parse_expression();
            Expr* msg = nullptr;
            if (eat(K::Comma)) msg = parse_expression();
            return make_stmt(span(start, prev_end()), Assert{test, msg});
        }
        case K::Import: return parse_import();
        case K::From: return parse_from_import();
        case K::Name:
            // `type` is an ordinary name unless the next tokens show an alias, so the test comes
            // before the expression path and consumes nothing.
            if (looks_like_type_alias()) return parse_type_alias();
            break;
        default: break;
    }
    return parse_expression_statement();
}

// The first expression is parsed before it is known whether it is a target; the token after it
// decides between assignment, augmented assignment, annotation and plain expression. Targets are
// therefore checked, and their context changed to Store, only afterwards on the finished node.
// Returns null, with nothing consumed, when no expression starts here.
Stmt* Parser::parse_expression_statement() {
    uint32_t start = cur_start();
    if (!starts_expression() && !at(K::Star) && !at(K::Yield)) {
        error_found("Expected a statement", tok().range);
        return nullptr;
    }
    Expr* first = parse_yield_or_star_expressions();
    if (at(K::ColonEqual)) {
        // A name written in parentheses starts after the statement does, so `(x) := 1` gets the
        // other message.
        if (first->kind() == ExprKind::Name && first->range().start == start) {
            error("Assignment expression must be parenthesized here", span(first->range().start, tok().range.end));
        } else {
            error2("Cannot use assignment expressions with ", expr_description(first), "", first->range());
        }
        advance();
        // Parsed only to move past the right-hand side; the result is dropped and one Invalid
        // expression stands for the whole statement.
        parse_expression();
        return make_stmt(span(start, prev_end()), ExprStmt{invalid(span(start, prev_end()))});
    }
    if (at(K::Equal)) {
        std::size_t mark = exprs.mark();
        Expr* value = first;
        // Each '=' turns the value read so far into a target. For `a = b = 1`, `a` is pushed and
        // `b` becomes the value, then `b` is pushed and `1` becomes the value: targets [a, b],
        // value 1. The parse calls in between use `exprs` too, but leave it as they found it, so
        // the targets remain contiguous above `mark`.
        while (eat(K::Equal)) {
            check_target(value, false);
            exprs.push(value);
            if (starts_expression() || at(K::Star) || at(K::Yield)) {
                value = parse_yield_or_star_expressions();
            } else {
                error_found("Expected an expression", tok().range);
                // A zero-width placeholder where the value should stand, so the Assign still has a
                // value and keeps the targets already read.
                value = invalid(span(cur_start(), cur_start()));
                break;
            }
        }
        ExprList targets = exprs.finish(arena, mark);
        note_depth(depth + 1);
        return make_stmt(span(start, prev_end()), Assign{targets, value});
    }
    Operator op;
    if (aug_operator(kind(), op)) {
        // Only a single name, attribute or subscript can be updated in place, so this does not go
        // through check_target as the plain assignment does. An Invalid operand gets no further
        // message. After an error the right side is still parsed and the node still built.
        switch (first->kind()) {
            case ExprKind::Name: case ExprKind::Attribute: case ExprKind::Subscript:
                set_ctx(first, ExprContext::Store);
                break;
            case ExprKind::Invalid: break;
            default:
                error2("'", expr_description(first), "' is an illegal expression for augmented assignment",
                      first->range());
        }
        advance();
        Expr* value = parse_yield_or_star_expressions();
        return make_stmt(span(start, prev_end()), AugAssign{first, op, value});
    }
    if (at(K::Colon)) {
        bool simple = false;
        switch (first->kind()) {
            case ExprKind::Name:
                // True only for a name without parentheses. In `(x): int` the statement starts at
                // 0 and the name at 1, so `simple` stays false, as it does for `a.b: int`.
                simple = first->range().start == start;
                [[fallthrough]];
            case ExprKind::Attribute: case ExprKind::Subscript:
                set_ctx(first, ExprContext::Store);
                break;
            case ExprKind::Tuple:
                error("Only single target (not tuple) can be annotated", first->range());
                break;
            case ExprKind::List:
                error("Only single target (not list) can be annotated", first->range());
                break;
            case ExprKind::Invalid: break;
            default:
                error("Illegal target for annotation", first->range());
        }
        advance();
        Expr* annotation = parse_expression();
        Expr* value = nullptr;
        // The annotation is a single expression, but the value may be a yield or a tuple without
        // parentheses, as in `x: tuple = 1, 2`.
        if (eat(K::Equal)) value = parse_yield_or_star_expressions();
        return make_stmt(span(start, prev_end()), AnnAssign{first, annotation, value, simple});
    }
    return make_stmt(span(start, prev_end()), ExprStmt{first});
}

// ------------------------------------------------------------------ imports

static std::string_view join_dotted(Parser& p, uint32_t start, uint32_t end, bool spaced, bool non_ascii) {
    // A view into the source text, returned as it is in the common case, so that an ordinary
    // module name needs no copy.
    std::string_view raw = p.text.substr(start, end - start);
    if (!spaced && !non_ascii) return raw;
    // Written with white space (or line continuations) between the parts:
    // CPython keeps the name without them, and each part in its NFKC form
    // (a dot neither composes nor reorders, so the whole may be normalised).
    std::string joined;
    for (char c : raw) {
        if (c != ' ' && c != '\t' && c != '\\' && c != '\n' && c != '\r' && c != '\f') joined.push_back(c);
    }
    if (non_ascii) {
        std::string_view normal = p.normalized_name(joined);
        // A view on the local `joined` must not leave this function. When the name was already in
        // normal form the result may still point there, and the comparison of addresses sends that
        // case on to the last line.
        if (normal.data() != joined.data()) return normal;
    }
    // Without spacing `joined` equals `raw` character for character, so the source text itself can
    // serve; with spacing, `os . path` needs an arena copy of `os.path`.
    return spaced ? p.arena.copy_text(joined) : raw;
}

// On failure reports the error, consumes nothing and leaves `name` and `range` unset. On success
// `range` covers the source from the first part to the last, with any white space between them,
// while `name` is free of it.
static bool parse_dotted_name(Parser& p, std::string_view& name, ByteRange& range) {
    if (!p.at(K::Name)) {
        p.error_found("Expected a module name", p.tok().range);
        return false;
    }
    const Token& first = p.advance();
    uint32_t end = first.range.end;
    bool spaced = false;
    bool non_ascii = p.may_be_non_ascii(first);
    // A dot is taken only together with the name after it; in `import a.` the dot stays for the
    // caller to report.
    while (p.at(K::Dot) && p.peek_kind() == K::Name) {
        // White space shows as a gap between token offsets. In `os .path` the first part ends at 2
        // and the dot starts at 3, so the name counts as spaced; the test after the dot does the
        // same for its other side.
        if (p.tok().range.start != end) spaced = true;
        p.advance();
        if (p.tok().range.start != p.prev_end()) spaced = true;
        const Token& part = p.advance();
        non_ascii = non_ascii || p.may_be_non_ascii(part);
        end = part.range.end;
    }
    range = span(first.range.start, end);
    name = join_dotted(p, range.start, range.end, spaced, non_ascii);
    return true;
}

// Returns true both when an alias was read and when there is no `as` at all; false means an error
// was reported and the list should stop. The alias range grows to include the new name: `a as b`
// goes from [0, 1) to [0, 6).
static bool parse_asname(Parser& p, Alias& alias) {
    if (!p.eat(K::As)) return true;
    if (!p.at(K::Name)) {
        p.error_found("Expected a name after 'as'", p.tok().range);
        return false;
    }
    alias.has_asname = true;
    alias.asname = p.ident(p.advance());
    alias.range.end = alias.asname.range.end;
    return true;
}

Stmt* Parser::parse_import() {
    uint32_t start = advance().range.start;
    std::size_t mark = aliases.mark();
    do {
        Alias a;
        if (!parse_dotted_name(*this, a.name, a.range)) break;
        // The alias goes into the arena and onto the stack before its `as` part is read, and
        // parse_asname completes it in place. After an error there the module name is still in the
        // list.
        aliases.push(make_helper(a));
        if (!parse_asname(*this, *aliases.items.back())) break;
    } while (eat(K::Comma));
    List<Alias*> names = aliases.finish(arena, mark);
    return make_stmt(span(start, prev_end()), Import{names});
}

// `from __future__ import` names only the features the language knows;
// anything else is a syntax error at the offending name, wherever the
// statement stands.
static void check_future_features(Parser& p, const List<Alias*>& names) {
    static constexpr std::string_view kFeatures[] = {
        "nested_scopes", "generators", "division", "absolute_import", "with_statement",
        "print_function", "unicode_literals", "barry_as_FLUFL", "generator_stop", "annotations",
    };
    for (const Alias* alias : names) {
        // Compares the imported name, not the one after `as`. The loop goes on after an error, so
        // each unknown feature gets its own message.
        if (std::find(std::begin(kFeatures), std::end(kFeatures), alias->name) != std::end(kFeatures)) continue;
        if (alias->name == "braces") p.error("Not a chance", alias->range);
        else p.error2("Future feature ", alias->name, " is not defined", alias->range);
    }
}

Stmt* Parser::parse_from_import() {
    uint32_t start = advance().range.start;
    uint32_t level = 0;
    for (;;) {
        if (eat(K::Dot)) ++level;
        else if (eat(K::Ellipsis)) level += 3;
        else break;
    }
    ImportFrom node{false, {}, {}, level};
    if (!at(K::Import)) {
        ByteRange r;
        // parse_dotted_name reports its own error, and `has_module` then stays false. Without a
        // module name the statement is valid only when dots came before `import`, as in `from .
        // import x`; hence the test of `level` below.
        if (parse_dotted_name(*this, node.module, r)) node.has_module = true;
    } else if (level == 0) {
        error("Expected a module name, found 'import'", tok().range);
    }
    std::size_t mark = aliases.mark();
    if (expect(K::Import, "'import'")) {
        if (at(K::Star)) {
            const Token& star = advance();
            // The name is a view on a string literal, which lives as long as the program, so
            // unlike a computed name it needs no arena copy.
            aliases.push(make_helper(Alias{star.range, "*", {}, false}));
        } else {
            bool paren = eat(K::LeftParen);
            bool trailing = false;
            while (at(K::Name)) {
                // `trailing` is true only while the last token taken is a comma. For `from a
                // import b,` it is cleared at `b`, set after the comma, and still set when the
                // loop finds no further name. The breaks happen while it is false.
                trailing = false;
                const Token& n = advance();
                Alias a{n.range, name_text(n), {}, false};
                aliases.push(make_helper(a));
                if (!parse_asname(*this, *aliases.items.back())) break;
                if (!eat(K::Comma)) break;
                trailing = true;
            }
            if (aliases.mark() == mark) error_found("Expected a name to import", tok().range);
            if (paren) {
                expect(K::RightParen, "')'");
            } else if (trailing) {
                // The token just before the current one is the comma itself.
                error("Trailing comma not allowed without surrounding parentheses", token(pos - 1).range);
            }
        }
    }
    node.names = aliases.finish(arena, mark);
    // With a level above 0, `from .__future__ import x` names a relative module that merely shares
    // the name, so its imports are not checked.
    if (level == 0 && node.has_module && node.module == "__future__") check_future_features(*this, node.names);
    return make_stmt(span(start, prev_end()), node);
}

// ------------------------------------------------------------------ blocks

// The statements after a compound statement's ':' (an indented block or
// simple statements on the same line).
StmtList Parser::parse_block() {
    // The early returns below can leave out finish() because nothing has been pushed above `mark`
    // by then.
    std::size_t mark = stmts.mark();
    if (!at(K::Newline)) {
        if (at(K::EndOfFile)) {
            error("Expected an indented block", tok().range);
            return {};
        }
        // Calls parse_simple_statements rather than parse_statement, so `if a: while b: c` is an
        // error at `while`. The nodes built here are not entered as nested; they count in full for
        // the enclosing statement, whose height bound can only become larger by that.
        parse_simple_statements();
        return stmts.finish(arena, mark);
    }
    advance();
    if (!at(K::Indent)) {
        error("Expected an indented block", tok().range);
        return {};
    }
    advance();
    // Held until the function returns, so the statements of this block are parsed one level
    // deeper. The Indent is consumed first, which is why the skipping below starts at level 1.
    NestingLevel nesting(*this);
    if (!nesting.ok) {
        // Skip the whole over-deep block, nested blocks included.
        std::size_t level = 1;
        // Stops after the Dedent that matches the Indent already taken. For Indent, Dedent, Dedent
        // the level goes 1, 2, 1, 0, leaving the parser just past the block as in the normal case.
        while (!at(K::EndOfFile) && level > 0) {
            if (at(K::Indent)) ++level;
            else if (at(K::Dedent)) --level;
            advance();
        }
        return {};
    }
    while (!at(K::Dedent) && !at(K::EndOfFile)) {
        if (at(K::Indent)) {
            error("Unexpected indentation", tok().range);
            advance();
            continue;
        }
        if (at(K::Newline)) {
            advance();
            continue;
        }
        parse_statement();
    }
    // At the end of the file there may be no Dedent, and then nothing is consumed.
    eat(K::Dedent);
    return stmts.finish(arena, mark);
}

// ------------------------------------------------------------------ compound

bool Parser::looks_like_type_alias() {
    // Only `type X =` and `type X[` qualify. In `type = 3` and `type(x)` the second token is not a
    // name, so `type` stays an ordinary identifier there.
    if (tok_text(tok()) != "type") return false;
    if (peek_kind() != K::Name) return false;
    TokenKind after = peek_kind(2);
    return after == K::Equal || after == K::LeftBracket;
}

bool Parser::looks_like_match() {
    if (tok_text(tok()) != "match") return false;
    // `match` followed by an expression and a ':' that ends the line; else
    // it is an ordinary name (`match = 1`, `match(x)`, `match.group()`).
    switch (peek_kind()) {
        case K::Name: case K::Number: case K::String: case K::FStringStart: case K::TStringStart:
        case K::LeftParen: case K::LeftBracket: case K::LeftBrace: case K::Minus: case K::Plus:
        case K::Tilde: case K::Not: case K::Lambda: case K::Await: case K::True: case K::False:
        case K::None: case K::Ellipsis: case K::Star:
            break;
        default:
            return false;
    }
    // Looks ahead without moving `pos`. Colons inside brackets do not count: in `match x[1:2]:`
    // the first colon is at level 1 and is passed over, the second is at level 0 and followed by
    // the line end, so this is a match statement. `match(x)` reaches the line end without such a
    // colon and is a call.
    std::size_t level = 0;
    for (std::size_t i = pos + 1;; ++i) {
        TokenKind k = token_kind(i);
        // A ';' never occurs in a header; stopping there keeps a long line
        // of `match ...;` statements linear.
        if (k == K::Newline || k == K::EndOfFile || k == K::Semicolon) return false;
        if (k == K::LeftParen || k == K::LeftBracket || k == K::LeftBrace) ++level;
        else if ((k == K::RightParen || k == K::RightBracket || k == K::RightBrace) && level > 0) --level;
        else if (k == K::Colon && level == 0) {
            return token_kind(i + 1) == K::Newline;
        }
    }
    return false;
}

// A null result means either that no compound statement starts here, with nothing consumed, or
// that one was broken and has been reported after some tokens were consumed. parse_statement goes
// on with simple statements in both cases.
Stmt* Parser::parse_compound_statement() {
    switch (kind()) {
        case K::If: return parse_if();
        case K::While: return parse_while();
        case K::For: return parse_for(cur_start(), false);
        case K::With: return parse_with(cur_start(), false);
        case K::Try: return parse_try();
        case K::Def: return parse_funcdef({}, cur_start(), false);
        case K::Class: return parse_classdef({});
        case K::At: return parse_decorated();
        case K::Async: {
            // Saved before `async` is consumed, so the statement's range includes it; the
            // functions called below then consume the keyword after it themselves.
            uint32_t start = cur_start();
            TokenKind next = peek_kind();
            if (next == K::Def) { advance(); return parse_funcdef({}, start, true); }
            if (next == K::For) { advance(); return parse_for(start, true); }
            if (next == K::With) { advance(); return parse_with(start, true); }
            error("Expected 'def', 'for' or 'with' after 'async'", tok().range);
            advance();
            return nullptr;
        }
        case K::Name:
            if (looks_like_match()) return parse_match();
            return nullptr;
        default: return nullptr;
    }
}

// Expects the ':' of a compound statement header; on anything else the rest
// of the header is skipped so the block can still be parsed.
static void expect_header_colon(Parser& p) {
    if (p.eat(K::Colon)) return;
    // For `while x y:` the error is at `y`, which is passed over to reach the colon. The scan
    // never crosses the line end, so when the colon is missing altogether parse_block still finds
    // the indented lines.
    p.error_found("Expected ':'", p.tok().range);
    while (!p.at(K::Colon) && !p.at(K::Newline) && !p.at(K::EndOfFile)) p.advance();
    p.eat(K::Colon);
}

// One `if` or `elif` header and its block; the `orelse` and the end of the
// range are filled in by parse_if once the whole chain is known.
static Stmt* parse_if_clause(Parser& p, bool is_elif) {
    uint32_t start = p.advance().range.start;
    Expr* test = p.parse_named_expression();
    expect_header_colon(p);
    StmtList body = p.parse_block();
    return p.make_stmt(span(start, start), If{test, body, {}, is_elif});
}

// The tree nests one If per `elif` (the only statement of the previous
// clause's `orelse`), but the chain is read in a loop: its length costs no
// stack here, and the tree walkers follow it in a loop too.
Stmt* Parser::parse_if() {
    Stmt* first = parse_if_clause(*this, false);
    Stmt* last = first;
    uint32_t elifs = 0;
    while (at(K::Elif)) {
        // Testing for equality reports the excess once, at the first clause over the limit; the
        // clauses after it are still parsed and linked.
        if (++elifs == kMaxElifClauses + 1) error("Too many 'elif' clauses in one 'if' statement", tok().range);
        Stmt* clause = parse_if_clause(*this, true);
        std::size_t mark = stmts.mark();
        // Pushed and finished at once: this makes a list of one statement in the arena and returns
        // the stack to `mark` before the next clause is read.
        stmts.push(clause);
        last->as<If>()->orelse = stmts.finish(arena, mark);
        last = clause;
    }
    if (at(K::Else)) {
        advance();
        expect_header_colon(*this);
        last->as<If>()->orelse = parse_block();
    }
    // Every clause ends where the whole statement ends.
    const uint32_t end = significant_end();
    // Follows the chain from the first `if`. The step to orelse[0] is taken only after next_elif
    // has found another clause, so an empty `orelse` is not indexed.
    for (Stmt* clause = first;; clause = clause->as<If>()->orelse[0]) {
        clause->set_range<If>(span(clause->range().start, end));
        if (!next_elif(*clause->as<If>())) break;
    }
    return first;
}

Stmt* Parser::parse_while() {
    uint32_t start = advance().range.start;
    Expr* test = parse_named_expression();
    expect_header_colon(*this);
    StmtList body = parse_block();
    StmtList orelse;
    if (at(K::Else)) {
        advance();
        expect_header_colon(*this);
        orelse = parse_block();
    }
    // The block has consumed its line end and Dedent, so prev_end() would not be the end of the
    // last real token. For `while a:`, a line break and `b` indented by four spaces, this walks
    // back over both and gives 14, the end of `b`.
    uint32_t end = significant_end();
    return make_stmt(span(start, end), While{test, body, orelse});
}

Stmt* Parser::parse_for(uint32_t start, bool is_async) {
    advance();  // for
    // Needs a parse function of its own, because an ordinary expression would take `x in y` as a
    // comparison and leave no `in` for the loop.
    Expr* target = parse_expression_list_until_in();
    check_target(target, false);
    Expr* iter;
    if (expect(K::In, "'in'")) {
        iter = parse_star_expressions();
    } else {
        // Without `in` the iterable becomes a zero-width placeholder; expect_header_colon then
        // finds the colon, so the body is still read.
        iter = invalid(span(cur_start(), cur_start()));
    }
    expect_header_colon(*this);
    StmtList body = parse_block();
    StmtList orelse;
    if (at(K::Else)) {
        advance();
        expect_header_colon(*this);
        orelse = parse_block();
    }
    uint32_t end = significant_end();
    return make_stmt(span(start, end), For{target, iter, body, orelse, is_async});
}

static WithItem parse_with_item(Parser& p) {
    WithItem item;
    item.context_expr = p.parse_expression();
    if (p.eat(K::As)) {
        Expr* target;
        if (p.at(K::Star)) {
            target = p.parse_star_expression();
        } else {
            target = p.parse_bitwise_or();
        }
        // `as (a, b)` and `as a.b[c]` are fine; `as a, b` is two items.
        p.check_target(target, false);
        item.optional_vars = target;
    }
    return item;
}

Stmt* Parser::parse_with(uint32_t start, bool is_async) {
    advance();  // with
    std::size_t mark = withitems.mark();
    bool done = false;
    if (at(K::LeftParen)) {
        // Parenthesised items `with (a as b, c):` when the matching ')' is
        // directly followed by ':'; otherwise the parenthesis belongs to an
        // expression such as `with (a, b) as c:` or `with (yield):`.
        std::size_t level = 0;
        std::size_t i = pos;
        for (;; ++i) {
            TokenKind k = token_kind(i);
            if (k == K::LeftParen || k == K::LeftBracket || k == K::LeftBrace) ++level;
            else if (k == K::RightParen || k == K::RightBracket || k == K::RightBrace) {
                // The scan starts on the '(' itself, so `level` is at least 1 at any closing
                // bracket and cannot wrap below zero. At 0, `i` is on the closer of that first
                // parenthesis.
                if (--level == 0) break;
            } else if (k == K::Newline || k == K::EndOfFile || k == K::Semicolon) break;
        }
        if (token_kind(i) == K::RightParen && token_kind(i + 1) == K::Colon) {
            std::size_t saved_pos = pos;
            const std::size_t outer_pin = pinned;
            // The attempt may read far ahead, and the lexer reuses the room of old tokens, so the
            // start is pinned for the seek back. Taking the minimum keeps an earlier pin of an
            // enclosing caller in force, and its value is restored afterwards.
            pinned = std::min(pinned, saved_pos);
            std::size_t saved_errors = errors.size();
            advance();
            bool ok = true;
            while (!at(K::RightParen)) {
                // Abandons the attempt when the content is no item list, as for `with (yield):`.
                // An empty `with ():` passes the loop but adds no item, so it too is read again as
                // an expression.
                if (!starts_expression()) { ok = false; break; }
                push_record(withitems, parse_with_item(*this));
                if (!at(K::Comma) && !at(K::RightParen)) { ok = false; break; }
                eat(K::Comma);
            }
            if (ok && withitems.mark() > mark) {
                advance();
                done = true;
            } else {
                // Undoes the attempt: items, position and errors go back to their saved state.
                // Nodes already built stay in the arena and in `nodes_built`, which can only raise
                // the height bound, never make it too low.
                withitems.items.truncate(mark);
                seek(saved_pos);
                errors.resize(saved_errors);
            }
            pinned = outer_pin;
        }
    }
    if (!done) {
        do {
            push_record(withitems, parse_with_item(*this));
        } while (eat(K::Comma) && starts_expression());
    }
    List<WithItem> items = withitems.finish(arena, mark);
    expect_header_colon(*this);
    StmtList body = parse_block();
    return make_stmt(span(start, significant_end()), With{items, body, is_async});
}

Stmt* Parser::parse_try() {
    uint32_t start = advance().range.start;
    expect_header_colon(*this);
    StmtList body = parse_block();
    std::size_t mark = handlers.mark();
    bool seen_star = false, seen_plain = false;
    while (at(K::Except)) {
        uint32_t hstart = advance().range.start;
        bool star = eat(K::Star);
        if (star) seen_star = true;
        else seen_plain = true;
        // Reported at each handler from the first that mixes the two forms. The handlers are still
        // collected, and the Try node is marked as starred if any of them was.
        if (seen_star && seen_plain) {
            error("Cannot have both 'except' and 'except*' on the same 'try'", span(hstart, prev_end()));
        }
        ExceptHandler h{};
        if (starts_expression()) {
            uint32_t tstart = cur_start();
            Expr* type = parse_expression();
            if (at(K::Comma)) {
                // `except A, B:` (without `as`) is a tuple of types.
                std::size_t emark = exprs.mark();
                exprs.push(type);
                while (eat(K::Comma)) {
                    if (!starts_expression()) break;
                    exprs.push(parse_expression());
                }
                // The first type was already parsed alone, so it is pushed first and the tuple's
                // range starts at its first token. A trailing comma, as in `except A,:`, gives a
                // tuple of one.
                ExprList elts = exprs.finish(arena, emark);
                type = make_expr(span(tstart, prev_end()), Tuple{elts, ExprContext::Load, false});
                if (at(K::As)) error("Multiple exception types must be parenthesized when using 'as'", type->range());
            }
            h.type = type;
            if (eat(K::As)) {
                if (at(K::Name)) {
                    h.has_name = true;
                    h.name = ident(advance());
                } else {
                    error_found("Expected a name after 'as'", tok().range);
                }
            }
        } else if (star) {
            // A bare `except:` is allowed, but `except*` needs a type to match.
            error("Expected one or more exception types", tok().range);
        }
        expect_header_colon(*this);
        h.body = parse_block();
        h.range = span(hstart, significant_end());
        // Pushed only after the body has been parsed. A try statement inside that body uses the
        // same stack, but has finished its own handlers by now, so the ones of this statement stay
        // together.
        handlers.push(make_helper(h));
    }
    List<ExceptHandler*> hs = handlers.finish(arena, mark);
    StmtList orelse, finalbody;
    if (at(K::Else)) {
        if (hs.empty()) error("'else' needs an 'except' block before it", tok().range);
        advance();
        expect_header_colon(*this);
        orelse = parse_block();
    }
    if (at(K::Finally)) {
        advance();
        expect_header_colon(*this);
        finalbody = parse_block();
    }
    // An `else` without handlers has already been reported above, so a non-empty `orelse` keeps
    // this second message away.
    if (hs.empty() && !finalbody.count && !orelse.count) {
        error("Expected 'except' or 'finally' block", tok().range);
    }
    uint32_t end = significant_end();
    return make_stmt(span(start, end), Try{body, hs, orelse, finalbody, seen_star});
}

Stmt* Parser::parse_decorated() {
    std::size_t mark = exprs.mark();
    while (at(K::At)) {
        advance();
        exprs.push(parse_named_expression());
        if (!eat(K::Newline)) {
            error_found("Expected newline after decorator", tok().range);
            skip_to_line_end();
        }
    }
    ExprList decorators = exprs.finish(arena, mark);
    // The start passed on is that of `def`, or of `async` below, so the range of the definition
    // leaves out its decorators.
    if (at(K::Def)) return parse_funcdef(decorators, cur_start(), false);
    if (at(K::Async) && peek_kind() == K::Def) {
        uint32_t start = advance().range.start;
        return parse_funcdef(decorators, start, true);
    }
    if (at(K::Class)) return parse_classdef(decorators);
    error_found("Expected a function or class definition after decorators", tok().range);
    // The decorators are dropped with the null result, and the current token is left for
    // parse_statement to read as a simple statement.
    return nullptr;
}

Stmt* Parser::parse_funcdef(ExprList decorators, uint32_t start, bool is_async) {
    advance();  // def
    FunctionDef f{};
    f.is_async = is_async;
    f.decorator_list = decorators;
    if (at(K::Name)) {
        f.name = ident(advance());
    } else {
        error_found("Expected a function name", tok().range);
        // An empty name with a zero-width range at the current token. Nothing is consumed, so
        // parsing can go on with the '(' in `def (x):`.
        f.name = Identifier{{}, span(cur_start(), cur_start())};
    }
    if (at(K::LeftBracket)) f.type_params = parse_type_params();
    if (expect(K::LeftParen, "'('")) {
        f.args = parse_parameters(K::RightParen, false);
        expect(K::RightParen, "')'");
    } else {
        // A function whose '(' is missing still gets an Arguments node, with no parameters in it.
        f.args = make_helper(Arguments{});
    }
    if (eat(K::RightArrow)) f.returns = parse_expression();
    expect_header_colon(*this);
    f.body = parse_block();
    return make_stmt(span(start, significant_end()), f);
}

Stmt* Parser::parse_classdef(ExprList decorators) {
    uint32_t start = advance().range.start;
    ClassDef c{};
    c.decorator_list = decorators;
    if (at(K::Name)) {
        c.name = ident(advance());
    } else {
        error_found("Expected a class name", tok().range);
        c.name = Identifier{{}, span(cur_start(), cur_start())};
    }
    if (at(K::LeftBracket)) c.type_params = parse_type_params();
    if (at(K::LeftParen)) {
        // The class arguments have the syntax of a call, so parse_call reads them with a
        // placeholder as the called expression. Only the two lists are taken from the result; the
        // Call and its placeholder remain unused in the arena. If no Call comes back, the bases
        // and keywords stay empty.
        Expr* placeholder = invalid(span(start, start));
        Expr* call = parse_call(placeholder, start);
        if (const Call* k = call->as<Call>()) {
            c.bases = k->args;
            c.keywords = k->keywords;
        }
    }
    expect_header_colon(*this);
    c.body = parse_block();
    return make_stmt(span(start, significant_end()), c);
}

Stmt* Parser::parse_type_alias() {
    uint32_t start = advance().range.start;  // type
    // Taken without a test because looks_like_type_alias has already seen a name here, followed by
    // '=' or '['.
    const Token& n = advance();
    Expr* name = make_name(n, ExprContext::Store);
    List<TypeParam*> params;
    if (at(K::LeftBracket)) params = parse_type_params();
    Expr* value;
    // This can fail only after type parameters, as in `type X[T]`, since without them the '=' has
    // already been seen. The value is then a zero-width placeholder.
    if (expect(K::Equal, "'='")) {
        value = parse_expression();
    } else {
        value = invalid(span(cur_start(), cur_start()));
    }
    return make_stmt(span(start, prev_end()), TypeAlias{name, params, value});
}

}  // namespace pyparser::detail
