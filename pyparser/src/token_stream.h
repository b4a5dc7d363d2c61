// The parser's tokens, packed: a dense file has about one token per byte
// and they all live beside the growing tree, so each takes 8 bytes rather
// than the 12 of a Token.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "pyparser/arena.h"
#include "pyparser/parser.h"
#include "pyparser/token.h"

namespace pyparser::detail {

class TokenStream {
public:
    void reserve(std::size_t count) { packed_.reserve(count); }
    void push_back(const Token& token) {
        const uint32_t length = token.range.end - token.range.start;
        if (length >= kLongLength || packed_.size() == packed_.capacity()) [[unlikely]] {
            push_back_slowly(token);
            return;
        }
        packed_.push_back(Packed{token.range.start, length << 8 | uint32_t(token.kind)});
    }
    std::size_t size() const { return packed_.size(); }
    bool empty() const { return packed_.empty(); }
    TokenKind kind(std::size_t i) const { return TokenKind(packed_[i].length_and_kind & 0xFF); }
    Token operator[](std::size_t i) const {
        const Packed p = packed_[i];
        const uint32_t length = p.length_and_kind >> 8;
        const uint32_t end = length == kLongLength ? long_end(i) : p.start + length;
        return Token{TokenKind(p.length_and_kind & 0xFF), {p.start, end}};
    }
    Token back() const { return (*this)[size() - 1]; }
    // Gives back the memory of the tokens before `index`, which the parser
    // has passed for good: a dense file's tokens then make way for its tree
    // instead of adding to it. Goes in steps of a huge page's worth.
    void forget_before(std::size_t index) {
        constexpr std::size_t kStep = (std::size_t(2) << 20) / sizeof(Packed);
        if (index < forgotten_ + kStep) return;
        released_bytes_ = release_buffer_pages(packed_.data(), packed_.capacity() * sizeof(Packed), released_bytes_,
                                               index * sizeof(Packed));
#if defined(__SANITIZE_ADDRESS__)
        // Sanitizer builds catch a read of a forgotten token.
        ASAN_POISON_MEMORY_REGION(packed_.data() + forgotten_, (index - forgotten_) * sizeof(Packed));
#endif
        forgotten_ = index;
    }
    // Gives the memory back once parsing is done.
    void release() {
        decltype(packed_)().swap(packed_);
        forgotten_ = 0;
        released_bytes_ = 0;
        std::vector<std::pair<uint32_t, uint32_t>>().swap(long_ends_);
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

    // A long token, or one that grows the stream: kept out of the lexer's
    // inlined path.
    [[gnu::noinline]] void push_back_slowly(const Token& token) {
        const uint32_t length = token.range.end - token.range.start;
        if (length >= kLongLength) long_ends_.emplace_back(uint32_t(packed_.size()), token.range.end);
        packed_.push_back(Packed{token.range.start, std::min(length, kLongLength) << 8 | uint32_t(token.kind)});
    }

    uint32_t long_end(std::size_t i) const {
        auto it = std::lower_bound(long_ends_.begin(), long_ends_.end(), uint32_t(i),
                                   [](const std::pair<uint32_t, uint32_t>& e, uint32_t index) { return e.first < index; });
        return it->second;
    }

    std::vector<Packed, BufferAllocator<Packed>> packed_;
    std::size_t forgotten_ = 0;       // tokens before this index are dead
    std::size_t released_bytes_ = 0;  // the memory before this offset is given back
    std::vector<std::pair<uint32_t, uint32_t>> long_ends_;  // (token index, end), by index
};

// Which tokens the parser is given: comments go to their own list (when
// asked for) and non-logical line breaks are dropped; an expression also
// drops line structure (Newline, Indent, Dedent).
enum class TokenFilter : uint8_t { Module, Expression };

// Tokenizes `text` straight into the parser's form; returns the lexer's
// errors, in source order.
SyntaxErrors tokenize_for_parser(std::string_view text, TokenFilter filter, TokenStream& tokens,
                                 std::vector<ByteRange>* comments, TextCheck checked = TextCheck::None);

}  // namespace pyparser::detail
