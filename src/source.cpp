// Placeholder until source positions land.
#include "source.h"

namespace tarnwick {
LineTable build_line_table(std::string_view) { return LineTable{{0}, true}; }
SourceFile parse_source(std::string text) {
    SourceFile f;
    // The text goes on the heap because f.text is a view of it: moving the SourceFile moves only
    // the pointer, whereas a short string held by value would take its characters along and leave
    // the view dangling.
    f.owned_text = std::make_unique<const std::string>(std::move(text));
    f.text = *f.owned_text;
    // Parses the view, since `text` has been moved from.
    auto parsed = pyparser::parse_module(f.text);
    f.arena = std::move(parsed.arena);
    f.body = parsed.body;
    f.parse_errors = std::move(parsed.errors);
    f.comment_ranges = std::move(parsed.comments);
    f.line_table = build_line_table(f.text);
    return f;
}
std::string_view slice(const SourceFile& f, ByteRange r) { return f.text.substr(r.start, r.end - r.start); }
uint32_t line_of(const SourceFile&, uint32_t) { return 1; }
std::pair<uint32_t, uint32_t> line_column(const SourceFile&, uint32_t offset) { return {1, offset + 1}; }
}  // namespace tarnwick
