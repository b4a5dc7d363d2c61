/*
 * Checks the output renderers byte for byte: the concise text lines, the JSON report, the SARIF
 * log, and the quoting and layout helpers the JSON side is built on. Diagnostics come from diag,
 * pass through make_diagnostic_list and go to a renderer, whose whole text or a distinctive slice
 * is compared with a literal. The concise renderer writes to a FILE*, so its tests go through a
 * helper that captures the stream in memory. Two shared constants, a pair of diagnostics and the
 * rule catalogue, serve several tests, so changing either one changes several expectations.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "output/json_writer.h"
#include "output/output.h"

namespace tarnwick {
namespace {

// The texts are the caller's, which must outlive the diagnostic.
Diagnostic diag(std::string_view path, RuleCode code, std::string_view message, uint32_t start, uint32_t end,
                uint32_t line, uint32_t column, uint32_t end_line, uint32_t end_column) {
    // The end offset fills two fields, the anchor byte and the end byte; no text expected in these
    // tests shows the anchor.
    return Diagnostic{path, code, end, message, start, end, line, column, end_line, end_column};
}

// The stream must be closed before buffer and size are read, because open_memstream only
// guarantees them after a flush or close. The string is built from pointer and size, so a NUL byte
// in the output would not cut it short. The buffer belongs to the caller and is freed once copied.
std::string concise(const std::vector<Diagnostic>& diagnostics) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    render_concise(make_diagnostic_list(diagnostics), out);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// The first entry is plain text with quotes in its path; the second spans two lines and mixes
// control characters, a backslash and a non-ASCII letter. Its end byte, 4000000000, exceeds a
// signed 32-bit integer, so a renderer that printed offsets as signed would fail. Literals back
// both texts, so the stored views stay valid.
const std::vector<Diagnostic> kTwo = {
    diag("pkg/a \"q\".py", RuleCode::TWK001, "Avoid `object` parameter `x`; use a concrete value contract", 9, 15,
         1, 10, 1, 16),
    diag("<stdin>", RuleCode::TWK000, "tab\there \\ \x1b esc\r\n\x01/\u00e9", 0, 4000000000u, 2, 1, 3, 7),
};

TEST(Output, ConciseLines) {
    EXPECT_EQ(concise({}), "");
    // The position printed is the start line and column, 1:10; the end position and the byte
    // offsets do not appear.
    EXPECT_EQ(concise({kTwo[0]}),
              "pkg/a \"q\".py:1:10: TWK001 Avoid `object` parameter `x`; use a concrete value contract\n");
    // Control characters are escaped; the tab, the backslash and other text
    // are printed as stored.
    EXPECT_EQ(concise({kTwo[1]}), "<stdin>:2:1: TWK000 tab\there \\ \\x1b esc\\r\\n\\x01/\u00e9\n");
}

TEST(Output, ConciseEscapesExactlyTheControlCharacters) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view text;
        std::string_view printed;
    };
    // The sv suffix keeps the length of each literal, so the case starting with \x00 has three
    // bytes rather than none. Some literals are split after a hex escape because following digits
    // or letters a to f would be read as part of it. In the long case \x1b is at index 7, the last
    // byte of the first eight-byte word, and \x7f at index 16, the first byte of the third.
    const Case cases[] = {
        {"a\nb\rc"sv, "a\\nb\\rc"sv},
        {"\x00\x1f\x7f"sv, "\\x00\\x1f\\x7f"sv},
        {"\t\\n ~"sv, "\t\\n ~"sv},
        // C1 controls are U+0080..U+009F; U+00A0 and U+00E9 are text.
        {"\u0080\u009f\u00a0\u00e9"sv, "\\x80\\x9f\u00a0\u00e9"sv},
        // Of the U+20xx punctuation the line and paragraph separators and
        // the bidirectional controls, which could reorder the line.
        {"\u2027\u2028\u2029\u202a"sv, "\u2027\\u2028\\u2029\\u202a"sv},
        {"\u200d\u200e\u200f\u2010"sv, "\u200d\\u200e\\u200f\u2010"sv},
        {"\u2029\u202a\u202e\u202f"sv, "\\u2029\\u202a\\u202e\u202f"sv},
        {"\u2065\u2066\u2069\u206a"sv, "\u2065\\u2066\\u2069\u206a"sv},
        {"\u061b\u061c\u061d"sv, "\u061b\\u061c\u061d"sv},
        {"\U0001F600\x1b"sv, "\U0001F600\\x1b"sv},
        // A byte that is no part of a UTF-8 character is shown as a byte,
        // a truncated sequence byte by byte.
        {"caf\xe9 \x9b\xff.py"sv, "caf\\xe9 \\x9b\\xff.py"sv},
        {"\xe2\x80"sv, "\\xe2\\x80"sv},
        // Plain runs are copied eight bytes at a time: controls at the edges
        // of those words, and after the last whole one.
        {"0123456\x1b" "89abcdef\x7f" "0123456789\u00e9xyz\r"sv, "0123456\\x1b89abcdef\\x7f0123456789\u00e9xyz\\r"sv},
        {"01234567\n01234567\u202e"sv, "01234567\\n01234567\\u202e"sv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        // The same text serves as path and as message, so one line shows that both are escaped
        // alike.
        const std::string line =
            concise({diag(c.text, RuleCode::TWK001, c.text, 0, 0, 1, 1, 1, 1)});
        EXPECT_EQ(line, std::string(c.printed) + ":1:1: TWK001 " + std::string(c.printed) + "\n");
    }
}

TEST(Output, JsonReport) {
    EXPECT_EQ(render_json(DiagnosticList{}), "{\n  \"diagnostics\": [],\n  \"version\": 1\n}");
    EXPECT_EQ(render_json(make_diagnostic_list(kTwo)), R"({
  "diagnostics": [
    {
      "code": "TWK001",
      "message": "Avoid `object` parameter `x`; use a concrete value contract",
      "path": "pkg/a \"q\".py",
      "range": {
        "end": {
          "byte": 15,
          "column": 16,
          "line": 1
        },
        "start": {
          "byte": 9,
          "column": 10,
          "line": 1
        }
      }
    },
    {
      "code": "TWK000",
      "message": "tab\there \\ \u001b esc\r\n\u0001/)"
                                "\u00e9"
                                R"(",
      "path": "<stdin>",
      "range": {
        "end": {
          "byte": 4000000000,
          "column": 7,
          "line": 3
        },
        "start": {
          "byte": 0,
          "column": 1,
          "line": 2
        }
      }
    }
  ],
  "version": 1
})");
}

// The indentation and the final newline belong to the value: it is spliced in as the last member
// of "driver", and is also searched for as a substring.
const char* const kRulesJson = R"(          "rules": [
            {
              "fullDescription": {
                "text": "Reject object-typed parameters except equality contracts."
              },
              "id": "TWK001",
              "shortDescription": {
                "text": "broad-object-parameter"
              }
            },
            {
              "fullDescription": {
                "text": "Reject dictionaries and mappings with broad value types."
              },
              "id": "TWK002",
              "shortDescription": {
                "text": "unsafe-dictionary-contract"
              }
            },
            {
              "fullDescription": {
                "text": "Reject widening a known value to a broad contract."
              },
              "id": "TWK003",
              "shortDescription": {
                "text": "known-value-widening"
              }
            },
            {
              "fullDescription": {
                "text": "Require a preceding SAFETY comment for typing.cast."
              },
              "id": "TWK004",
              "shortDescription": {
                "text": "unsafe-cast"
              }
            },
            {
              "fullDescription": {
                "text": "Require a checker-specific code in type-ignore comments."
              },
              "id": "TWK005",
              "shortDescription": {
                "text": "specific-type-suppression"
              }
            },
            {
              "fullDescription": {
                "text": "Reject Any or object in TypedDict fields."
              },
              "id": "TWK006",
              "shortDescription": {
                "text": "broad-typed-dict-field"
              }
            },
            {
              "fullDescription": {
                "text": "Reject directly returning or casting unvalidated deserialization output."
              },
              "id": "TWK007",
              "shortDescription": {
                "text": "unsafe-deserialization-boundary"
              }
            }
          ]
)";

TEST(Output, SarifLogEmpty) {
    // The rule catalogue is written even when there are no results. The first piece is made a
    // std::string because two character pointers cannot be added.
    EXPECT_EQ(render_sarif(DiagnosticList{}), std::string(R"({
  "$schema": "https://json.schemastore.org/sarif-2.1.0.json",
  "runs": [
    {
      "results": [],
      "tool": {
        "driver": {
          "name": "tarnwick",
)") + kRulesJson + R"(        }
      }
    }
  ],
  "version": "2.1.0"
})");
}

TEST(Output, SarifResults) {
    std::string sarif = render_sarif(make_diagnostic_list({kTwo[1]}));
    // The slice runs from the "results" key to the comma after the closing bracket, so an extra
    // result would break the match. The region holds only lines and columns; the byte offsets 0
    // and 4000000000 are left out.
    const std::string expected_result = R"(      "results": [
        {
          "level": "error",
          "locations": [
            {
              "physicalLocation": {
                "artifactLocation": {
                  "uri": "<stdin>"
                },
                "region": {
                  "endColumn": 7,
                  "endLine": 3,
                  "startColumn": 1,
                  "startLine": 2
                }
              }
            }
          ],
          "message": {
            "text": "tab\there \\ \u001b esc\r\n\u0001/)" "\u00e9" R"("
          },
          "ruleId": "TWK000"
        }
      ],
)";
    EXPECT_NE(sarif.find(expected_result), std::string::npos) << sarif;
    // TWK000 is used as a ruleId above yet has no entry in this catalogue, which stays the same
    // whatever the results are.
    EXPECT_NE(sarif.find(kRulesJson), std::string::npos);
}

TEST(Output, JsonQuoteEscaping) {
    // Only quotes, backslashes and bytes below 0x20 are escaped; the slash, 0x7f and U+2028 pass
    // through. In the first long case the quote, the backslash and \x01 are at indexes 7, 15 and
    // 31, each the last byte of an eight-byte word, and the newline at 36 lies past the four whole
    // words.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", R"("")"},
        {"a/b", R"("a/b")"},
        {"\"\\", R"("\"\\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string_view("\x00\x1f\x7f", 3), "\"\\u0000\\u001f\x7f\""},
        {"\u00e9\u2028\U0001F600", "\"\u00e9\u2028\U0001F600\""},
        // Plain runs are copied eight bytes at a time: escapes at the edges
        // of those words, and beyond the last whole one.
        {"0123456\"89abcde\\ghijklmnopqrstu\x01" "wxyz\n", R"("0123456\"89abcde\\ghijklmnopqrstu\u0001wxyz\n")"},
        {"01234567\t0123456789abcdef\"", R"("01234567\t0123456789abcdef\"")"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(json_quote(text), expected);
}

TEST(Output, JsonWriterLayout) {
    // Empty containers stay on one line, items of nested ones indent by two
    // more spaces, and a value after a key follows on the key's line.
    JsonWriter w;
    json_open_object(w);
    json_key(w, "a");
    json_open_array(w);
    json_open_array(w);
    json_close(w);
    json_open_object(w);
    json_close(w);
    // The largest 32-bit unsigned value must not come out as -1.
    json_number(w, 4294967295u);
    json_open_object(w);
    json_member(w, "k", "\n");
    // json_close is not told what it closes: the bracket follows from the container opened last.
    // This call ends the object holding "k", the next one the array under "a".
    json_close(w);
    json_close(w);
    json_member(w, "b", 0);
    json_close(w);
    EXPECT_EQ(w.out, R"({
  "a": [
    [],
    {},
    4294967295,
    {
      "k": "\n"
    }
  ],
  "b": 0
})");
    // Each open above has its close, so no container may be left on the writer's record of open
    // ones.
    EXPECT_TRUE(w.open.empty());

    JsonWriter empty;
    json_open_array(empty);
    json_close(empty);
    EXPECT_EQ(empty.out, "[]");
}

}  // namespace
}  // namespace tarnwick
