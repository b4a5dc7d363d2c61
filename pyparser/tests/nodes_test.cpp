// Child access and the pre-order walk of nodes.h, and the UTF-8 decoder of
// utf8.h.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pyparser/nodes.h"
#include "pyparser/parser.h"
#include "pyparser/utf8.h"

namespace pyparser {
namespace {

std::string_view text_of(std::string_view source, NodeRef node) {
    ByteRange r = node.range();
    return source.substr(r.start, r.end - r.start);
}

// A node by its source text, or by its class name when it has no range.
std::string describe(std::string_view source, NodeRef node) {
    return node.has_range() ? std::string(text_of(source, node)) : "<" + std::string(node_class_name(node)) + ">";
}

// The first node of `kind` in pre-order.
NodeRef first_of(const ParsedModule& m, NodeKind kind) {
    NodeRef found;
    WalkStack stack;
    walk_tree(m.body, 2, stack, [&](NodeRef n, unsigned) {
        if (n.kind != kind) return WalkStep::Into;
        found = n;
        return WalkStep::Stop;
    });
    return found;
}

struct ChildrenCase {
    const char* source;
    NodeKind parent;
    const char* in_source_order;  // children, " | " between them
    const char* by_field;         // "field: child" in field order
};

// The kinds whose fields interleave in the source, and some whose field
// order matters (decorators, the test of an if expression).
const ChildrenCase kChildrenCases[] = {
    {"{**a, 'b': 1, c: d}", NodeKind::Dict,
     "a | 'b' | 1 | c | d",
     "keys: 'b' | keys: c | values: a | values: 1 | values: d"},
    {"f(a, *b, k=1, *c, **d)", NodeKind::Call,
     "f | a | *b | k=1 | *c | **d",
     "func: f | args: a | args: *b | args: *c | keywords: k=1 | keywords: **d"},
    {"def f(a, b=1, /, c: int = 2, *d, e, g=3, **h): pass", NodeKind::Arguments,
     "a | b | 1 | c: int | 2 | d | e | g | 3 | h",
     "posonlyargs: a | posonlyargs: b | args: c: int | vararg: d | kwonlyargs: e | kwonlyargs: g | "
     "kw_defaults: 3 | kwarg: h | defaults: 1 | defaults: 2"},
    {"x = a if c else b", NodeKind::IfExp,
     "a | c | b",
     "test: c | body: a | orelse: b"},
    {"@d\nclass C[T](B, metaclass=M, *E):\n    pass", NodeKind::ClassDef,
     "d | T | B | metaclass=M | *E | pass",
     "decorator_list: d | type_params: T | bases: B | bases: *E | keywords: metaclass=M | body: pass"},
    {"match x:\n    case {1: a, 'k': [b], **r}: pass", NodeKind::MatchMapping,
     "1 | a | 'k' | [b]",
     "keys: 1 | keys: 'k' | patterns: a | patterns: [b]"},
    {"@dec\nasync def f[T](x) -> R: return x", NodeKind::FunctionDef,
     "dec | T | <arguments> | R | return x",
     "decorator_list: dec | type_params: T | args: <arguments> | returns: R | body: return x"},
    {"y = [x for x in z if x]", NodeKind::Comprehension,
     "x | z | x",
     "target: x | iter: z | ifs: x"},
    {"with a as b, c: pass", NodeKind::With,
     "<withitem> | <withitem> | pass",
     "items: <withitem> | items: <withitem> | body: pass"},
    {"if a: pass\nelif b: pass", NodeKind::If,
     "a | pass | elif b: pass",
     "test: a | body: pass | orelse: elif b: pass"},
};

TEST(NodeChildren, SourceOrderAndFieldOrder) {
    for (const ChildrenCase& c : kChildrenCases) {
        SCOPED_TRACE(c.source);
        ParsedModule m = parse_module(c.source);
        ASSERT_TRUE(m.errors.empty()) << m.errors[0].message;
        NodeRef parent = first_of(m, c.parent);
        ASSERT_TRUE(parent);
        std::string in_source, by_field;
        for_each_child(parent, [&](NodeRef child) {
            if (!in_source.empty()) in_source += " | ";
            in_source += describe(c.source, child);
        });
        for_each_child_by_field(parent, [&](Field field, NodeRef child) {
            if (!by_field.empty()) by_field += " | ";
            by_field += std::string(field_name(field)) + ": " + describe(c.source, child);
        });
        EXPECT_EQ(in_source, c.in_source_order);
        EXPECT_EQ(by_field, c.by_field);
    }
}

// A walker's own order: some fields of a kind, in the order it lists them.
TEST(NodeChildren, ChosenFieldsInAChosenOrder) {
    const std::string source = "[x * 2 for x in xs if x]";
    ParsedModule m = parse_module(source);
    NodeRef comprehension = first_of(m, NodeKind::ListComp);
    const Field fields[] = {Field::ListComp_generators, Field::ListComp_elt,
                            Field::Call_func};  // not a field of a ListComp: no children
    std::string seen;
    for (Field field : fields) {
        for_each_child_in_field(comprehension, field, [&](NodeRef child) {
            seen += describe(source, child) + " | ";
            for_each_child_in_field(child, Field::Comprehension_iter, [&](NodeRef iter) {
                seen += describe(source, iter) + " | ";
            });
        });
    }
    EXPECT_EQ(seen, "<comprehension> | xs | x * 2 | ");
}

// Where a node starts, for ordering: a record without a range starts with
// its first child that has one.
bool start_of(NodeRef node, uint32_t& start) {
    if (node.has_range()) {
        start = node.range().start;
        return true;
    }
    bool found = false;
    for_each_child(node, [&](NodeRef child) {
        if (!found) found = start_of(child, start);
    });
    return found;
}

std::vector<std::filesystem::path> stdlib_sample() {
    const char* home = std::getenv("HOME");
    std::filesystem::path dir = std::filesystem::path(home ? home : "") / ".pyenv/versions/3.13.0/lib/python3.13";
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file() && it->path().extension() == ".py") files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::filesystem::path> sample;
    for (std::size_t i = 0; i < files.size(); i += 10) sample.push_back(files[i]);
    return sample;
}

// Over real code: every node's children come in non-decreasing start order,
// and the source order holds exactly the children of the field order.
// Inside an f-string the literal parts are the exception: the text of a
// `{x=}` field joins the literal before the field, as in CPython.
TEST(NodeChildren, SourceOrderOverTheStandardLibrary) {
    std::vector<std::filesystem::path> files = stdlib_sample();
    if (files.empty()) GTEST_SKIP() << "CPython 3.13's standard library is not installed";
    std::size_t nodes = 0;
    WalkStack stack;
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string text = buffer.str();
        ParsedModule m = parse_module(text);
        walk_tree(m.body, 2, stack, [&](NodeRef node, unsigned) {
            ++nodes;
            std::vector<const void*> in_source, by_field;
            uint32_t last = 0;
            bool ordered = true;
            const bool string_parts = node.as<JoinedStr>() || node.as<TemplateStr>();
            for_each_child(node, [&](NodeRef child) {
                in_source.push_back(child.node);
                uint32_t start;
                if (string_parts || !start_of(child, start)) return;
                if (start < last) ordered = false;
                last = start;
            });
            for_each_child_by_field(node, [&](Field, NodeRef child) { by_field.push_back(child.node); });
            EXPECT_TRUE(ordered) << path << ": " << node_class_name(node) << " at " << node.range().start;
            std::sort(in_source.begin(), in_source.end());
            std::sort(by_field.begin(), by_field.end());
            EXPECT_TRUE(std::adjacent_find(in_source.begin(), in_source.end()) == in_source.end()) << path;
            EXPECT_EQ(in_source, by_field) << path << ": " << node_class_name(node);
            return ordered ? WalkStep::Into : WalkStep::Stop;
        });
    }
    EXPECT_GT(nodes, 100000u);
}

// "text@depth" of every node in pre-order.
std::string walk_order(std::string_view source, const ParsedModule& m) {
    std::string out;
    WalkStack stack;
    walk_tree(m.body, 2, stack, [&](NodeRef node, unsigned depth) {
        if (!out.empty()) out += " | ";
        std::string text = describe(source, node);
        if (auto nl = text.find('\n'); nl != std::string::npos) text = text.substr(0, nl) + "...";
        out += text + "@" + std::to_string(depth);
    });
    return out;
}

// An elif, and the link of a chain (a callee, an attribute's object, a
// left operand, a subscripted value), count at the level of their parent.
TEST(WalkTree, PreOrderWithElifsAndChainLinksAtTheirParentsLevel) {
    const std::string source = "if a:\n    x = f(1)\nelif b:\n    pass\nelse:\n    y.z[0] + 2\n";
    ParsedModule m = parse_module(source);
    ASSERT_TRUE(m.errors.empty());
    EXPECT_EQ(walk_order(source, m),
              "if a:...@2 | a@3 | x = f(1)@3 | x@4 | f(1)@4 | f@4 | 1@5 | elif b:...@2 | b@3 | pass@3 | "
              "y.z[0] + 2@3 | y.z[0] + 2@4 | y.z[0]@4 | y.z@4 | y@4 | 0@5 | 2@5");
}

TEST(WalkTree, OverSkipsChildrenAndStopEndsTheWalk) {
    const std::string source = "def f(a): return a\nx = 1\ny = 2\n";
    ParsedModule m = parse_module(source);
    std::vector<std::string> seen;
    WalkStack stack;
    walk_tree(m.body, 2, stack, [&](NodeRef node, unsigned) {
        seen.push_back(describe(source, node));
        if (node.as<FunctionDef>()) return WalkStep::Over;
        return node.as<Constant>() ? WalkStep::Stop : WalkStep::Into;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"def f(a): return a", "x = 1", "x", "1"}));
    EXPECT_TRUE(stack.empty());
}

// Without order, a walk makes the same visits at the same depths; leaves
// are visited as their parent is expanded, so a node with a million leaf
// children takes no stack, and Stop from a leaf still ends the walk.
TEST(WalkTree, UnorderedWalkMakesTheSameVisitsWithLittleStack) {
    std::string wide = "t = [";
    for (int i = 0; i < 1'000'000; ++i) wide += "c,";
    wide += "]\n";
    for (const std::string& source :
         {std::string("if a:\n    x = f(1, *b, k=[2, 3])\nelif b:\n    pass\nelse:\n    y\n"),
          std::string("def f(a, b=1):\n    return {a: b for a in c}\nclass C(B):\n    x: int = 1\n"), wide}) {
        ParsedModule m = parse_module(source);
        ASSERT_TRUE(m.errors.empty());
        std::vector<std::pair<const void*, unsigned>> ordered, unordered;
        WalkStack stack;
        walk_tree(m.body, 2, stack, [&](NodeRef node, unsigned depth) { ordered.emplace_back(node.node, depth); });
        std::size_t most_pending = 0;
        walk_tree_unordered(m.body, 2, stack, [&](NodeRef node, unsigned depth) {
            unordered.emplace_back(node.node, depth);
            most_pending = std::max(most_pending, stack.size);
        });
        std::sort(ordered.begin(), ordered.end());
        std::sort(unordered.begin(), unordered.end());
        EXPECT_EQ(ordered, unordered) << source.substr(0, 40);
        EXPECT_LE(most_pending, 8u) << source.substr(0, 40);
    }

    const std::string source = "x = [1, 2, 3]\ny = 4\n";
    ParsedModule m = parse_module(source);
    std::size_t visits = 0;
    WalkStack stack;
    walk_tree_unordered(m.body, 2, stack, [&](NodeRef node, unsigned) {
        ++visits;
        return node.as<Constant>() ? WalkStep::Stop : WalkStep::Into;
    });
    EXPECT_EQ(visits, 4u);  // x = [...], then x or the list, then up to the first constant
    EXPECT_TRUE(stack.empty());
}

// A chain of the most elif clauses CPython reads costs neither depth nor
// stack: the walk holds a handful of nodes at any time.
TEST(WalkTree, LongElifChainsUseConstantStack) {
    std::string source = "if a:\n    x = 1\n";
    for (unsigned i = 0; i < kMaxElifClauses; ++i) source += "elif b:\n    x = 1\n";
    ParsedModule m = parse_module(source);
    ASSERT_TRUE(m.errors.empty());
    unsigned deepest = 0, ifs = 0;
    std::size_t most_pending = 0;
    WalkStack stack;
    walk_tree(m.body, 2, stack, [&](NodeRef node, unsigned depth) {
        deepest = std::max(deepest, depth);
        most_pending = std::max(most_pending, stack.size);
        ifs += node.as<If>() != nullptr;
    });
    EXPECT_EQ(ifs, kMaxElifClauses + 1);
    EXPECT_EQ(deepest, 4u);  // if / assignment / its name and value
    EXPECT_LE(most_pending, 4u);
}

TEST(NodeRef, KindsAndGroups) {
    const std::string source = "async with a: pass\nx[0]\n";
    ParsedModule m = parse_module(source);
    NodeRef with = *m.body[0];
    EXPECT_EQ(with.kind, NodeKind::With);
    EXPECT_EQ(node_class_name(with), "AsyncWith");
    EXPECT_EQ(with.stmt(), m.body[0]);
    EXPECT_EQ(with.expr(), nullptr);
    EXPECT_NE(with.as<With>(), nullptr);
    EXPECT_EQ(with.as<If>(), nullptr);
    NodeRef item = first_of(m, NodeKind::WithItem);
    EXPECT_EQ(node_class_name(item), "withitem");
    EXPECT_FALSE(item.has_range());
    EXPECT_EQ(item.stmt(), nullptr);
    NodeRef statement = *m.body[1];
    EXPECT_EQ(node_class_name(statement), "Expr");
    NodeRef subscript = first_of(m, NodeKind::Subscript);
    EXPECT_EQ(subscript.expr(), m.body[1]->as<ExprStmt>()->value);
    EXPECT_EQ(text_of(source, subscript), "x[0]");
}

// How many structs of the node's group as<T>() gives, and whether one of
// them is the struct its NodeRef kind names.
template <class Holder, class... Structs>
std::pair<int, bool> reachable_structs(const Holder& holder, NodeKind kind, node_table::StructList<Structs...>) {
    int count = ((holder.template as<Structs>() != nullptr) + ...);
    bool named = ((holder.template as<Structs>() != nullptr && NodeTraits<Structs>::kind == kind) || ...);
    return {count, named};
}

// Nodes of every group and of very different sizes side by side in one
// arena: each reads back as exactly its own kind, with its own fields.
TEST(NodeRef, EachNodeIsExactlyItsOwnKind) {
    const std::string source =
        "pass\nx = 1.5\ndef f[T, *Ts, **P](a, /, b=2, *c, d, **e) -> None: return\n"
        "match p:\n    case [1, *r] | {'k': None} | C(a=_) as q: pass\n"
        "y = {k: v for k, v in z if k} or (lambda: ...)() and f'{w!r:>{n}}'\n";
    ParsedModule m = parse_module(source);
    ASSERT_TRUE(m.errors.empty());
    WalkStack stack;
    int nodes = 0;
    walk_tree(m.body, 2, stack, [&](NodeRef n, unsigned) {
        std::pair<int, bool> reached{1, true};
        if (const Stmt* s = n.stmt()) reached = reachable_structs(*s, n.kind, StmtStructs{});
        if (const Expr* e = n.expr()) reached = reachable_structs(*e, n.kind, ExprStructs{});
        if (const Pattern* p = n.pattern()) reached = reachable_structs(*p, n.kind, PatternStructs{});
        if (const TypeParam* t = n.type_param()) reached = reachable_structs(*t, n.kind, TypeParamStructs{});
        EXPECT_EQ(reached, std::make_pair(1, true)) << node_class_name(n) << " at " << n.range().start;
        ++nodes;
    });
    EXPECT_GT(nodes, 50);
    const Assign* assign = m.body[1]->as<Assign>();
    ASSERT_NE(assign, nullptr);
    EXPECT_EQ(assign->targets[0]->as<Name>()->id(), "x");
    EXPECT_EQ(assign->value->as<Constant>()->kind(), ConstantKind::Float);
    EXPECT_EQ(text_of(source, *assign->value), "1.5");
}

// ------------------------------------------------------------------ UTF-8

struct DecodeCase {
    std::string_view bytes;
    int length;           // 0: not a character
    char32_t code_point;
};

const DecodeCase kDecodeCases[] = {
    {"a", 1, U'a'},
    {"\x7f", 1, 0x7f},
    {"\xc2\x80", 2, 0x80},
    {"\xdf\xbf", 2, 0x7ff},
    {"\xe0\xa0\x80", 3, 0x800},
    {"\xed\x9f\xbf", 3, 0xd7ff},
    {"\xee\x80\x80", 3, 0xe000},
    {"\xef\xbf\xbf", 3, 0xffff},
    {"\xf0\x90\x80\x80", 4, 0x10000},
    {"\xf4\x8f\xbf\xbf", 4, 0x10ffff},
    {"\x80", 0, 0},                  // a continuation byte
    {"\xc0\xaf", 0, 0},              // overlong forms
    {"\xc1\xbf", 0, 0},
    {"\xe0\x9f\xbf", 0, 0},
    {"\xf0\x8f\xbf\xbf", 0, 0},
    {"\xed\xa0\x80", 0, 0},          // a surrogate
    {"\xf4\x90\x80\x80", 0, 0},      // above U+10FFFF
    {"\xf5\x80\x80\x80", 0, 0},      // lead bytes no character starts with
    {"\xf8\x88\x80\x80\x80", 0, 0},
    {"\xfc\x84\x80\x80\x80\x80", 0, 0},
    {"\xff", 0, 0},
    {"\xe2\x82", 0, 0},              // truncated
    {"\xe2\x28\xa1", 0, 0},          // a continuation byte missing
};

TEST(Utf8, DecodesWellFormedCharactersOnly) {
    for (const DecodeCase& c : kDecodeCases) {
        char32_t code_point = 0;
        int length = decode_utf8(c.bytes, 0, code_point);
        EXPECT_EQ(length, c.length) << testing::PrintToString(std::string(c.bytes));
        if (c.length > 0) {
            EXPECT_EQ(code_point, c.code_point);
        }
        EXPECT_EQ(is_valid_utf8(c.bytes), c.length == static_cast<int>(c.bytes.size()));
        if (c.length > 0) {
            std::string encoded;
            append_utf8(encoded, c.code_point);
            EXPECT_EQ(encoded, c.bytes);
        }
    }
}

TEST(Utf8, DecodesAtAnOffsetWithinTheText) {
    const std::string_view text = "a\xc3\xa9\xe2\x82";  // a, é, a truncated euro sign
    char32_t code_point = 0;
    EXPECT_EQ(decode_utf8(text, 1, code_point), 2);
    EXPECT_EQ(code_point, U'\u00e9');
    EXPECT_EQ(decode_utf8(text, 3, code_point), 0);  // needs a byte past the end
    EXPECT_TRUE(is_valid_utf8(text.substr(0, 3)));
    EXPECT_FALSE(is_valid_utf8(text));
    EXPECT_TRUE(is_valid_utf8(""));
}

// Long ASCII runs are skipped in blocks: a character at any offset, next to
// a block edge or at the very end, is still seen.
TEST(Utf8, ValidityDoesNotDependOnWhereTheCharacterFalls) {
    const struct {
        std::string_view bytes;
        bool valid;
    } characters[] = {
        {"\xc3\xa9", true}, {"\xf0\x9f\x98\x80", true}, {"\xff", false},
        {"\xe2\x82", false}, {"\xed\xa0\x80", false},  // truncated, surrogate
    };
    for (const auto& c : characters) {
        for (std::size_t at = 0; at <= 24; ++at) {
            for (std::size_t after : {0, 1, 7, 8, 9}) {
                std::string text = std::string(at, 'a') + std::string(c.bytes) + std::string(after, 'b');
                EXPECT_EQ(is_valid_utf8(text), c.valid) << "at " << at << ", then " << after;
            }
        }
    }
}

}  // namespace
}  // namespace pyparser
