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
#include <utility>
#include <vector>

#include "pyparser/arena.h"
#include "pyparser/ast.h"

namespace pyparser {

struct SyntaxError {
    std::string_view message;  // one short sentence, no trailing full stop
    ByteRange range;           // within the text; may be empty
};

// A range with a 32-bit number: how a syntax error is stored (the number is
// its message's), so a caller can keep the list of a text with millions of
// errors without copying it.
struct TaggedRange {
    ByteRange range;
    uint32_t tag = 0;
};

// The syntax errors of one text, in order. Each distinct message is stored
// once and an error is its range and a message number, so a text with
// millions of errors of a few kinds stays small. The messages that the
// SyntaxError values view live as long as the list. The entries are kept in
// buffer memory (arena.h), which grows without copying.
class SyntaxErrors {
public:
    SyntaxErrors() = default;
    SyntaxErrors(SyntaxErrors&&) noexcept = default;
    SyntaxErrors& operator=(SyntaxErrors&&) noexcept = default;
    SyntaxErrors(const SyntaxErrors& other);
    SyntaxErrors& operator=(const SyntaxErrors& other);

    void add(std::string_view message, ByteRange range) { add(intern(message), range); }
    // Another error with a message this list holds already (a number that
    // message_id gave), without comparing texts.
    void add(uint32_t message_id, ByteRange range) {
        if (!entries_.empty() && range.start < entries_.back().range.start) unordered_ = true;
        entries_.push_back(TaggedRange{range, message_id});
    }
    // The number of the message of the latest add (by text).
    uint32_t last_message_id() const { return last_id_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    SyntaxError operator[](std::size_t i) const { return {message_text(entries_[i].tag), entries_[i].range}; }
    SyntaxError back() const { return (*this)[size() - 1]; }
    ByteRange back_range() const { return entries_.back().range; }
    // Keeps the first `count` errors (a parse that backtracks drops its own).
    void resize(std::size_t count);
    // Orders the errors by start offset; equal starts keep their order.
    void sort_by_start();
    // Takes the errors of `later` and orders the whole list by start; of two
    // errors with equal starts, these come first. `later` is left empty.
    void merge(SyntaxErrors&& later);

    // Message numbers are dense, in order of first use, so a caller can
    // treat each distinct text once.
    uint32_t message_id(std::size_t i) const { return entries_[i].tag; }
    std::size_t message_count() const { return texts_.size(); }
    std::string_view message_text(uint32_t id) const { return *texts_[id]; }

    // The entries, each tagged with its message number, in order; the list
    // is left without errors (its messages stay).
    BufferVector<TaggedRange> take_entries() {
        unordered_ = false;
        return std::exchange(entries_, {});
    }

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
    uint32_t intern(std::string_view message);

    BufferVector<TaggedRange> entries_;
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // Keys are the texts; texts_[id] points at the key of message `id`
    // (map nodes never move).
    std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> ids_;
    std::vector<const std::string*> texts_;
    // The message of the latest add: errors of one kind come in runs.
    uint32_t last_id_ = UINT32_MAX;
    // Whether an error starts before the one added before it.
    bool unordered_ = false;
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
