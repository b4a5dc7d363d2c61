// Entry points of the parser. Parsing never fails: syntax errors are
// recorded and a complete tree is returned, with InvalidExpr placeholders
// where something could not be parsed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pyparser/arena.h"
#include "pyparser/ast.h"

namespace pyparser {

struct SyntaxError {
    std::string_view message;  // one short sentence, no trailing full stop
    ByteRange range;           // within the text; may be empty
};

// The syntax errors of one text, in order. Each distinct message is stored
// once and an error is its range and a message number, so a text with
// millions of errors of a few kinds stays small. The messages that the
// SyntaxError values view live as long as the list.
class SyntaxErrors {
public:
    SyntaxErrors() = default;
    SyntaxErrors(SyntaxErrors&&) noexcept = default;
    SyntaxErrors& operator=(SyntaxErrors&&) noexcept = default;
    SyntaxErrors(const SyntaxErrors& other);
    SyntaxErrors& operator=(const SyntaxErrors& other);

    void add(std::string_view message, ByteRange range);
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    SyntaxError operator[](std::size_t i) const { return {message_text(entries_[i].message), entries_[i].range}; }
    SyntaxError back() const { return (*this)[size() - 1]; }
    // Keeps the first `count` errors (a parse that backtracks drops its own).
    void resize(std::size_t count);
    // Orders the errors by start offset; equal starts keep their order.
    void sort_by_start();
    // Appends `later` and orders the whole list by start; of two errors with
    // equal starts, these come first.
    void merge(const SyntaxErrors& later);

    // Message numbers are dense, in order of first use, so a caller can
    // treat each distinct text once.
    uint32_t message_id(std::size_t i) const { return entries_[i].message; }
    std::size_t message_count() const { return texts_.size(); }
    std::string_view message_text(uint32_t id) const { return *texts_[id]; }

    class Iterator {
    public:
        using value_type = SyntaxError;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Iterator(const SyntaxErrors* list, std::size_t i) : list_(list), i_(i) {}
        SyntaxError operator*() const { return (*list_)[i_]; }
        Iterator& operator++() { ++i_; return *this; }
        Iterator operator++(int) { Iterator old = *this; ++i_; return old; }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.i_ == b.i_; }

    private:
        const SyntaxErrors* list_ = nullptr;
        std::size_t i_ = 0;
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

private:
    struct Entry {
        ByteRange range;
        uint32_t message;
    };
    uint32_t intern(std::string_view message);

    std::vector<Entry> entries_;
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // Keys are the texts; texts_[id] points at the key of message `id`
    // (map nodes never move).
    std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> ids_;
    std::vector<const std::string*> texts_;
};

struct ParsedModule {
    Arena arena;                      // owns every node of `body`
    StmtList body;
    SyntaxErrors errors;              // lexer and parser errors, ordered by position
    std::vector<ByteRange> comments;  // every comment token, in source order
};

// What the caller has already checked of a text. A reader that refuses
// text that is not UTF-8 spares the lexer its own pass over every byte: NUL
// bytes are still reported, and the errors are the same either way.
enum class TextCheck : uint8_t {
    None,       // any bytes; invalid UTF-8 is a syntax error
    ValidUtf8,  // well-formed UTF-8 throughout
};

// Parses `text` as a module. The tree refers to `text`, which must outlive it.
ParsedModule parse_module(std::string_view text, TextCheck checked = TextCheck::None);

struct ParsedExpression {
    std::unique_ptr<std::string> text;  // the parsed text; the tree refers to it
    Arena arena;
    Expr* expr = nullptr;               // never null (InvalidExpr on failure)
    SyntaxErrors errors;
};

// Parses `text` as a single expression (as for a string annotation, with
// surrounding white space and line breaks allowed); positions count from
// the start of `text`.
ParsedExpression parse_expression(std::string text);

}  // namespace pyparser
