// Tokenizer tests. Expected token streams were taken from CPython 3.13's
// `tokenize` module (keywords and operators split into their own kinds,
// adjacent FSTRING_MIDDLE pieces joined, empty ones dropped).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "pyparser/lexer.h"

namespace pyparser {
namespace {

using namespace std::string_view_literals;

// Kinds that stand for line structure. Their text is white space or nothing, so render() prints
// the kind alone, which keeps line breaks out of the expected strings. Their ranges therefore
// don't show there, and LayoutTokenRanges checks them separately.
bool is_layout(TokenKind k) {
    return k == TokenKind::Newline || k == TokenKind::NonLogicalNewline || k == TokenKind::Indent ||
           k == TokenKind::Dedent || k == TokenKind::EndOfFile;
}

// "Kind:text" per token (layout tokens by kind only), space separated,
// without the final EndOfFile.
std::string render(std::string_view text, const TokenizedText& out) {
    std::string s;
    for (const Token& t : out.tokens) {
        // Stops at the first EndOfFile, so tokens after it would not show in the result.
        // check_invariants() is what proves that nothing follows it.
        if (t.kind == TokenKind::EndOfFile) break;
        if (!s.empty()) s += ' ';
        s += token_kind_name(t.kind);
        // A token with an empty range still gets its colon: the end of an unterminated f-string
        // prints as `FStringEnd:` with nothing behind it.
        if (!is_layout(t.kind)) {
            s += ':';
            s += text.substr(t.range.start, t.range.end - t.range.start);
        }
    }
    return s;
}

// Shows the tokens only. Errors are dropped here, so a test of recovery can use it on bad input,
// but a passing comparison does not mean that the input had no errors.
std::string lex(std::string_view text) { return render(text, tokenize(text)); }

// Gives "" when there are no errors. Offsets count bytes from the start of the text and the end is
// exclusive, so the three bytes of `€` in `a€b` print as `@1-4`.
std::string errors_of(std::string_view text) {
    std::string s;
    // The loop binds to a data member of the temporary result, which keeps the whole result alive
    // until the loop ends. A getter returning a reference would not extend its life that way.
    for (const SyntaxError& e : tokenize(text).errors) {
        if (!s.empty()) s += " | ";
        s += std::string(e.message) + " @" + std::to_string(e.range.start) + "-" + std::to_string(e.range.end);
    }
    return s;
}

// An input and the exact text render() must give for it. The comparison covers spacing too, so a
// middle piece that is or ends with a space puts two spaces in a row in `tokens`.
struct Case {
    std::string_view text;
    std::string_view tokens;
};

// For input that must lex without errors. The checks are EXPECT ones, so a failing case is
// reported and the cases after it still run.
void expect_clean(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        TokenizedText out = tokenize(c.text);
        EXPECT_EQ(render(c.text, out), c.tokens) << "input: " << c.text;
        // The streamed text is evaluated only when the check fails, so errors[0] is read only when
        // there is an error to read.
        EXPECT_TRUE(out.errors.empty()) << "input: " << c.text << " first error: " << out.errors[0].message;
    }
}

struct ErrorCase {
    std::string_view text;
    std::string_view errors;  // "message @start-end | ..."
};

// Comparing one joined string checks the number of errors, their order, their wording and their
// ranges together. The tokens are not looked at, so recovery needs its own lex() check.
void expect_errors(const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) EXPECT_EQ(errors_of(c.text), c.errors) << "input: " << c.text;
}

// Every invariant a consumer relies on, for any input. Plain checks in the
// loops keep this cheap on inputs with a million tokens.
void check_invariants(std::string_view text, const TokenizedText& out) {
    // Ranges hold 32-bit offsets, so the size is narrowed once here and compared in that type
    // below.
    const auto n = uint32_t(text.size());
    // Positions inside a valid multi-byte character are not boundaries.
    std::vector<bool> inside(text.size() + 1, false);
    // Marks character boundaries with a decoder of its own, so a mistake in the library's UTF-8
    // code can't hide itself. For the bytes C3 A9 E9, the first two form a character and position
    // 1 is marked inside; E9 announces three bytes that aren't there, so it counts as one byte and
    // both of its ends are boundaries.
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        int len = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
        bool ok = len > 0 && i + std::size_t(len) <= text.size();
        for (int k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(text[i + std::size_t(k)]) & 0xC0) == 0x80;
        // The second byte has a narrower range after some leads: this is what rules out overlong
        // forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4). Reading text[i + 1]
        // stays in bounds because `ok` already means that the whole character fits.
        if (ok && len == 3) {
            auto b1 = static_cast<unsigned char>(text[i + 1]);
            ok = !(b == 0xE0 && b1 < 0xA0) && !(b == 0xED && b1 >= 0xA0);
        }
        if (ok && len == 4) {
            auto b1 = static_cast<unsigned char>(text[i + 1]);
            ok = !(b == 0xF0 && b1 < 0x90) && !(b == 0xF4 && b1 >= 0x90);
        }
        // A malformed sequence is stepped over one byte at a time, so a range may start or end at
        // any of its bytes.
        if (!ok) len = 1;
        for (int k = 1; k < len; ++k) inside[i + std::size_t(k)] = true;
        i += std::size_t(len);
    }
    // The order of the tests matters. Once start <= end and end <= n are known, both look-ups stay
    // inside the n + 1 entries of `inside`; the extra entry is for ranges that end at the end of
    // the text.
    auto bad_range = [&](ByteRange r) { return r.start > r.end || r.end > n || inside[r.start] || inside[r.end]; };
    // A failed ASSERT or FAIL leaves only this function, not the test that called it. Callers that
    // loop over inputs must ask HasFatalFailure() afterwards. This check also has to come before
    // back(), which needs a token.
    ASSERT_FALSE(out.tokens.empty());
    ASSERT_EQ(out.tokens.back().kind, TokenKind::EndOfFile);
    ASSERT_EQ(out.tokens.back().range, (ByteRange{n, n}));
    uint32_t last = 0;
    int depth = 0;
    for (std::size_t i = 0; i < out.tokens.size(); ++i) {
        const Token& t = out.tokens[i];
        if (bad_range(t.range)) FAIL() << "token " << i << " has a bad range " << t.range.start << "-" << t.range.end;
        // Each token must start at or after the end of the one before. Gaps are allowed, since
        // white space has no token, and so are empty tokens at the same position, such as several
        // Dedents in a row.
        if (t.range.start < last) FAIL() << "token " << i << " out of order";
        last = t.range.end;
        if (t.kind == TokenKind::EndOfFile && i + 1 != out.tokens.size()) FAIL() << "EndOfFile before the end";
        // The depth changes only when the kind matches, because && skips its right side otherwise.
        // Indent and Dedent must pair up like brackets, and the depth must be back at zero after
        // the loop.
        if (t.kind == TokenKind::Indent && ++depth > 99) FAIL() << "more than 99 open Indent tokens";
        if (t.kind == TokenKind::Dedent && --depth < 0) FAIL() << "more Dedent than Indent tokens";
    }
    ASSERT_EQ(depth, 0) << "Indent tokens left open";
    uint32_t last_error = 0;
    for (const SyntaxError& e : out.errors) {
        if (bad_range(e.range)) FAIL() << "error has a bad range: " << e.message;
        // Errors are ordered by start only. Two of them may overlap or share a start.
        if (e.range.start < last_error) FAIL() << "errors out of order: " << e.message;
        last_error = e.range.start;
        // Messages follow one style, without a full stop at the end. The empty test comes first
        // because back() needs at least one character.
        if (e.message.empty() || e.message.back() == '.') FAIL() << "badly worded error: " << e.message;
    }
}

// ------------------------------------------------------------------ names

TEST(Lexer, NamesAndKeywords) {
    // The inputs have no line break at their end, yet a Newline is expected: the lexer closes an
    // unfinished logical line itself. The bytes CC 80 after `x` are a combining accent, which may
    // continue a name.
    expect_clean({
        {"x _ _x x1 __init__", "Name:x Name:_ Name:_x Name:x1 Name:__init__ Newline"},
        // Soft keywords are plain names.
        {"match case type _", "Name:match Name:case Name:type Name:_ Newline"},
        {"False None True and as assert async await break class continue",
         "False:False None:None True:True And:and As:as Assert:assert Async:async Await:await "
         "Break:break Class:class Continue:continue Newline"},
        {"def del elif else except finally for from global if import in is lambda",
         "Def:def Del:del Elif:elif Else:else Except:except Finally:finally For:for From:from "
         "Global:global If:if Import:import In:in Is:is Lambda:lambda Newline"},
        {"nonlocal not or pass raise return try while with yield",
         "Nonlocal:nonlocal Not:not Or:or Pass:pass Raise:raise Return:return Try:try While:while "
         "With:with Yield:yield Newline"},
        // Keywords are case-sensitive and whole words only.
        {"none IF iff form", "Name:none Name:IF Name:iff Name:form Newline"},
        // Non-ASCII identifiers (XID_Start / XID_Continue).
        {"été = ℕ", "Name:été Equal:= Name:ℕ Newline"},
        {"a·b ℘ x\xcc\x80", "Name:a·b Name:℘ Name:x\xcc\x80 Newline"},
        {"日本語 _ü", "Name:日本語 Name:_ü Newline"},
    });
}

TEST(Lexer, InvalidIdentifierCharacters) {
    // `·` may continue a name, as in `a·b` above, but not start one, so `·a` is an error.
    // Printable characters are quoted in the message; others are given by code point alone, since
    // quoting them would show nothing useful.
    expect_errors({
        {"·a = 1", "Invalid character '·' (U+00B7) @0-2"},
        {"€ = 1", "Invalid character '€' (U+20AC) @0-3"},
        {"a€b", "Invalid character '€' (U+20AC) @1-4"},
        {"x\xe2\x80\xa8 = 1", "Invalid non-printable character U+2028 @1-4"},
        {"x = \xc2\xa0 1", "Invalid non-printable character U+00A0 @4-6"},
        {"x = $", "Invalid character '$' (U+0024) @4-5"},
        {"x ? y", "Invalid character '?' (U+003F) @2-3"},
        {"`x`", "Invalid character '`' (U+0060) @0-1 | Invalid character '`' (U+0060) @2-3"},
        {"x =\v1", "Invalid non-printable character U+000B @3-4"},
    });
    // A non-ASCII character that can't be in a name spoils the whole word, so `a€b` is one Error
    // token although the error's range covers only the `€`. An ASCII one such as `$` forms an
    // Error token of its own.
    EXPECT_EQ(lex("a€b"), "Error:a€b Newline");
    EXPECT_EQ(lex("x = $"), "Name:x Equal:= Error:$ Newline");
}

// ---------------------------------------------------------------- numbers

TEST(Lexer, NumbersAccepted) {
    // Each text must come out as a single Number. Leading zeros are fine when all digits are zero
    // (`00`, `0_0`) or when the number turns out to be a float or imaginary (`09.5`, `09j`); only
    // a decimal integer such as `01` is refused.
    const std::string_view whole[] = {
        "0", "00", "0_0", "00_0", "7", "1_000_000", "0x1F", "0X_a_b", "0o17", "0O_7", "0b1_0", "0B1",
        "1.", "1.5", ".5", "1.e5", "1e5", "1E+5", "1e-5", "1_0.0_1e1_0", "09.5", "0e0", "0.0",
        "1j", "1J", ".5j", "1.5e3j", "0j", "00j", "09j", "1e5_0",
    };
    for (std::string_view n : whole) {
        TokenizedText out = tokenize(n);
        EXPECT_EQ(render(n, out), "Number:" + std::string(n) + " Newline") << n;
        EXPECT_TRUE(out.errors.empty()) << n << ": " << out.errors[0].message;
    }
    // A keyword that can follow a number in valid code may touch it.
    expect_clean({
        {"1if x else y", "Number:1 If:if Name:x Else:else Name:y Newline"},
        {"0x1for x", "Number:0x1f Or:or Name:x Newline"},
        {"1.5if 0else 2", "Number:1.5 If:if Number:0 Else:else Number:2 Newline"},
        {"1jif 0b1and 0o7or 1in x", "Number:1j If:if Number:0b1 And:and Number:0o7 Or:or Number:1 In:in Name:x Newline"},
        {"1is 2not", "Number:1 Is:is Number:2 Not:not Newline"},
        {"1..real", "Number:1. Dot:. Name:real Newline"},
        {"x.y1.z", "Name:x Dot:. Name:y1 Dot:. Name:z Newline"},
    });
}

// The range covers the whole run of letters and digits, not just the bad place: `0b12` gives 0-4.
// Digits are taken greedily before a keyword is looked for. In `0x1else` the `e` is a hexadecimal
// digit and `lse` is no keyword, so it fails, while `0x1for x` splits into `0x1f` and `or`. In
// `1_if` the dangling underscore already makes the number bad, so the keyword doesn't rescue it.
TEST(Lexer, NumberErrors) {
    expect_errors({
        {"1abc", "Invalid decimal literal @0-4"},
        {"1_", "Invalid decimal literal @0-2"},
        {"1__0", "Invalid decimal literal @0-4"},
        {"1_e5", "Invalid decimal literal @0-4"},
        {"1e", "Invalid decimal literal @0-2"},
        {"1e+", "Invalid decimal literal @0-3"},
        {"1e_5", "Invalid decimal literal @0-4"},
        {"1.0_", "Invalid decimal literal @0-4"},
        {"1._0", "Invalid decimal literal @0-4"},
        {"1.__class__", "Invalid decimal literal @0-11"},
        {"0_", "Invalid decimal literal @0-2"},
        {"01", "Leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers @0-2"},
        {"0_7", "Leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers @0-3"},
        {"0x", "Invalid hexadecimal literal @0-2"},
        {"0x1_", "Invalid hexadecimal literal @0-4"},
        {"0xg", "Invalid hexadecimal literal @0-3"},
        {"0x1else", "Invalid hexadecimal literal @0-7"},
        {"0o", "Invalid octal literal @0-2"},
        {"0o8", "Invalid digit '8' in octal literal @0-3"},
        {"0o19", "Invalid digit '9' in octal literal @0-4"},
        {"0o1__1", "Invalid octal literal @0-6"},
        {"0b", "Invalid binary literal @0-2"},
        {"0b_", "Invalid binary literal @0-3"},
        {"0b12", "Invalid digit '2' in binary literal @0-4"},
        {"0b1e", "Invalid binary literal @0-4"},
        {"1j_", "Invalid imaginary literal @0-3"},
        {"1jx", "Invalid imaginary literal @0-3"},
        {"1_if x else 2", "Invalid decimal literal @0-4"},
    });
    // The whole bad literal stays one token so the parser sees one operand.
    EXPECT_EQ(lex("1abc + 2"), "Number:1abc Plus:+ Number:2 Newline");
}

// -------------------------------------------------------------- operators

TEST(Lexer, OperatorsAndDelimiters) {
    // Brackets in the inputs must balance, or the case would report errors. Where operators touch,
    // the longest one wins from the left: `....x` is `...` and then `.`, and `***=` is `**` and
    // then `*=`.
    expect_clean({
        {"( ) [ ] { } : , ; + - * / | & < > = . % == != <= >= ~ ^ << >> ** @ -> ... := !",
         "LeftParen:( RightParen:) LeftBracket:[ RightBracket:] LeftBrace:{ RightBrace:} Colon:: Comma:, "
         "Semicolon:; Plus:+ Minus:- Star:* Slash:/ VerticalBar:| Ampersand:& Less:< Greater:> Equal:= "
         "Dot:. Percent:% EqualEqual:== NotEqual:!= LessEqual:<= GreaterEqual:>= Tilde:~ CircumFlex:^ "
         "LeftShift:<< RightShift:>> DoubleStar:** At:@ RightArrow:-> Ellipsis:... ColonEqual::= "
         "Exclamation:! Newline"},
        {"+= -= *= /= //= %= &= |= ^= <<= >>= **= @= //",
         "PlusEqual:+= MinusEqual:-= StarEqual:*= SlashEqual:/= DoubleSlashEqual://= PercentEqual:%= "
         "AmperEqual:&= VbarEqual:|= CircumflexEqual:^= LeftShiftEqual:<<= RightShiftEqual:>>= "
         "DoubleStarEqual:**= AtEqual:@= DoubleSlash:// Newline"},
        // Longest match, and `<>` is two tokens (only an old joke mode accepts it).
        {"a<>b ....x ***=", "Name:a Less:< Greater:> Name:b Ellipsis:... Dot:. Name:x DoubleStar:** StarEqual:*= Newline"},
        {"x:=1", "Name:x ColonEqual::= Number:1 Newline"},
        {"a->b", "Name:a RightArrow:-> Name:b Newline"},
    });
}

// ---------------------------------------------------------------- strings

TEST(Lexer, StringLiterals) {
    // A String token spans prefix, quotes and body as written, with nothing decoded. Mind the two
    // layers of escaping: `\\x41` in this source reaches the lexer as `\x41`. Six quotes are one
    // empty triple-quoted string, whereas in `'''a'''''` the two left over after the closing three
    // form an empty string of their own.
    expect_clean({
        {"'a' \"b\" '''c''' \"\"\"d\"\"\"", "String:'a' String:\"b\" String:'''c''' String:\"\"\"d\"\"\" Newline"},
        {"r'\\d' b'x' rb'y' Rb'y' bR'y' BR'y' u'z' U'z'",
         "String:r'\\d' String:b'x' String:rb'y' String:Rb'y' String:bR'y' String:BR'y' String:u'z' String:U'z' Newline"},
        // Escaped quotes, also in raw strings; an escaped line break continues the literal.
        {"'a\\'b' r'\\'' \"\\\"\"", "String:'a\\'b' String:r'\\'' String:\"\\\"\" Newline"},
        {"'a\\\nb'", "String:'a\\\nb' Newline"},
        {"'a\\\r\nb'", "String:'a\\\r\nb' Newline"},
        {"'''a\nb''' + \"\"\"'\"'\"\"\"", "String:'''a\nb''' Plus:+ String:\"\"\"'\"'\"\"\" Newline"},
        {"'''a'''''", "String:'''a''' String:'' Newline"},
        {"''''''", "String:'''''' Newline"},
        // Not prefixes: the name ends before the quote.
        {"ur'x' bu'x' rr'x' xf'a'", "Name:ur String:'x' Name:bu String:'x' Name:rr String:'x' Name:xf String:'a' Newline"},
        // Valid escapes, including a lone \N in bytes (not an escape there).
        {"'\\x41\\u00e9\\U0001F600\\N{DIGIT ONE}\\777\\q' b'\\N{x}\\u12'",
         "String:'\\x41\\u00e9\\U0001F600\\N{DIGIT ONE}\\777\\q' String:b'\\N{x}\\u12' Newline"},
        {"r'\\x' r'\\N' rb'\\x'", "String:r'\\x' String:r'\\N' String:rb'\\x' Newline"},
    });
}

// An unterminated literal is reported at its prefix and opening quote only, so `x = b'abc` gives
// 4-6. A truncated escape covers the digits that are there: `\x4` takes three bytes, `\xz` only
// two. A malformed `\N` is marked by those two bytes whatever follows.
TEST(Lexer, StringErrors) {
    expect_errors({
        {"'abc\nx", "Unterminated string literal @0-1"},
        {"x = b'abc", "Unterminated string literal @4-6"},
        {"'''abc\n\nx", "Unterminated triple-quoted string literal @0-3"},
        {"'a\\", "Unterminated string literal @0-1"},
        {"b'é'", "Bytes can only contain ASCII literal characters @2-4"},
        {"rb'é'", "Bytes can only contain ASCII literal characters @3-5"},
        {"'\\x4'", "Truncated \\xXX escape @1-4"},
        {"'\\xz'", "Truncated \\xXX escape @1-3"},
        {"b'\\x'", "Truncated \\xXX escape @2-4"},
        {"'\\u12'", "Truncated \\uXXXX escape @1-5"},
        {"'\\U0010FFF'", "Truncated \\UXXXXXXXX escape @1-10"},
        {"'\\U00110000'", "Illegal Unicode character in escape @1-11"},
        {"'\\N'", "Malformed \\N character escape @1-3"},
        {"'\\N{}'", "Malformed \\N character escape @1-3"},
        {"'\\N{DIGIT ONE'", "Malformed \\N character escape @1-3"},
        {"'\\N{é}'", "Malformed \\N character escape @1-3"},
    });
    // Recovery: the rest of the line becomes an Error token, lexing goes on.
    EXPECT_EQ(lex("'abc\nx"), "Error:'abc Newline Name:x Newline");
    // A triple-quoted literal may cross lines, so without its closing quotes it takes everything
    // to the end of the text; `y` is part of the Error token instead of a Name after it.
    EXPECT_EQ(lex("x = '''abc\ny"), "Name:x Equal:= Error:'''abc\ny Newline");
}

// ---------------------------------------------------------- line structure

TEST(Lexer, LinesAndComments) {
    // Newline ends a line that holds code; blank lines, lines with only a comment and breaks
    // inside brackets give NonLogicalNewline. A last comment line gets one even without a line
    // break in the text, but trailing spaces alone give no token at all. A comment comes before
    // the Newline of its line.
    expect_clean({
        {"", ""},
        {"\n", "NonLogicalNewline"},
        {"x", "Name:x Newline"},
        {"x\n", "Name:x Newline"},
        {"x = 1  # note\n", "Name:x Equal:= Number:1 Comment:# note Newline"},
        {"# only\n\n  \nx\n", "Comment:# only NonLogicalNewline NonLogicalNewline NonLogicalNewline Name:x Newline"},
        {"x\n# last", "Name:x Newline Comment:# last NonLogicalNewline"},
        {"x\n   ", "Name:x Newline"},
        // CR LF and lone CR end lines; a comment stops before either.
        {"a\r\nb\rc #x\r\n", "Name:a Newline Name:b Newline Name:c Comment:#x Newline"},
        {"a #x\rb #y\n", "Name:a Comment:#x Newline Name:b Comment:#y Newline"},
        // Inside brackets line breaks are not logical.
        {"f(a,\n  b)\n", "Name:f LeftParen:( Name:a Comma:, NonLogicalNewline Name:b RightParen:) Newline"},
        {"[\n# c\n]", "LeftBracket:[ NonLogicalNewline Comment:# c NonLogicalNewline RightBracket:] Newline"},
        // Backslash continuation joins lines without a token.
        {"x = 1 + \\\n  2\n", "Name:x Equal:= Number:1 Plus:+ Number:2 Newline"},
        {"x = 1 + \\\r\n  2", "Name:x Equal:= Number:1 Plus:+ Number:2 Newline"},
        {"if x:\n  \\\n  y\n", "If:if Name:x Colon:: Newline Indent Name:y Newline Dedent"},
        // A byte-order mark is skipped but counted.
        {"\xEF\xBB\xBFx = 1\n", "Name:x Equal:= Number:1 Newline"},
        {"\xEF\xBB\xBF", ""},
        // Form feed is white space.
        {"x\f= 1", "Name:x Equal:= Number:1 Newline"},
    });
}

// Pins down the ranges that render() leaves out. CR LF is a single Newline of two bytes, while a
// Newline added at the end of the text is empty. Indent covers the white space itself; Dedent is
// empty and sits where the next token starts. A byte-order mark shifts all offsets by its three
// bytes.
TEST(Lexer, LayoutTokenRanges) {
    struct RangeCase {
        std::string_view text;
        std::vector<Token> tokens;
    };
    using K = TokenKind;
    const RangeCase cases[] = {
        {"x\r\n", {{K::Name, {0, 1}}, {K::Newline, {1, 3}}, {K::EndOfFile, {3, 3}}}},
        {"x", {{K::Name, {0, 1}}, {K::Newline, {1, 1}}, {K::EndOfFile, {1, 1}}}},
        {"\xEF\xBB\xBFx", {{K::Name, {3, 4}}, {K::Newline, {4, 4}}, {K::EndOfFile, {4, 4}}}},
        {"if a:\n  b\nc",
         {{K::If, {0, 2}}, {K::Name, {3, 4}}, {K::Colon, {4, 5}}, {K::Newline, {5, 6}}, {K::Indent, {6, 8}},
          {K::Name, {8, 9}}, {K::Newline, {9, 10}}, {K::Dedent, {10, 10}}, {K::Name, {10, 11}},
          {K::Newline, {11, 11}}, {K::EndOfFile, {11, 11}}}},
        {"if a:\n\tb",
         {{K::If, {0, 2}}, {K::Name, {3, 4}}, {K::Colon, {4, 5}}, {K::Newline, {5, 6}}, {K::Indent, {6, 7}},
          {K::Name, {7, 8}}, {K::Newline, {8, 8}}, {K::Dedent, {8, 8}}, {K::EndOfFile, {8, 8}}}},
        {"x  # c", {{K::Name, {0, 1}}, {K::Comment, {3, 6}}, {K::Newline, {6, 6}}, {K::EndOfFile, {6, 6}}}},
    };
    for (const RangeCase& c : cases) {
        TokenizedText out = tokenize(c.text);
        // The loop below indexes both lists with the same `i`, so their sizes must agree first. A
        // mismatch ends the whole test, and the rendered tokens in the message show what differed.
        ASSERT_EQ(out.tokens.size(), c.tokens.size()) << render(c.text, out);
        for (std::size_t i = 0; i < c.tokens.size(); ++i) {
            EXPECT_EQ(out.tokens[i].kind, c.tokens[i].kind) << c.text << " token " << i;
            EXPECT_EQ(out.tokens[i].range, c.tokens[i].range) << c.text << " token " << i;
        }
    }
}

TEST(Lexer, Indentation) {
    // Blank and comment lines never change the indentation. In the second case `# x` stands at
    // column 2 while the open block is at column 4, yet both Dedents appear only when `d` is
    // reached.
    expect_clean({
        {"if a:\n    b\n    c\nd\n",
         "If:if Name:a Colon:: Newline Indent Name:b Newline Name:c Newline Dedent Name:d Newline"},
        {"if a:\n  if b:\n    c\n\n  # x\nd",
         "If:if Name:a Colon:: Newline Indent If:if Name:b Colon:: Newline Indent Name:c Newline "
         "NonLogicalNewline Comment:# x NonLogicalNewline Dedent Dedent Name:d Newline"},
        {"if a:\n  b", "If:if Name:a Colon:: Newline Indent Name:b Newline Dedent"},
        // Tabs go to the next multiple of 8 and agree with 8 spaces when used alike.
        {"if a:\n\tb\n\tc\n", "If:if Name:a Colon:: Newline Indent Name:b Newline Name:c Newline Dedent"},
        {"if a:\n \tb\n \tc\n", "If:if Name:a Colon:: Newline Indent Name:b Newline Name:c Newline Dedent"},
        // A form feed resets the column.
        {"\fif a:\n  \f b\n", "If:if Name:a Colon:: Newline Indent Name:b Newline Dedent"},
        // Unexpected indentation is the parser's business.
        {"  x\n", "Indent Name:x Newline Dedent"},
        // Indentation of lines inside brackets is ignored.
        {"(a,\n b)\n  ", "LeftParen:( Name:a Comma:, NonLogicalNewline Name:b RightParen:) Newline"},
    });
    // Two indentations must compare the same way whether a tab goes to the next multiple of 8 or
    // counts as one column. For four spaces and then one tab, the first count gives 4 and 8,
    // deeper, but the second gives 4 and 1, shallower, so the line is refused. The range is the
    // white space of the offending line.
    expect_errors({
        {"if 1:\n\tx\n        y\n", "Inconsistent use of tabs and spaces in indentation @9-17"},
        {"if a:\n \tb\n\tc\n", "Inconsistent use of tabs and spaces in indentation @10-11"},
        {"if 1:\n        x\n\ty\n", "Inconsistent use of tabs and spaces in indentation @16-17"},
        {"if 1:\n    x\n\ty\n", "Inconsistent use of tabs and spaces in indentation @12-13"},
        {"if 1:\n  x\n y\n", "Unindent does not match any outer indentation level @10-11"},
    });
}

// Builds one header per level, each a space deeper than the last, and a body below them.
// nested_blocks(2) is `if 1:`, ` if 1:`, `  pass`, which needs two Indent tokens, so `levels` is
// exactly the number of Indents.
std::string nested_blocks(int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += std::string(std::size_t(i), ' ') + "if 1:\n";
    return s + std::string(std::size_t(levels), ' ') + "pass\n";
}

TEST(Lexer, IndentationLimit) {
    EXPECT_EQ(errors_of(nested_blocks(99)), "");
    std::string deep = nested_blocks(100);
    TokenizedText out = tokenize(deep);
    // One level too many must give one error, not one for each line that follows. This is an
    // ASSERT because errors[0] is read next.
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_EQ(out.errors[0].message, "Too many levels of indentation");
    check_invariants(deep, out);  // at most 99 Indent tokens, balanced
}

// --------------------------------------------------------------- brackets

TEST(Lexer, BracketErrors) {
    // A wrong closer is reported, and what happens next depends on the brackets outside. In `({)}`
    // the `)` fits the outer `(`, so both openers are done with and `}` finds nothing open. In
    // `(]` nothing fits `]`, so `(` stays open and is reported as well. When several are left
    // open, only the innermost is named: `((` gives 1-2.
    expect_errors({
        {")", "Unmatched ')' @0-1"},
        {"x]", "Unmatched ']' @1-2"},
        {"(]", "'(' was never closed @0-1 | Closing parenthesis ']' does not match opening parenthesis '(' @1-2"},
        {"({)}", "Closing parenthesis ')' does not match opening parenthesis '{' @2-3 | Unmatched '}' @3-4"},
        {"((\n", "'(' was never closed @1-2"},
        {"[1,\n2", "'[' was never closed @0-1"},
        {"\\ x", "Unexpected character after line continuation character @0-1"},
        {"x = 1 \\\n", "Unexpected end of file after line continuation character @6-7"},
        {"x = 1 \\", "Unexpected end of file after line continuation character @6-7"},
    });
}

// The 201st `(` is at offset 200, which is where the error must be. The same number of closers
// follows, and they must not add errors of their own after the limit is hit.
TEST(Lexer, BracketDepthLimit) {
    auto nest = [](std::size_t n) { return std::string(n, '(') + std::string(n, ')'); };
    EXPECT_EQ(errors_of(nest(200)), "");
    EXPECT_EQ(errors_of(nest(201)), "Too many nested parentheses @200-201");
}

// --------------------------------------------------------------- f-strings

TEST(Lexer, FStrings) {
    // An f-string becomes a start token, pieces of literal text, the tokens of its fields and an
    // end token; empty pieces are left out. A middle token is a range of the source, so `{{` stays
    // two characters in it. What a character means depends on where it stands: `:` opens a format
    // spec only at the top level of a field, not inside brackets.
    expect_clean({
        {"f'a{b}c'", "FStringStart:f' FStringMiddle:a LeftBrace:{ Name:b RightBrace:} FStringMiddle:c FStringEnd:' Newline"},
        {"F\"\" rf'' fR''' '''", "FStringStart:F\" FStringEnd:\" FStringStart:rf' FStringEnd:' FStringStart:fR''' FStringMiddle:  FStringEnd:''' Newline"},
        // Doubled braces are literal text; a field spans arbitrary expressions.
        {"f'{{x}} {a + b[1]}'",
         "FStringStart:f' FStringMiddle:{{x}}  LeftBrace:{ Name:a Plus:+ Name:b LeftBracket:[ Number:1 RightBracket:] "
         "RightBrace:} FStringEnd:' Newline"},
        // Conversion, format spec with a nested field, debug `=`.
        {"f'{x!r:>{w}.2f}'",
         "FStringStart:f' LeftBrace:{ Name:x Exclamation:! Name:r Colon:: FStringMiddle:> LeftBrace:{ Name:w "
         "RightBrace:} FStringMiddle:.2f RightBrace:} FStringEnd:' Newline"},
        {"f'{x = }'", "FStringStart:f' LeftBrace:{ Name:x Equal:= RightBrace:} FStringEnd:' Newline"},
        // `:=` at the top of a field starts a spec, `!=` is a comparison; nested brackets keep walrus.
        {"f'{x:=3}'", "FStringStart:f' LeftBrace:{ Name:x Colon:: FStringMiddle:=3 RightBrace:} FStringEnd:' Newline"},
        {"f'{x!=3}'", "FStringStart:f' LeftBrace:{ Name:x NotEqual:!= Number:3 RightBrace:} FStringEnd:' Newline"},
        {"f'{(x:=3)}'",
         "FStringStart:f' LeftBrace:{ LeftParen:( Name:x ColonEqual::= Number:3 RightParen:) RightBrace:} FStringEnd:' Newline"},
        {"f'{d[\"k\"]:{w}}'",
         "FStringStart:f' LeftBrace:{ Name:d LeftBracket:[ String:\"k\" RightBracket:] Colon:: LeftBrace:{ Name:w "
         "RightBrace:} RightBrace:} FStringEnd:' Newline"},
        // In a spec, `{` always opens a field: `{{}}` is a field holding an empty dict.
        {"f'{x:{{}}}'",
         "FStringStart:f' LeftBrace:{ Name:x Colon:: LeftBrace:{ LeftBrace:{ RightBrace:} RightBrace:} RightBrace:} "
         "FStringEnd:' Newline"},
        // Quotes reused inside fields, nested f-strings.
        {"f\"{\"a\"}\" f'{f'{x}'}'",
         "FStringStart:f\" LeftBrace:{ String:\"a\" RightBrace:} FStringEnd:\" FStringStart:f' LeftBrace:{ "
         "FStringStart:f' LeftBrace:{ Name:x RightBrace:} FStringEnd:' RightBrace:} FStringEnd:' Newline"},
        // Line breaks and comments inside fields.
        {"f'{1 +\n 2}'", "FStringStart:f' LeftBrace:{ Number:1 Plus:+ NonLogicalNewline Number:2 RightBrace:} FStringEnd:' Newline"},
        {"f'''{x # c\n}'''",
         "FStringStart:f''' LeftBrace:{ Name:x Comment:# c NonLogicalNewline RightBrace:} FStringEnd:''' Newline"},
        // A line break ends the format spec of a single-quoted f-string; in a
        // triple-quoted one it belongs to the format spec.
        {"f'{x:abc\n}'", "FStringStart:f' LeftBrace:{ Name:x Colon:: FStringMiddle:abc NonLogicalNewline RightBrace:} FStringEnd:' Newline"},
        {"f'''{x:a\nb}'''", "FStringStart:f''' LeftBrace:{ Name:x Colon:: FStringMiddle:a\nb RightBrace:} FStringEnd:''' Newline"},
        {"f'''a\nb{x}\n'''", "FStringStart:f''' FStringMiddle:a\nb LeftBrace:{ Name:x RightBrace:} FStringMiddle:\n FStringEnd:''' Newline"},
        // Escapes: \N{...} braces are not a field unless raw; a backslash keeps a brace's meaning.
        {"f'\\N{DIGIT ONE}{1}'",
         "FStringStart:f' FStringMiddle:\\N{DIGIT ONE} LeftBrace:{ Number:1 RightBrace:} FStringEnd:' Newline"},
        {"rf'\\N{x}'", "FStringStart:rf' FStringMiddle:\\N LeftBrace:{ Name:x RightBrace:} FStringEnd:' Newline"},
        {"f'\\{6}'", "FStringStart:f' FStringMiddle:\\ LeftBrace:{ Number:6 RightBrace:} FStringEnd:' Newline"},
        {"f'\\'{x}' f'a\\\nb'",
         "FStringStart:f' FStringMiddle:\\' LeftBrace:{ Name:x RightBrace:} FStringEnd:' FStringStart:f' "
         "FStringMiddle:a\\\nb FStringEnd:' Newline"},
        // Template strings use their own kinds.
        {"t'a{b:c}'", "TStringStart:t' TStringMiddle:a LeftBrace:{ Name:b Colon:: TStringMiddle:c RightBrace:} TStringEnd:' Newline"},
        {"Tr'{x}' RT''", "TStringStart:Tr' LeftBrace:{ Name:x RightBrace:} TStringEnd:' TStringStart:RT' TStringEnd:' Newline"},
        // Three levels of fields in one f-string are allowed.
        {"f'{x:{y:{z}}}'",
         "FStringStart:f' LeftBrace:{ Name:x Colon:: LeftBrace:{ Name:y Colon:: LeftBrace:{ Name:z RightBrace:} "
         "RightBrace:} RightBrace:} FStringEnd:' Newline"},
    });
}

TEST(Lexer, FStringErrors) {
    // In `f'{x#}'` the comment runs to the end of the line and takes the `}` and the quote with
    // it, which is why the brace counts as never closed. `f'{x:{y:{z:{w}}}}'` fails at its fourth
    // `{`, offset 11; three levels are accepted in FStrings above.
    expect_errors({
        {"f'abc\nx", "Unterminated f-string literal @0-2"},
        {"f'''abc\n", "Unterminated triple-quoted f-string literal @0-4"},
        {"t'abc", "Unterminated t-string literal @0-2"},
        {"f'}'", "F-string: single '}' is not allowed @2-3"},
        {"f'{x}}'", "F-string: single '}' is not allowed @5-6"},
        {"f'{'", "F-string: expecting '}' @3-4"},
        {"f'{x:abc'", "F-string: expecting '}' @8-9"},
        {"f'{x#}'", "'{' was never closed @2-3"},
        {"f'{x:{y:{z:{w}}}}'", "F-string: expressions nested too deeply @11-12"},
        {"f'\\N{}'", "Malformed \\N character escape @2-4"},
        {"f'\\x1{x}'", "Truncated \\xXX escape @2-5"},
        {"f'{x)}'", "Closing parenthesis ')' does not match opening parenthesis '{' @4-5"},
    });
    // Recovery closes the string so the stream stays balanced.
    EXPECT_EQ(lex("f'{x:abc'\ny"),
              "FStringStart:f' LeftBrace:{ Name:x Colon:: FStringMiddle:abc FStringEnd:' Newline Name:y Newline");
    // With no closing quote to point at, the end token is still given, with an empty range. Start
    // and end tokens thus pair up even in bad input, though a missing `}` is not made up, as the
    // case before shows.
    EXPECT_EQ(lex("f'ab\ny"), "FStringStart:f' FStringMiddle:ab FStringEnd: Newline Name:y Newline");
}

TEST(Lexer, FStringNestingLimit) {
    // Wraps `x` from the inside out, reusing the same quote at each level: nest(2) is
    // `f"{f"{x}"}"`. That is valid since a field may contain the quote of its own string.
    auto nest = [](int n) {
        std::string s = "x";
        for (int i = 0; i < n; ++i) s = "f\"{" + s + "}\"";
        return s;
    };
    // 149 levels are the most that lex without an error. The next one must give a single error and
    // still leave a balanced stream.
    EXPECT_EQ(errors_of(nest(149)), "");
    std::string deep = nest(150);
    TokenizedText out = tokenize(deep);
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_EQ(out.errors[0].message, "Too many nested f-strings");
    check_invariants(deep, out);
}

// ---------------------------------------------------------------- encoding

TEST(Lexer, EncodingErrors) {
    // The `sv` suffix is needed where the text holds a null byte, as a string_view made from a
    // plain literal stops at the first one. Neighbouring bad bytes are joined into one error: two
    // nulls give 1-3, and the three bytes of the surrogate give 1-4. A lead byte before a line
    // break doesn't swallow the break, so C3 there gives 2-3.
    expect_errors({
        {"a\0b"sv, "Source contains a null byte @1-2"},
        {"'\0\0'"sv, "Source contains a null byte @1-3"},
        {"x\xff\xfe = 1", "Invalid UTF-8 byte sequence @1-3"},
        {"# \xc3\n", "Invalid UTF-8 byte sequence @2-3"},
        {"'\xed\xa0\x80'", "Invalid UTF-8 byte sequence @1-4"},      // a surrogate
        {"x = '\xc0\xaf'", "Invalid UTF-8 byte sequence @5-7"},      // an overlong form
        {"\xf4\x90\x80\x80", "Invalid UTF-8 byte sequence @0-4"},    // above U+10FFFF
        {"é\xe9", "Invalid UTF-8 byte sequence @2-3"},
    });
}

// Names, string bodies, indentation and the encoding check are scanned a
// block of bytes at a time: a run of any length, ending anywhere in or
// after a block, gives the tokens and errors a short one gives.
TEST(Lexer, RunsOfAnyLength) {
    // Goes past the steps of 64 and 16 bytes that ascii_end() takes, so runs end at every place in
    // a block as well as just before and after its edge.
    for (std::size_t n = 1; n <= 80; ++n) {
        SCOPED_TRACE("run of " + std::to_string(n));
        std::string name = "n";
        // Mixes the kinds of character a name may hold: for n = 5 the name is `nZ_9a`. None of the
        // names made this way is a keyword, which would change the expected kind.
        for (std::size_t i = 1; i < n; ++i) name += "aZ_9"[i % 4];
        const std::string body(n, 'b'), spaces(n, ' ');
        auto at = [](std::size_t start, std::size_t end) {
            return " @" + std::to_string(start) + "-" + std::to_string(end);
        };

        EXPECT_EQ(lex(name), "Name:" + name + " Newline");
        EXPECT_EQ(lex(name + "(x)"), "Name:" + name + " LeftParen:( Name:x RightParen:) Newline");
        // The scan must go on after the ASCII run when the next character is a non-ASCII letter,
        // and must stop at `$` in the case below.
        EXPECT_EQ(lex(name + "\xc3\xa9"), "Name:" + name + "\xc3\xa9 Newline");
        EXPECT_EQ(lex(name + "$"), "Name:" + name + " Error:$ Newline");

        EXPECT_EQ(lex("'" + body + "' x"), "String:'" + body + "' Name:x Newline");
        // The quote behind the backslash belongs to the body, so the block scan has to stop at the
        // backslash and not just look for the next quote.
        EXPECT_EQ(lex("'" + body + "\\'x'"), "String:'" + body + "\\'x' Newline");
        // A line break and a single quote both interrupt the run here, and neither may end a
        // triple-quoted string.
        EXPECT_EQ(lex("'''" + body + "\n'" + body + "'''"), "String:'''" + body + "\n'" + body + "''' Newline");
        EXPECT_EQ(errors_of("'" + body + "\nx"), "Unterminated string literal" + at(0, 1));
        // The opening quote is byte 0 and the body fills 1 to n, so the backslash is at n + 1.
        // With n = 3 the error is at 4-6, the two bytes of `\x`.
        EXPECT_EQ(errors_of("'" + body + "\\x'"), "Truncated \\xXX escape" + at(n + 1, n + 3));

        EXPECT_EQ(errors_of("# " + body + "\xff"), "Invalid UTF-8 byte sequence" + at(n + 2, n + 3));
        // The null byte is added as a char, because the literal "\0" would append nothing. It sits
        // behind two runs of n bytes and the two bytes of `é`, hence 2 * n + 2; the second run
        // starts at a different offset in the block from the first.
        EXPECT_EQ(errors_of(body + "\xc3\xa9" + body + '\0'), "Source contains a null byte" + at(2 * n + 2, 2 * n + 3));

        // All three indented lines have n spaces, so there is one Indent however wide it is: the
        // limit on indentation counts levels, not columns.
        EXPECT_EQ(lex("if x:\n" + spaces + "y\n" + spaces + "z\n\n" + spaces + "# c\nw"),
                  "If:if Name:x Colon:: Newline Indent Name:y Newline Name:z Newline NonLogicalNewline "
                  "Comment:# c NonLogicalNewline Dedent Name:w Newline");
    }
}

// ----------------------------------------------------------------- hostile

TEST(Lexer, RandomBytesKeepInvariants) {
    // A fixed seed gives the same inputs on every run. The numbers are reduced with % because the
    // standard fixes the output of mt19937 but not that of its distributions, which may differ
    // between libraries.
    std::mt19937 rng(12345);
    // Characters that switch the lexer's state: brackets, quotes, string prefixes, backslash, line
    // breaks and the letters that occur in numbers. Purely random bytes would seldom combine them.
    const std::string_view alphabet = "()[]{}'\"\\#:=!\n\r\t \f fbrtu{}x0123456789._eEjJ+-";
    for (int round = 0; round < 3000; ++round) {
        std::string text(std::size_t(rng() % 64), ' ');
        // Odd rounds use any byte value, which mostly tests bad encoding; even rounds draw from
        // the alphabet. The length may be 0, so the empty text is tried too.
        for (char& c : text) c = round % 2 ? char(rng()) : alphabet[rng() % alphabet.size()];
        TokenizedText out = tokenize(text);
        check_invariants(text, out);
        // Stops at the first bad input, printed with its unprintable bytes escaped so that it can
        // be turned into a case of its own.
        if (HasFatalFailure()) {
            ADD_FAILURE() << "input bytes: " << ::testing::PrintToString(text);
            return;
        }
    }
}

TEST(Lexer, MutatedSourceKeepsInvariants) {
    // Packs many constructs close together, so a small edit lands near a change of state: nested
    // fields, doubled braces, raw bytes, a triple-quoted string across lines, and both tabs and
    // spaces as indentation. Only the invariants are checked, so this text need not lex without
    // errors.
    const std::string base =
        "class A(B):\n    def f(self, x: int = 0x1f, *a, **k) -> 'T':\n\tif x:\n"
        "        return f\"{x!r:>{w}} {{y}} {'a' + \\\"b\\\"}\" + rb'\\x00' + '''\\N{DIGIT ONE}\n'''\n"
        "    async def g(): await h[1:2, ...] @ 3j  # c\n";
    std::mt19937 rng(777);
    // Single bytes are picked from this list, so `é` goes in as one of its halves. Together with
    // FF this puts malformed UTF-8 in the middle of ordinary code.
    const std::string_view inserts = "({[]})'\"\\#\n\r\tfFrtb{}:!=é\xff";
    for (int round = 0; round < 3000; ++round) {
        std::string text = base;
        // Counts down to 0 inclusive, so each round makes one to four edits, each applied to the
        // result of the one before.
        for (int k = int(rng() % 4); k >= 0; --k) {
            std::size_t at = rng() % text.size();
            switch (rng() % 3) {
                case 0: text.erase(at, 1 + rng() % 3); break;
                case 1: text.insert(at, 1, inserts[rng() % inserts.size()]); break;
                default: text[at] = inserts[rng() % inserts.size()]; break;
            }
            // The next edit computes `rng() % text.size()`, which would divide by zero on an empty
            // text.
            if (text.empty()) text = "x";
        }
        check_invariants(text, tokenize(text));
        if (HasFatalFailure()) {
            ADD_FAILURE() << "input: " << ::testing::PrintToString(text);
            return;
        }
    }
}

TEST(Lexer, HugeInputsFinish) {
    // There is no time limit in the code: what is tested is that the loop ends in reasonable time.
    // Work that grows with the square of the input would take about 10^12 steps for a million
    // characters.
    const std::size_t n = 1'000'000;
    const std::size_t m = 200'000;  // for inputs with an error per character
    const std::string inputs[] = {
        std::string(n, '('),
        std::string(n, '"'),
        std::string(n, '\''),
        "x = '" + std::string(4 * n, 'a') + "'\n",
        "x = " + std::string(n, '1') + "\n",
        std::string(n, '\0'),
        [] {
            // Opens f-strings far beyond the limit of 149 and closes none of them, so both the
            // nesting error and the recovery at the end of the text are reached.
            std::string s;
            for (int i = 0; i < 100000; ++i) s += "f'{";
            return s;
        }(),
        [] {
            // Each line is a space deeper than the last, about 4.5 million characters in all, and
            // passes the limit of 99 levels early on. The lines after that must stay cheap and
            // must not unbalance the Indent tokens.
            std::string s;
            for (int i = 0; i < 3000; ++i) s += std::string(std::size_t(i), ' ') + "if x:\n";
            return s;
        }(),
        std::string(n, '{') + "f'" + std::string(n, '}'),
        std::string(m, ')'),
        std::string(m, '\\') + "\n",
        std::string(m, '\xff'),
        // Mismatched closers must not rescan the open brackets each time.
        std::string(m, '(') + std::string(m, ']'),
        std::string(m, '[') + "f'{" + std::string(m, ']'),
        // Each unterminated quote closes one open f-string; the rest of the
        // line must not be rescanned for every one of them.
        [&] {
            std::string s;
            // The openers and the quotes need separate loops: all the f-strings have to be open
            // before the first quote arrives. The backslash after each quote is an error in
            // itself.
            for (std::size_t i = 0; i < m; ++i) s += "f'{";
            for (std::size_t i = 0; i < m; ++i) s += "'\\";
            return s;
        }(),
    };
    for (const std::string& text : inputs) {
        TokenizedText out = tokenize(text);
        check_invariants(text, out);
        // Returns without printing the input, unlike the random tests, since it would be hundreds
        // of thousands of characters or more.
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace pyparser
