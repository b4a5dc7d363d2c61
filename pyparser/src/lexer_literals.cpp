// String, bytes, f-string and t-string literals.
#include "lexer_internal.h"
#include "string_literal_decode.h"
#include "unicode_tables.h"

namespace pyparser::detail {

namespace {

// Bytes that end a run of plain string text.
struct StopTable {
    bool stop[256] = {};
    constexpr StopTable(std::initializer_list<char> chars) {
        // The cast keeps the index in 0 to 255: where char is signed, a byte from 0x80 up would
        // otherwise index before the table.
        for (char c : chars) stop[static_cast<unsigned char>(c)] = true;
    }
};
// Row 0 is for strings quoted with ', row 1 for those quoted with "; the other quote character is
// plain text. A stop byte only needs a closer look, it does not always end the text.
constexpr StopTable kFStringStops[2] = {{'\'', '\\', '\n', '\r', '{', '}'}, {'"', '\\', '\n', '\r', '{', '}'}};

// Returns n when no stop byte is left, so the caller must test for that before reading the byte.
uint32_t skip_plain(const Lexer& lx, uint32_t p, const StopTable& table) {
    const auto* d = reinterpret_cast<const unsigned char*>(lx.text.data());
    const uint32_t n = uint32_t(lx.size());
    while (p < n && !table.stop[d[p]]) ++p;
    return p;
}

// Closes the innermost f-string with an end token at [start, end), dropping
// replacement fields left open.
void close_fstring(Lexer& lx, uint32_t start, uint32_t end) {
    // The brackets go first and the string's entry last: pop_bracket lowers the field count of the
    // innermost f-string, which must still be this one. Dropped brackets get no closing tokens.
    const OpenFString f = lx.fstrings.back();
    while (lx.brackets.size() > f.bracket_base) lx.pop_bracket();
    lx.add(f.is_template ? TokenKind::TStringEnd : TokenKind::FStringEnd, start, end);
    lx.fstrings.pop_back();
}

// Only the status of the decoding is used here. The offset it reports counts from the start of
// `body`, so body_start is added back: offset 3 in a body at 10 is reported at 13.
void check_escapes(Lexer& lx, uint32_t body_start, uint32_t body_end, LiteralFlags flags) {
    std::string_view body = lx.text.substr(body_start, body_end - body_start);
    EscapeResult r = process_literal_body(body, flags, nullptr);
    if (r.status == EscapeResult::Status::Invalid)
        lx.error(std::string(r.message), body_start + r.offset, body_start + r.offset + r.length);
}
}  // namespace

// A plain literal is scanned to its closing quote and added as one String token. An f-string or
// t-string gets only its start token and an entry on lx.fstrings here; lex_fstring_text takes over
// from lx.pos. The bytes before quote_pos must already be a valid prefix, as lex_word ensures.
void lex_string(Lexer& lx, uint32_t start, uint32_t quote_pos) {
    bool raw = false, bytes = false, fstring = false, tstring = false;
    for (uint32_t i = start; i < quote_pos; ++i) {
        // Setting bit 0x20 folds ASCII capitals to lower case, so RB and rb set the same flags. A
        // u prefix sets none.
        switch (lx.text[i] | 0x20) {
            case 'r': raw = true; break;
            case 'b': bytes = true; break;
            case 'f': fstring = true; break;
            case 't': tstring = true; break;
            default: break;
        }
    }
    const char q = lx.text[quote_pos];
    // An empty literal such as '' is not triple unless a third quote follows. Past the end at()
    // gives NUL, which matches no quote.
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
        // Brackets above the depth stored here belong to this string's fields. lex_fstring_text
        // and close_fstring both rely on that base.
        lx.fstrings.push_back(OpenFString{{start, body_start}, uint32_t(lx.brackets.size()), q, triple, raw, tstring, 0});
        lx.add(tstring ? TokenKind::TStringStart : TokenKind::FStringStart, start, body_start);
        lx.pos = body_start;
        return;
    }

    uint32_t p = body_start;
    uint32_t end = 0;  // past the closing quote(s); 0 while unterminated
    // 0 is free to mean none here and in `end`, since at least the opening quote comes before the
    // body.
    uint32_t first_escape = 0;  // the first backslash of the body, 0 for none
    // A single-quoted literal also stops at a line break.
    const char stop_a = triple ? q : '\n', stop_b = triple ? q : '\r';
    Lexer::UnterminatedScan& known = lx.unterminated[qi][triple];
    // With no scan recorded, body_start is UINT32_MAX and the test fails. On a match `end` stays
    // 0, so the literal goes straight to the unterminated handling below.
    if (known.body_start <= body_start && body_start <= known.end) {
        p = known.end;
    } else {
        for (;;) {
            // For a triple-quoted literal the last two stops are just q again, so line breaks are
            // passed over as text.
            p = find_first_of(lx.text.data(), p, n, q, '\\', stop_a, stop_b);
            if (p >= n) break;
            const char ch = lx.text[p];
            if (ch == '\\') {
                if (first_escape == 0) first_escape = p;
                ++p;
                // A backslash takes the next byte with it, in raw literals too, so an escaped
                // quote does not close the literal and an escaped CR LF counts as one line break.
                // p must not pass n, because find_first_of computes n - p unsigned.
                if (p < n) p += (lx.text[p] == '\r' && lx.at(p + 1) == '\n') ? 2 : 1;
            } else if (ch == q) {
                if (!triple) {
                    end = p + 1;
                    break;
                }
                // One or two quotes inside a triple-quoted body are text; the scan moves on by one
                // and tests again.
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
        // In f"{x" followed by a line break, the second quote looks like a new literal that has no
        // end. It has no prefix and the same quote and size as the f-string around it, so it is
        // taken as that string's end instead, and lexing resumes right after it.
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
        // The error marks only the prefix and opening quotes, while this token covers all the text
        // scanned. A line break that stopped the scan is left at lx.pos for the next token.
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
                // The error covers the whole character, two bytes for é, or one byte if it does
                // not decode. Only the first is reported, and the String token is still added.
                lx.error("Bytes can only contain ASCII literal characters", i, i + uint32_t(len > 0 ? len : 1));
                break;
            }
        }
    }
    // Nothing before the first backslash can be a bad escape.
    if (first_escape != 0 && !raw) check_escapes(lx, first_escape, body_end, LiteralFlags{false, bytes, false});
    lx.add(TokenKind::String, start, end);
    lx.pos = end;
}

// Each call lexes one stretch of text and returns at a field's opening brace, the end of a format
// spec or the end of the string. For f"a{b}" the first call adds the middle token for a and the
// left brace; after the field, the next call finds the quote and adds the end token.
void lex_fstring_text(Lexer& lx) {
    // This refers to an entry that close_fstring pops, so every use of f must come before that
    // call.
    OpenFString& f = lx.fstrings.back();
    // If one of this string's brackets is open while its text is being lexed, the text is a format
    // spec.
    const bool in_spec = lx.brackets.size() > f.bracket_base;
    const TokenKind middle = f.is_template ? TokenKind::TStringMiddle : TokenKind::FStringMiddle;
    const uint32_t n = uint32_t(lx.size());
    const StopTable& stops = kFStringStops[f.quote == '"' ? 1 : 0];
    const uint32_t run_start = lx.pos;
    uint32_t p = lx.pos;
    // Adds the text from run_start to p, or nothing if it is empty. run_start does not move, so a
    // flush must be followed by a return or the same text would be added twice.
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
        // The end token is empty and sits at p, so start and end tokens stay paired.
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
            // In f"{x:>4" the quote arrives while the spec is open; the error is recorded and
            // close_fstring drops the field.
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
                // The end is tested too: at() gives NUL there, and the last branch would carry p
                // past n.
                if (p + 1 >= n || e == '{' || e == '}') {  // a brace after a backslash keeps its meaning
                    ++p;
                } else if (!f.raw && e == 'N' && lx.at(p + 2) == '{') {
                    // \N{NAME}: its braces are not a replacement field.
                    uint32_t j = p + 3;
                    while (j < n && (is_ascii_word_char(lx.text[j]) || lx.text[j] == ' ' || lx.text[j] == '-')) ++j;
                    // For \N{DASH} p moves past the closing brace. If the name is not closed, only
                    // \N is skipped and the brace is then handled like any other.
                    p = (j < n && lx.text[j] == '}') ? j + 1 : p + 2;
                } else {
                    p += (e == '\r' && lx.at(p + 2) == '\n') ? 3 : 2;
                }
                break;
            }
            case '{':
                // A doubled brace is text outside a spec, and both bytes stay in the token. Inside
                // a spec each { opens a nested field.
                if (!in_spec && lx.at(p + 1) == '{') {
                    p += 2;
                    break;
                }
                flush();
                // push_bracket takes the bracket's offset from lx.pos, so it must be at the brace
                // before the call.
                lx.pos = p;
                lx.push_bracket('{', true);
                lx.add(TokenKind::LeftBrace, p, p + 1);
                lx.pos = p + 1;
                return;
            case '}':
                // Within a spec the first } closes the field, even when another follows.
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

// Closes the innermost string first, each with an empty end token at the end of the text. No error
// is added here.
void close_fstring_at_eof(Lexer& lx) {
    const uint32_t end = uint32_t(lx.size());
    while (!lx.fstrings.empty()) close_fstring(lx, end, end);
}
}  // namespace pyparser::detail
