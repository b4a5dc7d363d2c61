// Tokenizer main loop: line structure, indentation, brackets and operators.
// Names live in lexer_names.cpp, numbers in lexer_number.cpp, strings in lexer_literals.cpp.
#include <algorithm>

#include "lexer_internal.h"
#include "pyparser/lexer.h"

namespace pyparser {
namespace detail {

namespace {

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// Length of the line break at `i`, 0 when there is none.
int line_break_length(const Lexer& lx, std::size_t i) {
    if (i >= lx.size()) return 0;
    if (lx.text[i] == '\n') return 1;
    if (lx.text[i] == '\r') return lx.at(i + 1) == '\n' ? 2 : 1;
    return 0;
}

std::string bracket_text(char c) { return std::string("'") + c + "'"; }

char opener_of(char close) { return close == ')' ? '(' : close == ']' ? '[' : '{'; }

// A backslash at lx.pos: joins the next line when a line break follows.
// Returns false (nothing consumed) when it is not a line continuation.
bool skip_line_continuation(Lexer& lx) {
    int n = line_break_length(lx, lx.pos + 1);
    if (n == 0) return false;
    uint32_t backslash = lx.pos;
    lx.pos += 1 + n;
    if (lx.pos >= lx.size())
        lx.error("Unexpected end of file after line continuation character", backslash, backslash + 1);
    return true;
}

// Measures the indentation of a new line and emits Indent/Dedent tokens.
// Blank and comment-only lines leave the indentation alone.
void lex_line_start(Lexer& lx) {
    const uint32_t line_start = lx.pos;
    uint32_t col = 0, alt = 0;
    bool continued = false;
    uint32_t continued_col = 0, continued_alt = 0;
    for (;;) {
        char c = lx.at(lx.pos);
        if (lx.pos >= lx.size()) break;
        if (c == ' ') {
            ++col, ++alt;
        } else if (c == '\t') {
            col = (col / 8 + 1) * 8;
            ++alt;
        } else if (c == '\f') {
            col = alt = 0;
        } else if (c == '\\' && line_break_length(lx, lx.pos + 1) > 0) {
            // Indentation cannot be split over lines: the first part counts.
            if (!continued) continued = true, continued_col = col, continued_alt = alt;
            skip_line_continuation(lx);
            continue;
        } else {
            break;
        }
        ++lx.pos;
    }
    if (lx.pos >= lx.size() || lx.text[lx.pos] == '#' || is_line_break(lx.text[lx.pos])) return;
    if (continued) col = continued_col, alt = continued_alt;

    const uint32_t here = lx.pos;
    auto inconsistent = [&] {
        lx.error("Inconsistent use of tabs and spaces in indentation", line_start, here);
    };
    if (col == lx.indents.back()) {
        if (alt != lx.alt_indents.back()) inconsistent();
    } else if (col > lx.indents.back()) {
        if (alt <= lx.alt_indents.back()) inconsistent();
        lx.indents.push_back(col);
        lx.alt_indents.push_back(alt);
        std::size_t level = lx.indents.size() - 1;
        if (level <= kMaxIndentLevels) {
            lx.add(TokenKind::Indent, line_start, here);
        } else if (!lx.reported_indent_depth) {
            lx.reported_indent_depth = true;
            lx.error("Too many levels of indentation", line_start, here);
        }
    } else {
        while (lx.indents.size() > 1 && col < lx.indents.back()) {
            if (lx.indents.size() - 1 <= kMaxIndentLevels) lx.add(TokenKind::Dedent, here, here);
            lx.indents.pop_back();
            lx.alt_indents.pop_back();
        }
        if (col != lx.indents.back())
            lx.error("Unindent does not match any outer indentation level", line_start, here);
        else if (alt != lx.alt_indents.back())
            inconsistent();
    }
}

void lex_closing_bracket(Lexer& lx, char c, TokenKind kind) {
    const uint32_t at = lx.pos;
    const std::size_t floor = lx.fstrings.empty() ? 0 : lx.fstrings.back().bracket_base;
    lx.add(kind, at, at + 1);
    lx.pos = at + 1;
    if (lx.brackets.size() <= floor) {
        lx.error("Unmatched " + bracket_text(c), at, at + 1);
        return;
    }
    const char want = opener_of(c);
    if (lx.brackets.back().ch == want) {
        lx.pop_bracket();
        return;
    }
    lx.error("Closing parenthesis " + bracket_text(c) + " does not match opening parenthesis " +
                 bracket_text(lx.brackets.back().ch),
             at, at + 1);
    // Recover by closing up to a matching opener, if one is open.
    const std::vector<uint32_t>& same = lx.open_of_kind[Lexer::bracket_kind(want)];
    if (!same.empty() && same.back() >= floor) {
        const uint32_t i = same.back();
        while (lx.brackets.size() > i) lx.pop_bracket();
    }
}

// Operators and delimiters; returns false for a character that is none.
bool lex_operator(Lexer& lx, char c) {
    const uint32_t s = lx.pos;
    const char c1 = lx.at(s + 1), c2 = lx.at(s + 2);
    auto tok = [&](TokenKind k, uint32_t len) {
        lx.add(k, s, s + len);
        lx.pos = s + len;
        return true;
    };
    // `op`, `op=`: the common shape of most operators.
    auto with_eq = [&](TokenKind plain, TokenKind eq) { return c1 == '=' ? tok(eq, 2) : tok(plain, 1); };
    switch (c) {
        case '(': lx.push_bracket('(', false); return tok(TokenKind::LeftParen, 1);
        case '[': lx.push_bracket('[', false); return tok(TokenKind::LeftBracket, 1);
        case '{': lx.push_bracket('{', false); return tok(TokenKind::LeftBrace, 1);
        case ')': lex_closing_bracket(lx, c, TokenKind::RightParen); return true;
        case ']': lex_closing_bracket(lx, c, TokenKind::RightBracket); return true;
        case '}': lex_closing_bracket(lx, c, TokenKind::RightBrace); return true;
        case ',': return tok(TokenKind::Comma, 1);
        case ';': return tok(TokenKind::Semicolon, 1);
        case '~': return tok(TokenKind::Tilde, 1);
        case ':':
            if (!lx.brackets.empty() && lx.brackets.back().field) {
                // Starts the format spec of a replacement field (even before `=`).
                lx.brackets.back().in_spec = true;
                return tok(TokenKind::Colon, 1);
            }
            return c1 == '=' ? tok(TokenKind::ColonEqual, 2) : tok(TokenKind::Colon, 1);
        case '.':
            if (c1 == '.' && c2 == '.') return tok(TokenKind::Ellipsis, 3);
            return tok(TokenKind::Dot, 1);
        case '+': return with_eq(TokenKind::Plus, TokenKind::PlusEqual);
        case '-':
            if (c1 == '>') return tok(TokenKind::RightArrow, 2);
            return with_eq(TokenKind::Minus, TokenKind::MinusEqual);
        case '*':
            if (c1 == '*') return c2 == '=' ? tok(TokenKind::DoubleStarEqual, 3) : tok(TokenKind::DoubleStar, 2);
            return with_eq(TokenKind::Star, TokenKind::StarEqual);
        case '/':
            if (c1 == '/')
                return c2 == '=' ? tok(TokenKind::DoubleSlashEqual, 3) : tok(TokenKind::DoubleSlash, 2);
            return with_eq(TokenKind::Slash, TokenKind::SlashEqual);
        case '%': return with_eq(TokenKind::Percent, TokenKind::PercentEqual);
        case '@': return with_eq(TokenKind::At, TokenKind::AtEqual);
        case '&': return with_eq(TokenKind::Ampersand, TokenKind::AmperEqual);
        case '|': return with_eq(TokenKind::VerticalBar, TokenKind::VbarEqual);
        case '^': return with_eq(TokenKind::CircumFlex, TokenKind::CircumflexEqual);
        case '=': return with_eq(TokenKind::Equal, TokenKind::EqualEqual);
        case '!': return with_eq(TokenKind::Exclamation, TokenKind::NotEqual);
        case '<':
            if (c1 == '<') return c2 == '=' ? tok(TokenKind::LeftShiftEqual, 3) : tok(TokenKind::LeftShift, 2);
            return with_eq(TokenKind::Less, TokenKind::LessEqual);
        case '>':
            if (c1 == '>') return c2 == '=' ? tok(TokenKind::RightShiftEqual, 3) : tok(TokenKind::RightShift, 2);
            return with_eq(TokenKind::Greater, TokenKind::GreaterEqual);
        default: return false;
    }
}

void finish(Lexer& lx) {
    const uint32_t end = uint32_t(lx.size());
    if (!lx.brackets.empty()) {
        const OpenBracket& open = lx.brackets.back();
        lx.error(bracket_text(open.ch) + " was never closed", open.offset, open.offset + 1);
    }
    close_fstring_at_eof(lx);
    if (lx.line_has_tokens) {
        lx.add(TokenKind::Newline, end, end);
    } else if (lx.last_kind == TokenKind::Comment) {
        lx.add(TokenKind::NonLogicalNewline, end, end);
    }
    for (std::size_t level = lx.indents.size() - 1; level > 0; --level)
        if (level <= kMaxIndentLevels) lx.add(TokenKind::Dedent, end, end);
    lx.add(TokenKind::EndOfFile, end, end);
}

void run(Lexer& lx) {
    if (lx.text.starts_with("\xEF\xBB\xBF")) lx.pos = 3;
    for (;;) {
        if (!lx.fstrings.empty()) {
            const OpenFString& f = lx.fstrings.back();
            if (lx.brackets.size() == f.bracket_base ||
                (lx.brackets.size() > f.bracket_base && lx.brackets.back().field && lx.brackets.back().in_spec)) {
                lex_fstring_text(lx);
                continue;
            }
        }
        if (lx.at_line_start) {
            lx.at_line_start = false;
            lex_line_start(lx);
        }
        while (lx.pos < lx.size() && (lx.text[lx.pos] == ' ' || lx.text[lx.pos] == '\t' || lx.text[lx.pos] == '\f'))
            ++lx.pos;
        if (lx.pos >= lx.size()) {
            finish(lx);
            return;
        }
        const char c = lx.text[lx.pos];
        const unsigned u = static_cast<unsigned char>(c);
        if ((u | 0x20) - 'a' < 26u || c == '_' || u >= 0x80) {
            lex_word(lx);
        } else if (u - '0' < 10u || (c == '.' && unsigned(static_cast<unsigned char>(lx.at(lx.pos + 1))) - '0' < 10u)) {
            lex_number(lx);
        } else if (c == '"' || c == '\'') {
            lex_string(lx, lx.pos, lx.pos);
        } else if (c == '#') {
            const uint32_t s = lx.pos;
            const char* base = lx.text.data();
            const char* p = base + s;
            const char* e = base + lx.size();
            while (p < e && *p != '\n' && *p != '\r') ++p;
            lx.pos = uint32_t(p - base);
            lx.add(TokenKind::Comment, s, lx.pos);
        } else if (c == '\n' || c == '\r') {
            const uint32_t s = lx.pos;
            lx.pos += uint32_t(line_break_length(lx, s));
            if (lx.brackets.empty() && lx.line_has_tokens) {
                lx.add(TokenKind::Newline, s, lx.pos);
                lx.line_has_tokens = false;
            } else {
                lx.add(TokenKind::NonLogicalNewline, s, lx.pos);
            }
            lx.at_line_start = lx.brackets.empty();
        } else if (c == '\\') {
            if (lx.pos + 1 == lx.size()) {
                lx.error("Unexpected end of file after line continuation character", lx.pos, lx.pos + 1);
                ++lx.pos;
            } else if (!skip_line_continuation(lx)) {
                lx.error("Unexpected character after line continuation character", lx.pos, lx.pos + 1);
                lx.add(TokenKind::Error, lx.pos, lx.pos + 1);
                ++lx.pos;
            }
        } else if (!lex_operator(lx, c)) {
            // NUL bytes were reported with the encoding checks.
            if (c != '\0') lx.error(invalid_character_message(u), lx.pos, lx.pos + 1);
            lx.add(TokenKind::Error, lx.pos, lx.pos + 1);
            ++lx.pos;
        }
    }
}

}  // namespace

void Lexer::push_bracket(char ch, bool field) {
    if (brackets.size() >= kMaxBracketDepth && !reported_bracket_depth) {
        reported_bracket_depth = true;
        error("Too many nested parentheses", pos, pos + 1);
    }
    open_of_kind[bracket_kind(ch)].push_back(uint32_t(brackets.size()));
    brackets.push_back(OpenBracket{pos, ch, field, false});
    if (field) {
        OpenFString& f = fstrings.back();
        if (++f.fields > kMaxFieldNesting) error("F-string: expressions nested too deeply", pos, pos + 1);
    }
}

void Lexer::pop_bracket() {
    if (brackets.back().field) --fstrings.back().fields;
    open_of_kind[bracket_kind(brackets.back().ch)].pop_back();
    brackets.pop_back();
}

}  // namespace detail

namespace {

// Lexes the whole text into `lx`'s sink. A text too large for 32-bit
// offsets gets one error and only the EndOfFile token.
void lex_text(detail::Lexer& lx, std::string_view text) {
    if (text.size() > UINT32_MAX) {
        lx.error("Source text is too large (4 GiB or more)", 0, 0);
        lx.add(TokenKind::EndOfFile, 0, 0);
        return;
    }
    lx.text = text;
    detail::check_encoding(lx);
    detail::run(lx);
    // Some errors are only known later than the text they point at (an
    // unclosed bracket, an unterminated f-string).
    lx.errors.sort_by_start();
}

}  // namespace

TokenizedText tokenize(std::string_view text) {
    detail::Lexer lx;
    if (text.size() <= UINT32_MAX) lx.tokens.reserve(text.size() / 4 + 16);
    lex_text(lx, text);
    return TokenizedText{std::move(lx.tokens), std::move(lx.errors)};
}

namespace detail {

SyntaxErrors tokenize_for_parser(std::string_view text, TokenFilter filter, TokenStream& tokens,
                                 std::vector<ByteRange>* comments) {
    Lexer lx;
    lx.stream = &tokens;
    lx.filter = filter;
    lx.comments = comments;
    // Every token but the closing line structure takes at least one byte,
    // so one per byte never regrows (a regrown stream holds up to twice the
    // memory for the whole parse). Large streams are mapped, so the part
    // never written costs address space only; the bound caps that too.
    constexpr std::size_t kMaxReserved = std::size_t(64) << 20;
    tokens.reserve(std::min(text.size(), kMaxReserved) + 16);
    lex_text(lx, text);
    return std::move(lx.errors);
}

}  // namespace detail

std::string_view token_kind_name(TokenKind kind) {
    static constexpr std::string_view names[] = {
        "EndOfFile", "Name", "Number", "String", "FStringStart", "FStringMiddle", "FStringEnd",
        "TStringStart", "TStringMiddle", "TStringEnd", "Newline", "NonLogicalNewline", "Indent", "Dedent",
        "Comment", "Error",
        "False", "None", "True", "And", "As", "Assert", "Async", "Await", "Break", "Class", "Continue",
        "Def", "Del", "Elif", "Else", "Except", "Finally", "For", "From", "Global", "If", "Import", "In",
        "Is", "Lambda", "Nonlocal", "Not", "Or", "Pass", "Raise", "Return", "Try", "While", "With", "Yield",
        "LeftParen", "RightParen", "LeftBracket", "RightBracket", "LeftBrace", "RightBrace",
        "Colon", "Comma", "Semicolon", "Plus", "Minus", "Star", "Slash", "VerticalBar", "Ampersand",
        "Less", "Greater", "Equal", "Dot", "Percent", "EqualEqual", "NotEqual", "LessEqual",
        "GreaterEqual", "Tilde", "CircumFlex", "LeftShift", "RightShift", "DoubleStar",
        "DoubleStarEqual", "PlusEqual", "MinusEqual", "StarEqual", "SlashEqual", "PercentEqual",
        "AmperEqual", "VbarEqual", "CircumflexEqual", "LeftShiftEqual", "RightShiftEqual",
        "DoubleSlash", "DoubleSlashEqual", "At", "AtEqual", "RightArrow", "Ellipsis",
        "ColonEqual", "Exclamation",
    };
    static_assert(sizeof(names) / sizeof(names[0]) == std::size_t(TokenKind::Exclamation) + 1);
    const auto i = std::size_t(kind);
    return i < sizeof(names) / sizeof(names[0]) ? names[i] : "Unknown";
}

}  // namespace pyparser
