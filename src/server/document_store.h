// The open documents: their text as the client edits it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/position.h"

namespace tarnwick::server {

// Offsets are 32-bit; larger documents are refused well before that.
inline constexpr size_t kMaxDocumentBytes = size_t{256} << 20;

struct Document {
    int32_t version = 0;
    std::string text;
    std::vector<uint32_t> line_starts;
};

// One entry of a didChange: a replacement of `range`, or of the whole text
// when there is no range.
struct TextChange {
    std::optional<Range> range;
    std::string text;
};

using DocumentStore = std::unordered_map<std::string, Document>;  // by URI

Result<Document> make_document(int32_t version, std::string text);

// Applies the changes in order. Either all apply, and the document takes
// `version`, or none does and the error names the first one that failed.
Result<void> apply_changes(Document& document, std::span<TextChange> changes,
                                               PositionEncoding encoding, int32_t version);

}  // namespace tarnwick::server
