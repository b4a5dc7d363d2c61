/*
 * Checks Content-Length framing by passing raw bytes through real pipes. The reading tests give a
 * complete byte string to one helper, which writes it, closes the write end and collects what
 * read_frame returns; the tests then look at which variant each frame holds. The writing test goes
 * the other way and compares the bytes that write_frame puts into a pipe.
 */
#include "server/transport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tarnwick::server {
namespace {

// Reads every frame of `input` (written whole to a pipe, then closed) up to
// and including the first frame that is no message.
std::vector<Frame> frames_of(const std::string& input, size_t max_body = kMaxMessageBytes) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // All input goes in before anything is read, so it has to fit the pipe's buffer; a longer
    // string would block here.
    EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    FrameReader reader{fds[0], {}};
    std::vector<Frame> frames;
    for (;;) {
        frames.push_back(read_frame(reader, max_body));
        const Frame& last = frames.back();
        // An oversized frame does not end the loop, as more frames may follow it.
        if (!std::holds_alternative<frame::Message>(last) && !std::holds_alternative<frame::TooLarge>(last)) break;
    }
    ::close(fds[0]);
    return frames;
}

std::string body_of(const Frame& frame) {
    auto* message = std::get_if<frame::Message>(&frame);
    // The marker keeps a wrong kind of frame apart from a message whose body is empty.
    return message ? message->body : "<no message>";
}

TEST(Framing, ReadsMessagesBackToBack) {
    auto frames = frames_of(
        "Content-Length: 2\r\n\r\n{}"
        "content-type: application/vscode-jsonrpc; charset=utf-8\r\nCONTENT-LENGTH:  3 \r\n\r\n[1]"
        "Content-Length: 0\n\n");  // bare LF line ends are taken too
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(body_of(frames[0]), "{}");
    EXPECT_EQ(body_of(frames[1]), "[1]");
    EXPECT_EQ(body_of(frames[2]), "");
    auto* end = std::get_if<frame::EndOfInput>(&frames[3]);
    ASSERT_NE(end, nullptr);
    EXPECT_FALSE(end->inside_message);
}

TEST(Framing, HeadersWithoutAUsableLengthLoseTheFraming) {
    const struct {
        const char* name;
        std::string input;
    } cases[] = {
        {"no Content-Length", "Content-Type: x\r\n\r\n{}"},
        {"not a number", "Content-Length: 12a\r\n\r\n{}"},
        {"negative", "Content-Length: -1\r\n\r\n{}"},
        {"too big for any count", "Content-Length: 999999999999999999999999\r\n\r\n{}"},
        {"empty value", "Content-Length:\r\n\r\n{}"},
        {"conflicting lengths", "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}"},
        {"line without a colon", "{\"jsonrpc\": \"2.0\"}\r\n\r\n"},
        {"name with spaces", "Content Length: 2\r\n\r\n{}"},
        {"endless header", std::string(kMaxHeaderBytes + 10, 'x')},
        {"too many header lines",
         [] {
             // Each line is well formed and no blank line follows, so it is the total size that
             // must be refused.
             std::string lines;
             while (lines.size() <= kMaxHeaderBytes) lines += "X-Filler: 1\r\n";
             return lines;
         }()},
    };
    for (const auto& c : cases) {
        auto frames = frames_of(c.input);
        // One frame means that the "{}" after a bad header was not taken for a message.
        ASSERT_EQ(frames.size(), 1u) << c.name;
        EXPECT_TRUE(std::holds_alternative<frame::Malformed>(frames[0])) << c.name;
    }
}

TEST(Framing, OversizedBodiesAreSkippedAndReadingGoesOn) {
    // The body has 11 bytes against a limit of 10, and the next header follows it directly, so
    // skipping one byte too few or too many would spoil that header.
    auto frames = frames_of("Content-Length: 11\r\n\r\n01234567890Content-Length: 2\r\n\r\n{}", 10);
    ASSERT_EQ(frames.size(), 3u);
    auto* large = std::get_if<frame::TooLarge>(&frames[0]);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->length, 11u);
    EXPECT_EQ(body_of(frames[1]), "{}");
}

TEST(Framing, InputEndingInsideAMessageIsNoted) {
    for (const char* input : {"Content-Length: 10\r\n\r\n{\"a\":", "Content-Len", "Content-Length: 5\r\n",
                              "Content-Length: 20\r\n\r\nshort"}) {
        auto frames = frames_of(input, 10);
        // Looks at the last frame alone, because the body of 20 exceeds the limit of 10 and may be
        // reported before the end.
        auto* end = std::get_if<frame::EndOfInput>(&frames.back());
        ASSERT_NE(end, nullptr) << input;
        EXPECT_TRUE(end->inside_message) << input;
    }
}

TEST(Framing, WritesTheLengthOfTheBodyInBytes) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Output output;
    output.fd = fds[1];
    // The body is 9 characters but 10 bytes, since \xC3\xA9 is one character in UTF-8.
    write_frame(output, "{\"a\":\"\xC3\xA9\"}");
    ::close(fds[1]);
    char buffer[128];
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    ::close(fds[0]);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(got)), "Content-Length: 10\r\n\r\n{\"a\":\"\xC3\xA9\"}");
}

}  // namespace
}  // namespace tarnwick::server
