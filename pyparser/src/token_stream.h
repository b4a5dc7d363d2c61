// The parser's tokens, made as the parser reads them: only a window of the
// stream is held, the tokens the parser may still read, so a dense file's
// tokens never stand beside its whole tree. Each token is packed into 8
// bytes rather than the 12 of a Token.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "pyparser/arena.h"
#include "pyparser/parser.h"
#include "pyparser/token.h"

namespace pyparser::detail {

// Which tokens the parser is given: comments go to their own list (when
// asked for) and non-logical line breaks are dropped; an expression also
// drops line structure (Newline, Indent, Dedent).
enum class TokenFilter : uint8_t { Module, Expression };

struct Lexer;  // lexer_internal.h
struct LexerDeleter {
    void operator()(Lexer* lexer) const;
};

// Token indices count from the start of the text, whatever part of the
// stream is held. Reads go to held tokens only: a reader asks holds() and
// calls fill() when the token is not lexed yet.
class TokenStream {
public:
    TokenStream() = default;
    TokenStream(const TokenStream&) = delete;
    TokenStream& operator=(const TokenStream&) = delete;
    ~TokenStream() { free_window(); }

    // Starts lexing `text`; nothing is lexed before the first fill().
    void start(std::string_view text, TokenFilter filter, std::vector<ByteRange>* comments,
               TextCheck checked = TextCheck::None);
    // Lexes the rest of the text (the parser may stop before its end), gives
    // the memory back and returns the lexer's errors, in source order.
    SyntaxErrors finish();

    bool holds(std::size_t i) const { return i - base_ < held_; }
    // Lexes until token `i` is held, or to the end of the text, and returns
    // `i`, or the index of the EndOfFile token when the text ends before.
    // The tokens before `keep_from` will not be read again: their room may
    // be reused. Reading a token before the window is a programming error.
    std::size_t fill(std::size_t i, std::size_t keep_from);

    TokenKind kind(std::size_t i) const { return TokenKind(window_[i - base_].length_and_kind & 0xFF); }
    Token operator[](std::size_t i) const {
        const Packed p = window_[i - base_];
        const uint32_t length = p.length_and_kind >> 8;
        const uint32_t end = length == kLongLength ? long_end(i) : p.start + length;
        return Token{TokenKind(p.length_and_kind & 0xFF), {p.start, end}};
    }

    // Where the first Name token holding a non-ASCII character starts, or
    // UINT32_MAX while there is none: every Name lexed before it is ASCII,
    // so only later ones can need NFKC normalisation.
    uint32_t first_non_ascii_name() const { return first_non_ascii_name_; }

    // The lexer's side.
    void note_non_ascii_name(uint32_t start) { first_non_ascii_name_ = std::min(first_non_ascii_name_, start); }
    void push_back(const Token& token) {
        const uint32_t length = token.range.end - token.range.start;
        if (length >= kLongLength || next_ == limit_) [[unlikely]] {
            push_back_slowly(token);
            return;
        }
        *next_++ = Packed{token.range.start, length << 8 | uint32_t(token.kind)};
    }

private:
    // Lengths from this value up (16 MiB, a huge string literal) keep their
    // end in long_ends_.
    static constexpr uint32_t kLongLength = 0xFFFFFF;
    struct Packed {
        uint32_t start;
        uint32_t length_and_kind;  // length << 8 | kind
    };
    static_assert(sizeof(Packed) == 8);

    // A long token, or one that grows the window: kept out of the lexer's
    // inlined path.
    [[gnu::noinline]] void push_back_slowly(const Token& token);
    void grow_window(std::size_t at_least);
    void free_window();
    std::size_t count() const { return std::size_t(next_ - window_); }
    // Tokens lexed so far, the forgotten ones included.
    std::size_t end() const { return base_ + count(); }
    // Room left in the window before it must grow or drop tokens.
    std::size_t room() const { return std::size_t(limit_ - next_); }

    uint32_t long_end(std::size_t i) const {
        auto it = std::lower_bound(long_ends_.begin(), long_ends_.end(), i,
                                   [](const std::pair<std::size_t, uint32_t>& e, std::size_t index) { return e.first < index; });
        return it->second;
    }
    // Drops the tokens before `keep_from` when they are at least half the
    // window, so each token is moved a bounded number of times.
    void forget_before(std::size_t keep_from);

    std::unique_ptr<Lexer, LexerDeleter> lexer_;
    // Tokens base_, base_ + 1, ... up to next_; room up to limit_. The
    // reader's count of them, held_, is brought up to date by fill().
    Packed* window_ = nullptr;
    Packed* next_ = nullptr;
    Packed* limit_ = nullptr;
    std::size_t base_ = 0;
    std::size_t held_ = 0;
    std::vector<std::pair<std::size_t, uint32_t>> long_ends_;  // (token index, end), by index
    uint32_t first_non_ascii_name_ = UINT32_MAX;
};

}  // namespace pyparser::detail
