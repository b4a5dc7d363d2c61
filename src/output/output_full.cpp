// The `full` format, for reading at a terminal: each diagnostic as the
// concise line with its rule's name, then its first and last source lines
// with the range underlined, then a summary line.
//
//   a.py:1:10: TWK001 [broad-object-parameter] Avoid `object` parameter `x`; ...
//    1 | def f(x: object): ...
//      |          ^^^^^^
//
//   Found 1 problem: 1 TWK001
//
// The source is read again, one file at a time (RenderContext::read_source);
// a diagnostic whose file is gone or changed is shown without it. A source
// line is shown in terminal cells: tabs to the next multiple of four, wide
// characters as two, combining marks as none, control characters as their
// Unicode pictures, and text that could reorder the line (bidirectional
// controls) as U+FFFD. A line wider than the terminal is cut to a window
// around the range with an ellipsis on each cut side; only that window is
// looked at, so a minified file costs no more per diagnostic than a short line.
#include <array>

#include "output/escaped_texts.h"
#include "output/output_source.h"
#include "pyparser/utf8.h"

namespace tarnwick {

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kRed = "\x1b[1;31m";
constexpr std::string_view kCyan = "\x1b[36m";
constexpr std::string_view kBlue = "\x1b[34m";
constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kReplacement = "\uFFFD";
constexpr uint32_t kTabStop = 4;
constexpr uint32_t kMinimumCodeWidth = 20;

void paint(std::string& out, bool colour, std::string_view style, std::string_view text) {
    if (colour) out += style;
    out += text;
    if (colour) out += kReset;
}

struct Range32 {
    char32_t first, last;
};

bool in_ranges(char32_t c, std::span<const Range32> ranges) {
    for (const Range32& r : ranges)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

// East Asian wide and fullwidth blocks and the emoji blocks.
constexpr Range32 kWide[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},  {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},  {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
};
// Combining marks, zero-width spaces and joiners, variation selectors.
constexpr Range32 kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200D}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

// One character of a source line as shown.
struct Glyph {
    uint32_t length;        // bytes in the source
    uint32_t cells;
    std::string_view text;  // what is printed (for a tab: spaces the caller writes)
};

// The pictures of the C0 controls (U+2400 + the code) and of DEL (U+2421).
constexpr std::array<std::array<char, 3>, 33> kControlPictures = [] {
    std::array<std::array<char, 3>, 33> pictures{};
    for (char32_t c = 0; c < 33; ++c) {
        const char32_t picture = c == 32 ? 0x2421 : 0x2400 + c;
        pictures[c] = {'\xE2', static_cast<char>(0x80 | ((picture >> 6) & 0x3F)), static_cast<char>(0x80 | (picture & 0x3F))};
    }
    return pictures;
}();

Glyph glyph_at(std::string_view text, uint32_t i) {
    const auto first = static_cast<unsigned char>(text[i]);
    if (first >= 0x20 && first < 0x7F) return {1, 1, text.substr(i, 1)};  // printable ASCII, as a rule
    char32_t c = 0;
    const size_t length = pyparser::decode_utf8(text, i, c);
    if (length == 0) return {1, 1, kReplacement};
    const uint32_t n = static_cast<uint32_t>(length);
    if (c == '\t') return {n, 1, ""};
    if (c < 0x20 || c == 0x7F) {
        const auto& picture = kControlPictures[c == 0x7F ? 32 : c];
        return {n, 1, std::string_view(picture.data(), picture.size())};
    }
    if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || is_bidi_control(c)) return {n, 1, kReplacement};
    if (c == 0xFEFF) return {n, 0, ""};  // a byte-order mark shows nothing
    const uint32_t cells = in_ranges(c, kZeroWidth) ? 0 : in_ranges(c, kWide) ? 2 : 1;
    return {n, cells, text.substr(i, length)};
}

uint32_t tab_cells(uint32_t column) { return kTabStop - column % kTabStop; }

// The start of the character before `i`.
uint32_t previous_character(std::string_view text, uint32_t i) {
    do --i;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80);
    return i;
}

// One source line to show, and the bytes of it to underline.
struct LineToShow {
    uint32_t number;
    uint32_t begin;           // where the line starts, or where looking back stopped
    bool begin_is_line_start;
    uint32_t mark_begin, mark_end;  // the range on this line
};

// The bytes of the line shown in `cells` cells, and whether each side is cut.
struct Window {
    uint32_t begin, end;
    bool cut_left, cut_right;
};

Window choose_window(std::string_view text, const LineToShow& line, uint32_t cells) {
    const std::optional<uint32_t> line_end = find_line_end(text, line.mark_begin);
    const uint32_t limit = line_end.value_or(std::min<uint32_t>(text.size(), line.mark_begin + kLineScanLimit));
    // The whole line when it fits.
    if (line.begin_is_line_start && line_end) {
        uint32_t used = 0;
        uint32_t i = line.begin;
        while (i < limit && used <= cells) {
            const Glyph g = glyph_at(text, i);
            used += g.length == 1 && text[i] == '\t' ? tab_cells(used) : g.cells;
            i += g.length;
        }
        if (used <= cells) return {line.begin, limit, false, false};
    }
    // Else a third of the room before the range, the rest from its start on,
    // one cell kept for each ellipsis.
    const uint32_t room = cells > 2 ? cells - 2 : 1;
    uint32_t begin = line.mark_begin;
    uint32_t before = 0;
    while (begin > line.begin && before < room / 3) {
        const uint32_t previous = previous_character(text, begin);
        const Glyph g = glyph_at(text, previous);
        before += g.length == 1 && text[previous] == '\t' ? kTabStop : g.cells;
        begin = previous;
    }
    uint32_t used = 0;
    uint32_t end = begin;
    while (end < limit) {
        const Glyph g = glyph_at(text, end);
        const uint32_t width = g.length == 1 && text[end] == '\t' ? tab_cells(used) : g.cells;
        if (used + width > room) break;
        used += width;
        end += g.length;
    }
    return {begin, end, begin > line.begin || !line.begin_is_line_start, end < limit || !line_end};
}

void append_line(std::string& out, std::string_view text, const LineToShow& line, uint32_t gutter, uint32_t cells,
                 bool colour) {
    const Window window = choose_window(text, line, cells);
    std::string code;
    std::string marks;
    uint32_t column = 0;  // cells so far
    uint32_t marked = 0;  // carets so far
    auto mark_to = [&](uint32_t upto, char c) {
        if (upto > marks.size()) marks.append(upto - marks.size(), c);
    };
    if (window.cut_left) {
        code += kEllipsis;
        column = 1;
        if (line.mark_begin < window.begin) mark_to(1, '^'), ++marked;
    }
    for (uint32_t i = window.begin; i < window.end;) {
        Glyph g = glyph_at(text, i);
        const bool tab = g.length == 1 && text[i] == '\t';
        if (tab) g.cells = tab_cells(column - (window.cut_left ? 1 : 0));
        const bool inside = i >= line.mark_begin && i < line.mark_end;
        if (inside && g.cells > 0) {
            mark_to(column, ' ');
            mark_to(column + g.cells, '^');
            marked += g.cells;
        } else if (i == line.mark_begin && marked == 0) {
            mark_to(column, ' ');  // an empty range, or one of zero-width characters
            mark_to(column + 1, '^');
            ++marked;
        }
        if (tab) code.append(g.cells, ' ');
        else code += g.text;
        column += g.cells;
        i += g.length;
    }
    if (window.cut_right) {
        code += kEllipsis;
        if (line.mark_end > window.end || (line.mark_begin >= window.end && marked == 0)) {
            mark_to(column, ' ');
            mark_to(column + 1, '^');
            ++marked;
        }
    } else if (marked == 0) {
        mark_to(column, ' ');  // the range starts at the end of the line
        mark_to(column + 1, '^');
    }
    const std::string number = std::to_string(line.number);
    std::string prefix(gutter - number.size(), ' ');
    paint(out, colour, kBlue, prefix + number + " |");
    out += code.empty() ? "\n" : " " + code + "\n";
    paint(out, colour, kBlue, std::string(gutter, ' ') + " |");
    out += ' ';
    paint(out, colour, kRed, marks);
    out += '\n';
}

// A header is "{path}:{line}:{column}: {code} [{rule}] {message}": the text
// before the line number is made once for each list, the text after the
// column once for each kind.
void append_header_head(std::string& out, const FileDiagnostics& file, bool colour) {
    if (colour) out += kBold;
    append_visible(out, file.path.view());
    out += ':';
}

struct HeaderTail {
    bool colour;
    void operator()(std::string& out, const FileDiagnostics& file, uint32_t kind) const {
        out += ':';
        if (colour) out += kReset;
        out += ' ';
        const RuleCode code = file.kinds[kind].code;
        paint(out, colour, kRed, as_str(code));
        out += ' ';
        paint(out, colour, kCyan, "[" + std::string(rule_label(code)) + "]");
        out += ' ';
        append_visible(out, file.kinds[kind].message.view());
        out += '\n';
    }
};

// The first non-blank byte of the line from `begin`, looking no further than `end`.
uint32_t first_non_blank(std::string_view text, uint32_t begin, uint32_t end) {
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t' || text[begin] == '\f')) ++begin;
    return begin;
}

void append_source(std::string& out, const SourceSpot& spot, const Diagnostic& d, uint32_t width, bool colour) {
    const uint32_t gutter = static_cast<uint32_t>(std::to_string(d.end_line).size());
    const uint32_t cells = std::max(kMinimumCodeWidth, width > gutter + 3 ? width - gutter - 3 : 0);
    const std::string_view text = spot.text;
    const bool one_line = d.end_line == d.start_line;
    const uint32_t first_end =
        one_line ? d.end_byte : find_line_end(text, d.start_byte).value_or(std::min<uint32_t>(text.size(), d.start_byte + kLineScanLimit));
    append_line(out, text, {d.start_line, spot.line_start, spot.line_start_known, d.start_byte, first_end}, gutter,
                cells, colour);
    if (one_line) return;
    const std::optional<uint32_t> last_start = find_line_start(text, d.end_byte);
    // A range that ends with a line break has nothing to show on its last line.
    if (last_start == d.end_byte) return;
    if (d.end_line > d.start_line + 1) {
        paint(out, colour, kBlue, std::string(gutter, ' ') + " |");
        out += " ...\n";  // the lines between the first and the last
    }
    const uint32_t begin = last_start.value_or(d.end_byte - kLineScanLimit);
    append_line(out, text, {d.end_line, begin, last_start.has_value(), first_non_blank(text, begin, d.end_byte), d.end_byte},
                gutter, cells, colour);
}

void append_summary(std::string& out, const DiagnosticList& diagnostics, bool colour) {
    const size_t total = diagnostics.size();
    std::string line = "Found " + std::to_string(total) + (total == 1 ? " problem" : " problems");
    const std::vector<CodeCount> counts = count_by_code(diagnostics);
    for (size_t i = 0; i < counts.size(); ++i) {
        line += i == 0 ? ": " : ", ";
        line += std::to_string(counts[i].count) + " " + std::string(as_str(counts[i].code));
    }
    if (counts.empty()) line += '.';
    paint(out, colour, kBold, line);
    out += '\n';
}

}  // namespace

void render_full(const DiagnosticList& diagnostics, const RenderContext& context, std::FILE* out) {
    // Written out a mebibyte at a time.
    constexpr size_t kWriteBytes = size_t{1} << 20;
    std::string text;
    bool failed = false;
    auto write = [&] {
        failed = failed || std::fwrite(text.data(), 1, text.size(), out) != text.size();
        text.clear();
    };
    KindTexts tails(HeaderTail{context.colour});
    const FileDiagnostics* head_file = nullptr;
    std::string head;
    for (const DiagnosticRange& group : path_groups(diagnostics)) {
        GroupSources sources{context, {}};
        for (DiagnosticIterator it = group.begin(); it != group.end() && !failed; ++it) {
            const Diagnostic& d = *it;
            if (&it.file() != head_file) {
                head_file = &it.file();
                head.clear();
                append_header_head(head, *head_file, context.colour);
            }
            text += head;
            append_decimal(text, d.start_line);
            text += ':';
            append_decimal(text, d.start_column);
            text += tails.of(it.file(), it.kind());
            if (auto spot = locate(sources.of(d), d)) append_source(text, *spot, d, context.width, context.colour);
            text += '\n';
            if (text.size() >= kWriteBytes) write();
        }
        if (failed) return;
    }
    append_summary(text, diagnostics, context.colour);
    write();
}

}  // namespace tarnwick
