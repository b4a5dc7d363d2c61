// The compact forms the parser keeps its data in: the interned error list
// and the packed token stream must give back exactly what was put in.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "pyparser/arena_page.h"
#include "pyparser/lexer.h"
#include "pyparser/parser.h"

namespace pyparser {
namespace {

std::string describe(const SyntaxErrors& errors) {
    std::string out;
    for (const SyntaxError& e : errors)
        out += std::string(e.message) + "@" + std::to_string(e.range.start) + "-" + std::to_string(e.range.end) + " ";
    return out;
}

TEST(SyntaxErrors, StoresEachMessageOnceAndKeepsOrder) {
    SyntaxErrors errors;
    errors.add("b", {4, 5});
    errors.add("a", {1, 2});
    errors.add("b", {7, 7});
    EXPECT_EQ(errors.message_count(), 2u);
    EXPECT_EQ(errors.message_id(0), errors.message_id(2));
    EXPECT_EQ(describe(errors), "b@4-5 a@1-2 b@7-7 ");
    EXPECT_EQ(errors.back().message, "b");

    // A copy owns its texts: it outlives the original.
    SyntaxErrors copy;
    {
        SyntaxErrors original = errors;
        original.add("c", {0, 0});
        copy = original;
    }
    EXPECT_EQ(describe(copy), "b@4-5 a@1-2 b@7-7 c@0-0 ");

    copy.resize(1);
    EXPECT_EQ(describe(copy), "b@4-5 ");
    copy.resize(5);  // never grows
    EXPECT_EQ(copy.size(), 1u);
}

TEST(SyntaxErrors, MergeOrdersByStartAndPutsEarlierListFirstOnTies) {
    SyntaxErrors lexer, parser;
    lexer.add("lex", {0, 1});
    lexer.add("lex", {5, 6});
    parser.add("parse", {5, 5});
    parser.add("parse-early", {2, 2});  // the parser's own list need not be ordered
    parser.add("lex", {9, 9});          // a text both lists hold keeps one number
    lexer.merge(std::move(parser));
    EXPECT_TRUE(parser.empty());
    EXPECT_EQ(describe(lexer), "lex@0-1 parse-early@2-2 lex@5-6 parse@5-5 lex@9-9 ");
    EXPECT_EQ(lexer.message_count(), 3u);
}

TEST(ParserStorage, AFloodOfErrorsKeepsEveryErrorInOrder) {
    // Far more tokens than the parser holds at a time: the lexer's errors
    // of every part of the stream are kept.
    constexpr uint32_t kLines = 30'000;
    std::string text;
    for (uint32_t i = 0; i < kLines; ++i) text += "$\n";
    const ParsedModule m = parse_module(text);
    ASSERT_EQ(m.errors.size(), 2 * kLines);
    EXPECT_EQ(m.errors.message_count(), 2u);
    for (uint32_t i = 0; i < kLines; ++i) {
        EXPECT_EQ(m.errors[2 * i].message, "Invalid character '$' (U+0024)");
        EXPECT_EQ(m.errors[2 * i + 1].message, "Expected a statement, found invalid text");
        EXPECT_EQ(m.errors[2 * i].range, (ByteRange{2 * i, 2 * i + 1}));
        EXPECT_EQ(m.errors[2 * i + 1].range, (ByteRange{2 * i, 2 * i + 1}));
    }
}

TEST(ParserStorage, LongTokensAndNodesKeepTheirEnd) {
    // Packed tokens hold lengths below 2^24 - 1 inline, node headers below
    // 2^22 - 1; longer ones elsewhere.
    for (uint32_t length : {(1u << 22) - 2, (1u << 22) - 1, (1u << 24) - 2, (1u << 24) - 1}) {
        const std::string literal = '"' + std::string(length - 2, 'a') + '"';
        const std::string text = "x = " + literal + "; y = " + literal + "\nz = 1\n";
        const ParsedModule m = parse_module(text);
        ASSERT_TRUE(m.errors.empty()) << length;
        ASSERT_EQ(m.body.size(), 3u);
        const uint32_t first = 4, second = first + length + 6;
        EXPECT_EQ(m.body[0]->as<Assign>()->value->range(), (ByteRange{first, first + length})) << length;
        EXPECT_EQ(m.body[0]->range(), (ByteRange{0, first + length})) << length;
        EXPECT_EQ(m.body[1]->as<Assign>()->value->range(), (ByteRange{second, second + length})) << length;
        EXPECT_EQ(m.body[2]->range().start, second + length + 1) << length;
    }
    // A name's text is its range: a long name reads its length from there,
    // and its context from the bits beside the length.
    for (uint32_t length : {(1u << 22) - 2, (1u << 22) - 1, 1u << 24}) {
        const std::string name(length, 'n');
        const std::string text = name + " = 1\ndel " + name + "\n";  // the tree points into it
        const ParsedModule m = parse_module(text);
        ASSERT_TRUE(m.errors.empty());
        const Name* target = m.body[0]->as<Assign>()->targets[0]->as<Name>();
        EXPECT_EQ(target->id().size(), name.size()) << length;
        EXPECT_EQ(target->ctx(), ExprContext::Store) << length;
        EXPECT_EQ(m.body[0]->as<Assign>()->targets[0]->range(), (ByteRange{0, length})) << length;
        const Name* deleted = m.body[1]->as<Delete>()->targets[0]->as<Name>();
        EXPECT_EQ(deleted->id(), name) << length;
        EXPECT_EQ(deleted->ctx(), ExprContext::Del) << length;
    }
    // Ranges the parser sets after building the node: each clause of an
    // elif chain ends where the chain does, a lone generator argument takes
    // the call's parentheses.
    const std::string literal = '"' + std::string(1u << 24, 'a') + '"';
    const std::string text = "if a:\n    pass\nelif b:\n    x = " + literal + "\nf(c for c in " + literal + ")\n";
    const ParsedModule m = parse_module(text);
    ASSERT_TRUE(m.errors.empty());
    ASSERT_EQ(m.body.size(), 2u);
    const auto chain_end = static_cast<uint32_t>(text.find("\nf("));
    EXPECT_EQ(m.body[0]->range(), (ByteRange{0, chain_end}));
    EXPECT_EQ(m.body[0]->as<If>()->orelse[0]->range(), (ByteRange{15, chain_end}));
    const Call* call = m.body[1]->as<ExprStmt>()->value->as<Call>();
    ASSERT_EQ(call->args.size(), 1u);
    EXPECT_EQ(call->args[0]->range(), (ByteRange{chain_end + 2, static_cast<uint32_t>(text.size() - 1)}));
}

TEST(ParserStorage, NamesFindTheirTextThroughTheArenaPage) {
    // Names of one display follow each other in the arena, across many of
    // its pages: some end exactly where a page does. A literal of many
    // parts is too large for a page and is made apart.
    constexpr uint32_t kNames = 100'000, kParts = 20'000;
    std::string text = "x = [";
    for (uint32_t i = 0; i < kNames; ++i) text += i % 2 ? "ab," : "cd,";
    text += "]\ny = ";
    for (uint32_t i = 0; i < kParts; ++i) text += "'p' ";
    text += "\n";
    const ParsedModule m = parse_module(text);
    ASSERT_TRUE(m.errors.empty());
    const ExprList& names = m.body[0]->as<Assign>()->value->as<ListExpr>()->elts;
    ASSERT_EQ(names.size(), kNames);
    uint32_t at_page_end = 0;
    for (uint32_t i = 0; i < kNames; ++i) {
        const Name* name = names[i]->as<Name>();
        ASSERT_NE(name, nullptr);
        ASSERT_EQ(name->id(), i % 2 ? "ab" : "cd") << i;
        ASSERT_EQ(name->ctx(), ExprContext::Load);
        at_page_end += (reinterpret_cast<uintptr_t>(names[i]) + sizeof(Expr)) % kArenaPageSize == 0;
    }
    EXPECT_GT(at_page_end, 0u);
    const Constant* parts = m.body[1]->as<Assign>()->value->as<Constant>();
    ASSERT_EQ(parts->parts().size(), kParts);
    EXPECT_EQ(parts->parts().back().start, text.size() - 5);

    // An expression parsed on its own points into the text it keeps.
    const ParsedExpression annotation = parse_expression("Mapping[str, int]");
    EXPECT_EQ(annotation.expr->as<Subscript>()->value->as<Name>()->id(), "Mapping");
}

TEST(ParserStorage, ConstantsKeepEveryPartWhateverTheirCount) {
    // A short count lives in the struct, a long one behind it.
    for (uint32_t count : {0u, 1u, 254u, 255u, 256u, 70'000u}) {
        std::string text = "y = ";
        for (uint32_t i = 0; i < count; ++i) text += "'p' ";
        if (count == 0) text += "12";
        const ParsedModule m = parse_module(text + "\n");
        ASSERT_TRUE(m.errors.empty()) << count;
        const Constant* constant = m.body[0]->as<Assign>()->value->as<Constant>();
        ASSERT_NE(constant, nullptr) << count;
        EXPECT_EQ(constant->kind(), count == 0 ? ConstantKind::Int : ConstantKind::Str) << count;
        const auto parts = constant->parts();
        ASSERT_EQ(parts.size(), count);
        for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(parts[i], (ByteRange{4 + 4 * i, 7 + 4 * i})) << count << " " << i;
    }
}

TEST(ParserStorage, ConstantsOfEveryKindSideBySide) {
    // An Int, a Float and None are their header alone, so whatever node
    // follows one lies where a struct would be: each must still read as
    // its own kind, with no parts and no f-string flags. Past 16 MiB of
    // text a header's last byte of start is not 0, so a header read as a
    // struct would show a part.
    struct Case {
        std::string_view text;
        ConstantKind kind;
        size_t parts;
    };
    const std::vector<Case> cases = {
        {"1", ConstantKind::Int, 0},        {"1.5", ConstantKind::Float, 0},     {"None", ConstantKind::None, 0},
        {"True", ConstantKind::True, 0},    {"False", ConstantKind::False, 0},   {"...", ConstantKind::Ellipsis, 0},
        {"2j", ConstantKind::Complex, 0},   {"'s' 't'", ConstantKind::Str, 2},  {"b'x'", ConstantKind::Bytes, 1},
        {"0x1e", ConstantKind::Int, 0},     {"1e3", ConstantKind::Float, 0},
    };
    std::string text = "#" + std::string(size_t(16) << 20, 'c') + "\nx = [";
    for (size_t round = 0; round < 3; ++round)  // each kind after each other one
        for (size_t i = 0; i < cases.size(); ++i) {
            text += cases[(i * (round + 1)) % cases.size()].text;
            text += ", ";
        }
    const ParsedModule m = parse_module(text + "f'{1}a']\n");
    ASSERT_TRUE(m.errors.empty());
    ASSERT_EQ(m.body.size(), 1u);
    const ExprList& elts = m.body[0]->as<Assign>()->value->as<ListExpr>()->elts;
    ASSERT_EQ(elts.size(), 3 * cases.size() + 1);
    for (size_t round = 0, at = 0; round < 3; ++round)
        for (size_t i = 0; i < cases.size(); ++i, ++at) {
            const Case& expected = cases[(i * (round + 1)) % cases.size()];
            const Constant* constant = elts[at]->as<Constant>();
            ASSERT_NE(constant, nullptr) << expected.text;
            EXPECT_EQ(constant->kind(), expected.kind) << expected.text;
            EXPECT_EQ(constant->parts().size(), expected.parts) << expected.text;
            EXPECT_FALSE(constant->in_fstring_literal()) << expected.text;
            EXPECT_EQ(text.substr(elts[at]->range().start, elts[at]->range().end - elts[at]->range().start),
                      expected.text);
        }
    // The literal part of an f-string keeps its flags.
    const Constant* literal = elts[elts.size() - 1]->as<JoinedStr>()->values[1]->as<Constant>();
    ASSERT_NE(literal, nullptr);
    EXPECT_EQ(literal->kind(), ConstantKind::Str);
    EXPECT_TRUE(literal->in_fstring_literal());
    EXPECT_FALSE(literal->fstring_raw());
}

TEST(ParserStorage, AParseOnPagesOfAnEarlierOneNamesItsOwnText) {
    // The pages of a finished tree stay with the thread for its next parse.
    {
        std::string first = "x = [";
        for (uint32_t i = 0; i < 50'000; ++i) first += "ab,";
        const ParsedModule m = parse_module(first + "]\n");
        ASSERT_TRUE(m.errors.empty());
    }
    const std::string second = "q = [zz, yy]\n";
    const ParsedModule n = parse_module(second);
    ASSERT_TRUE(n.errors.empty());
    const ExprList& names = n.body[0]->as<Assign>()->value->as<ListExpr>()->elts;
    EXPECT_EQ(names[0]->as<Name>()->id(), "zz");
    EXPECT_EQ(names[1]->as<Name>()->id(), "yy");
    EXPECT_EQ(n.body[0]->as<Assign>()->targets[0]->as<Name>()->id(), "q");
}

TEST(ParserStorage, CommentsAreTheCommentTokensInOrder) {
    const std::string text =
        "# head\n"
        "x = [1,  # inside brackets\n"
        "     2]  # after\n"
        "def f():\n"
        "    # indented, own line\n"
        "    return f'{x  # in a field\n"
        "}'\n"
        "\\\n"
        "# after a continuation";
    std::vector<ByteRange> expected;
    for (const Token& t : tokenize(text).tokens)
        if (t.kind == TokenKind::Comment) expected.push_back(t.range);
    const ParsedModule m = parse_module(text);
    EXPECT_EQ(expected.size(), 6u);
    EXPECT_EQ(m.comments, expected);
}

// A long file's tokens are made and dropped as the parser passes them
// (lines, `;`-separated statements, statements of a block), and a long list
// takes over the stack it was collected on: the tree must come out whole,
// errors included, wherever the pieces end.
TEST(ParserStorage, MemoryGivenBackWhileParsingLeavesTheTreeWhole) {
    enum class Layout { Lines, OneLine, Block };
    struct Case {
        int statements;
        int list_items;
        Layout layout;
    };
    for (const Case c : {Case{300'000, 0, Layout::Lines}, Case{300'000, 0, Layout::OneLine},
                         Case{300'000, 0, Layout::Block}, Case{3, 700'000, Layout::Lines},
                         Case{200'000, 300'000, Layout::OneLine}}) {
        std::string text = c.layout == Layout::Block ? "if x:\n" : "";
        for (int i = 0; i < c.statements; ++i) {
            const std::string statement = "a" + std::to_string(i % 1000) + " = b";
            if (c.layout == Layout::Lines) text += statement + "\n";
            else if (c.layout == Layout::OneLine) text += statement + ";";
            else text += "    " + statement + "\n";
        }
        if (c.layout == Layout::OneLine) text += "\n";
        const uint32_t list_start = static_cast<uint32_t>(text.size());
        text += "t = [";
        for (int i = 0; i < c.list_items; ++i) text += "c,";
        text += "]\n";
        const uint32_t tail = static_cast<uint32_t>(text.size());
        text += "if x:\n    y = = 1\n";  // an error at the very end

        const ParsedModule m = parse_module(text);
        const std::string label = std::to_string(c.statements) + "/" + std::to_string(c.list_items) + "/" +
                                  std::to_string(static_cast<int>(c.layout));
        StmtList statements = m.body;
        if (c.layout == Layout::Block) {
            ASSERT_EQ(m.body.size(), 3u) << label;
            statements = m.body[0]->as<If>()->body;
            ASSERT_EQ(statements.size(), static_cast<uint32_t>(c.statements)) << label;
        } else {
            ASSERT_EQ(m.body.size(), static_cast<uint32_t>(c.statements) + 2) << label;
        }
        for (int i : {0, c.statements / 2, c.statements - 1}) {
            const Assign* assign = statements[static_cast<uint32_t>(i)]->as<Assign>();
            ASSERT_NE(assign, nullptr) << label << " " << i;
            EXPECT_EQ(assign->targets[0]->as<Name>()->id(), "a" + std::to_string(i % 1000)) << label << " " << i;
            EXPECT_EQ(assign->value->as<Name>()->id(), "b") << label << " " << i;
        }
        const Stmt* list_statement = m.body[m.body.size() - 2];
        const ListExpr* list = list_statement->as<Assign>()->value->as<ListExpr>();
        ASSERT_NE(list, nullptr) << label;
        EXPECT_EQ(list_statement->range().start, list_start) << label;
        ASSERT_EQ(list->elts.size(), static_cast<uint32_t>(c.list_items)) << label;
        for (uint32_t i = 0; i < list->elts.size(); ++i) {
            ASSERT_EQ(list->elts[i]->range(), (ByteRange{list_start + 5 + 2 * i, list_start + 6 + 2 * i}))
                << label << " item " << i;
        }
        EXPECT_EQ(m.body[m.body.size() - 1]->range().start, tail) << label;
        ASSERT_EQ(m.errors.size(), 1u) << label;
        EXPECT_EQ(m.errors[0].range.start, tail + 14) << label;
    }
}

// A long list inside a long list: the inner one takes the stack over and
// the outer one goes on with a copy of its first items (or, when those are
// the more, the inner one is copied out instead).
TEST(ParserStorage, LongListsInsideLongListsKeepEveryItem) {
    for (const auto& [before, inner, after] : {std::tuple{1, 300'000, 2}, std::tuple{400'000, 300'000, 300'000}}) {
        std::string text = "t = [";
        for (int i = 0; i < before; ++i) text += "a,";
        text += "[";
        for (int i = 0; i < inner; ++i) text += "b,";
        text += "],";
        for (int i = 0; i < after; ++i) text += "c,";
        text += "]\nu = [d]\n";
        const ParsedModule m = parse_module(text);
        ASSERT_TRUE(m.errors.empty());
        ASSERT_EQ(m.body.size(), 2u);
        const ListExpr* outer = m.body[0]->as<Assign>()->value->as<ListExpr>();
        ASSERT_EQ(outer->elts.size(), static_cast<uint32_t>(before + 1 + after));
        const ListExpr* nested = outer->elts[before]->as<ListExpr>();
        ASSERT_NE(nested, nullptr);
        ASSERT_EQ(nested->elts.size(), static_cast<uint32_t>(inner));
        auto name_at = [&](const ListExpr* list, int i) { return std::string(list->elts[uint32_t(i)]->as<Name>()->id()); };
        for (int i = 0; i < before; ++i) ASSERT_EQ(name_at(outer, i), "a") << i;
        for (int i = 0; i < inner; ++i) ASSERT_EQ(name_at(nested, i), "b") << i;
        for (int i = 0; i < after; ++i) ASSERT_EQ(name_at(outer, before + 1 + i), "c") << i;
        EXPECT_EQ(nested->elts[uint32_t(inner) - 1]->range().start, 5 + 2 * before + 1 + 2 * (inner - 1));
        EXPECT_EQ(m.body[1]->as<Assign>()->value->as<ListExpr>()->elts[0]->as<Name>()->id(), "d");
    }
}

// The parser reads its tokens as the lexer makes them and the lexer reuses
// the room of tokens far behind: whatever the parser goes back to (a
// parenthesised `with` header it tries and gives up, the position before a
// long look-ahead) must still be there, or the parse stops at once.
TEST(ParserStorage, TokensMadeOnDemandReachEveryReader) {
    std::string items;
    for (int i = 0; i < 20'000; ++i) items += "a, ";
    {
        // The header's items are tried as with-items up to the `*`, then
        // the whole parenthesis is read again as one expression.
        const ParsedModule m = parse_module("with (" + items + "*b):\n    pass\n");
        ASSERT_TRUE(m.errors.empty()) << m.errors[0].message;
        ASSERT_EQ(m.body.size(), 1u);
        const With* with = m.body[0]->as<With>();
        ASSERT_NE(with, nullptr);
        ASSERT_EQ(with->items.size(), 1u);
        const Tuple* tuple = with->items[0].context_expr->as<Tuple>();
        ASSERT_NE(tuple, nullptr);
        ASSERT_EQ(tuple->elts.size(), 20'001u);
        EXPECT_NE(tuple->elts[20'000]->as<Starred>(), nullptr);
    }
    {
        // `match` is a statement only if a `:` ends the line: found by
        // looking far ahead before the subject is parsed.
        const ParsedModule m = parse_module("match (" + items + "b):\n    case 1:\n        pass\nmatch = 2\n");
        ASSERT_TRUE(m.errors.empty()) << m.errors[0].message;
        ASSERT_EQ(m.body.size(), 2u);
        const Match* match = m.body[0]->as<Match>();
        ASSERT_NE(match, nullptr);
        ASSERT_EQ(match->subject->as<Tuple>()->elts.size(), 20'001u);
        EXPECT_NE(m.body[1]->as<Assign>(), nullptr);
    }
    {
        // An expression that stops early: the text it never read is still
        // lexed for its errors.
        const ParsedExpression e = parse_expression("a b " + items + "$");
        ASSERT_EQ(e.errors.size(), 2u);
        EXPECT_EQ(e.errors[0].message, "Unexpected name after the expression");
        EXPECT_EQ(e.errors[1].message, "Invalid character '$' (U+0024)");
        EXPECT_EQ(e.errors[1].range.start, 4 + items.size());
    }
}
}  // namespace
}  // namespace pyparser
