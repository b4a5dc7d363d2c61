// Entry points of the parser, token handling, error recording and the
// nesting budget.
#include <algorithm>

#include "parser_internal.h"
#include "pyparser/lexer.h"
#include "unicode_tables.h"

namespace pyparser {
namespace detail {

bool Parser::repeats_position(ByteRange range) const {
    // One error per position: recovery often revisits the same spot (an
    // unclosed bracket seen by every enclosing level), which would only
    // repeat the first report.
    return !errors.empty() && errors.back_range().start == range.start;
}

void Parser::error(std::string_view message, ByteRange range) {
    if (range.end < range.start) range.end = range.start;
    if (repeats_position(range)) return;
    errors.add(message, range);
}

namespace {
// Tokens that error messages describe by their kind, not by their text.
bool described_by_kind(TokenKind k) {
    switch (k) {
        case TokenKind::EndOfFile:
        case TokenKind::Newline:
        case TokenKind::Indent:
        case TokenKind::Dedent:
        case TokenKind::String:
        case TokenKind::Number:
        case TokenKind::FStringStart:
        case TokenKind::TStringStart:
        case TokenKind::FStringMiddle:
        case TokenKind::TStringMiddle:
        case TokenKind::Error:
        case TokenKind::Name: return true;
        default: return false;
    }
}
}  // namespace

void Parser::error_found(std::string_view message, ByteRange range) {
    if (range.end < range.start) range.end = range.start;
    if (repeats_position(range)) return;
    // A file of syntax errors makes millions of these, mostly the same: the
    // last message made for a token kind is reused without being built.
    const TokenKind k = kind();
    const bool by_kind = described_by_kind(k);
    if (by_kind && last_found.id != UINT32_MAX && last_found.kind == k && last_found.message == message) {
        errors.add(last_found.id, range);
        return;
    }
    message_buffer.assign(message);
    message_buffer += ", found ";
    append_current_description(message_buffer);
    errors.add(message_buffer, range);
    if (by_kind) {
        last_found.message.assign(message);
        last_found.kind = k;
        last_found.id = errors.last_message_id();
    }
}

void Parser::error2(std::string_view a, std::string_view b, std::string_view c, ByteRange range) {
    message_buffer.assign(a);
    message_buffer += b;
    message_buffer += c;
    error(message_buffer, range);
}

std::string_view Parser::normalized_name(std::string_view raw) {
    if (std::none_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) return raw;
    std::string normal;
    if (!unicode::nfkc_identifier(raw, normal)) return raw;
    return arena.copy_text(normal);
}

void Parser::append_current_description(std::string& out) const {
    switch (kind()) {
        case TokenKind::EndOfFile: out += "end of file"; return;
        case TokenKind::Newline: out += "newline"; return;
        case TokenKind::Indent: out += "indent"; return;
        case TokenKind::Dedent: out += "dedent"; return;
        case TokenKind::String: out += "string"; return;
        case TokenKind::Number: out += "number"; return;
        case TokenKind::FStringStart: out += "f-string"; return;
        case TokenKind::TStringStart: out += "t-string"; return;
        case TokenKind::FStringMiddle:
        case TokenKind::TStringMiddle: out += "string text"; return;
        case TokenKind::Error: out += "invalid text"; return;
        case TokenKind::Name: out += "name"; return;
        default: break;
    }
    std::string_view t = tok_text(tok());
    if (t.size() > 20) t = t.substr(0, 20);
    out += '\'';
    out += t;
    out += '\'';
}

std::string Parser::describe_current() const {
    std::string out;
    append_current_description(out);
    return out;
}

void Parser::report_expected(std::string_view what) {
    std::string message = "Expected ";
    message += what;
    error_found(message, tok().range);
}

bool Parser::enter() {
    ++depth;
    note_depth(depth);
    if (depth <= kMaxRecursion) return true;
    if (!depth_error_reported) {
        depth_error_reported = true;
        error("Expression is nested too deeply", tok().range);
    }
    return false;
}

static bool is_opener(TokenKind k) {
    return k == TokenKind::LeftParen || k == TokenKind::LeftBracket || k == TokenKind::LeftBrace ||
           k == TokenKind::FStringStart || k == TokenKind::TStringStart;
}
static bool is_closer(TokenKind k) {
    return k == TokenKind::RightParen || k == TokenKind::RightBracket || k == TokenKind::RightBrace ||
           k == TokenKind::FStringEnd || k == TokenKind::TStringEnd;
}

// Skips the rest of a construct that exceeded the nesting budget: up to the
// closing bracket of the enclosing level or the end of the logical line,
// whichever comes first, in one linear pass.
void Parser::skip_nested_rest() {
    std::size_t level = 0;
    while (!at(TokenKind::EndOfFile)) {
        TokenKind k = kind();
        if (level == 0 && (is_closer(k) || k == TokenKind::Newline)) return;
        if (is_opener(k)) ++level;
        else if (is_closer(k)) --level;
        else if (k == TokenKind::Newline) return;
        advance();
    }
}

void Parser::skip_to_line_end() {
    while (!at(TokenKind::EndOfFile) && !at(TokenKind::Newline)) advance();
    eat(TokenKind::Newline);
}

}  // namespace detail

ParsedModule parse_module(std::string_view text, TextCheck checked) {
    ParsedModule out;
    detail::Parser p(text, out.arena);
    // The stream ends with exactly one EndOfFile token, which the parser's
    // look-ahead relies on; parsing starts at its first token.
    p.tokens.start(text, detail::TokenFilter::Module, &out.comments, checked);
    p.seek(0);
    out.body = p.parse_module_body();
    detail::limit_tree_depth(p, out.body);
    // The tokens are done with; the tree is kept.
    out.errors = p.tokens.finish();
    out.errors.merge(std::move(p.errors));
    return out;
}

ParsedExpression parse_expression(std::string text) {
    ParsedExpression out;
    out.text = std::make_unique<std::string>(std::move(text));
    std::string_view view = *out.text;
    detail::Parser p(view, out.arena);
    // The text is one expression: line structure plays no part.
    p.tokens.start(view, detail::TokenFilter::Expression, nullptr);
    p.seek(0);
    if (p.at(TokenKind::EndOfFile)) {
        p.error("Expected an expression", p.tok().range);
        out.expr = p.invalid(p.tok().range);
    } else {
        out.expr = p.parse_yield_or_star_expressions();
        if (!p.at(TokenKind::EndOfFile)) {
            p.error2("Unexpected ", p.describe_current(), " after the expression", p.tok().range);
        }
    }
    out.expr = detail::limit_expr_depth(p, out.expr);
    out.errors = p.tokens.finish();
    out.errors.merge(std::move(p.errors));
    return out;
}

}  // namespace pyparser
