// Private state and helpers shared by the parser's source files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pyparser/arena.h"
#include "pyparser/ast.h"
#include "pyparser/parser.h"
#include "pyparser/token.h"
#include "token_stream.h"

namespace pyparser::detail {

// A growable array in buffer memory (see allocate_buffer): a long one
// grows without copying, and hands its storage over to the tree.
template <class T>
class ScratchItems {
public:
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    ScratchItems() = default;
    ScratchItems(const ScratchItems&) = delete;
    ScratchItems& operator=(const ScratchItems&) = delete;
    ~ScratchItems() {
        if (data_ != nullptr) free_buffer(data_, capacity_ * sizeof(T));
    }

    std::size_t size() const { return size_; }
    T* data() const { return data_; }
    T& operator[](std::size_t i) const { return data_[i]; }
    T& back() const { return data_[size_ - 1]; }
    void push_back(const T& item) {
        if (size_ == capacity_) [[unlikely]] grow(size_ + 1);
        data_[size_++] = item;
    }
    // Drops the items from `size` on.
    void truncate(std::size_t size) { size_ = size; }

    // Gives up the storage, the items in it, to `arena` and goes on with a
    // new one holding the first `keep` items; returns the old storage.
    T* hand_over(Arena& arena, std::size_t keep) {
        T* const old = data_;
        arena.adopt_buffer(old, capacity_ * sizeof(T));
        data_ = nullptr;
        capacity_ = size_ = 0;
        grow(std::max<std::size_t>(keep, 64));
        if (keep != 0) std::memcpy(data_, old, keep * sizeof(T));
        size_ = keep;
        return old;
    }

private:
    [[gnu::noinline]] void grow(std::size_t at_least) {
        const std::size_t capacity = std::max({at_least, capacity_ * 2, std::size_t(64)});
        data_ = static_cast<T*>(grow_buffer(data_, capacity_ * sizeof(T), capacity * sizeof(T), size_ * sizeof(T)));
        capacity_ = capacity;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Reusable stack of list items: a list is collected on top of the stack by
// one parse function (nested calls push and pop above its mark), then put
// into the arena in one piece.
template <class T>
struct Scratch {
    ScratchItems<T> items;
    std::size_t mark() const { return items.size(); }
    void push(const T& v) { items.push_back(v); }
    [[gnu::always_inline]] List<T> finish(Arena& arena, std::size_t mark) {
        List<T> out;
        const std::size_t n = items.size() - mark;
        if (n != 0) {
            out.count = static_cast<uint32_t>(n);
            if (n < kLong) [[likely]] {
                out.items = static_cast<T*>(arena.allocate(sizeof(T) * n, alignof(T)));
                std::memcpy(out.items, items.data() + mark, n * sizeof(T));
            } else {
                out.items = finish_long(arena, mark, n);
            }
        }
        items.truncate(mark);
        return out;
    }

private:
    // Lists of a huge page's worth of items and more (a dense file's
    // statements, a data table).
    static constexpr std::size_t kLong = (std::size_t(2) << 20) / sizeof(T);

    // A long list is not copied: the tree takes the stack's storage and
    // the stack goes on with a copy of what lies below the list, when that
    // is no longer than the list.
    [[gnu::noinline]] T* finish_long(Arena& arena, std::size_t mark, std::size_t n) {
        if (mark <= n) return items.hand_over(arena, mark) + mark;
        T* out = static_cast<T*>(arena.allocate(sizeof(T) * n, alignof(T)));
        std::memcpy(out, items.data() + mark, n * sizeof(T));
        return out;
    }
};

// Nesting budget in parser units, roughly one unit per tree level. Real
// code nests a few hundred levels at most (long generated operator chains);
// the exact bound is enforced afterwards by limit_tree_depth, this budget
// keeps the parser's own recursion (a dozen small frames per unit at worst)
// well inside a default thread stack.
inline constexpr unsigned kMaxNesting = kMaxTreeDepth - 20;

// Budget for the parser's recursion (brackets, unary operators, lambda
// bodies, blocks...): far beyond real code (CPython's own tokenizer stops at
// 200 nested brackets) and small enough that even sanitizer builds, whose
// frames are many times larger, stay within an 8 MiB thread stack.
inline constexpr unsigned kMaxRecursion = 300;

// A primary that parse_expression parsed before knowing whether an operator
// follows it, handed down the precedence levels to parse_power, which takes
// it as its base instead of parsing one: an operand without an operator then
// skips the levels altogether.
struct Operand {
    Expr* expr = nullptr;  // none: the levels parse their operand themselves
    uint32_t start = 0;    // where its first token starts
    unsigned height = 0;   // levels it reached below the depth it was parsed at
};

struct Parser {
    std::string_view text;
    TokenStream tokens;  // without comments and non-logical newlines; ends with EndOfFile
    std::size_t pos = 0;
    // tokens[pos] and the end of the token before it, which nearly every
    // parse step reads: unpacked once per step rather than on each read.
    // They move with pos (advance, seek; seek(0) once the tokens are in).
    TokenKind current = TokenKind::EndOfFile;
    ByteRange current_range{};
    uint32_t previous_end = 0;
    Arena& arena;
    SyntaxErrors errors;

    // Current nesting of the construct being parsed, and the deepest level
    // reached by any node built so far (see DepthScope).
    unsigned depth = 0;
    unsigned max_depth = 0;
    bool depth_error_reported = false;
    // Bounds on tree height, so that the final depth check measures only
    // statements that might be too deep. Every node built counts (helpers
    // and inline records too): a subtree of n nodes is at most n levels
    // high. See parse_statement.
    uint64_t nodes_built = 0;
    uint64_t nested_nodes = 0;   // built inside the statements nested in the current one
    uint64_t nested_height = 0;  // the largest bound of those statements
    // Runs [first, end) of module body statements whose bound allows them
    // to be deeper than kMaxTreeDepth: the ones the final check measures.
    std::vector<std::pair<uint32_t, uint32_t>> possibly_too_deep;
    ByteRange pending_debug{};  // `{x=}` text of the field just parsed

    Scratch<Expr*> exprs;
    Scratch<Stmt*> stmts;
    Scratch<Keyword*> keywords;
    Scratch<Arg*> args;
    Scratch<Comprehension> comps;
    Scratch<Alias*> aliases;
    Scratch<WithItem> withitems;
    Scratch<ExceptHandler*> handlers;
    Scratch<MatchCase> cases;
    Scratch<Pattern*> patterns;
    Scratch<Identifier> idents;
    Scratch<TypeParam*> tparams;
    Scratch<CmpOperator> cmpops;
    Scratch<ByteRange> ranges;

    Parser(std::string_view t, Arena& a) : text(t), arena(a) { arena.set_text(t.data(), t.size()); }

    // ------------------------------------------------------------ tokens
    // Tokens are unpacked on access, so these return values.
    Token tok() const { return Token{current, current_range}; }
    TokenKind peek_kind(std::size_t k = 1) { return token_kind(pos + k); }
    TokenKind kind() const { return current; }
    bool at(TokenKind k) const { return current == k; }
    std::string_view tok_text(const Token& t) const {
        return {text.data() + t.range.start, t.range.end - t.range.start};  // a token lies within the text
    }
    bool at_name(std::string_view s) const { return at(TokenKind::Name) && tok_text(tok()) == s; }
    [[gnu::always_inline]] Token advance() {
        const Token t = tok();
        step();
        return t;
    }
    // advance() for a caller that has the token already.
    [[gnu::always_inline]] void step() {
        if (current == TokenKind::EndOfFile) return;
        previous_end = current_range.end;
        load(++pos);
    }
    // Moves to token `index`: the start, or back to a saved position.
    void seek(std::size_t index) {
        pos = index;
        previous_end = index == 0 ? 0 : token(index - 1).range.end;
        load(index);
    }
    void load(std::size_t index) {
        const Token t = token(index);
        current = t.kind;
        current_range = t.range;
    }
    bool eat(TokenKind k) {
        if (!at(k)) return false;
        advance();
        return true;
    }
    // End of the previously consumed token.
    uint32_t prev_end() const { return previous_end; }
    uint32_t cur_start() const { return current_range.start; }
    // End of the last consumed token that is not a line end or indentation
    // change: where a compound statement ends (a trailing ';' included).
    uint32_t significant_end() {
        for (std::size_t i = pos; i-- > 0;) {
            TokenKind k = token_kind(i);
            if (k != TokenKind::Newline && k != TokenKind::Indent && k != TokenKind::Dedent) return token(i).range.end;
        }
        return 0;
    }

    // Token `i`, lexed when it is not yet; any index past the end reads
    // the EndOfFile token. The parser reads forward from `pos`, and back
    // only a few tokens (the one before, the line structure before it) or
    // to a position it pinned: the lexer reuses the room of older tokens.
    TokenKind token_kind(std::size_t i) { return tokens.kind(held(i)); }
    Token token(std::size_t i) { return tokens[held(i)]; }
    std::size_t held(std::size_t i) { return tokens.holds(i) ? i : refill(i); }
    [[gnu::noinline]] std::size_t refill(std::size_t i) {
        // Far more than the longest run of line structure (a line break
        // and the dedents of every indentation level).
        constexpr std::size_t kLookBehind = 1024;
        const std::size_t oldest = std::min(pos, pinned);
        return tokens.fill(i, oldest > kLookBehind ? oldest - kLookBehind : 0);
    }
    // A position the parser may seek back to: its tokens stay until unpinned.
    std::size_t pinned = SIZE_MAX;

    // ------------------------------------------------------------ errors
    // Out of line, so the message text never lands in the frames of the
    // recursive parse functions (which matters for deep input under ASan).
    [[gnu::noinline, gnu::cold]] void error(std::string_view message, ByteRange range);
    // "<message>, found <current token>".
    [[gnu::noinline, gnu::cold]] void error_found(std::string_view message, ByteRange range);
    // a + b + c.
    [[gnu::noinline, gnu::cold]] void error2(std::string_view a, std::string_view b, std::string_view c, ByteRange range);
    // "Expected X, found Y" at the current token; returns whether it matched.
    bool expect(TokenKind k, std::string_view what) {
        if (eat(k)) return true;
        report_expected(what);
        return false;
    }
    [[gnu::noinline, gnu::cold]] void report_expected(std::string_view what);
    std::string describe_current() const;
    void append_current_description(std::string& out) const;
    // Where error_found and error2 build their message.
    std::string message_buffer;
    // The latest message error_found made for a token described by its kind.
    struct FoundMessage {
        std::string message;  // as passed to error_found
        TokenKind kind = TokenKind::EndOfFile;
        uint32_t id = UINT32_MAX;
    } last_found;
    bool repeats_position(ByteRange range) const;

    // ------------------------------------------------------------ nodes
    // Node construction goes through these out-of-line templates so the
    // node temporaries live in their frames, not in the recursive callers'.
    // Each spells out its two allocations (with and without room for a long
    // end) so that the common one has a size known at compile time: folded
    // into one shared builder they cost 0.6 % of a check's instructions.
    template <class Holder, class T>
    [[gnu::noinline]] Holder* make_node(ByteRange r, const T& node) {
        ++nodes_built;
        if (node_table::needs_end_room<T>(r)) [[unlikely]] {
            void* memory = arena.allocate(node_table::node_size<Holder, T>(true), node_table::node_align<Holder, T>());
            return node_table::construct_node<Holder>(memory, true, r, node);
        }
        void* memory = arena.allocate(node_table::node_size<Holder, T>(false), node_table::node_align<Holder, T>());
        return node_table::construct_node<Holder>(memory, false, r, node);
    }
    template <class T>
    Expr* make_expr(ByteRange r, const T& node) { return make_node<Expr>(r, node); }
    // A Name of the token `name`: a header alone, whose text the arena
    // page names; or, for a name that may be non-ASCII or is 4 MiB long,
    // one that may keep its text behind it.
    [[gnu::noinline]] Expr* make_name(const Token& name, ExprContext ctx) {
        if (may_be_non_ascii(name) || node_table::needs_end_room<Name>(name.range)) [[unlikely]]
            return make_name_with_text(name, ctx);
        ++nodes_built;
        void* memory = arena.allocate(sizeof(Expr), alignof(Expr));
        Expr* node = node_table::construct_header<Expr, Name>(memory, false, name.range);
        node->header_.set_own_bits(static_cast<uint8_t>(ctx));
        return node;
    }
    [[gnu::noinline]] Expr* make_name_with_text(const Token& name, ExprContext ctx) {
        ++nodes_built;
        const std::string_view id = name_text(name);
        Expr* node;
        if (id.data() == text.data() + name.range.start && !node_table::needs_end_room<Name>(name.range)) {
            node = node_table::construct_header<Expr, Name>(arena.allocate(sizeof(Expr), alignof(Expr)), false, name.range);
        } else {
            void* memory = arena.allocate(sizeof(NameTextBehind) + sizeof(Expr), alignof(NameTextBehind));
            node = construct_name_with_text(memory, name.range, id);
        }
        node->header_.set_own_bits(static_cast<uint8_t>(ctx));
        return node;
    }
    // A Constant, its parts built in behind it.
    [[gnu::noinline]] Expr* make_constant(ByteRange r, ConstantKind kind, std::span<const ByteRange> parts = {},
                                          bool in_fstring_literal = false, bool fstring_raw = false) {
        ++nodes_built;
        const bool end_room = node_table::needs_end_room<Constant>(r);
        const uint8_t header_only = parts.empty() ? Constant::header_only_bits(kind) : 0;
        const std::size_t struct_size = header_only != 0 ? 0 : Constant::size_with(parts.size());
        void* memory = arena.allocate((end_room ? node_table::kEndRoom : 0) + sizeof(Expr) + struct_size, alignof(Expr));
        Expr* node = node_table::construct_header<Expr, Constant>(memory, end_room, r);
        if (header_only != 0) node->header_.set_own_bits(header_only);
        else Constant::build(reinterpret_cast<std::byte*>(node) + sizeof(Expr), kind, parts, in_fstring_literal, fstring_raw);
        return node;
    }
    template <class T>
    Stmt* make_stmt(ByteRange r, const T& node) { return make_node<Stmt>(r, node); }
    template <class T>
    Pattern* make_pattern(ByteRange r, const T& node) { return make_node<Pattern>(r, node); }
    template <class T>
    TypeParam* make_type_param(ByteRange r, const T& node) { return make_node<TypeParam>(r, node); }
    Expr* invalid(ByteRange r) { return make_expr(r, InvalidExpr{}); }
    // Helper nodes held by pointer (Arg, Keyword...) and records held inline
    // in lists (Comprehension, WithItem, MatchCase).
    template <class T>
    T* make_helper(const T& node) {
        ++nodes_built;
        return arena.make<T>(node);
    }
    template <class T>
    void push_record(Scratch<T>& list, const T& record) {
        ++nodes_built;
        list.push(record);
    }
    // Whether the Name token `t` may hold a non-ASCII character: none
    // lexed before the first that does.
    bool may_be_non_ascii(const Token& t) const { return t.range.start >= tokens.first_non_ascii_name(); }
    // The text of a Name token as Python reads it: its NFKC form, which
    // only a non-ASCII name can differ from (then an arena copy).
    std::string_view name_text(const Token& t) {
        if (!may_be_non_ascii(t)) [[likely]] return tok_text(t);
        return normalized_name(tok_text(t));
    }
    [[gnu::noinline]] std::string_view normalized_name(std::string_view raw);
    Identifier ident(const Token& t) { return Identifier{name_text(t), t.range}; }

    // ------------------------------------------------------------ depth
    // Enters one nesting level (taken by NestingLevel, which also leaves
    // it); false, with an error recorded once per statement, when the
    // budget is spent.
    bool enter();
    void note_depth(unsigned d) {
        if (d > max_depth) max_depth = d;
    }
    void skip_nested_rest();

    // ------------------------------------------------------------ expressions
    Expr* parse_expression();                 // expression (ternary, lambda)
    Expr* parse_named_expression();           // allows `x := ...`
    // Out of line: the rare tail would make every parse_expression frame larger.
    [[gnu::noinline]] Expr* parse_conditional(Expr* body, uint32_t start, unsigned saved);
    Expr* parse_star_expressions();           // tuple without parentheses, starred items
    Expr* parse_star_expression();            // `*x` or expression
    Expr* parse_star_named_expression();      // `*x` or named expression
    Expr* parse_yield_or_star_expressions();
    Expr* parse_disjunction(Operand first = {});
    Expr* parse_conjunction(Operand first = {});
    Expr* parse_inversion(Operand first = {});
    Expr* parse_comparison(Operand first = {});
    Expr* parse_bitwise_or();
    Expr* parse_binary(int min_prec, Operand first = {});
    Expr* parse_factor(Operand first = {});
    Expr* parse_power(Operand first = {});
    Expr* parse_primary();
    Expr* parse_atom();
    Expr* parse_paren();
    Expr* parse_list_display();
    Expr* parse_brace_display();
    Expr* parse_strings();
    void parse_fstring_parts(bool is_template, std::size_t mark, bool& ok);
    Expr* parse_fstring_field(bool is_template);
    Expr* parse_format_spec(bool is_template);
    Expr* parse_lambda();
    Expr* parse_yield();
    Expr* parse_slices();
    Expr* parse_slice();
    Expr* parse_call(Expr* func, uint32_t start);
    List<Comprehension> parse_comprehension_clauses();
    Expr* parse_expression_list_until_in();
    bool starts_expression() const;

    // ------------------------------------------------------------ targets
    // Checks `e` as an assignment-like target and sets Store/Del contexts;
    // records an error (with `verb` as in "Cannot assign to ...") when invalid.
    void check_target(Expr* e, bool del);
    void set_ctx(Expr* e, ExprContext ctx);

    // ------------------------------------------------------------ statements
    StmtList parse_module_body();
    StmtList parse_block();
    uint64_t parse_statement();
    uint64_t parse_simple_statements();
    Stmt* parse_simple_statement();
    Stmt* parse_expression_statement();
    Stmt* parse_compound_statement();
    Stmt* parse_if();
    Stmt* parse_while();
    Stmt* parse_for(uint32_t start, bool is_async);
    Stmt* parse_with(uint32_t start, bool is_async);
    Stmt* parse_try();
    Stmt* parse_funcdef(ExprList decorators, uint32_t start, bool is_async);
    Stmt* parse_classdef(ExprList decorators);
    Stmt* parse_decorated();
    Stmt* parse_import();
    Stmt* parse_from_import();
    Stmt* parse_match();
    Stmt* parse_type_alias();
    Arguments* parse_parameters(TokenKind closing, bool lambda);
    List<TypeParam*> parse_type_params();
    StmtList finish_block_body(std::size_t mark);
    void skip_to_line_end();
    bool looks_like_match();
    bool looks_like_type_alias();

    // ------------------------------------------------------------ patterns
    Pattern* parse_patterns();       // open sequence allowed
    Pattern* parse_as_pattern();
    Pattern* parse_or_pattern();
    Pattern* parse_closed_pattern();
};

// One level of the nesting budget, held for the scope it lives in: entered
// on construction and left on destruction, so no return can unbalance the
// count. `ok` is false when the budget was spent (the construct is then
// skipped); the level is left all the same.
struct NestingLevel {
    Parser& parser;
    bool ok;
    explicit NestingLevel(Parser& p) : parser(p), ok(p.enter()) {}
    ~NestingLevel() { --parser.depth; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;
};

// CPython's wording for an expression kind in messages, e.g. "function call".
std::string_view expr_description(const Expr* e);

// Hard guarantee of kMaxTreeDepth: measures every statement (or the
// expression) whose height bound allows it to be too deep, without
// recursion, and replaces a subtree that is too deep by a placeholder,
// recording an error.
void limit_tree_depth(Parser& p, StmtList body);
Expr* limit_expr_depth(Parser& p, Expr* e);

inline ByteRange span(uint32_t start, uint32_t end) { return ByteRange{start, end < start ? start : end}; }

}  // namespace pyparser::detail
