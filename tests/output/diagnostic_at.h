// Diagnostics for the renderers' tests, placed on a source text as the
// checker would place them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "registry/registry.h"

namespace tarnwick {

// A diagnostic on the `occurrence`-th `needle` of `source`, with the lines
// and character columns the checker would give it; its anchor is its start.
// The path and message are the caller's, which must outlive the diagnostic.
inline Diagnostic at(std::string_view source, std::string_view needle, RuleCode code = RuleCode::TWK001,
                     std::string_view path = "a.py", size_t occurrence = 0, std::string_view message = "m") {
    size_t start = source.find(needle);
    for (size_t i = 0; i < occurrence; ++i) start = source.find(needle, start + 1);
    EXPECT_NE(start, std::string_view::npos) << needle;
    const size_t end = start + needle.size();
    auto position = [&](size_t offset, uint32_t& line, uint32_t& column) {
        line = 1, column = 1;
        for (size_t i = 0; i < offset; ++i) {
            if (source[i] == '\n' || (source[i] == '\r' && (i + 1 == source.size() || source[i + 1] != '\n')))
                line += 1, column = 1;
            else if ((static_cast<unsigned char>(source[i]) & 0xC0) != 0x80)
                ++column;
        }
    };
    Diagnostic d{path, code, static_cast<uint32_t>(start), message, static_cast<uint32_t>(start),
                 static_cast<uint32_t>(end), 0, 0, 0, 0};
    position(start, d.start_line, d.start_column);
    position(end, d.end_line, d.end_column);
    return d;
}

}  // namespace tarnwick
