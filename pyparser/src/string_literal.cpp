// Values of string literals, and the escape rules the lexer validates with.
#include "pyparser/string_literal.h"

#include "string_literal_decode.h"
#include "unicode_tables.h"

namespace pyparser {
namespace detail {
namespace {

// Returns -1 for a non-digit, which callers use as the end-of-digits test; 0 is a valid digit, so
// they must compare with `>= 0`.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}


bool is_name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '-';
}

EscapeResult invalid(std::size_t offset, std::size_t length, std::string_view message) {
    return {EscapeResult::Status::Invalid, uint32_t(offset), uint32_t(length), message};
}

}  // namespace

// A null `out` means validate only; otherwise decoded text is appended to it. Both modes share one
// walk so they agree on where escapes end. Offsets in the result count from the start of `body`.
// On failure `out` may already hold a partial value, which the caller must discard.
EscapeResult process_literal_body(std::string_view body, LiteralFlags flags, std::string* out) {
    // Validation only looks at escapes; most literals have none.
    if (!out && body.find('\\') == std::string_view::npos) return {};
    const std::size_t n = body.size();
    std::size_t i = 0;
    while (i < n) {
        char c = body[i];
        // This comes before the raw test because line endings are normalized in raw literals too.
        if (c == '\r') {  // CR LF and lone CR read as LF
            if (out) *out += '\n';
            i += (i + 1 < n && body[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        // Also ahead of the raw test: `{{` gives `{` in raw f-strings as well. A single brace
        // falls through and is copied.
        if (flags.fstring_literal && (c == '{' || c == '}') && i + 1 < n && body[i + 1] == c) {
            if (out) *out += c;
            i += 2;
            continue;
        }
        if (c != '\\' || flags.raw) {
            if (out) *out += c;
            ++i;
            continue;
        }
        // A backslash escape.
        const std::size_t start = i;
        if (i + 1 >= n) {  // lone trailing backslash (only in an f-string run)
            if (out) *out += '\\';
            ++i;
            continue;
        }
        char e = body[i + 1];
        // From here `i` is past the backslash and its letter while `start` stays on the backslash,
        // so `i - start` is the escape's length in every result below.
        i += 2;
        switch (e) {
            // A backslash before a line end joins the lines and adds nothing; CR LF is skipped as
            // one line end.
            case '\n': break;
            case '\r':
                if (i < n && body[i] == '\n') ++i;
                break;
            case '\\': if (out) *out += '\\'; break;
            case '\'': if (out) *out += '\''; break;
            case '"': if (out) *out += '"'; break;
            case 'a': if (out) *out += '\a'; break;
            case 'b': if (out) *out += '\b'; break;
            case 'f': if (out) *out += '\f'; break;
            case 'n': if (out) *out += '\n'; break;
            case 'r': if (out) *out += '\r'; break;
            case 't': if (out) *out += '\t'; break;
            case 'v': if (out) *out += '\v'; break;
            case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
                uint32_t v = uint32_t(e - '0');
                // Takes at most two more digits. `\1018` goes 1, 8, 65, giving `A`, and the `8` is
                // then ordinary text.
                for (int k = 0; k < 2 && i < n && body[i] >= '0' && body[i] <= '7'; ++k, ++i)
                    v = v * 8 + uint32_t(body[i] - '0');
                if (out) {
                    // Three octal digits reach 511, more than a byte holds, so bytes keep the low
                    // eight bits: `\777` becomes 255. In a str the same escape is code point 511.
                    if (flags.bytes) *out += char(v & 0xFF);
                    else unicode::append_utf8(*out, v);
                }
                break;
            }
            case 'x':
            case 'u':
            case 'U': {
                if (e != 'x' && flags.bytes) {  // not an escape in bytes
                    // Only the two characters are copied here; the digits after them are picked up
                    // by the loop as plain text.
                    if (out) { *out += '\\'; *out += e; }
                    break;
                }
                const int digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
                uint32_t v = 0;
                int k = 0;
                // Stops at the first non-hex character, so `\x4g` fails with length 3, leaving out
                // the `g`. Eight digits are exactly 32 bits, so `v` cannot overflow.
                for (; k < digits && i < n && hex_value(body[i]) >= 0; ++k, ++i)
                    v = v * 16 + uint32_t(hex_value(body[i]));
                if (k < digits) {
                    return invalid(start, i - start, e == 'x'   ? "Truncated \\xXX escape"
                                                      : e == 'u' ? "Truncated \\uXXXX escape"
                                                                 : "Truncated \\UXXXXXXXX escape");
                }
                if (v > 0x10FFFF) return invalid(start, i - start, "Illegal Unicode character in escape");
                if (out) {
                    if (flags.bytes) {
                        *out += char(v);
                    } else if (v >= 0xD800 && v <= 0xDFFF) {
                        // Surrogates are legal in a Python str but have no valid UTF-8 form.
                        // Validation therefore accepts them, and only decoding gives up, with
                        // Unsupported rather than Invalid.
                        return {EscapeResult::Status::Unsupported, uint32_t(start), uint32_t(i - start), {}};
                    } else {
                        unicode::append_utf8(*out, v);
                    }
                }
                break;
            }
            case 'N': {
                if (flags.bytes) {
                    if (out) *out += "\\N";
                    break;
                }
                // A separate index leaves `i` in place if the form is malformed, so the error
                // covers just `\N`. For `\N{DASH}`, the closing brace is at 7, `i` becomes 8, and
                // the length is 8. `\N{}` is rejected by `j > i + 1`.
                std::size_t j = i;
                if (j < n && body[j] == '{') {
                    ++j;
                    while (j < n && is_name_char(body[j])) ++j;
                    if (j < n && body[j] == '}' && j > i + 1) {
                        i = j + 1;
                        // Only the shape of the name is checked, not whether such a character
                        // exists, so validation passes but no value can be produced.
                        if (out) return {EscapeResult::Status::Unsupported, uint32_t(start), uint32_t(i - start), {}};
                        break;
                    }
                }
                return invalid(start, i - start, "Malformed \\N character escape");
            }
            default:
                // Unknown escapes keep their backslash (the interpreter only warns).
                if (out) *out += '\\';
                // Steps back so the loop handles the character itself. `\d` gives both characters,
                // and in an f-string `\{{` still folds its braces into one.
                i -= 1;
                break;
        }
    }
    return {};
}

}  // namespace detail

namespace {

// Splits one complete literal into its prefix flags and body; false when
// the range does not hold a well-formed literal.
bool split_literal(std::string_view text, detail::LiteralFlags& flags, std::string_view& body) {
    // The flags are filled in as letters are read, so they mean nothing when the result is false.
    // Setting bit 0x20 folds upper case to lower.
    std::size_t p = 0;
    while (p < text.size() && p < 3 && text[p] != '\'' && text[p] != '"') {
        char c = char(text[p] | 0x20);
        if (c == 'r') flags.raw = true;
        else if (c == 'b') flags.bytes = true;
        else if (c != 'u') return false;  // f/t strings are never plain constants
        ++p;
    }
    if (p >= text.size()) return false;
    const char q = text[p];
    if (q != '\'' && q != '"') return false;
    const std::size_t rest = text.size() - p;
    // `rest` counts from the opening quote. For `rb'ab'`, `p` is 2, `rest` is 4 and the body is
    // the 2 bytes from index 3. `''` has `rest` 2, so it is not triple and has an empty body.
    const bool triple = rest >= 3 && text[p + 1] == q && text[p + 2] == q;
    const std::size_t qlen = triple ? 3 : 1;
    // Keeps the opening and closing quotes from overlapping: five quotes in a row look triple but
    // need at least 6, so they fail.
    if (rest < 2 * qlen) return false;
    if (!triple && rest > 2 && text[p + 1] == q) return false;  // '' is the whole literal
    for (std::size_t k = 0; k < qlen; ++k)
        if (text[text.size() - 1 - k] != q) return false;
    body = text.substr(p + qlen, rest - 2 * qlen);
    return true;
}

}  // namespace

// `source` must be the text the constant's ranges index into. One part that cannot be decoded
// makes the whole result empty, never a partial string.
std::optional<std::string> string_literal_value(std::string_view source, const Constant& constant) {
    if (constant.kind() != ConstantKind::Str) return std::nullopt;
    std::string value;
    for (const ByteRange& part : constant.parts()) {
        // Checked before `substr`, which throws if the start lies past the end of the source.
        if (part.start > part.end || part.end > source.size()) return std::nullopt;
        std::string_view text = source.substr(part.start, part.end - part.start);
        // Fresh flags for each part, since a prefix covers only its own literal: `r"\n" "\n"`
        // gives a backslash, an `n` and then a real newline.
        detail::LiteralFlags flags;
        std::string_view body;
        if (constant.in_fstring_literal()) {
            flags.raw = constant.fstring_raw();
            flags.fstring_literal = true;
            body = text;
        } else if (!split_literal(text, flags, body) || flags.bytes) {
            return std::nullopt;
        }
        // Each part appends to the same `value`, which is how adjacent literals are joined.
        // Invalid and Unsupported are not told apart here.
        if (detail::process_literal_body(body, flags, &value).status != detail::EscapeResult::Status::Ok)
            return std::nullopt;
    }
    return value;
}

}  // namespace pyparser
