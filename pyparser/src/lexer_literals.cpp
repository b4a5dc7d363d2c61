// Names, keywords, numbers, string and f-string literals, encoding checks.
#include <cstdio>
#include <cstring>

#include "lexer_internal.h"
#include "string_literal_decode.h"
#include "unicode_tables.h"

namespace pyparser::detail {

namespace {

bool is_digit(char c) { return unsigned(static_cast<unsigned char>(c)) - '0' < 10u; }
bool is_hex_digit(char c) {
    return is_digit(c) || unsigned((static_cast<unsigned char>(c) | 0x20) - 'a') < 6u;
}

std::string utf8_of(uint32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    return out;
}

TokenKind keyword_kind(std::string_view w) {
    using K = TokenKind;
    switch (w.size()) {
        case 2:
            if (w == "if") return K::If;
            if (w == "in") return K::In;
            if (w == "is") return K::Is;
            if (w == "or") return K::Or;
            if (w == "as") return K::As;
            break;
        case 3:
            if (w == "def") return K::Def;
            if (w == "for") return K::For;
            if (w == "and") return K::And;
            if (w == "not") return K::Not;
            if (w == "try") return K::Try;
            if (w == "del") return K::Del;
            break;
        case 4:
            if (w == "None") return K::None;
            if (w == "True") return K::True;
            if (w == "else") return K::Else;
            if (w == "elif") return K::Elif;
            if (w == "from") return K::From;
            if (w == "pass") return K::Pass;
            if (w == "with") return K::With;
            break;
        case 5:
            if (w == "False") return K::False;
            if (w == "class") return K::Class;
            if (w == "while") return K::While;
            if (w == "yield") return K::Yield;
            if (w == "break") return K::Break;
            if (w == "raise") return K::Raise;
            if (w == "async") return K::Async;
            if (w == "await") return K::Await;
            break;
        case 6:
            if (w == "return") return K::Return;
            if (w == "import") return K::Import;
            if (w == "lambda") return K::Lambda;
            if (w == "assert") return K::Assert;
            if (w == "except") return K::Except;
            if (w == "global") return K::Global;
            break;
        case 7:
            if (w == "finally") return K::Finally;
            break;
        case 8:
            if (w == "continue") return K::Continue;
            if (w == "nonlocal") return K::Nonlocal;
            break;
    }
    return K::Name;
}

bool is_string_prefix(std::string_view w) {
    auto low = [](char c) { return char(c | 0x20); };
    if (w.size() == 1) {
        char c = low(w[0]);
        return c == 'r' || c == 'u' || c == 'b' || c == 'f' || c == 't';
    }
    if (w.size() == 2) {
        char a = low(w[0]), b = low(w[1]);
        if (a == 'r') std::swap(a, b);
        return b == 'r' && (a == 'b' || a == 'f' || a == 't');
    }
    return false;
}

// Bytes that end a run of plain string text.
struct StopTable {
    bool stop[256] = {};
    constexpr StopTable(std::initializer_list<char> chars) {
        for (char c : chars) stop[static_cast<unsigned char>(c)] = true;
    }
};
constexpr StopTable kSingleStops[2] = {{'\'', '\\', '\n', '\r'}, {'"', '\\', '\n', '\r'}};
constexpr StopTable kTripleStops[2] = {{'\'', '\\'}, {'"', '\\'}};
constexpr StopTable kFStringStops[2] = {{'\'', '\\', '\n', '\r', '{', '}'}, {'"', '\\', '\n', '\r', '{', '}'}};

uint32_t skip_plain(const Lexer& lx, uint32_t p, const StopTable& table) {
    const auto* d = reinterpret_cast<const unsigned char*>(lx.text.data());
    const uint32_t n = uint32_t(lx.size());
    while (p < n && !table.stop[d[p]]) ++p;
    return p;
}

// Closes the innermost f-string with an end token at [start, end), dropping
// replacement fields left open.
void close_fstring(Lexer& lx, uint32_t start, uint32_t end) {
    const OpenFString f = lx.fstrings.back();
    while (lx.brackets.size() > f.bracket_base) lx.pop_bracket();
    lx.add(f.is_template ? TokenKind::TStringEnd : TokenKind::FStringEnd, start, end);
    lx.fstrings.pop_back();
}

void check_escapes(Lexer& lx, uint32_t body_start, uint32_t body_end, LiteralFlags flags) {
    std::string_view body = lx.text.substr(body_start, body_end - body_start);
    EscapeResult r = process_literal_body(body, flags, nullptr);
    if (r.status == EscapeResult::Status::Invalid)
        lx.error(std::string(r.message), body_start + r.offset, body_start + r.offset + r.length);
}

}  // namespace

std::string invalid_character_message(uint32_t cp) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X", unsigned(cp));
    if (unicode::is_printable(cp)) return "Invalid character '" + utf8_of(cp) + "' (" + hex + ")";
    return std::string("Invalid non-printable character ") + hex;
}

void check_encoding(Lexer& lx) {
    const auto* d = reinterpret_cast<const unsigned char*>(lx.text.data());
    const std::size_t n = lx.size();
    std::size_t i = 0;
    while (i < n) {
        // Plain ASCII without NUL bytes, eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, d + i, 8);
            const uint64_t has_zero = (w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL;
            if ((w & 0x8080808080808080ULL) || has_zero) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned char b = d[i];
        if (b == 0) {
            std::size_t j = i;
            while (j < n && d[j] == 0) ++j;
            lx.error("Source contains a null byte", uint32_t(i), uint32_t(j));
            i = j;
        } else if (b < 0x80) {
            ++i;
        } else {
            uint32_t cp;
            int len = unicode::decode_utf8(lx.text.data(), n, i, cp);
            if (len > 0) {
                i += std::size_t(len);
                continue;
            }
            std::size_t j = i + 1;
            while (j < n && d[j] >= 0x80 && unicode::decode_utf8(lx.text.data(), n, j, cp) == 0) ++j;
            lx.error("Invalid UTF-8 byte sequence", uint32_t(i), uint32_t(j));
            i = j;
        }
    }
}

void lex_word(Lexer& lx) {
    const uint32_t s = lx.pos;
    const uint32_t n = uint32_t(lx.size());
    uint32_t p = s;
    bool ascii = true;
    for (;;) {
        const char* d = lx.text.data();
        while (p < n && kWordChars.word[static_cast<unsigned char>(d[p])]) ++p;
        if (p < n && static_cast<unsigned char>(lx.text[p]) >= 0x80) {
            uint32_t cp;
            int len = unicode::decode_utf8(lx.text.data(), n, p, cp);
            if (len > 0) {
                ascii = false;
                p += uint32_t(len);
                continue;
            }
        }
        break;
    }
    if (p == s) {  // an invalid UTF-8 byte, already reported
        lx.add(TokenKind::Error, s, s + 1);
        lx.pos = s + 1;
        return;
    }
    std::string_view word = lx.text.substr(s, p - s);
    if (ascii) {
        const char next = lx.at(p);
        if (word.size() <= 2 && (next == '"' || next == '\'') && is_string_prefix(word)) {
            lex_string(lx, s, p);
            return;
        }
        lx.add(keyword_kind(word), s, p);
        lx.pos = p;
        return;
    }
    for (uint32_t i = s; i < p;) {
        uint32_t cp;
        int len = unicode::decode_utf8(lx.text.data(), n, i, cp);
        bool ok = i == s ? unicode::is_identifier_start(cp) : unicode::is_identifier_continue(cp);
        if (!ok) {
            lx.error(invalid_character_message(cp), i, i + uint32_t(len));
            lx.add(TokenKind::Error, s, p);
            lx.pos = p;
            return;
        }
        i += uint32_t(len);
    }
    lx.add(TokenKind::Name, s, p);
    lx.pos = p;
}

void lex_number(Lexer& lx) {
    const uint32_t s = lx.pos;
    uint32_t p = s;
    char c = lx.at(p);
    bool failed = false;
    auto next = [&] { c = lx.at(++p); };
    auto fail = [&](std::string message) {
        if (!failed) {
            failed = true;
            uint32_t e = p;
            while (e < lx.size() && is_ascii_word_char(lx.text[e])) ++e;
            lx.error(std::move(message), s, e);
            p = e;
        }
        return false;
    };
    // A number may be followed directly by a keyword that can follow it in
    // valid code (`1if x else y`); any other name character is an error.
    auto check_end = [&](uint32_t at, const char* kind) {
        const char d = lx.at(at);
        auto then = [&](std::string_view rest) { return lx.text.substr(at + 1, rest.size()) == rest; };
        const char d1 = lx.at(at + 1);
        bool keyword = (d == 'a' && then("nd")) || (d == 'e' && then("lse")) || (d == 'f' && then("or")) ||
                       (d == 'i' && (d1 == 'f' || d1 == 'n' || d1 == 's')) || (d == 'o' && then("r")) ||
                       (d == 'n' && then("ot"));
        if (!keyword && is_ascii_word_char(d)) return fail(std::string("Invalid ") + kind + " literal");
        return true;
    };
    auto decimal_tail = [&] {  // at a digit: digits with single underscores between
        for (;;) {
            while (is_digit(c)) next();
            if (c != '_') return true;
            next();
            if (!is_digit(c)) return fail("Invalid decimal literal");
        }
    };
    // Fraction, exponent and imaginary suffix, from the first character after
    // the integer part.
    auto float_rest = [&] {
        if (c == '.') {
            next();
            if (is_digit(c) && !decimal_tail()) return false;
        }
        if (c == 'e' || c == 'E') {
            const uint32_t e_at = p;
            next();
            if (c == '+' || c == '-') {
                next();
                if (!is_digit(c)) return fail("Invalid decimal literal");
            } else if (!is_digit(c)) {
                // Not an exponent: the number ends before the `e`.
                if (!check_end(e_at, "decimal")) return false;
                p = e_at;
                return true;
            }
            if (!decimal_tail()) return false;
        }
        if (c == 'j' || c == 'J') {
            next();
            return check_end(p, "imaginary");
        }
        return check_end(p, "decimal");
    };
    // Digits of a based literal with single underscores between them.
    auto based = [&](const char* kind, auto is_valid_digit, bool report_digit) {
        next();
        do {
            if (c == '_') next();
            if (!is_valid_digit(c)) {
                if (report_digit && is_digit(c))
                    return fail(std::string("Invalid digit '") + c + "' in " + kind + " literal");
                return fail(std::string("Invalid ") + kind + " literal");
            }
            while (is_valid_digit(c)) next();
        } while (c == '_');
        if (report_digit && is_digit(c))
            return fail(std::string("Invalid digit '") + c + "' in " + kind + " literal");
        return check_end(p, kind);
    };

    if (c == '0') {
        next();
        if (c == 'x' || c == 'X') {
            based("hexadecimal", is_hex_digit, false);
        } else if (c == 'o' || c == 'O') {
            based("octal", [](char d) { return d >= '0' && d <= '7'; }, true);
        } else if (c == 'b' || c == 'B') {
            based("binary", [](char d) { return d == '0' || d == '1'; }, true);
        } else {
            bool ok = true;
            bool nonzero = false;
            for (;;) {
                if (c == '_') {
                    next();
                    if (!is_digit(c)) {
                        ok = fail("Invalid decimal literal");
                        break;
                    }
                }
                if (c != '0') break;
                next();
            }
            if (ok && is_digit(c)) {
                nonzero = true;
                ok = decimal_tail();
            }
            if (ok) {
                if (c == '.' || c == 'e' || c == 'E' || c == 'j' || c == 'J') {
                    float_rest();
                } else if (nonzero) {
                    fail("Leading zeros in decimal integer literals are not permitted; "
                         "use an 0o prefix for octal integers");
                } else {
                    check_end(p, "decimal");
                }
            }
        }
    } else {
        if (c == '.' || decimal_tail()) float_rest();
    }
    lx.add(TokenKind::Number, s, p);
    lx.pos = p;
}

void lex_string(Lexer& lx, uint32_t start, uint32_t quote_pos) {
    bool raw = false, bytes = false, fstring = false, tstring = false;
    for (uint32_t i = start; i < quote_pos; ++i) {
        switch (lx.text[i] | 0x20) {
            case 'r': raw = true; break;
            case 'b': bytes = true; break;
            case 'f': fstring = true; break;
            case 't': tstring = true; break;
            default: break;
        }
    }
    const char q = lx.text[quote_pos];
    const bool triple = lx.at(quote_pos + 1) == q && lx.at(quote_pos + 2) == q;
    const uint32_t qlen = triple ? 3 : 1;
    const uint32_t body_start = quote_pos + qlen;
    const int qi = q == '"' ? 1 : 0;
    const uint32_t n = uint32_t(lx.size());

    if (fstring || tstring) {
        if (lx.fstrings.size() >= kMaxFStringNesting && !lx.reported_fstring_depth) {
            lx.reported_fstring_depth = true;
            lx.error("Too many nested f-strings", start, body_start);
        }
        lx.fstrings.push_back(OpenFString{{start, body_start}, uint32_t(lx.brackets.size()), q, triple, raw, tstring, 0});
        lx.add(tstring ? TokenKind::TStringStart : TokenKind::FStringStart, start, body_start);
        lx.pos = body_start;
        return;
    }

    uint32_t p = body_start;
    uint32_t end = 0;  // past the closing quote(s); 0 while unterminated
    const StopTable& stops = triple ? kTripleStops[qi] : kSingleStops[qi];
    Lexer::UnterminatedScan& known = lx.unterminated[qi][triple];
    if (known.body_start <= body_start && body_start <= known.end) {
        p = known.end;
    } else {
        for (;;) {
            p = skip_plain(lx, p, stops);
            if (p >= n) break;
            const char ch = lx.text[p];
            if (ch == '\\') {
                ++p;
                if (p < n) p += (lx.text[p] == '\r' && lx.at(p + 1) == '\n') ? 2 : 1;
            } else if (ch == q) {
                if (!triple) {
                    end = p + 1;
                    break;
                }
                if (lx.at(p + 1) == q && lx.at(p + 2) == q) {
                    end = p + 3;
                    break;
                }
                ++p;
            } else {
                break;  // a line break ends a single-quoted literal
            }
        }
    }
    if (p > n) p = n;

    if (end == 0) {
        known = {body_start, p};
        if (!lx.fstrings.empty() && lx.brackets.size() > lx.fstrings.back().bracket_base && start == quote_pos &&
            lx.fstrings.back().quote == q && lx.fstrings.back().triple == triple) {
            // Most likely the end of the enclosing f-string with a field left open.
            lx.error(lx.fstrings.back().is_template ? "T-string: expecting '}'" : "F-string: expecting '}'",
                     quote_pos, body_start);
            close_fstring(lx, quote_pos, body_start);
            lx.pos = body_start;
            return;
        }
        lx.error(triple ? "Unterminated triple-quoted string literal" : "Unterminated string literal", start,
                 body_start);
        lx.add(TokenKind::Error, start, p);
        lx.pos = p;
        return;
    }

    const uint32_t body_end = end - qlen;
    if (bytes) {
        for (uint32_t i = body_start; i < body_end; ++i) {
            if (static_cast<unsigned char>(lx.text[i]) >= 0x80) {
                uint32_t cp;
                int len = unicode::decode_utf8(lx.text.data(), n, i, cp);
                lx.error("Bytes can only contain ASCII literal characters", i, i + uint32_t(len > 0 ? len : 1));
                break;
            }
        }
    }
    if (!raw) check_escapes(lx, body_start, body_end, LiteralFlags{false, bytes, false});
    lx.add(TokenKind::String, start, end);
    lx.pos = end;
}

void lex_fstring_text(Lexer& lx) {
    OpenFString& f = lx.fstrings.back();
    const bool in_spec = lx.brackets.size() > f.bracket_base;
    const TokenKind middle = f.is_template ? TokenKind::TStringMiddle : TokenKind::FStringMiddle;
    const uint32_t n = uint32_t(lx.size());
    const StopTable& stops = kFStringStops[f.quote == '"' ? 1 : 0];
    const uint32_t run_start = lx.pos;
    uint32_t p = lx.pos;
    auto flush = [&] {
        if (p > run_start) {
            lx.add(middle, run_start, p);
            if (!f.raw) check_escapes(lx, run_start, p, LiteralFlags{false, false, true});
        }
    };
    auto unterminated = [&] {
        flush();
        const char* what = f.is_template ? (f.triple ? "Unterminated triple-quoted t-string literal"
                                                     : "Unterminated t-string literal")
                                         : (f.triple ? "Unterminated triple-quoted f-string literal"
                                                     : "Unterminated f-string literal");
        lx.error(what, f.start_token.start, f.start_token.end);
        close_fstring(lx, p, p);
        lx.pos = p;
    };
    for (;;) {
        p = skip_plain(lx, p, stops);
        if (p >= n) {
            unterminated();
            return;
        }
        const char ch = lx.text[p];
        if (ch == f.quote) {
            if (f.triple && !(lx.at(p + 1) == f.quote && lx.at(p + 2) == f.quote)) {
                ++p;
                continue;
            }
            const uint32_t qlen = f.triple ? 3 : 1;
            flush();
            if (in_spec)
                lx.error(f.is_template ? "T-string: expecting '}'" : "F-string: expecting '}'", p, p + qlen);
            close_fstring(lx, p, p + qlen);
            lx.pos = p + qlen;
            return;
        }
        switch (ch) {
            case '\n':
            case '\r':
                if (!f.triple) {
                    if (in_spec) {
                        // The line break ends the format spec; the field goes on
                        // in ordinary mode (as the 3.13 reference accepts).
                        flush();
                        lx.brackets.back().in_spec = false;
                        lx.pos = p;
                        return;
                    }
                    unterminated();
                    return;
                }
                ++p;
                break;
            case '\\': {
                const char e = lx.at(p + 1);
                if (p + 1 >= n || e == '{' || e == '}') {  // a brace after a backslash keeps its meaning
                    ++p;
                } else if (!f.raw && e == 'N' && lx.at(p + 2) == '{') {
                    // \N{NAME}: its braces are not a replacement field.
                    uint32_t j = p + 3;
                    while (j < n && (is_ascii_word_char(lx.text[j]) || lx.text[j] == ' ' || lx.text[j] == '-')) ++j;
                    p = (j < n && lx.text[j] == '}') ? j + 1 : p + 2;
                } else {
                    p += (e == '\r' && lx.at(p + 2) == '\n') ? 3 : 2;
                }
                break;
            }
            case '{':
                if (!in_spec && lx.at(p + 1) == '{') {
                    p += 2;
                    break;
                }
                flush();
                lx.pos = p;
                lx.push_bracket('{', true);
                lx.add(TokenKind::LeftBrace, p, p + 1);
                lx.pos = p + 1;
                return;
            case '}':
                if (in_spec) {
                    flush();
                    lx.add(TokenKind::RightBrace, p, p + 1);
                    lx.pop_bracket();
                    lx.pos = p + 1;
                    return;
                }
                if (lx.at(p + 1) == '}') {
                    p += 2;
                    break;
                }
                lx.error(f.is_template ? "T-string: single '}' is not allowed" : "F-string: single '}' is not allowed",
                         p, p + 1);
                ++p;
                break;
            default:
                ++p;
                break;
        }
    }
}

void close_fstring_at_eof(Lexer& lx) {
    const uint32_t end = uint32_t(lx.size());
    while (!lx.fstrings.empty()) close_fstring(lx, end, end);
}

}  // namespace pyparser::detail
