// Syntax tree of a Python module. Node kinds, fields and ranges follow
// CPython's `ast` module (3.14); a range is the half-open byte range that
// CPython's (lineno, col_offset, end_lineno, end_col_offset) denote.
//
// Every node lives in the Arena of its parse and is trivially destructible:
// lists are (pointer, count) views into the arena, identifiers are views
// into the parsed text or into arena copies (for dotted names written with
// white space, and for non-ASCII names whose NFKC form differs: CPython
// normalises both).
//
// A node is a small header (range, kind) with the struct of its kind right
// behind it: reach that struct with as<T>() after checking kind(). The kind
// enums and the struct lists are generated from node_kinds.def, the one
// table of node kinds; nodes.h gives access to any node's children.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "pyparser/arena_page.h"
#include "pyparser/byte_range.h"

namespace pyparser {

// The deepest nesting of nodes that the parser builds. Input nested deeper
// (brackets, unary operators, right-nested powers, lambda bodies,
// conditional expressions, nested blocks, nested f-strings) is reported as
// a syntax error and replaced by a placeholder, so every recursive walk
// over a tree may rely on this bound: the depth of a tree (root to any
// leaf, counting statements, expressions, patterns and their helper nodes)
// never exceeds kMaxTreeDepth. Two kinds of child count at the level of
// their parent, and a walker follows them in a loop, never by recursion:
// an `elif` If (the chain's length is bounded separately), and the link of
// a left-leaning chain (see chain_link), which has no bound but the text's
// size: `a + b + ...` and `a.b.c...` are not nesting.
inline constexpr unsigned kMaxTreeDepth = 1000;

// The most `elif` clauses one `if` statement may have; a longer chain is a
// syntax error (the tree still holds all of it). CPython 3.13 gives up a
// little below 6,000 ("too complex to parse"); every chain it reads is read.
inline constexpr unsigned kMaxElifClauses = 6000;

namespace node_table {

// The structs of one node group (Expr, Stmt, ...) in table order: a
// struct's index is its kind's value in the group enum.
template <class... Structs>
struct StructList {
    static constexpr std::size_t size = sizeof...(Structs);
    template <std::size_t I>
    using At = std::tuple_element_t<I, std::tuple<Structs...>>;
    template <class T>
    static constexpr std::size_t index_of() {
        constexpr bool same[] = {std::is_same_v<T, Structs>...};
        for (std::size_t i = 0; i < size; ++i)
            if (same[i]) return i;
        return size;
    }
};
// Lets a table row expand to ", Struct" whatever its position.
template <class Ignored, class... Members>
struct StructListAfterFirst {
    using type = StructList<Members...>;
};
template <class... Types>
using StructListOf = typename StructListAfterFirst<Types...>::type;

// A node is a header (its range and kind; the Expr, Stmt, Pattern or
// TypeParam) followed in the same allocation by the struct of its kind, so
// it takes the size of its own kind, not of the largest one. Headers are 8
// bytes, so that every struct can follow one directly (a node is aligned as
// node_align says): the start and, packed together, two bits a kind may use
// for itself (a Name's context), the length and the kind. A node of 4 MiB
// and more keeps its end in the 4 bytes before its header, and so may every
// node whose range the parser sets after building it (see kRangeSetLater).
inline constexpr uint32_t kLongNodeLength = 0x3FFFFF;

struct NodeHeader {
    uint32_t start;
    uint32_t length_and_kind;  // own bits << 30 | length << 8 | kind

    static constexpr unsigned kOwnShift = 30;
    static constexpr uint32_t kLengthField = kLongNodeLength << 8;

    // A byte: read without masking.
    uint8_t kind_bits() const { return static_cast<uint8_t>(length_and_kind); }
    ByteRange range() const {
        const uint32_t length = (length_and_kind >> 8) & kLongNodeLength;
        return {start, length != kLongNodeLength ? start + length : stored_end()};
    }
    uint32_t stored_end() const {
        return *std::launder(reinterpret_cast<const uint32_t*>(reinterpret_cast<const std::byte*>(this) - 4));
    }
    // A long range only where the room before the header was made.
    void set(ByteRange r) {
        start = r.start;
        uint32_t length = r.end - r.start;
        if (length >= kLongNodeLength) [[unlikely]] {
            *std::launder(reinterpret_cast<uint32_t*>(reinterpret_cast<std::byte*>(this) - 4)) = r.end;
            length = kLongNodeLength;
        }
        length_and_kind = (length_and_kind & ~kLengthField) | length << 8;
    }
    uint8_t own_bits() const { return static_cast<uint8_t>(length_and_kind >> kOwnShift); }
    void set_own_bits(uint8_t bits) {
        length_and_kind = (length_and_kind & ~(uint32_t(3) << kOwnShift)) | uint32_t(bits & 3) << kOwnShift;
    }
};
static_assert(sizeof(NodeHeader) == 8);

// The header in front of a node's struct, for a kind whose struct reads
// it (a Name, a Constant).
template <class Struct>
const NodeHeader* header_before(const Struct* payload) {
    return std::launder(
        reinterpret_cast<const NodeHeader*>(reinterpret_cast<const std::byte*>(payload) - sizeof(NodeHeader)));
}
template <class Struct>
NodeHeader* header_before(Struct* payload) {
    return std::launder(reinterpret_cast<NodeHeader*>(reinterpret_cast<std::byte*>(payload) - sizeof(NodeHeader)));
}

template <class T, class Holder>
constexpr std::size_t kind_index() {
    constexpr std::size_t index = Holder::Structs::template index_of<std::remove_const_t<T>>();
    static_assert(index < Holder::Structs::size, "not a node kind of this group");
    return index;
}

template <class T, class Holder>
auto* payload_of(Holder& holder) {
    using Byte = std::conditional_t<std::is_const_v<Holder>, const std::byte, std::byte>;
    using Payload = std::conditional_t<std::is_const_v<Holder>, const T, T>;
    return std::launder(reinterpret_cast<Payload*>(reinterpret_cast<Byte*>(&holder) + sizeof(Holder)));
}

template <class T, class Holder>
auto* payload_if(Holder& holder) {
    constexpr std::size_t index = kind_index<T, Holder>();
    return static_cast<std::size_t>(holder.kind()) == index ? payload_of<T>(holder) : nullptr;
}

// Kinds whose range the parser sets again after building the node (an If
// ends where its whole elif chain ends; a lone generator argument takes the
// call's parentheses): they always have room for a long end.
template <class T>
inline constexpr bool kRangeSetLater = false;

// Whether a node of kind T with range `range` keeps room for its end
// before its header.
template <class T>
constexpr bool needs_end_room(ByteRange range) {
    return kRangeSetLater<T> || range.end - range.start >= kLongNodeLength;
}
inline constexpr std::size_t kEndRoom = 8;  // keeps the header 8-aligned

// Bytes of a node of kind T: its header, then its struct; and before
// them, when it needs it, the room for its end.
template <class Holder, class T>
constexpr std::size_t node_size(bool end_room) {
    return (end_room ? kEndRoom : 0) + sizeof(Holder) + sizeof(T);
}

// The alignment of a node of kind T: its header's, or its struct's when
// that asks for more (the struct follows the 8-byte header directly). An
// expression header needs only 4, so a Name or a Constant packs tighter.
template <class Holder, class T>
constexpr std::size_t node_align() {
    return alignof(Holder) < alignof(T) ? alignof(T) : alignof(Holder);
}

// Builds the header of a node of kind T in `memory` (node_size bytes, or
// more for a struct of its own size, aligned as node_align); its struct
// goes right behind it.
template <class Holder, class T>
Holder* construct_header(void* memory, bool end_room, ByteRange range) {
    static_assert(std::is_trivially_destructible_v<T> && sizeof(Holder) % alignof(T) == 0);
    const auto kind = static_cast<uint32_t>(kind_index<T, Holder>());
    if (!end_room) [[likely]] return new (memory) Holder(range.start, (range.end - range.start) << 8 | kind);
    Holder* holder = new (static_cast<std::byte*>(memory) + kEndRoom) Holder(range.start, kind);
    holder->header_.set(range);
    return holder;
}

// Builds a node of kind T in `memory` (node_size bytes, aligned as node_align).
template <class Holder, class T>
Holder* construct_node(void* memory, bool end_room, ByteRange range, const T& node) {
    Holder* holder = construct_header<Holder, T>(memory, end_room, range);
    new (reinterpret_cast<std::byte*>(holder) + sizeof(Holder)) T(node);
    return holder;
}

}  // namespace node_table

// The members every header has. A header is never copied: its struct
// lives behind it, so a copy would lose it.
#define PYPARSER_NODE_HEADER(Holder, Kind)                                                     \
    node_table::NodeHeader header_;                                                            \
                                                                                               \
    Holder(uint32_t start, uint32_t length_and_kind) : header_{start, length_and_kind} {}      \
    Holder(const Holder&) = delete;                                                            \
    Holder& operator=(const Holder&) = delete;                                                 \
    Kind kind() const { return Kind(header_.kind_bits()); }                                    \
    ByteRange range() const { return header_.range(); }                                        \
    /* For a node of kind T, one of kRangeSetLater. */                                         \
    template <class T> void set_range(ByteRange r) {                                           \
        static_assert(node_table::kRangeSetLater<T>);                                          \
        if (!as<T>()) __builtin_trap();                                                        \
        header_.set(r);                                                                        \
    }                                                                                          \
    /* The struct of the node's kind, or null when it is of another kind. */                   \
    template <class T> T* as() { return node_table::payload_if<T>(*this); }                    \
    template <class T> const T* as() const { return node_table::payload_if<T>(*this); }

template <class T>
struct List {
    T* items = nullptr;
    uint32_t count = 0;

    T* begin() const { return items; }
    T* end() const { return items + count; }
    uint32_t size() const { return count; }
    bool empty() const { return count == 0; }
    T& operator[](uint32_t i) const { return items[i]; }
};

struct Expr;
struct Stmt;
struct Pattern;
struct TypeParam;
struct Arguments;

using ExprList = List<Expr*>;
using StmtList = List<Stmt*>;

// A name's text in 12 bytes rather than 16 (no name is 4 GiB long): an
// Identifier takes 20 (its containing struct may put its small fields in
// the last 4 of its 24). Reads as a std::string_view.
struct NameText {
    const char* data_ = nullptr;
    uint32_t size_ = 0;

    NameText() = default;
    NameText(std::string_view text) : data_(text.data()), size_(static_cast<uint32_t>(text.size())) {}
    operator std::string_view() const { return {data_, size_}; }
    std::string_view view() const { return {data_, size_}; }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    friend bool operator==(NameText a, std::string_view b) { return a.view() == b; }
};
struct Identifier {
    [[no_unique_address]] NameText id;
    ByteRange range;
};

enum class ExprContext : uint8_t { Load, Store, Del };
enum class BoolOperator : uint8_t { And, Or };
enum class Operator : uint8_t {
    Add, Sub, Mult, MatMult, Div, Mod, Pow, LShift, RShift, BitOr, BitXor, BitAnd, FloorDiv
};
enum class UnaryOperator : uint8_t { Invert, Not, UAdd, USub };
enum class CmpOperator : uint8_t { Eq, NotEq, Lt, LtE, Gt, GtE, Is, IsNot, In, NotIn };

// ---------------------------------------------------------------- helpers

struct Keyword {        // positioned like CPython's `keyword`
    ByteRange range;
    [[no_unique_address]] Identifier arg;
    bool has_arg = false;  // false for `**value`
    Expr* value = nullptr;
};

struct Arg {            // CPython's `arg`
    ByteRange range;
    Identifier arg;
    Expr* annotation = nullptr;  // null when not annotated
};

struct Arguments {      // CPython's `arguments` (no position)
    List<Arg*> posonlyargs;
    List<Arg*> args;
    Arg* vararg = nullptr;
    List<Arg*> kwonlyargs;
    ExprList kw_defaults;  // one per kwonlyarg; an entry is null when absent
    Arg* kwarg = nullptr;
    ExprList defaults;
};

struct Comprehension {  // CPython's `comprehension` (no position)
    Expr* target = nullptr;
    Expr* iter = nullptr;
    ExprList ifs;
    bool is_async = false;
};

struct Alias {          // CPython's `alias`
    ByteRange range;
    std::string_view name;    // dotted names joined without white space; "*" for a star
    [[no_unique_address]] Identifier asname;
    bool has_asname = false;
};

struct WithItem {       // CPython's `withitem` (no position)
    Expr* context_expr = nullptr;
    Expr* optional_vars = nullptr;
};

struct ExceptHandler {  // CPython's `ExceptHandler`
    ByteRange range;
    Expr* type = nullptr;
    bool has_name = false;
    Identifier name;
    StmtList body;
};

struct MatchCase {      // CPython's `match_case` (no position)
    Pattern* pattern = nullptr;
    Expr* guard = nullptr;
    StmtList body;
};

// ------------------------------------------------------------ expressions

struct BoolOp { BoolOperator op; ExprList values; };
struct NamedExpr { Expr* target; Expr* value; };
struct BinOp { Expr* left; Operator op; Expr* right; };
struct UnaryOp { UnaryOperator op; Expr* operand; };
struct Lambda { Arguments* args; Expr* body; };  // args is never null (may be empty)
struct IfExp { Expr* test; Expr* body; Expr* orelse; };
struct Dict { ExprList keys; ExprList values; };  // a key is null for `**value`
struct Set { ExprList elts; };
struct ListComp { Expr* elt; List<Comprehension> generators; };
struct SetComp { Expr* elt; List<Comprehension> generators; };
struct DictComp { Expr* key; Expr* value; List<Comprehension> generators; };  // key null for `**value` (3.15 form, unused)
struct GeneratorExp { Expr* elt; List<Comprehension> generators; };
struct Await { Expr* value; };
struct Yield { Expr* value; };  // value may be null
struct YieldFrom { Expr* value; };
struct Compare { Expr* left; List<CmpOperator> ops; ExprList comparators; };
struct Call { Expr* func; ExprList args; List<Keyword*> keywords; };

// conversion: -1 none, otherwise 'r', 's' or 'a'.
struct FormattedValue { Expr* value; int conversion; Expr* format_spec; };  // format_spec: JoinedStr or null
struct Interpolation { Expr* value; std::string_view str; int conversion; Expr* format_spec; };
struct JoinedStr { ExprList values; };    // Constant (Str) and FormattedValue parts
struct TemplateStr { ExprList values; };  // Constant (Str) and Interpolation parts

enum class ConstantKind : uint8_t { None, True, False, Ellipsis, Int, Float, Complex, Str, Bytes };

// For Str and Bytes: parts() holds the range of every implicitly
// concatenated literal token in order (prefix and quotes included); decode
// the value with string_literal_value(). Inside a JoinedStr/TemplateStr a
// literal Constant has one part: the range of its literal text (no quotes)
// and in_fstring_literal() set, fstring_raw() telling whether escapes apply.
// Other constants have none. The parts follow the struct in memory, so a
// number takes no room for them. An Int, a Float and None, the commonest
// constants of data tables, are their header alone (8 bytes): the header's
// own bits name their kind, and are 0 for a Constant with its struct. So a
// Constant is never copied, only built where it stays, and read only
// behind its header.
struct Constant {
    Constant(const Constant&) = delete;
    Constant& operator=(const Constant&) = delete;

    ConstantKind kind() const {
        const uint8_t bits = header()->own_bits();
        return bits != 0 ? kHeaderOnlyKinds[bits] : kind_;
    }
    bool in_fstring_literal() const { return header()->own_bits() == 0 && in_fstring_literal_; }
    bool fstring_raw() const { return header()->own_bits() == 0 && fstring_raw_; }
    std::span<const ByteRange> parts() const {
        if (header()->own_bits() != 0) return {};
        const std::byte* behind = reinterpret_cast<const std::byte*>(this + 1);
        if (short_count_ != kCountBehind) [[likely]]
            return {std::launder(reinterpret_cast<const ByteRange*>(behind)), short_count_};
        return {std::launder(reinterpret_cast<const ByteRange*>(behind + 4)),
                *std::launder(reinterpret_cast<const uint32_t*>(behind))};
    }

    // The header's own bits for a Constant of `kind` that is its header
    // alone, or 0 for one that needs its struct.
    static constexpr uint8_t header_only_bits(ConstantKind kind) {
        for (uint8_t bits = 1; bits < 4; ++bits)
            if (kHeaderOnlyKinds[bits] == kind) return bits;
        return 0;
    }
    // Bytes of the struct of a Constant with `count` parts, the parts
    // included.
    static constexpr std::size_t size_with(std::size_t count) {
        return sizeof(Constant) + (count >= kCountBehind ? 4 : 0) + count * sizeof(ByteRange);
    }
    // Builds the struct behind a Constant's header, whose own bits are 0:
    // size_with(parts.size()) bytes, aligned as a ByteRange.
    static Constant* build(void* memory, ConstantKind kind, std::span<const ByteRange> parts = {},
                           bool in_fstring_literal = false, bool fstring_raw = false) {
        const bool count_behind = parts.size() >= kCountBehind;
        auto* constant = new (memory) Constant(kind, in_fstring_literal, fstring_raw,
                                               count_behind ? kCountBehind : uint8_t(parts.size()));
        std::byte* behind = static_cast<std::byte*>(memory) + sizeof(Constant);
        if (count_behind) {
            new (behind) uint32_t(static_cast<uint32_t>(parts.size()));
            behind += 4;
        }
        // Mostly one part: copied in place rather than through memcpy.
        auto* out = reinterpret_cast<ByteRange*>(behind);
        for (std::size_t i = 0; i < parts.size(); ++i) new (out + i) ByteRange(parts[i]);
        return constant;
    }

private:
    // By own bits; bits 0 stand for none (the struct holds the kind).
    static constexpr ConstantKind kHeaderOnlyKinds[4] = {ConstantKind::None, ConstantKind::Int, ConstantKind::Float,
                                                         ConstantKind::None};
    // A count this large or larger is in the 4 bytes behind the struct,
    // and the parts after it.
    static constexpr uint8_t kCountBehind = 0xFF;

    Constant(ConstantKind k, bool in_fstring, bool raw, uint8_t short_count)
        : kind_(k), in_fstring_literal_(in_fstring), fstring_raw_(raw), short_count_(short_count) {}

    const node_table::NodeHeader* header() const { return node_table::header_before(this); }

    ConstantKind kind_;
    bool in_fstring_literal_;
    bool fstring_raw_;
    uint8_t short_count_;
};
static_assert(sizeof(Constant) == 4 && alignof(ByteRange) == 4);
static_assert(Constant::header_only_bits(ConstantKind::Int) == 1 && Constant::header_only_bits(ConstantKind::None) == 3 &&
              Constant::header_only_bits(ConstantKind::Str) == 0);

struct Attribute { Expr* value; [[no_unique_address]] Identifier attr; ExprContext ctx; };
struct Subscript { Expr* value; Expr* slice; ExprContext ctx; };
struct Starred { Expr* value; ExprContext ctx; };
// A name is its header alone, names being the most common node: its text
// is the source of its range (the parser makes a Name of a Name token and
// of nothing else), which the arena page the node lies in points to
// (arena_page.h), and its context takes the header's own bits. So a Name
// has no bytes of its own: it is never built or copied, only reached
// behind its header with as<Name>(). The exceptions keep their text in the
// NameTextBehind before their header, and their length field says so by
// reading as a long node's: a name of 4 MiB or more, and a non-ASCII name
// whose NFKC form, the name Python sees, is not its source text.
struct NameTextBehind {
    const char* data;
    uint32_t size;
    uint32_t end;  // of the range, where a long node keeps it
};
static_assert(sizeof(NameTextBehind) == 16);

struct Name {
    Name() = delete;
    Name(const Name&) = delete;
    Name& operator=(const Name&) = delete;

    NameText id() const {
        const node_table::NodeHeader* node = header();
        const uint32_t length = (node->length_and_kind >> 8) & node_table::kLongNodeLength;
        if (length != node_table::kLongNodeLength) [[likely]]
            return NameText(std::string_view(arena_page_text(node) + node->start, length));
        const auto* behind = std::launder(reinterpret_cast<const NameTextBehind*>(
            reinterpret_cast<const std::byte*>(node) - sizeof(NameTextBehind)));
        return NameText(std::string_view(behind->data, behind->size));
    }
    ExprContext ctx() const { return static_cast<ExprContext>(header()->own_bits()); }
    void set_ctx(ExprContext ctx) { node_table::header_before(this)->set_own_bits(static_cast<uint8_t>(ctx)); }

private:
    const node_table::NodeHeader* header() const { return node_table::header_before(this); }
};
static_assert(std::is_empty_v<Name>);
struct ListExpr { [[no_unique_address]] ExprList elts; ExprContext ctx; };  // CPython's `List`
struct Tuple { [[no_unique_address]] ExprList elts; ExprContext ctx; bool parenthesized; };
struct Slice { Expr* lower; Expr* upper; Expr* step; };  // each may be null

// Placeholder the parser inserts where an expression was expected but
// missing or unparseable; CPython has no such node (a syntax error is
// always recorded with it).
struct InvalidExpr {};

using ExprStructs = node_table::StructListOf<void
#define PYPARSER_EXPR(Kind, Struct, ClassName, Layout) , Struct
#include "pyparser/node_kinds.def"
    >;

enum class ExprKind : uint8_t {
#define PYPARSER_EXPR(Kind, Struct, ClassName, Layout) Kind,
#include "pyparser/node_kinds.def"
};

struct alignas(4) Expr {
    using Structs = ExprStructs;
    PYPARSER_NODE_HEADER(Expr, ExprKind)
};
static_assert(sizeof(Expr) == sizeof(node_table::NodeHeader), "a Name finds its header right before it");

// Builds a Name whose text is `text` rather than its source, in `memory`
// (sizeof(NameTextBehind) + sizeof(Expr) bytes, aligned as a pointer).
inline Expr* construct_name_with_text(void* memory, ByteRange range, std::string_view text) {
    new (memory) NameTextBehind{text.data(), static_cast<uint32_t>(text.size()), range.end};
    constexpr auto kind = static_cast<uint32_t>(node_table::kind_index<Name, Expr>());
    return new (static_cast<std::byte*>(memory) + sizeof(NameTextBehind))
        Expr(range.start, node_table::kLongNodeLength << 8 | kind);
}

// ------------------------------------------------------------- patterns

struct MatchValue { Expr* value; };
struct MatchSingleton { ConstantKind value; };  // None, True or False
struct MatchSequence { List<Pattern*> patterns; };
struct MatchMapping { ExprList keys; List<Pattern*> patterns; bool has_rest; Identifier rest; };
struct MatchClass { Expr* cls; List<Pattern*> patterns; List<Identifier> kwd_attrs; List<Pattern*> kwd_patterns; };
struct MatchStar { bool has_name; Identifier name; };  // `*_` has no name
struct MatchAs { Pattern* pattern; bool has_name; Identifier name; };  // `_`: no pattern, no name
struct MatchOr { List<Pattern*> patterns; };

using PatternStructs = node_table::StructListOf<void
#define PYPARSER_PATTERN(Kind, Struct, ClassName, Layout) , Struct
#include "pyparser/node_kinds.def"
    >;

enum class PatternKind : uint8_t {
#define PYPARSER_PATTERN(Kind, Struct, ClassName, Layout) Kind,
#include "pyparser/node_kinds.def"
};

struct alignas(8) Pattern {
    using Structs = PatternStructs;
    PYPARSER_NODE_HEADER(Pattern, PatternKind)
};

// -------------------------------------------------------- type parameters

struct TypeVar { Identifier name; Expr* bound; Expr* default_value; };  // bound may be a Tuple of constraints
struct ParamSpec { Identifier name; Expr* default_value; };
struct TypeVarTuple { Identifier name; Expr* default_value; };

using TypeParamStructs = node_table::StructListOf<void
#define PYPARSER_TYPE_PARAM(Kind, Struct, ClassName, Layout) , Struct
#include "pyparser/node_kinds.def"
    >;

enum class TypeParamKind : uint8_t {
#define PYPARSER_TYPE_PARAM(Kind, Struct, ClassName, Layout) Kind,
#include "pyparser/node_kinds.def"
};

struct alignas(8) TypeParam {
    using Structs = TypeParamStructs;
    PYPARSER_NODE_HEADER(TypeParam, TypeParamKind)
};

// ------------------------------------------------------------ statements

struct FunctionDef {  // also `async def` (CPython's AsyncFunctionDef)
    Identifier name;
    List<TypeParam*> type_params;
    Arguments* args;  // never null
    StmtList body;
    ExprList decorator_list;
    Expr* returns;    // may be null
    bool is_async;
};
struct ClassDef {
    Identifier name;
    List<TypeParam*> type_params;
    ExprList bases;
    List<Keyword*> keywords;
    StmtList body;
    ExprList decorator_list;
};
struct Return { Expr* value; };  // may be null
struct Delete { ExprList targets; };
struct Assign { ExprList targets; Expr* value; };
struct TypeAlias { Expr* name; List<TypeParam*> type_params; Expr* value; };
struct AugAssign { Expr* target; Operator op; Expr* value; };
struct AnnAssign { Expr* target; Expr* annotation; Expr* value; bool simple; };  // value may be null
struct For { Expr* target; Expr* iter; StmtList body; StmtList orelse; bool is_async; };
struct While { Expr* test; StmtList body; StmtList orelse; };
// `elif` is an If nested as the only statement of `orelse`, as in CPython;
// `is_elif` marks such a nested If (its range starts at the `elif` keyword
// and ends where the whole statement ends). Chains can be thousands of
// clauses long: walk them in a loop.
struct If { Expr* test; StmtList body; StmtList orelse; bool is_elif; };
struct With { List<WithItem> items; StmtList body; bool is_async; };
struct Match { Expr* subject; List<MatchCase> cases; };
struct Raise { Expr* exc; Expr* cause; };  // both may be null
struct Try { StmtList body; List<ExceptHandler*> handlers; StmtList orelse; StmtList finalbody; bool is_star; };
struct Assert { Expr* test; Expr* msg; };
struct Import { List<Alias*> names; };
struct ImportFrom { bool has_module; std::string_view module; List<Alias*> names; uint32_t level; };
struct Global { List<Identifier> names; };
struct Nonlocal { List<Identifier> names; };
struct ExprStmt { Expr* value; };  // CPython's `Expr`
struct Pass {};
struct Break {};
struct Continue {};

using StmtStructs = node_table::StructListOf<void
#define PYPARSER_STMT(Kind, Struct, ClassName, Layout) , Struct
#include "pyparser/node_kinds.def"
    >;

enum class StmtKind : uint8_t {
#define PYPARSER_STMT(Kind, Struct, ClassName, Layout) Kind,
#include "pyparser/node_kinds.def"
};

struct alignas(8) Stmt {
    using Structs = StmtStructs;
    PYPARSER_NODE_HEADER(Stmt, StmtKind)
};
#undef PYPARSER_NODE_HEADER

template <>
inline constexpr bool node_table::kRangeSetLater<If> = true;
template <>
inline constexpr bool node_table::kRangeSetLater<GeneratorExp> = true;

// The `elif` clause that continues `node` (the only statement of its
// `orelse`, marked `is_elif`), or null when the chain ends at `node`.
inline const Stmt* next_elif(const If& node) {
    if (node.orelse.size() != 1 || node.orelse[0] == nullptr) return nullptr;
    const If* nested = node.orelse[0]->as<If>();
    return nested != nullptr && nested->is_elif ? node.orelse[0] : nullptr;
}

// The child through which a left-leaning chain goes on below `node`: the
// left operand of a binary operation, the object of an attribute, the
// callee of a call, the subscripted value; null for other kinds. In
// `a + b + c`, `a.b.c`, `f()()` and `a[0][1]` (and their mixtures) each
// operator or trailer is a node whose link is the chain before it, so a
// chain of n links is a left spine n nodes long; generated code makes
// them tens of thousands long. A link counts at the level of its node
// (see kMaxTreeDepth): walk a chain in a loop (nodes.h has ChainNodes).
inline bool has_chain_link(const Expr& node) {
    constexpr uint64_t kChainKinds = uint64_t{1} << static_cast<unsigned>(ExprKind::BinOp) |
                                     uint64_t{1} << static_cast<unsigned>(ExprKind::Attribute) |
                                     uint64_t{1} << static_cast<unsigned>(ExprKind::Call) |
                                     uint64_t{1} << static_cast<unsigned>(ExprKind::Subscript);
    static_assert(static_cast<unsigned>(ExprKind::Invalid) < 64);
    return (kChainKinds >> static_cast<unsigned>(node.kind())) & 1;
}
// Walkers ask this of every operator and trailer: the link is the first
// member of each of the four structs, so no dispatch on the kind is needed.
static_assert(offsetof(BinOp, left) == 0 && offsetof(Attribute, value) == 0 && offsetof(Call, func) == 0 &&
              offsetof(Subscript, value) == 0);
inline const Expr* chain_link(const Expr& node) {
    if (!has_chain_link(node)) return nullptr;
    return *std::launder(reinterpret_cast<Expr* const*>(reinterpret_cast<const std::byte*>(&node) + sizeof(Expr)));
}

// CPython's class name of a node, e.g. "FunctionDef", "AsyncFunctionDef",
// "Constant", "List", "TryStar", "Expr".
std::string_view node_class_name(const Expr& expr);
std::string_view node_class_name(const Stmt& stmt);
std::string_view node_class_name(const Pattern& pattern);
std::string_view node_class_name(const TypeParam& param);

}  // namespace pyparser
