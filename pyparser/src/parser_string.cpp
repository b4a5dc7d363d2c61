// String literals: implicit concatenation, f-strings and t-strings.
#include "parser_internal.h"

namespace pyparser::detail {

namespace {

using K = TokenKind;

// The scan stops at the first quote, so only prefix letters count: `Rb"x"` gives true, while `'b'`
// gives false because its quote comes before the letter. For an f-string or t-string start token,
// the caller passes just that token's text.
bool is_bytes_literal(std::string_view token) {
    for (char c : token) {
        if (c == '\'' || c == '"') break;
        if (c == 'b' || c == 'B') return true;
    }
    return false;
}

bool is_raw_literal(std::string_view token) {
    for (char c : token) {
        if (c == '\'' || c == '"') break;
        if (c == 'r' || c == 'R') return true;
    }
    return false;
}

bool is_string_start(TokenKind k) {
    return k == K::String || k == K::FStringStart || k == K::TStringStart;
}

}  // namespace

// Literal pieces of a joined string wait on the `ranges` stack until a
// replacement field (or the end) turns them into one Constant, as CPython
// merges adjacent literal text.
static void flush_literal(Parser& p, std::size_t lit_mark, bool raw) {
    // With nothing pending, no Constant is made, so `f"{x}"` holds a single FormattedValue and no
    // empty text around it.
    if (p.ranges.mark() == lit_mark) return;
    // `parts` is a view into `ranges.items`, so make_constant has to read it before the truncate
    // below drops those entries. The range covers the whole run: pieces at 0..4 and 5..9 give a
    // Constant at 0..9.
    const std::span<const ByteRange> parts(p.ranges.items.data() + lit_mark, p.ranges.mark() - lit_mark);
    ByteRange r = span(parts.front().start, parts.back().end);
    Expr* c = p.make_constant(r, ConstantKind::Str, parts, true, raw);
    p.ranges.items.truncate(lit_mark);
    p.exprs.push(c);
}

Expr* Parser::parse_strings() {
    uint32_t start = cur_start();
    // A run of only plain literals is one Constant; anything with an
    // f-string or t-string in it becomes a JoinedStr/TemplateStr. One pass:
    // plain literals wait on `ranges` either way.
    bool any_f = false, any_t = false, any_plain = false, any_bytes = false, any_str = false;
    // Both stacks are shared with whatever encloses this string. An f-string inside a replacement
    // field gets its own marks above the outer string's pending entries, and everything above
    // these marks must be gone again before returning.
    std::size_t vmark = exprs.mark();
    std::size_t lit_mark = ranges.mark();
    bool ok = true;
    bool raw = false;
    while (is_string_start(kind())) {
        if (at(K::String)) {
            any_plain = true;
            if (is_bytes_literal(tok_text(tok()))) any_bytes = true;
            else any_str = true;
            ranges.push(advance().range);
            continue;
        }
        bool is_template = at(K::TStringStart);
        if (is_template) any_t = true;
        else any_f = true;
        raw = is_raw_literal(tok_text(tok()));
        // The guard's scope is one loop iteration, so a long row of adjacent f-strings does not
        // build up depth; only strings nested inside fields do.
        NestingLevel nesting(*this);
        if (!nesting.ok) {
            skip_nested_rest();
            eat(is_template ? K::TStringEnd : K::FStringEnd);
            ok = false;
            break;
        }
        advance();
        parse_fstring_parts(is_template, lit_mark, ok);
        // A broken string ends the run, and literals after it are left for the caller. The code
        // below still runs, so the stacks are restored even on failure.
        if (!ok) break;
    }
    ByteRange r = span(start, prev_end());
    // At most one of the two mixing errors is reported, and bytes win. Parsing goes on afterwards:
    // `b"a" "b"` gives the error and still returns a Bytes constant, so the caller gets a usable
    // node.
    if (any_bytes && (any_str || any_f || any_t)) {
        error("Cannot mix bytes and nonbytes literals", r);
    } else if (any_t && (any_plain || any_f)) {
        error("Cannot mix t-string literals with string or bytes literals", r);
    }
    if (!any_f && !any_t) {
        const std::span<const ByteRange> parts(ranges.items.data() + lit_mark, ranges.mark() - lit_mark);
        Expr* c = make_constant(r, any_bytes ? ConstantKind::Bytes : ConstantKind::Str, parts);
        ranges.items.truncate(lit_mark);
        return c;
    }
    flush_literal(*this, lit_mark, raw);
    // The values must be taken off `exprs` before `ok` is tested. Returning the invalid node first
    // would leave them on the stack for the enclosing expression to pick up.
    ExprList values = exprs.finish(arena, vmark);
    if (!ok) return invalid(r);
    // TemplateStr wins if both kinds occur, a mix that has already been reported above.
    if (any_t) return make_expr(r, TemplateStr{values});
    return make_expr(r, JoinedStr{values});
}

// The body of one f-/t-string after its start token, up to and including
// its end token. Literal pieces go on `ranges` above `lit_mark`, finished
// parts on `exprs`.
void Parser::parse_fstring_parts(bool is_template, std::size_t lit_mark, bool& ok) {
    TokenKind middle = is_template ? K::TStringMiddle : K::FStringMiddle;
    TokenKind end = is_template ? K::TStringEnd : K::FStringEnd;
    for (;;) {
        if (at(middle)) {
            ranges.push(advance().range);
        } else if (at(K::LeftBrace)) {
            // The debug text of `{x=}` joins the literal before the field.
            Expr* field = parse_fstring_field(is_template);
            // The field is parsed first because its debug text is known only afterwards, yet the
            // text belongs in front of it. In `f"a{x=}"`, `a` is at 2..3 and `x=` at 4..6, so the
            // flush makes one Constant at 2..6 with two parts, and the field is pushed after it.
            if (pending_debug.end > pending_debug.start) ranges.push(pending_debug);
            // Cleared once used, because a field that returns early on the nesting limit does not
            // set it and would otherwise repeat this text.
            pending_debug = {};
            flush_literal(*this, lit_mark, false);
            exprs.push(field);
        } else if (at(end)) {
            // Trailing text stays on `ranges` instead of being flushed, which lets `f"a" f"b"` end
            // up as one Constant.
            advance();
            return;
        } else {
            error_found("Expected the end of the string", tok().range);
            ok = false;
            // The tokenizer reported the cause (unterminated string and the
            // like); resume after the string's end if it is on this line.
            skip_nested_rest();
            eat(end);
            return;
        }
    }
}

Expr* Parser::parse_fstring_field(bool is_template) {
    const Token& lb = advance();
    uint32_t start = lb.range.start;
    uint32_t expr_start = cur_start();
    // Fields and format specs call each other, as in `{x:{y:{z}}}`, and this guard is what bounds
    // that recursion.
    NestingLevel nesting(*this);
    if (!nesting.ok) {
        skip_nested_rest();
        eat(K::RightBrace);
        return invalid(span(start, prev_end()));
    }
    Expr* value;
    // No token is consumed here, so the steps below still handle what follows. `{!r}` gives this
    // one error, then its conversion is read as usual around a zero-width invalid value.
    if (at(K::RightBrace) || at(K::Equal) || at(K::Exclamation) || at(K::Colon) ||
        at(K::FStringEnd) || at(K::TStringEnd)) {
        error("Expected an expression in the replacement field", tok().range);
        value = invalid(span(cur_start(), cur_start()));
    } else if (at(K::Lambda)) {
        // A bare lambda's colon would be ambiguous with the one that opens a format spec, as in
        // `{lambda x: 1}`.
        error("Lambda expressions in replacement fields must be parenthesized", tok().range);
        skip_nested_rest();
        value = invalid(span(expr_start, prev_end()));
    } else if (at(K::Yield)) {
        value = parse_yield();
    } else {
        value = parse_star_expressions();
    }
    // The interpolation's text runs from '{' to the first '=', '!', ':' or
    // '}', white space included.
    uint32_t expr_end = cur_start();
    ByteRange debug{};
    if (at(K::Equal)) {
        advance();
        // The debug text starts right after the brace and runs to the next token, so spaces on
        // both sides of `=` are kept: `{ x = }` gives ` x = `.
        debug = span(lb.range.end, cur_start());
    }
    int conversion = -1;
    if (at(K::Exclamation)) {
        const Token& bang = advance();
        std::string_view c = at(K::Name) ? tok_text(tok()) : std::string_view{};
        // The letter must touch the `!`, so `{x! r}` is an error although `r` is a valid
        // conversion. The character code itself is stored, and -1 means none.
        if (at(K::Name) && tok().range.start == bang.range.end && (c == "r" || c == "s" || c == "a")) {
            conversion = c[0];
            advance();
        } else {
            error("Invalid conversion character; expected 's', 'r' or 'a'", at(K::Name) ? tok().range : bang.range);
            if (at(K::Name)) advance();
        }
    }
    Expr* spec = nullptr;
    if (at(K::Colon)) {
        advance();
        spec = parse_format_spec(is_template);
    }
    if (!at(K::RightBrace)) {
        error_found("Expected '}' in the replacement field", tok().range);
        skip_nested_rest();
    }
    eat(K::RightBrace);
    // `{x=}` shows the repr by default, but an explicit conversion or a spec turns that off. Even
    // the empty spec in `{x=:}` counts, since parse_format_spec returns a node for it.
    if (debug.end > debug.start && conversion == -1 && spec == nullptr) conversion = 'r';
    // Set last on purpose: fields nested in the value or the spec use and clear the same member,
    // so an earlier store would be lost.
    pending_debug = debug;
    ByteRange r = span(start, prev_end());
    if (is_template) {
        uint32_t str_start = lb.range.end;
        std::string_view str = text.substr(str_start, expr_end > str_start ? expr_end - str_start : 0);
        return make_expr(r, Interpolation{value, str, conversion, spec});
    }
    return make_expr(r, FormattedValue{value, conversion, spec});
}

Expr* Parser::parse_format_spec(bool is_template) {
    TokenKind middle = is_template ? K::TStringMiddle : K::FStringMiddle;
    uint32_t start = cur_start();
    std::size_t vmark = exprs.mark();
    std::size_t lit_mark = ranges.mark();
    for (;;) {
        if (at(middle)) {
            ranges.push(advance().range);
        } else if (at(K::LeftBrace)) {
            Expr* field = parse_fstring_field(is_template);
            if (pending_debug.end > pending_debug.start) ranges.push(pending_debug);
            pending_debug = {};
            flush_literal(*this, lit_mark, false);
            exprs.push(field);
        } else {
            // Any other token ends the spec without being consumed. The calling field then checks
            // for its `}` and reports the error if it is something else.
            break;
        }
    }
    flush_literal(*this, lit_mark, false);
    ExprList values = exprs.finish(arena, vmark);
    return make_expr(span(start, prev_end()), JoinedStr{values});
}

}  // namespace pyparser::detail
