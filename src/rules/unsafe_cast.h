// TWK004's comment search, exposed for its tests.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace tarnwick {

// What the `SAFETY:` comment search keeps over one text (see
// has_safety_comment).
struct SafetyCommentCache {
    std::unordered_map<uint32_t, bool> verdict_by_line_end;
    uint32_t last_start = 0;
    size_t last_line_end = std::string_view::npos;
};

// True when the block of full-line comments directly above the line holding
// `statement_start` has a line starting with the `SAFETY:` marker. With a
// cache kept for one text, every line is read at most once however many
// casts stand below it: the answer for each line a search reads is kept,
// and statements met in text order find their line's start from the
// previous one's.
bool has_safety_comment(std::string_view source, uint32_t statement_start, SafetyCommentCache* cache = nullptr);

}  // namespace tarnwick
