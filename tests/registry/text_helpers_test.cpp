#include <gtest/gtest.h>

#include "base/ascii_case.h"
#include "pyparser/utf8.h"
#include "base/unicode_space.h"

namespace tarnwick {
namespace {

struct TrimCase {
    std::string_view text;
    std::string_view expected;
};

TEST(TextHelpers, TrimRemovesUnicodeWhiteSpaceOnly) {
    const TrimCase cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"\u0085a b\u00A0", "a b"},
        {"\u2000\u200A\u202F\u205F\u3000x\u1680\u2029", "x"},
        // Look-alikes that are not white space: zero-width space, BOM.
        {"\u200Bx\u200B", "\u200Bx\u200B"},
        {"\uFEFFx", "\uFEFFx"},
        // A stray continuation byte before the white space must stay.
        {"x\x80 ", "x\x80"},
        {"\xA0x", "\xA0x"},
        // The last byte of U+00A0 alone (after an ASCII byte) is no space.
        {"a\xA0", "a\xA0"},
    };
    for (const TrimCase& c : cases) EXPECT_EQ(trim(c.text), c.expected) << "text: " << c.text;
    EXPECT_EQ(trim_start("  a  "), "a  ");
    EXPECT_EQ(trim_end("  a  "), "  a");
}

TEST(TextHelpers, Utf8Validation) {
    const std::pair<std::string_view, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"\u00e9\u20ac\U0001F600", true},
        {"\xC3", false},            // truncated
        {"\xC0\xAF", false},        // overlong
        {"\xE0\x80\xAF", false},    // overlong
        {"\xED\xA0\x80", false},    // surrogate
        {"\xF4\x90\x80\x80", false},// above U+10FFFF
        {"\xF8\x88\x80\x80\x80", false},
        {"\x80", false},
        {std::string_view("a\0b", 3), true},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(pyparser::is_valid_utf8(text), valid) << "text: " << text;
}

TEST(TextHelpers, AsciiCaseFoldingLeavesOtherBytes) {
    EXPECT_EQ(ascii_lower("TwK-\u00C9"), "twk-\u00C9");
    EXPECT_TRUE(equals_ascii_case_insensitive("Unsafe", "uNSAFE"));
    EXPECT_FALSE(equals_ascii_case_insensitive("\u00C9", "\u00E9"));
    EXPECT_FALSE(equals_ascii_case_insensitive("abc", "ab"));
}

}  // namespace
}  // namespace tarnwick
