// Outside text in the HTML report: character references for what HTML
// reads as markup, visible escapes for what a reader could not see.
#include <array>

#include "output/html_report.h"
#include "output/output.h"
#include "pyparser/utf8.h"

namespace tarnwick {

namespace {

// Noncharacters: U+FDD0 to U+FDEF and the last two code points of every
// plane. An HTML parser reports them as errors.
bool is_noncharacter(char32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

// The concise format's escape of `code`: \n, \r, \xHH, \uHHHH, or \UHHHHHHHH
// beyond the first plane.
void append_escape(std::string& out, char32_t code) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (code == '\n') {
        out += "\\n";
        return;
    }
    if (code == '\r') {
        out += "\\r";
        return;
    }
    int digits = 8;
    if (code < 0x100) out += "\\x", digits = 2;
    else if (code < 0x10000) out += "\\u", digits = 4;
    else out += "\\U";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

// The bytes written as they are, whatever surrounds them: printable ASCII
// other than markup, and the tab. Runs of them are skipped a byte a step.
constexpr auto kPlainBytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7F; ++c) plain[c] = true;
    for (unsigned char c : {'&', '<', '>', '"', '\''}) plain[c] = false;
    plain['\t'] = true;
    return plain;
}();

void append_html(std::string& out, std::string_view text, InvalidBytes invalid, bool markup) {
    size_t plain = 0;  // start of the text not yet copied
    for (size_t i = 0; i < text.size();) {
        while (i < text.size() && kPlainBytes[static_cast<unsigned char>(text[i])]) ++i;
        if (i == text.size()) break;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::string_view reference;
        switch (c) {
        case '&': reference = "&amp;"; break;
        case '<': reference = "&lt;"; break;
        case '>': reference = "&gt;"; break;
        case '"': reference = "&quot;"; break;
        case '\'': reference = "&#39;"; break;
        default: break;
        }
        if (!reference.empty()) {
            out.append(text, plain, i - plain);
            out += reference;
            plain = ++i;
            continue;
        }
        char32_t code = c;
        size_t length = 1;
        bool escape;
        bool replace = false;
        if (c < 0x80) {
            escape = (c < 0x20 && c != '\t') || c == 0x7F;
        } else if (const int n = pyparser::decode_utf8(text, i, code); n == 0) {
            code = c;
            escape = invalid == InvalidBytes::Escape;
            replace = !escape;
            if (replace) length = pyparser::invalid_utf8_length(text, i);
        } else {
            length = static_cast<size_t>(n);
            escape = code <= 0x9F || code == 0x2028 || code == 0x2029 || is_bidi_control(code) ||
                     is_noncharacter(code);
        }
        if (!escape && !replace) {
            i += length;
            continue;
        }
        out.append(text, plain, i - plain);
        if (replace) {
            out += "\xEF\xBF\xBD";
        } else {
            if (markup) out += "<span class=\"esc\">";
            append_escape(out, code);
            if (markup) out += "</span>";
        }
        i += length;
        plain = i;
    }
    out.append(text, plain);
}

}  // namespace

void append_html_text(std::string& out, std::string_view text, InvalidBytes invalid) {
    append_html(out, text, invalid, true);
}

void append_html_attribute(std::string& out, std::string_view text) {
    append_html(out, text, InvalidBytes::Escape, false);
}

}  // namespace tarnwick
