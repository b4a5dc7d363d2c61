// The compact forms the parser keeps its data in: the interned error list
// and the packed token stream must give back exactly what was put in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    lexer.merge(parser);
    EXPECT_EQ(describe(lexer), "lex@0-1 parse-early@2-2 lex@5-6 parse@5-5 lex@9-9 ");
    EXPECT_EQ(lexer.message_count(), 3u);
}

TEST(ParserStorage, AFloodOfErrorsKeepsEveryErrorInOrder) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "$\n";
    const ParsedModule m = parse_module(text);
    ASSERT_EQ(m.errors.size(), 2000u);
    EXPECT_EQ(m.errors.message_count(), 2u);
    for (uint32_t i = 0; i < 1000; ++i) {
        EXPECT_EQ(m.errors[2 * i].message, "Invalid character '$' (U+0024)");
        EXPECT_EQ(m.errors[2 * i + 1].message, "Expected a statement, found invalid text");
        EXPECT_EQ(m.errors[2 * i].range, (ByteRange{2 * i, 2 * i + 1}));
        EXPECT_EQ(m.errors[2 * i + 1].range, (ByteRange{2 * i, 2 * i + 1}));
    }
}

TEST(ParserStorage, TokensOfSixteenMebibytesAndMoreKeepTheirEnd) {
    // Packed tokens hold lengths below 2^24 inline; longer ones elsewhere.
    for (uint32_t length : {(1u << 24) - 2, (1u << 24) - 1}) {
        const std::string literal = '"' + std::string(length - 2, 'a') + '"';
        const std::string text = "x = " + literal + "; y = " + literal + "\nz = 1\n";
        const ParsedModule m = parse_module(text);
        ASSERT_TRUE(m.errors.empty()) << length;
        ASSERT_EQ(m.body.size(), 3u);
        const uint32_t first = 4, second = first + length + 6;
        EXPECT_EQ(m.body[0]->as<Assign>()->value->range, (ByteRange{first, first + length})) << length;
        EXPECT_EQ(m.body[1]->as<Assign>()->value->range, (ByteRange{second, second + length})) << length;
        EXPECT_EQ(m.body[2]->range.start, second + length + 1) << length;
    }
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

}  // namespace
}  // namespace pyparser
