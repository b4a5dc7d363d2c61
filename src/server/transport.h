// Message framing on byte streams: a header block with Content-Length, a
// blank line, then that many bytes of JSON.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

namespace tarnwick::server {

inline constexpr size_t kMaxMessageBytes = size_t{64} << 20;
inline constexpr size_t kMaxHeaderBytes = size_t{8} << 10;

struct FrameReader {
    int fd = 0;
    std::string buffer;  // bytes read but not yet consumed
};

namespace frame {
struct Message {
    std::string body;
};
// The input ended: cleanly between messages, or inside one.
struct EndOfInput {
    bool inside_message = false;
};
// A body longer than the limit; it was read and dropped.
struct TooLarge {
    size_t length = 0;
};
// A header block that does not say how long the body is; framing is lost.
struct Malformed {
    std::string reason;
};
}  // namespace frame
using Frame = std::variant<frame::Message, frame::EndOfInput, frame::TooLarge, frame::Malformed>;

Frame read_frame(FrameReader& reader, size_t max_body = kMaxMessageBytes);

// The writing end, shared by the threads that send messages.
struct Output {
    int fd = 1;
    std::mutex mutex;
    bool closed = false;  // the reader went away; later messages are dropped
};

// Writes one framed message whole.
void write_frame(Output& output, std::string_view body);
// The same, for a caller that holds the output's mutex.
void write_frame_held(Output& output, std::string_view body);

}  // namespace tarnwick::server
