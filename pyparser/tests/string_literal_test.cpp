// Values of string constants. Expected values are what CPython 3.13 gives
// for the same literals (its values re-encoded as UTF-8).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyparser/string_literal.h"

namespace pyparser {
namespace {

struct Source {
    std::string text;
    std::vector<ByteRange> ranges;
};

// Joins the parts with spaces, as implicitly concatenated literals.
Source join(const std::vector<std::string_view>& parts) {
    Source s;
    for (std::string_view p : parts) {
        if (!s.text.empty()) s.text += ' ';
        const auto start = uint32_t(s.text.size());
        s.text += p;
        s.ranges.push_back({start, uint32_t(s.text.size())});
    }
    return s;
}

std::optional<std::string> value(const Source& s, ConstantKind kind = ConstantKind::Str, bool in_fstring = false,
                                 bool raw = false) {
    // A Constant is read behind its header and its parts behind it, as in
    // a tree.
    std::vector<uint64_t> memory((sizeof(Expr) + Constant::size_with(s.ranges.size()) + 7) / 8);
    const ByteRange whole{0, uint32_t(s.text.size())};
    const Expr* node = node_table::construct_header<Expr, Constant>(memory.data(), false, whole);
    Constant::build(memory.data() + 1, kind, s.ranges, in_fstring, raw);
    return string_literal_value(s.text, *node->as<Constant>());
}

struct Case {
    std::vector<std::string_view> parts;
    std::optional<std::string> expected;
};

TEST(StringLiteral, PlainLiteralValues) {
    const std::vector<Case> cases = {
        {{"'abc'"}, "abc"},
        {{"''"}, ""},
        {{"''''''"}, ""},
        {{"\"a\"", "'b'", "'''c'''"}, "abc"},
        {{"u'x'", "U\"y\""}, "xy"},
        {{"'é😀'"}, "é😀"},
        // Line breaks inside the text read as "\n"; an escaped one disappears.
        {{"'''x\ny'''"}, "x\ny"},
        {{"'''x\r\ny\rz'''"}, "x\ny\nz"},
        {{"'a\\\nb'", "'c\\\r\nd'"}, "abcd"},
        // Escapes.
        {{"'\\n\\t\\\\\\'\\\"'"}, "\n\t\\'\""},
        {{"'\\a\\b\\f\\v\\r'"}, "\a\b\f\v\r"},
        {{"'\\101\\0\\7x\\1234'"}, std::string("A\0\x07x", 4) + "S4"},
        {{"'\\777'"}, "\xc7\xbf"},  // beyond \377 a string keeps the code point U+01FF
        {{"'\\x41\\xe9'"}, "A\xc3\xa9"},
        {{"'\\u00e9\\U0001F600\\u20ac'"}, "é😀€"},
        // Unknown escapes keep their backslash.
        {{"'\\q\\d\\{'"}, "\\q\\d\\{"},
        // Raw strings keep backslashes, including before a quote.
        {{"r'\\n\\x'", "R'\\''", "r'''a\\\nb'''"}, "\\n\\x\\'a\\\nb"},
    };
    for (const Case& c : cases) {
        Source s = join(c.parts);
        EXPECT_EQ(value(s), c.expected) << s.text;
    }
}

TEST(StringLiteral, NoValue) {
    const std::vector<std::vector<std::string_view>> cases = {
        {"'\\N{DIGIT ONE}'"},           // names are not looked up
        {"'a'", "'\\x4'"},              // a truncated escape in any part
        {"'\\U00110000'"},
        {"'\\ud800'"},                  // a lone surrogate has no UTF-8 form
        {"'a'", "b'x'"},                // bytes are not a Str
        {"f'x'"},                       // neither are f-string tokens
        {"'abc"},                       // not a complete literal
        {"abc"},
        {"'"},
        {"'''a'"},
        {"\"a'"},
    };
    for (const auto& parts : cases) {
        Source s = join(parts);
        EXPECT_EQ(value(s), std::nullopt) << s.text;
    }
    EXPECT_EQ(value(join({"'a'"}), ConstantKind::Bytes), std::nullopt);
    EXPECT_EQ(value(join({"1"}), ConstantKind::Int), std::nullopt);
}

TEST(StringLiteral, RangesOutsideTheSourceGiveNoValue) {
    Source s = join({"'abc'"});
    for (ByteRange bad : {ByteRange{0, 6}, ByteRange{4, 2}, ByteRange{100, 200}, ByteRange{0, 0},
                          ByteRange{1, 4}}) {
        s.ranges = {bad};
        EXPECT_EQ(value(s), std::nullopt) << bad.start << "-" << bad.end;
    }
}

TEST(StringLiteral, FStringLiteralText) {
    struct FCase {
        std::string_view text;
        bool raw;
        std::string expected;
    };
    const FCase cases[] = {
        {"a{{b}}c", false, "a{b}c"},
        {"x\\n\\x41", false, "x\nA"},
        {"\\n{{", true, "\\n{"},
        {"\\", false, "\\"},  // the text before a field may end in a backslash
        {"line\r\nnext", false, "line\nnext"},
    };
    for (const FCase& c : cases) {
        Source s = join({c.text});
        EXPECT_EQ(value(s, ConstantKind::Str, true, c.raw), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace pyparser
