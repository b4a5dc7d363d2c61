// Parameter lists of functions and lambdas, and type parameter lists.
#include "parser_internal.h"

namespace pyparser::detail {

namespace {

using K = TokenKind;

// Callers check for a Name first, as the token is taken here unchecked. In a lambda the ':' ends
// the parameter list, so it is left alone and the annotation stays null. `star_annotation` is true
// only for `*args`, where `*args: *Ts` may unpack.
Arg* parse_arg(Parser& p, bool lambda, bool star_annotation) {
    const Token& name = p.advance();
    Arg* a = p.make_helper(Arg{name.range, p.ident(name), nullptr});
    if (!lambda && p.at(K::Colon)) {
        p.advance();
        a->annotation = star_annotation && p.at(K::Star) ? p.parse_star_expression() : p.parse_expression();
        // The range began as the name's alone. With an annotation it has to reach further: for `x:
        // int` it ends after `int`.
        a->range.end = p.prev_end();
    }
    return a;
}

}  // namespace

// Collects parameters and defaults on the parser's shared `args` and `exprs` stacks, notes the
// index where each group starts, and slices them into arena lists at the end. The closing token is
// left for the caller; a newline or end of file also stops the loop.
Arguments* Parser::parse_parameters(TokenKind closing, bool lambda) {
    Arguments* out = make_helper(Arguments{});
    // The stacks may already hold entries of an enclosing construct, and a default can be a lambda
    // with parameters of its own. Every index below is therefore relative to these marks.
    std::size_t amark = args.mark();
    std::size_t dmark = exprs.mark();
    std::size_t kw_begin = 0;        // index in args where keyword-only ones start
    std::size_t kwd_begin = 0;       // index in exprs where kw_defaults start
    std::size_t posonly = 0;
    bool slash = false, star = false, seen_default = false, bare_star_reported = false;
    ByteRange bare_star{};
    {
        // The level ends with the list: note_depth() below counts from the
        // caller's depth.
        NestingLevel nesting(*this);
        if (!nesting.ok) {
            skip_nested_rest();
            return out;
        }
        while (!at(closing) && !at(K::EndOfFile) && !at(K::Newline)) {
            // A trailing comma after `**kw` ends the loop before this test, so it fires only when
            // something really follows.
            if (out->kwarg) {
                error("Parameters cannot follow var-keyword parameter", tok().range);
            }
            if (at(K::Slash)) {
                if (slash) error("/ may appear only once", tok().range);
                else if (star) error("/ must be ahead of *", tok().range);
                else if (args.mark() == amark) error("At least one parameter must precede /", tok().range);
                else {
                    slash = true;
                    // The slash itself pushes nothing. For `a, b, /, c` two names are on the stack
                    // here, so posonly is 2.
                    posonly = args.mark() - amark;
                }
                advance();
            } else if (at(K::Star)) {
                const Token& st = advance();
                if (star) error("* argument may appear only once", st.range);
                // A second `*` is reported but must not move the boundaries set by the first.
                if (!star) {
                    star = true;
                    bare_star = st.range;
                    // For `a, b=1, *, c` this gives kw_begin 2 and kwd_begin 1: two names and one
                    // default precede the star.
                    kw_begin = args.mark() - amark;
                    kwd_begin = exprs.mark() - dmark;
                }
                if (at(K::Name)) {
                    Arg* a = parse_arg(*this, lambda, true);
                    // The variadic parameter has its own field and is not pushed on `args`, so it
                    // does not disturb the slice indexes. The first one wins if there are several.
                    if (!out->vararg) out->vararg = a;
                    if (at(K::Equal)) {
                        error("Var-positional parameter cannot have default value", tok().range);
                        advance();
                        // The default is parsed for its tokens only and then dropped, so that
                        // reading resumes at the next comma.
                        parse_expression();
                    }
                } else if (at(closing) || (at(K::Comma) && peek_kind() == closing)) {
                    // Catches `*` and `*,` right before the closing token. The flag keeps the
                    // check after the loop from reporting the same star again.
                    error("Named parameters must follow bare *", st.range);
                    bare_star_reported = true;
                }
            } else if (at(K::DoubleStar)) {
                advance();
                if (!at(K::Name)) {
                    error_found("Expected a parameter name", tok().range);
                    break;
                }
                Arg* a = parse_arg(*this, lambda, false);
                if (!out->kwarg) out->kwarg = a;
                if (at(K::Equal)) {
                    error("Var-keyword parameter cannot have default value", tok().range);
                    advance();
                    parse_expression();
                }
            } else if (at(K::Name)) {
                Arg* a = parse_arg(*this, lambda, false);
                args.push(a);
                Expr* def = nullptr;
                if (eat(K::Equal)) def = parse_expression();
                if (star) {
                    // Keyword-only parameters push an entry even without a default, which keeps
                    // kw_defaults parallel to kwonlyargs: `*, a, b=1` yields null and 1.
                    // Positional defaults are pushed only when present and belong to the last
                    // positional parameters.
                    exprs.push(def);
                } else if (def) {
                    seen_default = true;
                    exprs.push(def);
                } else if (seen_default) {
                    error("Parameter without a default follows parameter with a default", a->range);
                }
            } else {
                error_found("Expected a parameter name", tok().range);
                // Skip to the next parameter or the end of the list.
                while (!at(K::Comma) && !at(closing) && !at(K::Newline) && !at(K::EndOfFile)) {
                    if (at(K::LeftParen) || at(K::LeftBracket) || at(K::LeftBrace)) {
                        advance();
                        skip_nested_rest();
                    }
                    advance();
                }
            }
            if (!eat(K::Comma)) break;
        }
    }
    std::size_t nargs = args.mark() - amark;
    std::size_t ndefs = exprs.mark() - dmark;
    if (!star) {
        // Without a star everything collected is positional, so both keyword-only slices come out
        // empty.
        kw_begin = nargs;
        kwd_begin = ndefs;
    } else if (!out->vararg && kw_begin == nargs && !bare_star_reported) {
        // Reached by `*, **kw`: the loop saw a comma and no closing token after the star, yet no
        // keyword-only name followed.
        error("Named parameters must follow bare *", bare_star);
    }
    // Split the collected items into their lists.
    auto copy_args = [&](std::size_t from, std::size_t to) {
        List<Arg*> l;
        // An empty slice stays a default-constructed list and takes nothing from the arena.
        if (to > from) {
            l.items = arena.allocate_array<Arg*>(to - from);
            l.count = static_cast<uint32_t>(to - from);
            for (std::size_t i = from; i < to; ++i) l.items[i - from] = args.items[amark + i];
        }
        return l;
    };
    auto copy_exprs = [&](std::size_t from, std::size_t to) {
        ExprList l;
        if (to > from) {
            l.items = arena.allocate_array<Expr*>(to - from);
            l.count = static_cast<uint32_t>(to - from);
            for (std::size_t i = from; i < to; ++i) l.items[i - from] = exprs.items[dmark + i];
        }
        return l;
    };
    // For `a, /, b=1, *, c` the bounds are posonly 1, kw_begin 2, nargs 3, which gives `a`, `b`
    // and `c` one list each, defaults of 1, and a single null in kw_defaults.
    out->posonlyargs = copy_args(0, posonly);
    out->args = copy_args(posonly, kw_begin);
    out->kwonlyargs = copy_args(kw_begin, nargs);
    out->defaults = copy_exprs(0, kwd_begin);
    out->kw_defaults = copy_exprs(kwd_begin, ndefs);
    // The stacks may shrink only now, since the copies above read from them.
    args.items.truncate(amark);
    exprs.items.truncate(dmark);
    note_depth(depth + 2);
    return out;
}

// The caller has seen the '['. Parameters gather on the `tparams` stack, and those read before an
// error are still returned.
List<TypeParam*> Parser::parse_type_params() {
    uint32_t open = advance().range.start;
    std::size_t mark = tparams.mark();
    while (!at(K::RightBracket) && !at(K::EndOfFile) && !at(K::Newline)) {
        uint32_t start = cur_start();
        TypeParam* param = nullptr;
        if (at(K::Star) || at(K::DoubleStar)) {
            bool tuple = at(K::Star);
            advance();
            if (!at(K::Name)) {
                error_found("Expected a type parameter name", tok().range);
                break;
            }
            Identifier name = ident(advance());
            if (at(K::Colon)) {
                // The bound is read past and discarded, because only the plain TypeVar form below
                // has a place to store one.
                error(tuple ? "Cannot use bound with TypeVarTuple" : "Cannot use bound with ParamSpec", tok().range);
                advance();
                parse_expression();
            }
            Expr* def = nullptr;
            // Only a TypeVarTuple may have an unpacked default, as in `*Ts = *tuple[int, str]`.
            if (eat(K::Equal)) def = tuple ? parse_star_expression() : parse_expression();
            if (tuple) param = make_type_param(span(start, prev_end()), TypeVarTuple{name, def});
            else param = make_type_param(span(start, prev_end()), ParamSpec{name, def});
        } else if (at(K::Name)) {
            Identifier name = ident(advance());
            Expr* bound = nullptr;
            Expr* def = nullptr;
            if (eat(K::Colon)) bound = parse_expression();
            if (eat(K::Equal)) def = parse_expression();
            param = make_type_param(span(start, prev_end()), TypeVar{name, bound, def});
        } else {
            error_found("Expected a type parameter", tok().range);
            break;
        }
        tparams.push(param);
        if (!eat(K::Comma)) break;
    }
    // The reported range runs from the '[' through the current token, so `[]` is marked as a
    // whole.
    if (tparams.mark() == mark) error("Type parameter list cannot be empty", span(open, tok().range.end));
    // Recovery also stops at ':' or a newline, so the caller can still find the end of its header
    // and go on to the block.
    if (!expect(K::RightBracket, "']'")) {
        while (!at(K::RightBracket) && !at(K::Newline) && !at(K::EndOfFile) && !at(K::Colon)) advance();
        eat(K::RightBracket);
    }
    return tparams.finish(arena, mark);
}

}  // namespace pyparser::detail
