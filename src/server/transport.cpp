/*
 * Reads and writes length-prefixed messages on file descriptors. read_frame takes header lines
 * from the reader's buffer, calls fill whenever that buffer runs short, and leaves bytes beyond
 * the frame there for the next call, so successive calls need the same FrameReader. Reading takes
 * no lock, while writers share the mutex in Output so that their frames do not interleave. After
 * TooLarge the input stands at the start of the next frame; after Malformed it may stand anywhere.
 */
#include "server/transport.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>

#include "server/linter_adapter.h"

namespace tarnwick::server {

namespace {

constexpr size_t kReadChunk = size_t{64} << 10;

// Appends what the next read gives; false at the end of input or on error.
bool fill(FrameReader& reader) {
    char chunk[kReadChunk];
    for (;;) {
        const ssize_t got = ::read(reader.fd, chunk, sizeof chunk);
        if (got > 0) {
            reader.buffer.append(chunk, static_cast<size_t>(got));
            return true;
        }
        // A signal can interrupt read before data arrives, which is not the end of input. errno
        // counts only when the result is negative, as a result of 0 leaves it unset.
        if (got < 0 && errno == EINTR) continue;
        return false;
    }
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

struct Header {
    std::optional<size_t> content_length;
    std::string error;
};

// Reads one header line's worth into `header`; the line has no line break.
void take_header_line(std::string_view line, Header& header) {
    const size_t colon = line.find(':');
    const std::string_view name = colon == std::string_view::npos ? line : line.substr(0, colon);
    if (colon == std::string_view::npos || name.empty() ||
        name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.") !=
            std::string_view::npos) {
        header.error = "malformed header line";
        return;
    }
    if (!equals_ignoring_ascii_case(name, "content-length")) return;  // Content-Type and the like
    const std::string_view value = trim_blanks(line.substr(colon + 1));
    size_t length = 0;
    // from_chars takes no plus sign or leading blank, and stops at the first non-digit. "12x"
    // therefore leaves end short of the value's end, and a number too big for size_t sets status;
    // both are rejected below.
    auto [end, status] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (value.empty() || status != std::errc() || end != value.data() + value.size()) {
        header.error = "invalid Content-Length";
        return;
    }
    // A repeated header is accepted if it gives the same number.
    if (header.content_length && *header.content_length != length) {
        header.error = "conflicting Content-Length headers";
        return;
    }
    header.content_length = length;
}

// Drops `length` bytes of input, reading without keeping them.
bool skip_body(FrameReader& reader, size_t length) {
    while (length > 0) {
        // Buffered bytes go first, and reading resumes only once they are gone, so a huge body
        // adds at most one chunk at a time. Bytes after the body stay buffered.
        if (reader.buffer.empty() && !fill(reader)) return false;
        const size_t taken = std::min(length, reader.buffer.size());
        reader.buffer.erase(0, taken);
        length -= taken;
    }
    return true;
}

}  // namespace

Frame read_frame(FrameReader& reader, size_t max_body) {
    Header header;
    size_t header_bytes = 0;
    for (;;) {
        const size_t newline = reader.buffer.find('\n');
        if (newline == std::string::npos) {
            // Counting the unfinished line too bounds a line that never ends: 8000 bytes consumed
            // plus 193 pending exceed 8192.
            if (header_bytes + reader.buffer.size() > kMaxHeaderBytes)
                return frame::Malformed{"header block longer than " + std::to_string(kMaxHeaderBytes) + " bytes"};
            // Must be worked out before fill; end of input with nothing consumed or pending is a
            // clean end.
            const bool started = header_bytes > 0 || !reader.buffer.empty();
            if (!fill(reader)) return frame::EndOfInput{started};
            continue;
        }
        header_bytes += newline + 1;
        if (header_bytes > kMaxHeaderBytes)
            return frame::Malformed{"header block longer than " + std::to_string(kMaxHeaderBytes) + " bytes"};
        // This view points into the buffer, so the line must be parsed before the erase below.
        std::string_view line(reader.buffer.data(), newline);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const bool blank = line.empty();
        if (!blank) take_header_line(line, header);
        reader.buffer.erase(0, newline + 1);
        if (!header.error.empty()) return frame::Malformed{header.error};
        if (blank) break;
    }
    if (!header.content_length) return frame::Malformed{"missing Content-Length header"};
    const size_t length = *header.content_length;
    if (length > max_body) {
        if (!skip_body(reader, length)) return frame::EndOfInput{true};
        return frame::TooLarge{length};
    }
    // fill may read past this body into the next frame, hence the copy and erase of exactly
    // `length` bytes. A length of 0 gives an empty message.
    while (reader.buffer.size() < length)
        if (!fill(reader)) return frame::EndOfInput{true};
    frame::Message message{reader.buffer.substr(0, length)};
    reader.buffer.erase(0, length);
    return message;
}

void write_frame(Output& output, std::string_view body) {
    std::lock_guard lock(output.mutex);
    write_frame_held(output, body);
}

// The mutex is not recursive, so a caller already holding it must come here and not to
// write_frame.
void write_frame_held(Output& output, std::string_view body) {
    std::string bytes = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    bytes += body;
    size_t written = 0;
    // write may accept only part of the bytes, so the loop goes on from `written`. Once closed is
    // set, this and later frames are dropped silently.
    while (!output.closed && written < bytes.size()) {
        const ssize_t put = ::write(output.fd, bytes.data() + written, bytes.size() - written);
        if (put > 0) {
            written += static_cast<size_t>(put);
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else {
            output.closed = true;  // EPIPE and the like: nobody reads any more
        }
    }
}

}  // namespace tarnwick::server
