#include <gtest/gtest.h>

#include <string>

#include "base/ascii_case.h"
#include "pyparser/utf8.h"
#include "base/unicode_space.h"
#include "base/utf8_text.h"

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
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(pyparser::is_valid_utf8(text), valid) << "text: " << text;
        // The validator skips ASCII a word at a time: each case lands at
        // every position of a word, with ASCII on both sides.
        for (size_t before = 0; before <= 17; ++before) {
            const std::string padded = std::string(before, 'a') + std::string(text) + std::string(20, 'b');
            EXPECT_EQ(pyparser::is_valid_utf8(padded), valid) << "text: " << text << " after " << before;
        }
    }
}

// Display names replace each maximal invalid subpart by one U+FFFD: the
// bytes that could still have begun a character, however the sequence ends.
TEST(TextHelpers, InvalidRunIsTheMaximalSubpart) {
    const std::pair<std::string_view, size_t> cases[] = {
        {"\x80\x80", 1},            // a continuation byte alone
        {"\xC0\xAF", 1},            // never a lead byte (overlong)
        {"\xF8\x88\x80\x80", 1},    // never a lead byte (five-byte form)
        {"\xE2\x82", 2},            // truncated by the end of the text
        {"\xF0\x9F\x98" "A", 3},      // truncated by an ASCII byte
        {"\xE0\x80\x80", 1},        // overlong: the second byte is out of range
        {"\xED\xA0\x80", 1},        // surrogate
        {"\xF4\x90\x80\x80", 1},    // above U+10FFFF
    };
    for (const auto& [text, length] : cases) {
        char32_t ignored;
        EXPECT_EQ(pyparser::decode_utf8(text, 0, ignored), 0) << testing::PrintToString(text);
        EXPECT_EQ(pyparser::invalid_utf8_length(text, 0), length) << testing::PrintToString(text);
    }
}

TEST(TextHelpers, AsciiCaseFoldingLeavesOtherBytes) {
    EXPECT_EQ(ascii_lower("TwK-\u00C9"), "twk-\u00C9");
    EXPECT_TRUE(equals_ascii_case_insensitive("Unsafe", "uNSAFE"));
    EXPECT_FALSE(equals_ascii_case_insensitive("\u00C9", "\u00E9"));
    EXPECT_FALSE(equals_ascii_case_insensitive("abc", "ab"));
}

}  // namespace
}  // namespace tarnwick
