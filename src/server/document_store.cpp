/*
 * Builds the server's copies of open documents and applies client edits to them. Each path that
 * changes the text also rebuilds line_starts, because offset_at turns an edit's line and character
 * into bytes through that table. Problems come back as error results, and a document keeps its old
 * state until the whole batch has succeeded.
 */
#include "server/document_store.h"

#include <utility>

#include "server/linter_adapter.h"

namespace tarnwick::server {

namespace {

std::string too_large(size_t size) {
    return "a document of " + std::to_string(size) + " bytes is larger than the limit of " +
           std::to_string(kMaxDocumentBytes) + " bytes";
}

}  // namespace

Result<Document> make_document(int32_t version, std::string text) {
    if (text.size() > kMaxDocumentBytes) return failure(too_large(text.size()));
    Document document{version, std::move(text), {}};
    document.line_starts = line_starts_of(document.text);
    return document;
}

Result<void> apply_changes(Document& document, std::span<TextChange> changes,
                                               PositionEncoding encoding, int32_t version) {
    // Edits go to a copy so that a bad change leaves the document as it was.
    std::string text = document.text;
    std::vector<uint32_t> line_starts = document.line_starts;
    for (size_t i = 0; i < changes.size(); ++i) {
        TextChange& change = changes[i];
        const std::string which = "change " + std::to_string(i + 1) + ": ";
        if (!change.range) {
            if (change.text.size() > kMaxDocumentBytes) return failure(which + too_large(change.text.size()));
            text = std::move(change.text);
        } else {
            auto start = offset_at(text, line_starts, change.range->start, encoding);
            if (!start) return std::unexpected(with_context(which, start.error()));
            auto end = offset_at(text, line_starts, change.range->end, encoding);
            if (!end) return std::unexpected(with_context(which, end.error()));
            // Tested before the size is worked out, since the unsigned subtraction below would
            // wrap for a reversed range.
            if (*end < *start) return failure(which + "the range ends before it starts");
            // Replacing bytes 4 up to 7 of a 10-byte text with 5 bytes gives 10 - 3 + 5 = 12.
            const size_t size = text.size() - (*end - *start) + change.text.size();
            if (size > kMaxDocumentBytes) return failure(which + too_large(size));
            text.replace(*start, *end - *start, change.text);
        }
        // Positions in the next change refer to the text this one leaves, so the table must be
        // renewed at each step.
        line_starts = line_starts_of(text);
    }
    document.text = std::move(text);
    document.line_starts = std::move(line_starts);
    document.version = version;
    return {};
}

}  // namespace tarnwick::server
