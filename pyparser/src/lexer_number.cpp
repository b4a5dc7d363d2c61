// Number literals, with the reference interpreter's rules for where a
// number may end.
#include "lexer_internal.h"

namespace pyparser::detail {

namespace {

bool is_digit(char c) { return unsigned(static_cast<unsigned char>(c)) - '0' < 10u; }
bool is_hex_digit(char c) {
    return is_digit(c) || unsigned((static_cast<unsigned char>(c) | 0x20) - 'a') < 6u;
}
}  // namespace

// Most numbers are plain decimal integers: digits (no leading zero) that
// nothing continues or suffixes. Returns their end, or 0 for any other form.
static uint32_t plain_integer_end(const Lexer& lx) {
    const std::string_view text = lx.text;
    const uint32_t s = lx.pos;
    uint32_t p = s;
    while (p < text.size() && is_digit(text[p])) ++p;
    if (p == s || (text[s] == '0' && p > s + 1)) return 0;
    const char after = lx.at(p);
    return after == '.' || is_ascii_word_char(after) ? 0 : p;
}

// Every other form, and every error; out of line so that the plain path
// does not pay for its frame.
[[gnu::noinline]] static void lex_other_number(Lexer& lx) {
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

void lex_number(Lexer& lx) {
    if (const uint32_t end = plain_integer_end(lx)) {
        lx.add(TokenKind::Number, lx.pos, end);
        lx.pos = end;
        return;
    }
    lex_other_number(lx);
}
}  // namespace pyparser::detail
