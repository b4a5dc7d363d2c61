// Tokenizer main loop: line structure, indentation, brackets and operators.
// Names live in lexer_names.cpp, numbers in lexer_number.cpp, strings in lexer_literals.cpp.
#include <algorithm>
#include <cstring>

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

// The spaces from `i` on: indentation is mostly runs of them, so they are
// counted eight at a time.
uint32_t space_run_length(std::string_view text, uint32_t i) {
    constexpr uint64_t kEightSpaces = 0x2020202020202020ULL;
    uint32_t end = i;
    uint64_t word;
    while (end + 8 <= text.size() && (std::memcpy(&word, text.data() + end, 8), word == kEightSpaces)) end += 8;
    while (end < text.size() && text[end] == ' ') ++end;
    return end - i;
}

// Measures the indentation of a new line and emits Indent/Dedent tokens.
// Blank and comment-only lines leave the indentation alone.
void lex_line_start(Lexer& lx) {
    const uint32_t line_start = lx.pos;
    uint32_t col = 0, alt = 0;
    bool continued = false;
    uint32_t continued_col = 0, continued_alt = 0;
    for (;;) {
        if (lx.pos >= lx.size()) break;
        const char c = lx.text[lx.pos];
        if (c == ' ') {
            const uint32_t run = space_run_length(lx.text, lx.pos);
            col += run, alt += run;
            lx.pos += run;
            continue;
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
    using K = TokenKind;
    const uint32_t s = lx.pos;
    const char c1 = lx.at(s + 1), c2 = lx.at(s + 2);
    uint32_t length = 1;
    // `op`, `op=`: the common shape of most operators.
    auto with_eq = [&](K plain, K eq) {
        if (c1 != '=') return plain;
        length = 2;
        return eq;
    };
    // `op`, `op=`, `opop`, `opop=`.
    auto doubled = [&](K plain, K eq, K twice, K twice_eq) {
        if (c1 != c) return with_eq(plain, eq);
        length = c2 == '=' ? 3 : 2;
        return c2 == '=' ? twice_eq : twice;
    };
    K kind;
    switch (c) {
        case '(': lx.push_bracket('(', false); kind = K::LeftParen; break;
        case '[': lx.push_bracket('[', false); kind = K::LeftBracket; break;
        case '{': lx.push_bracket('{', false); kind = K::LeftBrace; break;
        case ')': lex_closing_bracket(lx, c, K::RightParen); return true;
        case ']': lex_closing_bracket(lx, c, K::RightBracket); return true;
        case '}': lex_closing_bracket(lx, c, K::RightBrace); return true;
        case ',': kind = K::Comma; break;
        case ';': kind = K::Semicolon; break;
        case '~': kind = K::Tilde; break;
        case ':':
            if (!lx.brackets.empty() && lx.brackets.back().field) {
                // Starts the format spec of a replacement field (even before `=`).
                lx.brackets.back().in_spec = true;
                kind = K::Colon;
            } else {
                kind = with_eq(K::Colon, K::ColonEqual);
            }
            break;
        case '.':
            if (c1 == '.' && c2 == '.') length = 3;
            kind = length == 3 ? K::Ellipsis : K::Dot;
            break;
        case '-':
            if (c1 == '>') length = 2;
            kind = length == 2 ? K::RightArrow : with_eq(K::Minus, K::MinusEqual);
            break;
        case '+': kind = with_eq(K::Plus, K::PlusEqual); break;
        case '*': kind = doubled(K::Star, K::StarEqual, K::DoubleStar, K::DoubleStarEqual); break;
        case '/': kind = doubled(K::Slash, K::SlashEqual, K::DoubleSlash, K::DoubleSlashEqual); break;
        case '<': kind = doubled(K::Less, K::LessEqual, K::LeftShift, K::LeftShiftEqual); break;
        case '>': kind = doubled(K::Greater, K::GreaterEqual, K::RightShift, K::RightShiftEqual); break;
        case '%': kind = with_eq(K::Percent, K::PercentEqual); break;
        case '@': kind = with_eq(K::At, K::AtEqual); break;
        case '&': kind = with_eq(K::Ampersand, K::AmperEqual); break;
        case '|': kind = with_eq(K::VerticalBar, K::VbarEqual); break;
        case '^': kind = with_eq(K::CircumFlex, K::CircumflexEqual); break;
        case '=': kind = with_eq(K::Equal, K::EqualEqual); break;
        case '!': kind = with_eq(K::Exclamation, K::NotEqual); break;
        default: return false;
    }
    lx.add(kind, s, s + length);
    lx.pos = s + length;
    return true;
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

// What a byte starts, for the main loop's dispatch.
enum class Start : uint8_t { Other, Blank, Word, Digit, Dot, Quote, Hash, LineBreak, Backslash };

struct StartTable {
    Start of[256] = {};
    constexpr StartTable() {
        for (int c = 0; c < 256; ++c) {
            if (c >= 0x80 || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) of[c] = Start::Word;
            else if (c >= '0' && c <= '9') of[c] = Start::Digit;
        }
        of[int(' ')] = of[int('\t')] = of[int('\f')] = Start::Blank;
        of[int('.')] = Start::Dot;
        of[int('"')] = of[int('\'')] = Start::Quote;
        of[int('#')] = Start::Hash;
        of[int('\n')] = of[int('\r')] = Start::LineBreak;
        of[int('\\')] = Start::Backslash;
    }
    Start operator[](char c) const { return of[static_cast<unsigned char>(c)]; }
};
inline constexpr StartTable kStarts;

void run(Lexer& lx) {
    if (lx.text.starts_with("\xEF\xBB\xBF")) lx.pos = 3;
    const char* const text = lx.text.data();
    const auto size = uint32_t(lx.size());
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
        uint32_t pos = lx.pos;
        while (pos < size && kStarts[text[pos]] == Start::Blank) ++pos;
        lx.pos = pos;
        if (pos >= size) {
            finish(lx);
            return;
        }
        const char c = text[pos];
        switch (kStarts[c]) {
            case Start::Word: lex_word(lx); break;
            case Start::Digit: lex_number(lx); break;
            case Start::Dot:
                if (kStarts[lx.at(pos + 1)] == Start::Digit) lex_number(lx);
                else lex_operator(lx, c);
                break;
            case Start::Quote: lex_string(lx, pos, pos); break;
            case Start::Hash: {
                // Up to the line break: LF, or a CR before it.
                const auto* lf = static_cast<const char*>(std::memchr(text + pos, '\n', size - pos));
                const char* end = lf ? lf : text + size;
                const auto* cr = static_cast<const char*>(std::memchr(text + pos, '\r', std::size_t(end - (text + pos))));
                lx.pos = uint32_t((cr ? cr : end) - text);
                lx.add(TokenKind::Comment, pos, lx.pos);
                break;
            }
            case Start::LineBreak:
                lx.pos += uint32_t(line_break_length(lx, pos));
                if (lx.brackets.empty() && lx.line_has_tokens) {
                    lx.add(TokenKind::Newline, pos, lx.pos);
                    lx.line_has_tokens = false;
                } else {
                    lx.add(TokenKind::NonLogicalNewline, pos, lx.pos);
                }
                lx.at_line_start = lx.brackets.empty();
                break;
            case Start::Backslash:
                if (pos + 1 == size) {
                    lx.error("Unexpected end of file after line continuation character", pos, pos + 1);
                    ++lx.pos;
                } else if (!skip_line_continuation(lx)) {
                    lx.error("Unexpected character after line continuation character", pos, pos + 1);
                    lx.add(TokenKind::Error, pos, pos + 1);
                    ++lx.pos;
                }
                break;
            case Start::Blank:  // skipped above
            case Start::Other:
                if (lex_operator(lx, c)) break;
                // NUL bytes were reported with the encoding checks.
                if (c != '\0') lx.error(invalid_character_message(static_cast<unsigned char>(c)), pos, pos + 1);
                lx.add(TokenKind::Error, pos, pos + 1);
                ++lx.pos;
                break;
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

void Lexer::add_layout(TokenKind kind, uint32_t start, uint32_t end) {
    if (!stream) {
        tokens.push_back(Token{kind, {start, end}});
        return;
    }
    switch (kind) {
        case TokenKind::Comment:
            if (comments) comments->push_back(ByteRange{start, end});
            return;
        case TokenKind::NonLogicalNewline: return;
        default:  // Newline, Indent, Dedent
            if (filter == TokenFilter::Expression) return;
            stream->push_back(Token{kind, {start, end}});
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
