// The match statement and its patterns.
#include "parser_internal.h"

namespace pyparser::detail {

namespace {

using K = TokenKind;

// Reads one item of a sequence pattern. Whether a star is allowed is left to the caller:
// parse_patterns rejects one that stands alone. `*_` matches without binding, so it becomes a
// MatchStar with no name.
Pattern* maybe_star_pattern(Parser& p) {
    if (!p.at(K::Star)) return p.parse_as_pattern();
    uint32_t start = p.advance().range.start;
    if (!p.at(K::Name)) {
        p.error_found("Expected a name after '*'", p.tok().range);
        // A nameless star covering just the '*' stands in, so the caller still has an item to put
        // in its list.
        return p.make_pattern(span(start, p.prev_end()), MatchStar{false, {}});
    }
    const Token& n = p.advance();
    if (p.tok_text(n) == "_") return p.make_pattern(span(start, n.range.end), MatchStar{false, {}});
    return p.make_pattern(span(start, n.range.end), MatchStar{true, p.ident(n)});
}

// Reads a number with an optional minus and an optional imaginary part. `-1+2j` becomes a BinOp
// whose left side is the UnaryOp `-1` and whose right side is `2j`: the sign belongs to the first
// number, not to the sum.
Expr* signed_number(Parser& p) {
    uint32_t start = p.cur_start();
    bool neg = p.eat(K::Minus);
    if (!p.at(K::Number)) {
        p.error_found("Expected a number", p.tok().range);
        return p.invalid(span(start, p.prev_end()));
    }
    Expr* e = p.parse_atom();
    if (neg) e = p.make_expr(span(start, p.prev_end()), UnaryOp{UnaryOperator::USub, e});
    // The look-ahead leaves an operator alone unless a number follows. In `1 + x` the '+' stays
    // unread and the caller finds it in place of its own delimiter.
    if ((p.at(K::Plus) || p.at(K::Minus)) && p.peek_kind() == K::Number) {
        Operator op = p.at(K::Plus) ? Operator::Add : Operator::Sub;
        p.advance();
        Expr* imag = p.parse_atom();
        const Constant* c = imag->as<Constant>();
        // `1+2` is reported at the `2`, but the BinOp is still built so that parsing goes on.
        if (!c || c->kind() != ConstantKind::Complex) p.error("Imaginary number required in complex literal", imag->range());
        e = p.make_expr(span(start, p.prev_end()), BinOp{e, op, imag});
    }
    return e;
}

// `a.b.c` (at least one dot when `need_dot`).
Expr* dotted_value(Parser& p) {
    // Both callers have already seen a Name, so the first token needs no check.
    const Token& first = p.advance();
    Expr* e = p.make_name(first, ExprContext::Load);
    while (p.at(K::Dot)) {
        p.advance();
        if (!p.at(K::Name)) {
            p.error("Expected an attribute name after '.'", p.tok().range);
            break;
        }
        const Token& n = p.advance();
        // Each step wraps what was read before: `a.b.c` is the attribute `c` of the attribute `b`
        // of `a`, and every level starts where `a` starts.
        e = p.make_expr(span(e->range().start, n.range.end), Attribute{e, p.ident(n), ExprContext::Load});
    }
    return e;
}

// Keys of mapping patterns and literal values.
Expr* literal_or_value(Parser& p) {
    // parse_closed_pattern comes here only for numbers and strings; the other cases, the Name case
    // and its message included, serve mapping keys.
    switch (p.kind()) {
        case K::Minus: case K::Number: return signed_number(p);
        case K::String: case K::FStringStart: case K::TStringStart:
            // f-strings are accepted here by CPython's parser (its compiler
            // rejects them later).
            return p.parse_strings();
        case K::None: case K::True: case K::False: return p.parse_atom();
        case K::Name: {
            Expr* e = dotted_value(p);
            // A lone name in a pattern is a capture, which cannot act as a key. `{a.b: x}` is
            // accepted because the dotted name is a lookup.
            if (e->kind() == ExprKind::Name) p.error("Mapping pattern keys may only match literals and attribute lookups", e->range());
            return e;
        }
        default:
            p.error_found("Expected a pattern key", p.tok().range);
            return p.invalid(span(p.cur_start(), p.cur_start()));
    }
}

// Called at the '(' with the class expression already parsed. Positional patterns go on the
// `patterns` stack, keyword names on `idents`, and keyword values into a local vector until the
// positional list is finished.
Pattern* class_pattern(Parser& p, Expr* cls) {
    p.advance();  // (
    std::size_t pmark = p.patterns.mark();
    std::size_t imark = p.idents.mark();
    // Keyword patterns wait in a second region of the pattern stack.
    std::vector<Pattern*> kwd;
    while (!p.at(K::RightParen) && !p.at(K::EndOfFile) && !p.at(K::Newline)) {
        // Two tokens decide: `x=0` is a keyword item, while `x` alone is a positional capture.
        if (p.at(K::Name) && p.peek_kind() == K::Equal) {
            p.idents.push(p.ident(p.advance()));
            p.advance();
            kwd.push_back(p.parse_as_pattern());
        } else {
            Pattern* pat = p.parse_as_pattern();
            // In `P(x=0, y)` the `y` is reported and dropped, so the positional list holds only
            // patterns that came before the first keyword.
            if (!kwd.empty()) p.error("Positional patterns follow keyword patterns", pat->range());
            else p.patterns.push(pat);
        }
        if (!p.eat(K::Comma)) break;
    }
    p.expect(K::RightParen, "')'");
    List<Pattern*> positional = p.patterns.finish(p.arena, pmark);
    List<Identifier> names = p.idents.finish(p.arena, imark);
    // This mark is taken after the positional list is finished, so the second list holds the
    // keyword values alone. They keep the order of `names`: entry i of one belongs to entry i of
    // the other.
    std::size_t kmark = p.patterns.mark();
    for (Pattern* k : kwd) p.patterns.push(k);
    List<Pattern*> kwd_patterns = p.patterns.finish(p.arena, kmark);
    // The range starts at the class name, not at the parenthesis.
    return p.make_pattern(span(cls->range().start, p.prev_end()), MatchClass{cls, positional, names, kwd_patterns});
}

}  // namespace

// Reads what stands after `case`. Without a comma the single pattern is returned as it is; one
// comma is enough to make a sequence, so `case a,:` matches a sequence of one item.
Pattern* Parser::parse_patterns() {
    uint32_t start = cur_start();
    Pattern* first = maybe_star_pattern(*this);
    if (!at(K::Comma)) {
        // A star has meaning only among the items of a sequence. The pattern is still returned
        // after the report.
        if (first->kind() == PatternKind::MatchStar) error("Star pattern cannot be used here", first->range());
        return first;
    }
    std::size_t mark = patterns.mark();
    patterns.push(first);
    while (eat(K::Comma)) {
        // A trailing comma may be followed by the ':' or by the `if` of a guard; another pattern
        // must not be demanded there.
        if (at(K::Colon) || at(K::If) || at(K::Newline)) break;
        patterns.push(maybe_star_pattern(*this));
    }
    List<Pattern*> items = patterns.finish(arena, mark);
    return make_pattern(span(start, prev_end()), MatchSequence{items});
}

// `as` binds more loosely than '|', so in `1 | 2 as x` the name covers the whole alternation. The
// left side therefore comes from parse_or_pattern.
Pattern* Parser::parse_as_pattern() {
    uint32_t start = cur_start();
    Pattern* p = parse_or_pattern();
    if (!at(K::As)) return p;
    advance();
    if (!at(K::Name)) {
        error_found("Expected a name after 'as'", tok().range);
        return p;
    }
    const Token& n = advance();
    if (tok_text(n) == "_") error("Cannot use '_' as a target", n.range);
    return make_pattern(span(start, n.range.end), MatchAs{p, true, ident(n)});
}

// A pattern with no '|' is returned unwrapped, so a MatchOr has at least two alternatives. They
// form one flat list: `a | b | c` gives three entries, not nested pairs.
Pattern* Parser::parse_or_pattern() {
    uint32_t start = cur_start();
    Pattern* first = parse_closed_pattern();
    if (!at(K::VerticalBar)) return first;
    std::size_t mark = patterns.mark();
    patterns.push(first);
    while (eat(K::VerticalBar)) patterns.push(parse_closed_pattern());
    List<Pattern*> alts = patterns.finish(arena, mark);
    return make_pattern(span(start, prev_end()), MatchOr{alts});
}

// Picks the form of a pattern from its first token and recurses through parse_as_pattern and
// maybe_star_pattern for nested items.
Pattern* Parser::parse_closed_pattern() {
    uint32_t start = cur_start();
    switch (kind()) {
        case K::Minus: case K::Number: case K::String: case K::FStringStart: case K::TStringStart: {
            Expr* v = literal_or_value(*this);
            return make_pattern(v->range(), MatchValue{v});
        }
        case K::None: case K::True: case K::False: {
            // The three constants get a node of their own rather than a MatchValue, because Python
            // matches them by identity and other literals by equality.
            const Token& t = advance();
            ConstantKind k = t.kind == K::None ? ConstantKind::None
                           : t.kind == K::True ? ConstantKind::True : ConstantKind::False;
            return make_pattern(t.range, MatchSingleton{k});
        }
        case K::Name: {
            // A name captures unless '.' or '(' follows: `x` binds, `x.y` is a value to compare
            // with, and `x(...)` is a class pattern. `_` is the wildcard, a MatchAs with neither
            // pattern nor name.
            if (peek_kind() != K::Dot && peek_kind() != K::LeftParen) {
                const Token& n = advance();
                if (tok_text(n) == "_") return make_pattern(n.range, MatchAs{nullptr, false, {}});
                return make_pattern(n.range, MatchAs{nullptr, true, ident(n)});
            }
            Expr* value = dotted_value(*this);
            if (at(K::LeftParen)) {
                NestingLevel nesting(*this);
                if (!nesting.ok) {
                    skip_nested_rest();
                    eat(K::RightParen);
                    return make_pattern(span(start, prev_end()), MatchAs{nullptr, false, {}});
                }
                Pattern* p = class_pattern(*this, value);
                return p;
            }
            return make_pattern(value->range(), MatchValue{value});
        }
        case K::LeftParen:
        case K::LeftBracket: {
            bool paren = at(K::LeftParen);
            TokenKind close = paren ? K::RightParen : K::RightBracket;
            advance();
            NestingLevel nesting(*this);
            if (!nesting.ok) {
                // Beyond the nesting limit the contents are not parsed. A wildcard covering the
                // skipped text takes the place of the group.
                skip_nested_rest();
                eat(close);
                return make_pattern(span(start, prev_end()), MatchAs{nullptr, false, {}});
            }
            std::size_t mark = patterns.mark();
            bool comma = false;
            while (!at(close) && !at(K::EndOfFile) && !at(K::Newline)) {
                patterns.push(maybe_star_pattern(*this));
                if (!eat(K::Comma)) break;
                // Remembers a comma because it alone tells the sequence `(a,)` from the grouping
                // `(a)`.
                comma = true;
            }
            expect(close, paren ? "')'" : "']'");
            if (paren && !comma && patterns.mark() == mark + 1 &&
                patterns.items.back()->kind() != PatternKind::MatchStar) {
                // A parenthesised pattern is the pattern itself.
                Pattern* inner = patterns.items.back();
                // The inner pattern has to leave the stack, or the enclosing list would collect it
                // as an extra item. It keeps its own range, without the parentheses.
                patterns.items.truncate(mark);
                return inner;
            }
            List<Pattern*> items = patterns.finish(arena, mark);
            return make_pattern(span(start, prev_end()), MatchSequence{items});
        }
        case K::LeftBrace: {
            advance();
            NestingLevel nesting(*this);
            if (!nesting.ok) {
                skip_nested_rest();
                eat(K::RightBrace);
                return make_pattern(span(start, prev_end()), MatchAs{nullptr, false, {}});
            }
            // Keys and patterns are pushed in pairs, one of each per item, so the two finished
            // lists have equal length.
            std::size_t kmark = exprs.mark();
            std::size_t pmark = patterns.mark();
            MatchMapping m{};
            while (!at(K::RightBrace) && !at(K::EndOfFile) && !at(K::Newline)) {
                if (at(K::DoubleStar)) {
                    advance();
                    if (at(K::Name)) {
                        // The rest name is kept outside both lists, as it has no key.
                        m.has_rest = true;
                        m.rest = ident(advance());
                    } else {
                        error_found("Expected a name after '**'", tok().range);
                    }
                    eat(K::Comma);
                    // One comma after `**rest` is accepted; anything but the '}' after it is
                    // reported, and the loop ends either way.
                    if (!at(K::RightBrace)) error("Double star pattern must be the last item of a mapping pattern", tok().range);
                    break;
                }
                exprs.push(literal_or_value(*this));
                if (expect(K::Colon, "':'")) {
                    patterns.push(parse_as_pattern());
                } else {
                    // Without the ':' an empty wildcard is pushed, since a key with no partner
                    // would shift all later pairs.
                    patterns.push(make_pattern(span(cur_start(), cur_start()), MatchAs{nullptr, false, {}}));
                }
                if (!eat(K::Comma)) break;
            }
            if (!expect(K::RightBrace, "'}'")) {
                skip_nested_rest();
                eat(K::RightBrace);
            }
            m.keys = exprs.finish(arena, kmark);
            m.patterns = patterns.finish(arena, pmark);
            return make_pattern(span(start, prev_end()), m);
        }
        default:
            error_found("Expected a pattern", tok().range);
            // Nothing is consumed here. The loops that call this go on only after eating a
            // separator, so a missing pattern cannot keep them turning on one token.
            return make_pattern(span(start, start), MatchAs{nullptr, false, {}});
    }
}

// parse_compound_statement calls this once looks_like_match has accepted the line, so the first
// token is known to be `match`.
Stmt* Parser::parse_match() {
    uint32_t start = advance().range.start;  // match
    uint32_t sstart = cur_start();
    Expr* subject = parse_star_named_expression();
    if (at(K::Comma)) {
        std::size_t mark = exprs.mark();
        exprs.push(subject);
        while (eat(K::Comma)) {
            // Allows a trailing comma: `match x,:` has a tuple of one element as its subject.
            if (!(starts_expression() || at(K::Star))) break;
            exprs.push(parse_star_named_expression());
        }
        ExprList elts = exprs.finish(arena, mark);
        subject = make_expr(span(sstart, prev_end()), Tuple{elts, ExprContext::Load, false});
    }
    expect(K::Colon, "':'");
    std::size_t mark = cases.mark();
    // Clauses cannot share the header's line. Without an indented block the statement is returned
    // with no cases.
    if (!eat(K::Newline) || !at(K::Indent)) {
        error("Expected an indented block of 'case' clauses", tok().range);
        return make_stmt(span(start, prev_end()), Match{subject, {}});
    }
    advance();
    NestingLevel nesting(*this);
    if (!nesting.ok) {
        // The Indent was consumed above, so counting starts at 1. The loop also consumes the
        // Dedent that brings it back to 0.
        std::size_t level = 1;
        while (!at(K::EndOfFile) && level > 0) {
            if (at(K::Indent)) ++level;
            else if (at(K::Dedent)) --level;
            advance();
        }
        return make_stmt(span(start, prev_end()), Match{subject, {}});
    }
    // Serves as the end of the statement if no clause follows; each clause read below replaces it.
    uint32_t end = prev_end();
    while (!at(K::Dedent) && !at(K::EndOfFile)) {
        if (at(K::Newline)) {
            advance();
            continue;
        }
        if (!at_name("case")) {
            error_found("Expected 'case'", tok().range);
            // Skips a line that is not a clause together with the block it may open. Counting
            // Indent and Dedent matters here: the Dedent of that inner block would otherwise be
            // taken for the end of the match.
            std::size_t before = pos;
            skip_to_line_end();
            if (at(K::Indent)) {
                std::size_t level = 0;
                do {
                    if (at(K::Indent)) ++level;
                    else if (at(K::Dedent)) --level;
                    advance();
                } while (level > 0 && !at(K::EndOfFile));
            }
            // If the skipping moved nothing, one token is dropped so that the loop makes progress.
            if (pos == before) advance();
            continue;
        }
        advance();
        MatchCase c{};
        c.pattern = parse_patterns();
        if (eat(K::If)) c.guard = parse_named_expression();
        if (!eat(K::Colon)) {
            error_found("Expected ':'", tok().range);
            while (!at(K::Colon) && !at(K::Newline) && !at(K::EndOfFile)) advance();
            eat(K::Colon);
        }
        c.body = parse_block();
        // The last clause read sets the end of the whole statement.
        end = significant_end();
        push_record(cases, c);
    }
    // At end of file the loop can stop with no Dedent there to take, so it is optional.
    eat(K::Dedent);
    List<MatchCase> cs = cases.finish(arena, mark);
    return make_stmt(span(start, end), Match{subject, cs});
}

}  // namespace pyparser::detail
