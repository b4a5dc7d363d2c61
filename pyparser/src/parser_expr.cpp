// Expressions: operators, primaries, atoms, displays, calls, lambdas.
#include "parser_internal.h"

namespace pyparser::detail {

namespace {

using K = TokenKind;

// Gives the binding strength that parse_binary compares with its min_prec: a higher number binds
// tighter, and equal numbers group from the left. Zero means `k` is not an operator of this table;
// `op` is then left unset, so test the result before reading it. `**` is absent because it groups
// from the right and is handled in parse_power. Comparisons and boolean operators have their own
// levels above parse_binary.
int binary_precedence(TokenKind k, Operator& op) {
    switch (k) {
        case K::VerticalBar: op = Operator::BitOr; return 1;
        case K::CircumFlex: op = Operator::BitXor; return 2;
        case K::Ampersand: op = Operator::BitAnd; return 3;
        case K::LeftShift: op = Operator::LShift; return 4;
        case K::RightShift: op = Operator::RShift; return 4;
        case K::Plus: op = Operator::Add; return 5;
        case K::Minus: op = Operator::Sub; return 5;
        case K::Star: op = Operator::Mult; return 6;
        case K::Slash: op = Operator::Div; return 6;
        case K::DoubleSlash: op = Operator::FloorDiv; return 6;
        case K::Percent: op = Operator::Mod; return 6;
        case K::At: op = Operator::MatMult; return 6;
        default: return 0;
    }
}

// The order of the tests matters. The suffix comes first, so `1e5j` is Complex and not Float. The
// hex prefix comes before the scan for an exponent, so `0x1e` is Int although it contains an `e`.
// Text that matches nothing, such as `0b101` or an empty view, ends as Int.
ConstantKind number_kind(std::string_view s) {
    if (!s.empty() && (s.back() == 'j' || s.back() == 'J')) return ConstantKind::Complex;
    if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) return ConstantKind::Int;
    for (char c : s)
        if (c == '.' || c == 'e' || c == 'E') return ConstantKind::Float;
    return ConstantKind::Int;
}

// A name or constant of one token, which no operator, trailer or clause
// follows when `next` comes after it.
bool is_leaf_atom(TokenKind k) {
    // String and f-string starts are not listed: parse_atom hands those to parse_strings, while
    // the kinds here are consumed by a single step().
    return k == K::Name || k == K::Number || k == K::True || k == K::False || k == K::None || k == K::Ellipsis;
}
// Leaving a kind out costs only speed, as parse_expression then takes its general path. A kind
// that could extend the operand must not be added: the shortcut would return the bare atom and
// leave the operator or trailer unread.
bool ends_operand(TokenKind next) {
    switch (next) {
        case K::Comma: case K::RightParen: case K::RightBracket: case K::RightBrace: case K::Colon:
        case K::Newline: case K::Equal: case K::Semicolon:
            return true;
        default:
            return false;
    }
}

// A token that starts a primary (an atom and its trailers).
bool starts_primary(TokenKind k) {
    // Prefix operators and `await` are not listed because levels above parse_primary handle them;
    // parse_expression sends those through parse_disjunction without a ready operand.
    switch (k) {
        case K::Name: case K::Number: case K::String: case K::FStringStart: case K::TStringStart:
        case K::LeftParen: case K::LeftBracket: case K::LeftBrace: case K::True: case K::False:
        case K::None: case K::Ellipsis:
            return true;
        default:
            return false;
    }
}

// A token after a primary that some level between parse_disjunction and
// parse_power would take as its operator.
bool continues_operand(TokenKind next) {
    Operator op;
    if (binary_precedence(next, op) != 0) return true;
    switch (next) {
        // `not` is here for `not in`. The second token is not checked at this point: if it is not
        // `in`, parse_comparison stops without consuming anything and the operand comes back
        // unchanged. An operator missing from this list would make parse_expression return too
        // early, with the operator still unread.
        case K::DoubleStar: case K::EqualEqual: case K::NotEqual: case K::Less: case K::LessEqual:
        case K::Greater: case K::GreaterEqual: case K::In: case K::Is: case K::Not: case K::And: case K::Or:
            return true;
        default:
            return false;
    }
}

// Height bookkeeping for left-leaning chains (operators, attribute/call/
// subscript trailers). A link counts at the level of the node it continues
// (see chain_link), so the whole spine and the first operand stay at the
// chain's level, and only what each link adds beside it (a right operand,
// arguments, an index) goes below: the chain's height is the largest of
// the first operand's and theirs, however many links there are.
struct ChainHeight {
    unsigned base;       // depth at which the chain started
    unsigned saved_max;  // deepest level recorded before the chain
    unsigned best = 0;   // the tallest part so far, in levels below base
};

}  // namespace

// `*` and `yield` do not count; callers that accept a star test for it separately. List loops ask
// this after a comma to tell a trailing comma from one that another element follows.
bool Parser::starts_expression() const {
    switch (kind()) {
        case K::Name: case K::Number: case K::String: case K::FStringStart: case K::TStringStart:
        case K::LeftParen: case K::LeftBracket: case K::LeftBrace: case K::Minus: case K::Plus:
        case K::Tilde: case K::Not: case K::Lambda: case K::Await: case K::True: case K::False:
        case K::None: case K::Ellipsis:
            return true;
        default:
            return false;
    }
}

Expr* Parser::parse_yield_or_star_expressions() {
    if (at(K::Yield)) return parse_yield();
    return parse_star_expressions();
}

Expr* Parser::parse_star_expression() {
    if (at(K::Star)) {
        uint32_t start = advance().range.start;
        NestingLevel nesting(*this);
        if (!nesting.ok) {
            // Once the budget is spent, the rest is skipped unparsed and one placeholder stands
            // for the whole construct. The skip stops in front of the enclosing level's closing
            // bracket, so whoever opened that bracket can still consume it.
            skip_nested_rest();
            return invalid(span(start, prev_end()));
        }
        // The operand ends below comparison level: `*a | b` stars `a | b`, while in `*a < b` the
        // `<` is left for the caller.
        Expr* value = parse_bitwise_or();
        return make_expr(span(start, prev_end()), Starred{value, ExprContext::Load});
    }
    return parse_expression();
}

Expr* Parser::parse_star_named_expression() {
    if (at(K::Star)) return parse_star_expression();
    return parse_named_expression();
}

// Comma-separated expressions; more than one (or a trailing comma) make a
// tuple without parentheses, spanning its first to its last token.
Expr* Parser::parse_star_expressions() {
    uint32_t start = cur_start();
    Expr* first = parse_star_expression();
    if (!at(K::Comma)) return first;
    // `exprs` is a stack shared with nested calls. The mark is where this tuple's elements begin,
    // and finish gathers from there on, so elements collected by an outer list stay untouched.
    std::size_t mark = exprs.mark();
    exprs.push(first);
    while (eat(K::Comma)) {
        // For `a, = b` the token after the comma starts no expression, so the loop ends and a
        // tuple of one element results. Its range includes the comma, since prev_end() is the end
        // of the last consumed token.
        if (!(starts_expression() || at(K::Star))) break;
        exprs.push(parse_star_expression());
    }
    ExprList elts = exprs.finish(arena, mark);
    // The elements were parsed at this function's own depth, but they hang one level below the
    // tuple, so that level has to be recorded by hand.
    note_depth(depth + 1);
    return make_expr(span(start, prev_end()), Tuple{elts, ExprContext::Load, false});
}

Expr* Parser::parse_named_expression() {
    // Two tokens decide before anything is consumed. Without the look-ahead, parse_expression
    // would take the name and the `:=` would land in the error branch below.
    if (at(K::Name) && peek_kind() == K::ColonEqual) {
        const Token& name = advance();
        advance();
        Expr* target = make_name(name, ExprContext::Store);
        NestingLevel nesting(*this);
        if (!nesting.ok) {
            skip_nested_rest();
            return invalid(span(name.range.start, prev_end()));
        }
        Expr* value = parse_expression();
        return make_expr(span(name.range.start, prev_end()), NamedExpr{target, value});
    }
    Expr* e = parse_expression();
    // Reached when the target is not a plain name, as in `a.b := 1`. The value is still parsed,
    // then dropped, so parsing resumes after it and does not report its tokens as well.
    if (at(K::ColonEqual)) {
        error2("Cannot use assignment expressions with ", expr_description(e), "", e->range());
        advance();
        NestingLevel nesting(*this);
        if (nesting.ok) parse_expression();
        else skip_nested_rest();
        return invalid(span(e->range().start, prev_end()));
    }
    return e;
}

// Measures the height of the body apart from whatever was parsed earlier: max_depth is lowered to
// the current depth and the old value is kept in `saved`. Both exits must bring `saved` back,
// either through note_depth or in parse_conditional, or deeper siblings would be forgotten.
Expr* Parser::parse_expression() {
    if (at(K::Lambda)) return parse_lambda();
    // Most expressions are a lone name or constant: the descent through
    // every precedence level would build just the atom, at this depth.
    if (is_leaf_atom(kind()) && ends_operand(peek_kind())) {
        // parse_atom records no depth for these one-token kinds, so the level is noted here.
        note_depth(depth);
        return parse_atom();
    }
    uint32_t start = cur_start();
    unsigned base = depth;
    unsigned saved = max_depth;
    max_depth = base;
    Expr* body;
    if (starts_primary(kind())) {
        // The start is carried beside the node because parse_paren returns the inner node of `(a)`
        // with its own range. For `(a) + b` the node starts at 1, but the BinOp must start at 0.
        Operand first{parse_primary(), start, max_depth - base};
        // Parsing the primary first avoids the whole descent when no operator follows. Otherwise
        // the finished operand is handed down through the levels to parse_power, which uses it
        // instead of reading tokens.
        if (continues_operand(kind())) {
            // The height already travels in `first.height` and parse_power adds it back, so the
            // measurement restarts from the base.
            max_depth = base;
            body = parse_disjunction(first);
        } else {
            body = first.expr;
        }
    } else {
        body = parse_disjunction();
    }
    if (!at(K::If)) {
        note_depth(saved);
        return body;
    }
    return parse_conditional(body, start, saved);
}

// `body if test else orelse` from the `if` on; `saved` is the deepest level
// recorded before the body.
Expr* Parser::parse_conditional(Expr* body, uint32_t start, unsigned saved) {
    // The body was parsed before the `if` was seen, at the level that now belongs to the IfExp, so
    // its height moves down by one. With base 3 and a body that reached 5, the height is 2 and the
    // new maximum is at least 3 + 2 + 1 = 6.
    const unsigned base = depth;
    unsigned body_height = max_depth - base;
    max_depth = std::max(saved, base + body_height + 1);
    advance();
    NestingLevel nesting(*this);
    if (!nesting.ok) {
        skip_nested_rest();
        return invalid(span(start, prev_end()));
    }
    // The test is a disjunction, so a conditional there needs parentheses. The `else` part is a
    // full expression, which makes chains group to the right: `a if b else c if d else e` has `c
    // if d else e` as its orelse.
    Expr* test = parse_disjunction();
    Expr* orelse;
    if (expect(K::Else, "'else'")) {
        orelse = parse_expression();
    } else {
        // An empty placeholder at the current token keeps orelse from being null when `else` is
        // missing.
        orelse = invalid(span(cur_start(), cur_start()));
    }
    return make_expr(span(start, prev_end()), IfExp{test, body, orelse});
}

// An operand that is already parsed serves as the first value only; later ones are read from the
// tokens. All values at this level go into one flat node, so `a or b or c` is a BoolOp with three
// values and not two nested ones. Without an `or` the first value is returned as it is.
Expr* Parser::parse_disjunction(Operand operand) {
    uint32_t start = operand.expr ? operand.start : cur_start();
    Expr* first = parse_conjunction(operand);
    if (!at(K::Or)) return first;
    std::size_t mark = exprs.mark();
    exprs.push(first);
    while (eat(K::Or)) exprs.push(parse_conjunction());
    ExprList values = exprs.finish(arena, mark);
    note_depth(depth + 1);
    return make_expr(span(start, prev_end()),
                     BoolOp{BoolOperator::Or, values});
}

// Works like parse_disjunction one level tighter, so `a or b and c` becomes an Or of `a` and the
// And of `b` and `c`.
Expr* Parser::parse_conjunction(Operand operand) {
    uint32_t start = operand.expr ? operand.start : cur_start();
    Expr* first = parse_inversion(operand);
    if (!at(K::And)) return first;
    std::size_t mark = exprs.mark();
    exprs.push(first);
    while (eat(K::And)) exprs.push(parse_inversion());
    ExprList values = exprs.finish(arena, mark);
    note_depth(depth + 1);
    return make_expr(span(start, prev_end()),
                     BoolOp{BoolOperator::And, values});
}

Expr* Parser::parse_inversion(Operand first) {
    // The operand must be tested first. When one is given, the current token comes after it, so a
    // `not` here belongs to `a not in b` and is not a prefix.
    if (first.expr || !at(K::Not)) return parse_comparison(first);
    uint32_t start = advance().range.start;
    NestingLevel nesting(*this);
    if (!nesting.ok) {
        skip_nested_rest();
        return invalid(span(start, prev_end()));
    }
    Expr* operand = parse_inversion();
    return make_expr(span(start, prev_end()), UnaryOp{UnaryOperator::Not, operand});
}

// Collects a whole chain into one Compare: `a < b <= c` has `a` as left, Lt and LtE as operators,
// and `b` and `c` as comparators. Operators and comparators are pushed in pairs on two stacks, so
// both lists have the same length.
Expr* Parser::parse_comparison(Operand first) {
    uint32_t start = first.expr ? first.start : cur_start();
    Expr* left = parse_binary(1, first);
    std::size_t omark = cmpops.mark();
    std::size_t emark = exprs.mark();
    for (;;) {
        CmpOperator op;
        switch (kind()) {
            case K::EqualEqual: op = CmpOperator::Eq; break;
            case K::NotEqual: op = CmpOperator::NotEq; break;
            case K::Less: op = CmpOperator::Lt; break;
            case K::LessEqual: op = CmpOperator::LtE; break;
            case K::Greater: op = CmpOperator::Gt; break;
            case K::GreaterEqual: op = CmpOperator::GtE; break;
            case K::In: op = CmpOperator::In; break;
            case K::Is: op = peek_kind() == K::Not ? CmpOperator::IsNot : CmpOperator::Is; break;
            case K::Not:
                // A `not` without `in` after it is no comparison operator. It is left unread for
                // the caller.
                if (peek_kind() != K::In) goto done;
                op = CmpOperator::NotIn;
                break;
            default: goto done;
        }
        // These two operators span two tokens; the first is consumed here and the second by the
        // common advance below.
        if (op == CmpOperator::IsNot || op == CmpOperator::NotIn) advance();
        advance();
        cmpops.push(op);
        exprs.push(parse_bitwise_or());
    }
done:
    // An unchanged mark means that no operator was found, so nothing has to be gathered from
    // either stack.
    if (cmpops.mark() == omark) return left;
    List<CmpOperator> ops = cmpops.finish(arena, omark);
    ExprList comparators = exprs.finish(arena, emark);
    note_depth(depth + 1);
    return make_expr(span(start, prev_end()),
                     Compare{left, ops, comparators});
}

// Precedence 1 is the loosest in the table, so this takes every arithmetic, shift and bitwise
// operator but stops at comparisons. Callers depend on that where `in` must end the expression, as
// in `for` targets.
Expr* Parser::parse_bitwise_or() { return parse_binary(1); }

// Precedence climbing: takes operators of at least `min_prec` and leaves looser ones to the
// caller. In `a - b * c - d` the `-` has precedence 5, so its right side is parsed with minimum 6.
// That takes `b * c` and stops at the second `-`, and the loop then wraps the result, giving `(a -
// (b * c)) - d`.
Expr* Parser::parse_binary(int min_prec, Operand first) {
    uint32_t start = first.expr ? first.start : cur_start();
    // The old maximum is set aside and max_depth restarts at the current depth, so that each part
    // of the chain can be measured by itself.
    ChainHeight chain{depth, max_depth};
    max_depth = depth;
    Expr* left = parse_factor(first);
    chain.best = max_depth - chain.base;
    bool too_deep = false;
    for (;;) {
        Operator op;
        int prec = binary_precedence(kind(), op);
        if (prec == 0 || prec < min_prec) break;
        advance();
        max_depth = depth;
        Expr* right = parse_binary(prec + 1);
        // The right operand was parsed at this level but sits one below.
        chain.best = std::max(chain.best, max_depth - chain.base + 1);
        if (chain.base + chain.best > kMaxNesting) {
            // Skip the rest of the chain without building anything.
            too_deep = true;
            error("Expression is nested too deeply", right->range());
            skip_nested_rest();
            break;
        }
        left = make_expr(span(start, prev_end()), BinOp{left, op, right});
    }
    if (too_deep) {
        // The placeholder replaces the whole chain, operands included, so the heights measured so
        // far no longer apply and `best` returns to zero.
        left = invalid(span(start, prev_end()));
        chain.best = 0;
    }
    max_depth = std::max(chain.saved_max, chain.base + chain.best);
    return left;
}

Expr* Parser::parse_factor(Operand first) {
    // A given operand rules out a prefix operator: the current token is the one after it, and a
    // `-` there is binary.
    if (first.expr) return parse_power(first);
    UnaryOperator op;
    switch (kind()) {
        case K::Plus: op = UnaryOperator::UAdd; break;
        case K::Minus: op = UnaryOperator::USub; break;
        case K::Tilde: op = UnaryOperator::Invert; break;
        default: return parse_power();
    }
    uint32_t start = advance().range.start;
    NestingLevel nesting(*this);
    if (!nesting.ok) {
        skip_nested_rest();
        return invalid(span(start, prev_end()));
    }
    // The recursion allows stacked prefixes such as `-~x`, at one nesting level each. Because it
    // reaches parse_power, `-x ** 2` negates `x ** 2`.
    Expr* operand = parse_factor();
    return make_expr(span(start, prev_end()), UnaryOp{op, operand});
}

Expr* Parser::parse_power(Operand first) {
    uint32_t start0 = first.expr ? first.start : cur_start();
    unsigned saved = max_depth;
    max_depth = depth;
    Expr* base;
    if (first.expr) {
        base = first.expr;
        // Puts back the height that parse_expression measured for this operand before it reset
        // max_depth.
        max_depth = depth + first.height;
    } else if (at(K::Await)) {
        uint32_t start = advance().range.start;
        // This level ends with the branch, so a following `**` is counted from the original depth.
        // `await x ** 2` is the power of the awaited value, since parse_primary does not take
        // `**`.
        NestingLevel nesting(*this);
        if (!nesting.ok) {
            skip_nested_rest();
            max_depth = std::max(saved, max_depth);
            return invalid(span(start, prev_end()));
        }
        Expr* value = parse_primary();
        base = make_expr(span(start, prev_end()), Await{value});
    } else {
        base = parse_primary();
    }
    // A power's base is its left operand, a link of a chain at the power's
    // own level (see chain_link): what it reached stands either way.
    max_depth = std::max(saved, max_depth);
    if (!at(K::DoubleStar)) return base;
    advance();
    NestingLevel nesting(*this);
    if (!nesting.ok) {
        skip_nested_rest();
        return invalid(span(start0, prev_end()));
    }
    // Going through parse_factor accepts a signed exponent, as in `2 ** -1`, and makes powers
    // group to the right: `2 ** 3 ** 2` is 2 to the 9th, 512.
    Expr* exponent = parse_factor();
    return make_expr(span(start0, prev_end()), BinOp{base, Operator::Pow, exponent});
}

// Parses an atom, then lets each trailer wrap the result so far: `a.b(c)[d]` is a Subscript of a
// Call of an Attribute. `start` is taken before the atom and used for every link, because the
// range of a parenthesized atom does not include its parentheses.
Expr* Parser::parse_primary() {
    uint32_t start = cur_start();
    ChainHeight chain{depth, max_depth};
    max_depth = depth;
    Expr* e = parse_atom();
    chain.best = max_depth - chain.base;
    bool too_deep = false;
    for (;;) {
        Expr* next = nullptr;
        max_depth = depth;
        if (at(K::Dot)) {
            advance();
            if (at(K::Name)) {
                const Token& name = advance();
                next = make_expr(span(start, name.range.end), Attribute{e, ident(name), ExprContext::Load});
            } else {
                error("Expected an attribute name after '.'", tok().range);
                // The attribute is kept with an empty name of zero width after the dot. No token
                // is consumed for the missing name, and further trailers can still attach.
                next = make_expr(span(start, prev_end()),
                                 Attribute{e, Identifier{{}, span(prev_end(), prev_end())}, ExprContext::Load});
            }
        } else if (at(K::LeftParen)) {
            next = parse_call(e, start);
        } else if (at(K::LeftBracket)) {
            advance();
            NestingLevel nesting(*this);
            if (!nesting.ok) {
                skip_nested_rest();
                // The `[` was consumed by this trailer, so its `]` must be consumed here too; the
                // skip stops right before it. Left unread, it would look like the closer of an
                // outer bracket.
                eat(K::RightBracket);
                next = invalid(span(start, prev_end()));
            } else {
                Expr* slice = parse_slices();
                expect(K::RightBracket, "']'");
                next = make_expr(span(start, prev_end()), Subscript{e, slice, ExprContext::Load});
            }
        } else {
            break;
        }
        // A trailer's arguments or index were parsed one level down.
        chain.best = std::max(chain.best, max_depth - chain.base);
        // The check runs before `e` is replaced. Once the limit is passed, the trailer just built
        // is dropped and the whole primary becomes one placeholder of height zero.
        if (chain.base + chain.best > kMaxNesting) {
            too_deep = true;
            error("Expression is nested too deeply", span(start, prev_end()));
            skip_nested_rest();
            break;
        }
        e = next;
    }
    if (too_deep) {
        e = invalid(span(start, prev_end()));
        chain.best = 0;
    }
    max_depth = std::max(chain.saved_max, chain.base + chain.best);
    return e;
}

Expr* Parser::parse_slices() {
    uint32_t start = cur_start();
    bool starred = at(K::Star);
    Expr* first = parse_slice();
    // A lone starred index also makes a tuple: `x[*a]` gets a Tuple with one Starred element,
    // while `x[a]` gets `a` itself.
    if (!at(K::Comma) && !starred) return first;
    std::size_t mark = exprs.mark();
    exprs.push(first);
    while (eat(K::Comma)) {
        // A colon counts as a start too, since a slice may have no lower bound, as in `x[a, :b]`.
        if (!(starts_expression() || at(K::Star) || at(K::Colon))) break;
        exprs.push(parse_slice());
    }
    ExprList elts = exprs.finish(arena, mark);
    note_depth(depth + 1);
    return make_expr(span(start, prev_end()), Tuple{elts, ExprContext::Load, false});
}

// Returns a plain index when no colon follows; otherwise bounds that were left out stay null. For
// `x[::2]` the first colon is consumed with no lower bound, the second colon starts no expression
// so upper stays null, and the step is 2.
Expr* Parser::parse_slice() {
    uint32_t start = cur_start();
    if (at(K::Star)) return parse_star_expression();
    Expr* lower = nullptr;
    if (!at(K::Colon)) {
        lower = parse_named_expression();
        if (!at(K::Colon)) return lower;
    }
    advance();
    Expr* upper = nullptr;
    Expr* step = nullptr;
    if (starts_expression()) upper = parse_expression();
    if (eat(K::Colon)) {
        if (starts_expression()) step = parse_expression();
    }
    note_depth(depth + 1);
    return make_expr(span(start, prev_end()), Slice{lower, upper, step});
}

// `start` is where the called primary begins; `open` is the parenthesis. Positional arguments and
// keywords are gathered on separate stacks. Misplaced arguments are reported but still added to
// the call, so later code sees them all.
Expr* Parser::parse_call(Expr* func, uint32_t start) {
    uint32_t open = advance().range.start;
    std::size_t amark = exprs.mark();
    std::size_t kmark = keywords.mark();
    NestingLevel nesting(*this);
    if (!nesting.ok) {
        skip_nested_rest();
        eat(K::RightParen);
        return invalid(span(start, prev_end()));
    }
    bool seen_keyword = false;
    bool seen_kw_unpack = false;
    Expr* sole_genexp = nullptr;
    std::size_t count = 0;
    while (!at(K::RightParen) && !at(K::EndOfFile) && !at(K::Newline)) {
        ++count;
        if (at(K::Star)) {
            uint32_t star = advance().range.start;
            Expr* value = parse_expression();
            Expr* s = make_expr(span(star, prev_end()), Starred{value, ExprContext::Load});
            // Only `**` before it makes a star argument wrong; `f(a=1, *b)` is accepted, unlike a
            // plain positional argument after a keyword.
            if (seen_kw_unpack) error("Iterable argument unpacking follows keyword argument unpacking", s->range());
            exprs.push(s);
        } else if (at(K::DoubleStar)) {
            uint32_t start = advance().range.start;
            Expr* value = parse_expression();
            seen_kw_unpack = true;
            // The empty name together with the false flag distinguishes `**value` from a named
            // keyword.
            keywords.push(make_helper(Keyword{span(start, prev_end()), {}, false, value}));
        } else if (at(K::Name) && peek_kind() == K::Equal) {
            const Token& name = advance();
            advance();
            Expr* value = parse_expression();
            seen_keyword = true;
            keywords.push(make_helper(Keyword{span(name.range.start, prev_end()), ident(name), true, value}));
        } else if (starts_expression()) {
            // Kept apart from the node's range for the case of `f((a) for a in b)`, where the
            // generator begins at the inner parenthesis but its element does not.
            uint32_t arg_start = cur_start();
            Expr* e = parse_named_expression();
            if (at(K::For) || (at(K::Async) && peek_kind() == K::For)) {
                List<Comprehension> gens = parse_comprehension_clauses();
                // Requiring `)` directly after the clauses also rules out a trailing comma. In the
                // other cases the generator is reported, yet still built as an argument.
                bool sole = count == 1 && at(K::RightParen);
                if (!sole) error("Generator expression must be parenthesized", span(e->range().start, prev_end()));
                e = make_expr(span(arg_start, prev_end()), GeneratorExp{e, gens});
                if (sole) sole_genexp = e;
            } else if (at(K::Equal)) {
                error("Expected a parameter name before '='; use '==' for comparison", span(e->range().start, tok().range.end));
                advance();
                parse_expression();
                e = invalid(span(e->range().start, prev_end()));
            }
            if (seen_kw_unpack) error("Positional argument cannot follow keyword argument unpacking", e->range());
            else if (seen_keyword) error("Positional argument cannot follow keyword argument", e->range());
            exprs.push(e);
        } else {
            error_found("Expected an argument", tok().range);
            // Skip to the next argument so one bad token does not lose the call.
            while (!at(K::Comma) && !at(K::RightParen) && !at(K::Newline) && !at(K::EndOfFile)) {
                // Bracketed text is passed over as a unit, so a comma inside it is not taken for
                // the one before the next argument.
                if (at(K::LeftParen) || at(K::LeftBracket) || at(K::LeftBrace)) {
                    advance();
                    skip_nested_rest();
                }
                advance();
            }
        }
        if (!eat(K::Comma)) break;
    }
    ExprList args = exprs.finish(arena, amark);
    List<Keyword*> kws = keywords.finish(arena, kmark);
    expect(K::RightParen, "')'");
    // A sole generator shares the call's parentheses, so its range is widened once `)` has been
    // consumed. In `f(x for x in y)` it grows from 2..14 to 1..15.
    if (sole_genexp) sole_genexp->set_range<GeneratorExp>(span(open, prev_end()));
    return make_expr(span(start, prev_end()), Call{func, args, kws});
}

// Callers enter with `for` or `async for` as the current token. Each pass reads one clause with
// its filters, and clauses are kept in source order.
List<Comprehension> Parser::parse_comprehension_clauses() {
    std::size_t mark = comps.mark();
    while (at(K::For) || (at(K::Async) && peek_kind() == K::For)) {
        Comprehension c;
        c.is_async = eat(K::Async);
        advance();  // for
        c.target = parse_expression_list_until_in();
        check_target(c.target, false);
        if (expect(K::In, "'in'")) {
            // A full expression would read `a if c` in `x in a if c` as a conditional and demand
            // an `else`. Stopping at a disjunction leaves the `if` to the filter loop, whose
            // conditions are disjunctions for the same reason: another `if` starts another filter.
            c.iter = parse_disjunction();
        } else {
            c.iter = invalid(span(cur_start(), cur_start()));
        }
        std::size_t imark = exprs.mark();
        while (eat(K::If)) exprs.push(parse_disjunction());
        c.ifs = exprs.finish(arena, imark);
        push_record(comps, c);
    }
    // The clauses sit one level below the comprehension node and their expressions one below that.
    note_depth(depth + 2);
    return comps.finish(arena, mark);
}

// Targets of `for`: starred or operator-level expressions up to `in`.
Expr* Parser::parse_expression_list_until_in() {
    uint32_t start = cur_start();
    auto one = [&]() -> Expr* {
        if (at(K::Star)) {
            uint32_t s = advance().range.start;
            Expr* v = parse_bitwise_or();
            return make_expr(span(s, prev_end()), Starred{v, ExprContext::Store});
        }
        // Comparison level would take `b in x` out of `for a, b in x` as a single expression.
        return parse_bitwise_or();
    };
    Expr* first = one();
    if (!at(K::Comma)) return first;
    std::size_t mark = exprs.mark();
    exprs.push(first);
    while (eat(K::Comma)) {
        // In `for x, in y` the `in` ends the list, which leaves a tuple of one element.
        if (!(starts_expression() || at(K::Star))) break;
        exprs.push(one());
    }
    ExprList elts = exprs.finish(arena, mark);
    note_depth(depth + 1);
    return make_expr(span(start, prev_end()), Tuple{elts, ExprContext::Store, false});
}

Expr* Parser::parse_lambda() {
    uint32_t start = advance().range.start;
    NestingLevel nesting(*this);
    if (!nesting.ok) {
        skip_nested_rest();
        return invalid(span(start, prev_end()));
    }
    Arguments* args = parse_parameters(K::Colon, true);
    Expr* body;
    if (expect(K::Colon, "':'")) {
        // The body extends as far as an expression can: `lambda: a if b else c` returns the whole
        // conditional.
        body = parse_expression();
    } else {
        body = invalid(span(cur_start(), cur_start()));
    }
    return make_expr(span(start, prev_end()), Lambda{args, body});
}

Expr* Parser::parse_yield() {
    const Token& kw = advance();
    uint32_t start = kw.range.start;
    NestingLevel nesting(*this);
    if (!nesting.ok) {
        skip_nested_rest();
        return invalid(span(start, prev_end()));
    }
    Expr* result;
    if (eat(K::From)) {
        Expr* value = parse_expression();
        result = make_expr(span(start, prev_end()), YieldFrom{value});
    } else if (starts_expression() || at(K::Star)) {
        // A plain yield may carry an unparenthesized tuple with starred parts, while `yield from`
        // above takes one expression.
        Expr* value = parse_star_expressions();
        result = make_expr(span(start, prev_end()), Yield{value});
    } else {
        result = make_expr(kw.range, Yield{nullptr});
    }
    return result;
}

// Picks the parser for the current token. `t` is a copy, so its range and text can be used after
// step() has moved on.
Expr* Parser::parse_atom() {
    const Token t = tok();
    switch (t.kind) {
        case K::Name:
            step();
            return make_name(t, ExprContext::Load);
        case K::True: step(); return make_constant(t.range, ConstantKind::True);
        case K::False: step(); return make_constant(t.range, ConstantKind::False);
        case K::None: step(); return make_constant(t.range, ConstantKind::None);
        case K::Ellipsis: step(); return make_constant(t.range, ConstantKind::Ellipsis);
        case K::Number: {
            step();
            return make_constant(t.range, number_kind(tok_text(t)));
        }
        case K::String: case K::FStringStart: case K::TStringStart:
            return parse_strings();
        case K::LeftParen: return parse_paren();
        case K::LeftBracket: return parse_list_display();
        case K::LeftBrace: return parse_brace_display();
        default: break;
    }
    // A misplaced star or yield is reported but parsed all the same, so its operand does not cause
    // further errors.
    if (at(K::Star)) {
        error("Starred expression is not allowed here", tok().range);
        return parse_star_expression();
    }
    if (at(K::Yield)) {
        error("Yield expression must be parenthesized here", tok().range);
        return parse_yield();
    }
    error_found("Expected an expression", tok().range);
    // Nothing is consumed, and the placeholder is empty. A loop that calls down to here must check
    // for a possible start of an expression first, or it may not advance.
    return invalid(span(t.range.start, t.range.start));
}

// Plain parentheses leave no node: `(a)` returns `a` with its own range. Tuples and generators get
// a range that includes the parentheses, and a tuple's last flag records them.
Expr* Parser::parse_paren() {
    uint32_t start = advance().range.start;
    if (at(K::RightParen)) {
        advance();
        return make_expr(span(start, prev_end()), Tuple{{}, ExprContext::Load, true});
    }
    NestingLevel nesting(*this);
    if (!nesting.ok) {
        skip_nested_rest();
        eat(K::RightParen);
        return invalid(span(start, prev_end()));
    }
    if (at(K::Yield)) {
        Expr* y = parse_yield();
        expect(K::RightParen, "')'");
        return y;
    }
    Expr* first = parse_star_named_expression();
    Expr* result = first;
    if (at(K::For) || (at(K::Async) && peek_kind() == K::For)) {
        if (first->kind() == ExprKind::Starred) error("Iterable unpacking cannot be used in comprehension", first->range());
        List<Comprehension> gens = parse_comprehension_clauses();
        expect(K::RightParen, "')'");
        result = make_expr(span(start, prev_end()), GeneratorExp{first, gens});
    } else if (at(K::Comma)) {
        std::size_t mark = exprs.mark();
        exprs.push(first);
        while (eat(K::Comma)) {
            if (!(starts_expression() || at(K::Star))) break;
            exprs.push(parse_star_named_expression());
        }
        ExprList elts = exprs.finish(arena, mark);
        expect(K::RightParen, "')'");
        result = make_expr(span(start, prev_end()), Tuple{elts, ExprContext::Load, true});
    } else {
        // `(*a)` is an error, but `(*a,)` took the comma branch above and is a valid tuple.
        if (first->kind() == ExprKind::Starred) error("Cannot use starred expression here", first->range());
        expect(K::RightParen, "')'");
    }
    return result;
}

// Elements are parsed inside the nesting level opened here, so no extra depth has to be noted for
// the list, unlike in parse_star_expressions.
Expr* Parser::parse_list_display() {
    uint32_t start = advance().range.start;
    NestingLevel nesting(*this);
    if (!nesting.ok) {
        skip_nested_rest();
        eat(K::RightBracket);
        return invalid(span(start, prev_end()));
    }
    Expr* result;
    if (eat(K::RightBracket)) {
        result = make_expr(span(start, prev_end()), ListExpr{{}, ExprContext::Load});
    } else {
        Expr* first = parse_star_named_expression();
        if (at(K::For) || (at(K::Async) && peek_kind() == K::For)) {
            if (first->kind() == ExprKind::Starred) error("Iterable unpacking cannot be used in comprehension", first->range());
            List<Comprehension> gens = parse_comprehension_clauses();
            expect(K::RightBracket, "']'");
            result = make_expr(span(start, prev_end()), ListComp{first, gens});
        } else {
            std::size_t mark = exprs.mark();
            exprs.push(first);
            while (eat(K::Comma)) {
                if (!(starts_expression() || at(K::Star))) break;
                exprs.push(parse_star_named_expression());
            }
            ExprList elts = exprs.finish(arena, mark);
            expect(K::RightBracket, "']'");
            result = make_expr(span(start, prev_end()), ListExpr{elts, ExprContext::Load});
        }
    }
    return result;
}

// The first item settles the kind: nothing gives an empty Dict, `**` or a colon after the key
// gives a dict, and the rest gives a set. A `for` after that item turns it into a comprehension.
Expr* Parser::parse_brace_display() {
    uint32_t start = advance().range.start;
    NestingLevel nesting(*this);
    if (!nesting.ok) {
        skip_nested_rest();
        eat(K::RightBrace);
        return invalid(span(start, prev_end()));
    }
    Expr* result = nullptr;
    if (eat(K::RightBrace)) {
        return make_expr(span(start, prev_end()), Dict{{}, {}});
    }
    std::size_t kmark = exprs.mark();
    // Dict keys and values are collected interleaved, then split.
    bool is_dict = false;
    Expr* first_key = nullptr;
    Expr* first_value = nullptr;
    if (at(K::DoubleStar)) {
        advance();
        is_dict = true;
        first_value = parse_bitwise_or();
    } else {
        first_key = parse_star_named_expression();
        if (at(K::Colon)) {
            advance();
            is_dict = true;
            first_value = parse_expression();
        }
    }
    if (is_dict) {
        // A null key means that the first item was `**`, which cannot head a comprehension; a
        // `for` after it is then reported by the check for `}`.
        if (first_key && (at(K::For) || (at(K::Async) && peek_kind() == K::For))) {
            List<Comprehension> gens = parse_comprehension_clauses();
            expect(K::RightBrace, "'}'");
            result = make_expr(span(start, prev_end()), DictComp{first_key, first_value, gens});
        } else {
            exprs.push(first_key);
            exprs.push(first_value);
            while (eat(K::Comma)) {
                if (at(K::DoubleStar)) {
                    advance();
                    // A null key marks an unpacked mapping and keeps the entries in pairs.
                    exprs.push(nullptr);
                    exprs.push(parse_bitwise_or());
                    continue;
                }
                if (!starts_expression()) break;
                Expr* key = parse_expression();
                exprs.push(key);
                if (expect(K::Colon, "':'")) {
                    exprs.push(parse_expression());
                } else {
                    // The placeholder value keeps keys and values in step; without it, every later
                    // pair would be shifted by one.
                    exprs.push(invalid(span(cur_start(), cur_start())));
                }
            }
            // `{a: 1, **b}` leaves `a`, `1`, null, `b` above the mark: 4 / 2 = 2 pairs, with keys
            // `a`, null and values `1`, `b`.
            std::size_t n = (exprs.mark() - kmark) / 2;
            ExprList keys{arena.allocate_array<Expr*>(n), static_cast<uint32_t>(n)};
            ExprList values{arena.allocate_array<Expr*>(n), static_cast<uint32_t>(n)};
            for (std::size_t i = 0; i < n; ++i) {
                keys.items[i] = exprs.items[kmark + 2 * i];
                values.items[i] = exprs.items[kmark + 2 * i + 1];
            }
            // The entries were copied by hand and not through finish, so they must be removed
            // here. Otherwise an enclosing list would gather them as its own.
            exprs.items.truncate(kmark);
            expect(K::RightBrace, "'}'");
            result = make_expr(span(start, prev_end()), Dict{keys, values});
        }
    } else if (at(K::For) || (at(K::Async) && peek_kind() == K::For)) {
        if (first_key->kind() == ExprKind::Starred) error("Iterable unpacking cannot be used in comprehension", first_key->range());
        List<Comprehension> gens = parse_comprehension_clauses();
        expect(K::RightBrace, "'}'");
        result = make_expr(span(start, prev_end()), SetComp{first_key, gens});
    } else {
        exprs.push(first_key);
        while (eat(K::Comma)) {
            if (!(starts_expression() || at(K::Star))) break;
            exprs.push(parse_star_named_expression());
        }
        ExprList elts = exprs.finish(arena, kmark);
        expect(K::RightBrace, "'}'");
        result = make_expr(span(start, prev_end()), Set{elts});
    }
    return result;
}

}  // namespace pyparser::detail
