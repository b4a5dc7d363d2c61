/*
 * Checks the conversion between byte offsets and line/character positions in three encodings, then
 * the document edits that rely on it. Lines and characters count from zero, and the size of a
 * character depends on the encoding, so the samples mix one- to four-byte characters with
 * different line breaks. The document tests apply lists of changes whose ranges are UTF-16
 * positions, and check text, version and line table together. A list takes effect as a whole or
 * not at all.
 */
#include "server/position.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/document_store.h"
#include "server/linter_adapter.h"

namespace tarnwick::server {
namespace {

// The order must match the columns of PositionCase::expected, as one index is used for both.
constexpr PositionEncoding kEncodings[] = {PositionEncoding::Utf8, PositionEncoding::Utf16, PositionEncoding::Utf32};

struct PositionCase {
    const char* name;
    std::string text;
    uint32_t offset;
    Position expected[3];  // utf-8, utf-16, utf-32
};

TEST(Positions, OffsetsAndPositionsAgreeInEveryEncoding) {
    const PositionCase cases[] = {
        {"CR LF is one break", "a\r\nb", 3, {{1, 0}, {1, 0}, {1, 0}}},
        {"before CR LF", "ab\r\nc", 2, {{0, 2}, {0, 2}, {0, 2}}},
        {"lone CR ends a line", "a\rb", 2, {{1, 0}, {1, 0}, {1, 0}}},
        {"empty last line", "a\r\n", 3, {{1, 0}, {1, 0}, {1, 0}}},
        {"two-byte character", "\xC3\xA9 = 1", 3, {{0, 3}, {0, 2}, {0, 2}}},
        {"astral character", "x\xF0\x9F\x98\x80y", 5, {{0, 5}, {0, 3}, {0, 2}}},
        {"astral then CR LF", "\xF0\x9F\x98\x80\r\nz", 6, {{1, 0}, {1, 0}, {1, 0}}},
        {"byte-order mark is a character", "\xEF\xBB\xBFx", 3, {{0, 3}, {0, 1}, {0, 1}}},
        {"three-byte then astral", "\xE2\x82\xAC\xF0\x9F\x98\x80=", 7, {{0, 7}, {0, 3}, {0, 2}}},
    };
    for (const PositionCase& c : cases) {
        const std::vector<uint32_t> starts = line_starts_of(c.text);
        for (int e = 0; e < 3; ++e) {
            const Position position = position_at(c.text, starts, c.offset, kEncodings[e]);
            EXPECT_EQ(position, c.expected[e]) << c.name << " in " << encoding_name(kEncodings[e]);
            // Converts the expected position rather than the computed one, so an error in one
            // direction cannot hide an error in the other.
            auto back = offset_at(c.text, starts, c.expected[e], kEncodings[e]);
            ASSERT_TRUE(back.has_value()) << c.name << ": " << back.error().message;
            EXPECT_EQ(*back, c.offset) << c.name << " in " << encoding_name(kEncodings[e]);
        }
    }
}

struct OffsetCase {
    const char* name;
    std::string text;
    PositionEncoding encoding;
    Position position;
    std::optional<uint32_t> expected;  // nothing: an error
};

TEST(Positions, CharactersPastTheLineClampAndImpossiblePositionsFail) {
    const OffsetCase cases[] = {
        {"past the line end stops before CR LF", "ab\r\ncd", PositionEncoding::Utf16, {0, 10}, 2},
        {"past the line end stops before a lone CR", "ab\rcd", PositionEncoding::Utf16, {0, 10}, 2},
        {"past the last line's end", "a\nbc", PositionEncoding::Utf8, {1, 99}, 4},
        {"line past the end", "a\nb", PositionEncoding::Utf16, {2, 0}, std::nullopt},
        {"empty text, line 1", "", PositionEncoding::Utf16, {1, 0}, std::nullopt},
        {"empty text, start", "", PositionEncoding::Utf16, {0, 0}, 0},
        {"inside a surrogate pair", "\xF0\x9F\x98\x80", PositionEncoding::Utf16, {0, 1}, std::nullopt},
        {"inside a UTF-8 sequence", "\xF0\x9F\x98\x80", PositionEncoding::Utf8, {0, 2}, std::nullopt},
        {"after the astral character", "\xF0\x9F\x98\x80", PositionEncoding::Utf32, {0, 1}, 4},
    };
    for (const OffsetCase& c : cases) {
        auto offset = offset_at(c.text, line_starts_of(c.text), c.position, c.encoding);
        // Tests for presence, not value, so the expected offset 0 of the empty text is still
        // compared.
        if (c.expected) {
            ASSERT_TRUE(offset.has_value()) << c.name << ": " << offset.error().message;
            EXPECT_EQ(*offset, *c.expected) << c.name;
        } else {
            EXPECT_FALSE(offset.has_value()) << c.name;
        }
    }
}

// Documents start at version 1, which lets the tests tell an applied change list, sent as version
// 2, from a rejected one.
Document open_document(std::string text) {
    auto document = make_document(1, std::move(text));
    EXPECT_TRUE(document.has_value());
    return std::move(*document);
}

TEST(DocumentStore, IncrementalEditsFollowAstralCharactersAndLineBreaks) {
    // The literal is split before "b" because b is a hex digit and would otherwise be read as part
    // of the \x80 escape.
    Document document = open_document(
        "a\xF0\x9F\x98\x80"
        "b\r\nc");
    // utf-16: "a" is 1 unit, the emoji 2, so "b" spans characters 3..4.
    std::vector<TextChange> changes = {
        {Range{{0, 3}, {0, 4}}, "X"},
        {Range{{1, 1}, {1, 1}}, "\rd"},  // a lone CR starts line 2
        {Range{{2, 0}, {2, 1}}, "\xF0\x9F\x98\x81"},
        {Range{{2, 2}, {2, 2}}, "!"},
    };
    auto applied = apply_changes(document, changes, PositionEncoding::Utf16, 2);
    ASSERT_TRUE(applied.has_value()) << applied.error().message;
    EXPECT_EQ(document.text, "a\xF0\x9F\x98\x80X\r\nc\r\xF0\x9F\x98\x81!");
    EXPECT_EQ(document.version, 2);
    // Line starts are byte offsets: 1+4+1 bytes and CR LF put "c" at 8, and the lone CR at 9 makes
    // the next line start at 10.
    EXPECT_EQ(document.line_starts, (std::vector<uint32_t>{0, 8, 10}));

    std::vector<TextChange> whole = {{std::nullopt, "new\n"}};
    // A change without a range replaces the whole text. The final break opens an empty line at
    // offset 4, so the table has two entries.
    ASSERT_TRUE(apply_changes(document, whole, PositionEncoding::Utf16, 3).has_value());
    EXPECT_EQ(document.text, "new\n");
    EXPECT_EQ(document.line_starts, (std::vector<uint32_t>{0, 4}));
}

TEST(DocumentStore, ABadChangeLeavesTheDocumentAsItWas) {
    struct Bad {
        const char* name;
        Range range;
        const char* error_part;
    };
    // These ranges are read against "zzabc" and the emoji line, the text after the first change,
    // and each is invalid there for a different reason.
    const Bad cases[] = {
        {"line past the end", Range{{7, 0}, {7, 0}}, "line 7 is past the end"},
        {"end before start", Range{{0, 3}, {0, 1}}, "ends before it starts"},
        {"inside a surrogate pair", Range{{1, 1}, {1, 1}}, "inside a character"},
    };
    for (const Bad& bad : cases) {
        Document document = open_document("abc\n\xF0\x9F\x98\x80\n");
        // The first change is fine; the second fails, so neither applies.
        std::vector<TextChange> changes = {{Range{{0, 0}, {0, 0}}, "zz"}, {bad.range, "q"}};
        auto applied = apply_changes(document, changes, PositionEncoding::Utf16, 2);
        ASSERT_FALSE(applied.has_value()) << bad.name;
        // The message counts changes from 1, so the failing second one is "change 2", while the
        // line number in it stays zero-based.
        EXPECT_NE(applied.error().message.find("change 2: "), std::string::npos) << applied.error().message;
        EXPECT_NE(applied.error().message.find(bad.error_part), std::string::npos) << applied.error().message;
        // No "zz" may remain: the valid first change has to be dropped along with the bad one, and
        // the version passed in is not taken over.
        EXPECT_EQ(document.text, "abc\n\xF0\x9F\x98\x80\n") << bad.name;
        EXPECT_EQ(document.version, 1) << bad.name;
    }
}

}  // namespace
}  // namespace tarnwick::server
