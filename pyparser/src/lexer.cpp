// Tokenizer main loop: line structure, indentation, brackets and operators.
// Names live in lexer_names.cpp, numbers in lexer_number.cpp, strings in lexer_literals.cpp.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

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
[[gnu::noinline]] void lex_indentation(Lexer& lx) {
    const char* const text = lx.text.data();
    const auto size = uint32_t(lx.size());
    const uint32_t line_start = lx.pos;
    uint32_t col = 0, alt = 0;
    bool continued = false;
    uint32_t continued_col = 0, continued_alt = 0;
    for (;;) {
        // Indentation is mostly a run of spaces.
        const uint32_t spaces_end = byte_run_end(text, lx.pos, size, ' ');
        col += spaces_end - lx.pos, alt += spaces_end - lx.pos;
        lx.pos = spaces_end;
        if (lx.pos >= size) break;
        const char c = text[lx.pos];
        if (c == '\t') {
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

// At the start of a line outside brackets.
void lex_line_start(Lexer& lx) {
    // Most lines are indented with spaces only and as far as the line
    // before, or are blank or comments: none of them changes anything.
    const uint32_t spaces_end = byte_run_end(lx.text.data(), lx.pos, uint32_t(lx.size()), ' ');
    if (spaces_end < lx.size()) {
        const char c = lx.text[spaces_end];
        const uint32_t col = spaces_end - lx.pos;
        if (c == '#' || is_line_break(c) ||
            (col == lx.indents.back() && col == lx.alt_indents.back() && c != '\t' && c != '\f' && c != '\\')) {
            lx.pos = spaces_end;
            return;
        }
    }
    lex_indentation(lx);
}

// A closing bracket that matches no opener, or not the innermost one.
[[gnu::noinline]] void lex_mismatched_bracket(Lexer& lx, char c, std::size_t floor) {
    const uint32_t at = lx.pos - 1;
    if (lx.brackets.size() <= floor) {
        lx.error("Unmatched " + bracket_text(c), at, at + 1);
        return;
    }
    lx.error("Closing parenthesis " + bracket_text(c) + " does not match opening parenthesis " +
                 bracket_text(lx.brackets.back().ch),
             at, at + 1);
    // Recover by closing up to a matching opener, if one is open.
    const uint32_t same = lx.innermost_of_kind[Lexer::bracket_kind(opener_of(c))];
    if (same != kNoBracket && same >= floor) {
        while (lx.brackets.size() > same) lx.pop_bracket();
    }
}

void lex_closing_bracket(Lexer& lx, char c, TokenKind kind) {
    const uint32_t at = lx.pos;
    const std::size_t floor = lx.fstrings.empty() ? 0 : lx.fstrings.back().bracket_base;
    lx.add_code(kind, at, at + 1);
    lx.pos = at + 1;
    if (lx.brackets.size() > floor && lx.brackets.back().ch == opener_of(c)) [[likely]]
        lx.pop_bracket();
    else
        lex_mismatched_bracket(lx, c, floor);
}

// Operators of one to three bytes (brackets and the bytes that are always
// a token of their own are lexed by the main loop); returns false for a
// character that is none.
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
    lx.add_code(kind, s, s + length);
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
enum class Start : uint8_t {
    Other, Blank, Word, Digit, Dot, Quote, Hash, LineBreak, Backslash,
    Single,    // a token of one byte whatever follows: , ; ~
    Open,      // ( [ {
    Close,     // ) ] }
    Operator,  // the first byte of any other operator
    Equalable, // an operator of one byte unless `=` follows: + % @ & | ^ = !
    Colon,
};

struct StartTable {
    Start of[256] = {};
    TokenKind kind[256] = {};  // for Single, Open, Close and Equalable (its one-byte kind)
    constexpr StartTable() {
        for (int c = 0; c < 256; ++c) {
            if (c >= 0x80 || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) of[c] = Start::Word;
            else if (c >= '0' && c <= '9') of[c] = Start::Digit;
        }
        of[int(' ')] = of[int('\t')] = of[int('\f')] = Start::Blank;
        of[int('.')] = Start::Dot;
        of[int(':')] = Start::Colon;
        of[int('"')] = of[int('\'')] = Start::Quote;
        of[int('#')] = Start::Hash;
        of[int('\n')] = of[int('\r')] = Start::LineBreak;
        of[int('\\')] = Start::Backslash;
        for (char c : std::string_view("-*/<>")) of[int(c)] = Start::Operator;
        using K = TokenKind;
        const std::pair<char, TokenKind> singles[] = {{',', K::Comma}, {';', K::Semicolon}, {'~', K::Tilde}};
        const std::pair<char, TokenKind> opens[] = {{'(', K::LeftParen}, {'[', K::LeftBracket}, {'{', K::LeftBrace}};
        const std::pair<char, TokenKind> closes[] = {
            {')', K::RightParen}, {']', K::RightBracket}, {'}', K::RightBrace}};
        for (auto [c, k] : singles) of[int(c)] = Start::Single, kind[int(c)] = k;
        for (auto [c, k] : opens) of[int(c)] = Start::Open, kind[int(c)] = k;
        for (auto [c, k] : closes) of[int(c)] = Start::Close, kind[int(c)] = k;
        const std::pair<char, TokenKind> equalables[] = {
            {'+', K::Plus}, {'%', K::Percent}, {'@', K::At}, {'&', K::Ampersand},
            {'|', K::VerticalBar}, {'^', K::CircumFlex}, {'=', K::Equal}, {'!', K::Exclamation}};
        for (auto [c, k] : equalables) of[int(c)] = Start::Equalable, kind[int(c)] = k;
    }
    Start operator[](char c) const { return of[static_cast<unsigned char>(c)]; }
    TokenKind kind_of(char c) const { return kind[static_cast<unsigned char>(c)]; }
};
inline constexpr StartTable kStarts;

// A name or keyword at lx.pos; the general path takes non-ASCII names and
// the prefixes of string literals.
void lex_name(Lexer& lx) {
    const char* const text = lx.text.data();
    const uint32_t start = lx.pos, size = uint32_t(lx.size());
    const uint32_t end = ascii_word_end(text, start, size);
    const char next = end < size ? text[end] : '\0';
    if (static_cast<unsigned char>(next) >= 0x80 || (end - start <= 2 && (next == '"' || next == '\''))) [[unlikely]] {
        lex_word(lx);
        return;
    }
    lx.add_code(keyword_kind(std::string_view(text + start, end - start)), start, end);
    lx.pos = end;
}

// Lexes on from lx.pos until the end of the text (returns true) or until a
// token would start at lx.pause_pos or later (returns false): every state of
// the lexer between two tokens is in `lx`, so the next call goes on.
bool run(Lexer& lx) {
    const char* const text = lx.text.data();
    // The loop reads no further than where it pauses (the end of the text,
    // when it does not), and keeps nothing else in registers.
    const uint32_t pause = std::min(lx.pause_pos, uint32_t(lx.size()));
    if (!lx.started) {
        lx.started = true;
        if (lx.text.starts_with("\xEF\xBB\xBF")) lx.pos = 3;
        lex_line_start(lx);
    }
    for (;;) {
        if (!lx.fstrings.empty()) [[unlikely]] {
            const OpenFString& f = lx.fstrings.back();
            if (lx.brackets.size() == f.bracket_base ||
                (lx.brackets.size() > f.bracket_base && lx.brackets.back().field && lx.brackets.back().in_spec)) {
                lex_fstring_text(lx);
                continue;
            }
        }
        // Spaces between tokens; other blanks take a turn of the loop each.
        // Runs are long in continuation lines, aligned under their bracket.
        uint32_t pos = lx.pos;
        if (pos < pause && text[pos] == ' ') pos = byte_run_end(text, pos + 1, pause, ' ');
        lx.pos = pos;
        if (pos >= pause) {
            if (pos < lx.size()) return false;
            finish(lx);
            return true;
        }
        const char c = text[pos];
        // The common one-byte tokens are added here; lex_operator knows
        // every operator.
        switch (kStarts[c]) {
            case Start::Word: lex_name(lx); break;
            case Start::Single:
                lx.add_code(kStarts.kind_of(c), pos, pos + 1);
                lx.pos = pos + 1;
                break;
            case Start::Open:
                lx.push_bracket(c, false);
                lx.add_code(kStarts.kind_of(c), pos, pos + 1);
                lx.pos = pos + 1;
                break;
            case Start::Close: lex_closing_bracket(lx, c, kStarts.kind_of(c)); break;
            case Start::Equalable:
                if (lx.at(pos + 1) == '=') {
                    lex_operator(lx, c);
                } else {
                    lx.add_code(kStarts.kind_of(c), pos, pos + 1);
                    lx.pos = pos + 1;
                }
                break;
            case Start::Colon:
                // Not `:=`, nor the start of a replacement field's format spec.
                if (lx.at(pos + 1) == '=' || (!lx.brackets.empty() && lx.brackets.back().field)) {
                    lex_operator(lx, c);
                } else {
                    lx.add_code(TokenKind::Colon, pos, pos + 1);
                    lx.pos = pos + 1;
                }
                break;
            case Start::Blank:
                lx.pos = pos + 1;
                break;
            case Start::Digit: lex_number(lx); break;
            case Start::Dot: {
                const char next = lx.at(pos + 1);
                if (kStarts[next] == Start::Digit) {
                    lex_number(lx);
                } else if (next == '.') {
                    lex_operator(lx, c);
                } else {
                    lx.add_code(TokenKind::Dot, pos, pos + 1);
                    lx.pos = pos + 1;
                }
                break;
            }
            case Start::Quote: lex_string(lx, pos, pos); break;
            case Start::Hash: {
                // Up to the line break: LF, or a CR before it.
                const auto size = uint32_t(lx.size());
                const auto* lf = static_cast<const char*>(std::memchr(text + pos, '\n', size - pos));
                const char* end = lf ? lf : text + size;
                const auto* cr = static_cast<const char*>(std::memchr(text + pos, '\r', std::size_t(end - (text + pos))));
                lx.pos = uint32_t((cr ? cr : end) - text);
                lx.add(TokenKind::Comment, pos, lx.pos);
                break;
            }
            case Start::LineBreak:
                lx.pos += uint32_t(line_break_length(lx, pos));
                if (!lx.brackets.empty()) {
                    lx.add(TokenKind::NonLogicalNewline, pos, lx.pos);
                    break;
                }
                if (lx.line_has_tokens) {
                    lx.add(TokenKind::Newline, pos, lx.pos);
                    lx.line_has_tokens = false;
                } else {
                    lx.add(TokenKind::NonLogicalNewline, pos, lx.pos);
                }
                // No f-string is open outside brackets in this mode, so the
                // next line starts here.
                lex_line_start(lx);
                break;
            case Start::Backslash:
                if (pos + 1 == lx.size()) {
                    lx.error("Unexpected end of file after line continuation character", pos, pos + 1);
                    ++lx.pos;
                } else if (!skip_line_continuation(lx)) {
                    lx.error("Unexpected character after line continuation character", pos, pos + 1);
                    lx.add(TokenKind::Error, pos, pos + 1);
                    ++lx.pos;
                }
                break;
            case Start::Operator:
                if (lex_operator(lx, c)) break;
                [[fallthrough]];
            case Start::Other:
                // NUL bytes were reported with the encoding checks.
                if (c != '\0') report_invalid_character(lx, static_cast<unsigned char>(c), pos, pos + 1);
                lx.add(TokenKind::Error, pos, pos + 1);
                ++lx.pos;
                break;
        }
    }
}

}  // namespace

}  // namespace detail

namespace {

// Starts lexing the text into `lx`'s sink: false when the text is too
// large for 32-bit offsets, which gets one error and only the EndOfFile
// token.
bool begin_text(detail::Lexer& lx, std::string_view text) {
    if (text.size() > UINT32_MAX) {
        lx.error("Source text is too large (4 GiB or more)", 0, 0);
        lx.add(TokenKind::EndOfFile, 0, 0);
        return false;
    }
    lx.text = text;
    detail::check_encoding(lx);
    return true;
}

}  // namespace

TokenizedText tokenize(std::string_view text) {
    detail::Lexer lx;
    if (text.size() <= UINT32_MAX) lx.tokens.reserve(text.size() / 4 + 16);
    if (begin_text(lx, text)) detail::run(lx);
    // Some errors are only known later than the text they point at (an
    // unclosed bracket, an unterminated f-string).
    lx.errors.sort_by_start();
    return TokenizedText{std::move(lx.tokens), std::move(lx.errors)};
}

void scan_tokens(std::string_view text, std::vector<ByteRange>& comments,
                 const std::function<void(std::span<const Token>)>& each) {
    detail::TokenStream stream;
    stream.start(text, detail::TokenFilter::Module, &comments);
    Token batch[1024];
    std::size_t in_batch = 0;
    for (std::size_t i = 0;; ++i) {
        if (!stream.holds(i)) i = stream.fill(i, i);
        batch[in_batch++] = stream[i];
        const bool last = batch[in_batch - 1].kind == TokenKind::EndOfFile;
        if (last || in_batch == std::size(batch)) {
            each(std::span<const Token>(batch, in_batch));
            in_batch = 0;
        }
        if (last) break;
    }
    stream.finish();
}

namespace detail {

void LexerDeleter::operator()(Lexer* lexer) const { delete lexer; }

// Tokens held at a time while no reader looks far back or ahead: 64 KiB,
// small enough to stay in the cache and on the heap.
constexpr std::size_t kWindowTokens = 8192;

void TokenStream::start(std::string_view text, TokenFilter filter, std::vector<ByteRange>* comments,
                        TextCheck checked) {
    lexer_.reset(new Lexer);
    Lexer& lx = *lexer_;
    lx.stream = this;
    lx.filter = filter;
    lx.comments = comments;
    lx.checked = checked;
    base_ = held_ = 0;
    next_ = window_;
    long_ends_.clear();
    if (window_ == nullptr) grow_window(std::min(text.size(), kWindowTokens) + 16);
    if (!begin_text(lx, text)) lx.lexed_all = true;
    held_ = count();
}

std::size_t TokenStream::fill(std::size_t i, std::size_t keep_from) {
    // The parser never reads behind what it said it would keep.
    if (i < base_) __builtin_trap();
    forget_before(keep_from);
    while (i >= end() && lexer_ && !lexer_->lexed_all) {
        Lexer& lx = *lexer_;
        // A byte makes at most one token (but for the line structure), so
        // lexing as many bytes as the window has room for about fills it;
        // a reader looking further ahead gets the window grown.
        if (room() < 64 || i >= end() + room()) grow_window(std::max(2 * std::size_t(limit_ - window_), i + 64 - base_));
        lx.pause_pos = uint32_t(std::min<std::size_t>(lx.size(), std::size_t(lx.pos) + room()));
        lx.lexed_all = run(lx);
    }
    held_ = count();
    return holds(i) ? i : end() - 1;
}

void TokenStream::forget_before(std::size_t keep_from) {
    if (keep_from <= base_) return;
    const std::size_t dead = std::min(keep_from, end()) - base_;
    if (dead < count() / 2) return;
    std::memmove(window_, window_ + dead, (count() - dead) * sizeof(Packed));
    next_ -= dead;
    base_ += dead;
    held_ = count();
    auto live = std::lower_bound(long_ends_.begin(), long_ends_.end(), base_,
                                 [](const std::pair<std::size_t, uint32_t>& e, std::size_t index) { return e.first < index; });
    long_ends_.erase(long_ends_.begin(), live);
}

void TokenStream::push_back_slowly(const Token& token) {
    const uint32_t length = token.range.end - token.range.start;
    if (length >= kLongLength) long_ends_.emplace_back(end(), token.range.end);
    if (next_ == limit_) grow_window(2 * std::size_t(limit_ - window_));
    *next_++ = Packed{token.range.start, std::min(length, kLongLength) << 8 | uint32_t(token.kind)};
}

void TokenStream::grow_window(std::size_t at_least) {
    const std::size_t capacity = std::size_t(limit_ - window_);
    if (at_least <= capacity) return;
    const std::size_t count = this->count();
    auto* grown = static_cast<Packed*>(allocate_buffer(at_least * sizeof(Packed)));
    if (count != 0) std::memcpy(grown, window_, count * sizeof(Packed));
    free_window();
    window_ = grown;
    next_ = grown + count;
    limit_ = grown + at_least;
}

void TokenStream::free_window() {
    if (window_ != nullptr) free_buffer(window_, std::size_t(limit_ - window_) * sizeof(Packed));
    window_ = next_ = limit_ = nullptr;
}

SyntaxErrors TokenStream::finish() {
    SyntaxErrors errors;
    if (lexer_) {
        Lexer& lx = *lexer_;
        // What the reader left unread is lexed for its errors and comments
        // only: the window is reused as it goes.
        while (!lx.lexed_all) {
            base_ = end();
            next_ = window_;
            lx.pause_pos = uint32_t(std::min<std::size_t>(lx.size(), std::size_t(lx.pos) + room()));
            lx.lexed_all = run(lx);
        }
        lx.errors.sort_by_start();
        errors = std::move(lx.errors);
        lexer_.reset();
    }
    free_window();
    base_ = held_ = 0;
    decltype(long_ends_)().swap(long_ends_);
    return errors;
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
