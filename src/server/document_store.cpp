/*
 * Keeps a document's text and line starts in step while the client edits it, and refuses texts
 * over the size limit. A batch runs in a separate edit buffer, where each range is located in the
 * text left by the changes before it. Only after the last change has succeeded is the result moved
 * back into the document.
 */
#include "server/document_store.h"

#include <utility>

#include "server/edit_buffer.h"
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
    // Read from the member, since `text` has been moved from by now.
    document.line_starts = line_starts_of(document.text);
    return document;
}

Result<void> apply_changes(Document& document, std::span<TextChange> changes, PositionEncoding encoding,
                           int32_t version) {
    // Edits go to a buffer of their own so that a bad change leaves the
    // document as it was.
    EditBuffer buffer = make_edit_buffer(document.text, document.line_starts, encoding);
    for (size_t i = 0; i < changes.size(); ++i) {
        TextChange& change = changes[i];
        auto which = [i] { return "change " + std::to_string(i + 1) + ": "; };
        if (!change.range) {
            if (change.text.size() > kMaxDocumentBytes) return failure(which() + too_large(change.text.size()));
            replace_text(buffer, std::move(change.text));
            continue;
        }
        auto located = locate_range(buffer, *change.range);
        if (!located) return std::unexpected(with_context(which(), located.error()));
        // The size after the edit: 100 bytes with 10 replaced by 25 give 115. The subtraction
        // can't wrap, because a located range never ends before it starts.
        const size_t size = text_size(buffer) - (located->end - located->start) + change.text.size();
        if (size > kMaxDocumentBytes) return failure(which() + too_large(size));
        replace_range(buffer, *located, change.text);
    }
    EditedText edited = take_text(buffer);
    document.text = std::move(edited.text);
    document.line_starts = std::move(edited.line_starts);
    document.version = version;
    return {};
}

}  // namespace tarnwick::server
