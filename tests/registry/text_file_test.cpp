/*
 * Checks how source and configuration files are read, decoded and written back. The reading tests
 * feed read_all_fd from regular files, pipes and /dev/zero, and look at the byte limit, wrong size
 * hints, runs of zeros and peak memory. The decoding tests run byte strings through
 * decode_python_source, which picks the encoding from a declaration in the text and yields UTF-8
 * or an error. The insertion test chains the two directions: it decodes the bytes, finds an offset
 * in the decoded text, and hands both forms to insert_into_source, which must return the original
 * encoding.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "../discovery/temp_tree.h"
#include "base/text_file.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

using testing_support::TempTree;

// Returns the full path, so a test can create a file and open it in one expression.
fs::path add_file(const TempTree& t, const std::string& name, const std::string& content) {
    t.add(name, content);
    return t.dir / name;
}

// Reads `content` through a pipe fed in pieces by another thread, so the
// reader sees the data in several reads.
Result<std::string> read_through_pipe(const std::string& content, uint64_t max_bytes,
                                                          bool non_blocking = false) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // Only the read end becomes non-blocking, with its other flags kept; the writer still blocks
    // when the pipe is full.
    if (non_blocking) ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    // Writing needs a thread of its own: a pipe holds a limited amount, so a large content written
    // before reading began would block forever. Closing the write end at the finish gives the
    // reader its end of file.
    std::thread writer([&] {
        // The pause lets the reader find the pipe empty first, so that it meets the "no data yet"
        // answer rather than waiting inside read.
        if (non_blocking) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (size_t at = 0; at < content.size();) {
            // A write may take fewer bytes than asked, so the position advances by what was really
            // written. A content of 100000 bytes is offered as 40000, 40000 and 20000.
            ssize_t n = ::write(fds[1], content.data() + at, std::min<size_t>(content.size() - at, 40000));
            if (n <= 0) break;  // the reader stopped early
            at += static_cast<size_t>(n);
        }
        ::close(fds[1]);
    });
    auto result = read_all_fd(fds[0], max_bytes);
    ::close(fds[0]);
    // The thread uses fds and content by reference, so it must end before this function returns;
    // destroying a thread that was not joined would also terminate the program.
    writer.join();
    return result;
}

// Has the shape of the Reader pointer used below, so the same checks run on a regular file and on
// a pipe.
Result<std::string> read_regular(const std::string& content, uint64_t max_bytes) {
    TempTree t;
    int fd = ::open(add_file(t, "f", content).c_str(), O_RDONLY);
    auto result = read_all_fd(fd, max_bytes);
    ::close(fd);
    return result;
}

TEST(ReadAllFd, StopsOneByteAfterTheLimitForFilesAndPipes) {
    const std::string limit_error = "input is too large (more than 100000 bytes)";
    using Reader = Result<std::string> (*)(const std::string&, uint64_t);
    // A function pointer carries no default arguments, so the pipe reader is wrapped in a lambda
    // taking two parameters; having no captures, it converts to the pointer type.
    for (Reader read : {Reader{read_regular}, Reader{[](const std::string& c, uint64_t m) { return read_through_pipe(c, m); }}}) {
        std::string exact(100000, 'x');
        // A different last byte shows that the final byte within the limit is really delivered.
        exact[99999] = 'y';
        EXPECT_EQ(read(exact, 100000), exact);
        EXPECT_EQ(read("", 100000), "");
        // The limit is inclusive: 100000 bytes pass and 100001 fail, whether the bytes are text
        // or, as in the next check, all zeros.
        EXPECT_EQ(read(exact + "z", 100000), failure(limit_error));
        EXPECT_EQ(read(std::string(100001, '\0'), 100000), failure(limit_error));
    }
}

TEST(ReadAllFd, AGivenSizeThatIsNoLongerTrueLosesNothing) {
    // The size comes from an fstat made at open; the file may have grown or
    // shrunk since.
    TempTree t;
    const std::string content = "print('hello')\n" + std::string(70000, '#') + "\n";
    const fs::path path = add_file(t, "f.py", content);
    // The content is 15 + 70000 + 1 = 70016 bytes, so the sizes tried are 0, 1, 70015, 70016,
    // 70017 and 1048576. A size that is too small must not cut the text, and one that is too large
    // must not pad it.
    for (uint64_t size : {uint64_t{0}, uint64_t{1}, uint64_t{content.size() - 1}, uint64_t{content.size()},
                          uint64_t{content.size() + 1}, uint64_t{1} << 20}) {
        // Reading moves the file offset, so each size needs a freshly opened descriptor.
        int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(read_all_fd(fd, kMaxInputBytes, size), content) << size;
        ::close(fd);
    }
    // A size past the limit is refused without reading.
    int fd = ::open(path.c_str(), O_RDONLY);
    // The message names the limit, 100, and not the size that was passed.
    EXPECT_EQ(read_all_fd(fd, 100, 101), failure("input is too large (more than 100 bytes)"));
    ::close(fd);
}

TEST(ReadAllFd, KeepsRunsOfZeroBytesWhereTheyWere) {
    // Runs longer than one read, leading, inner and trailing.
    std::string content = std::string(150000, '\0') + "a" + std::string(200000, '\0') + "b\0c" +
                          std::string(70000, '\0');
    // The pipe is fed in pieces of 40000 bytes, so the leading run of 150000 zeros spans four
    // writes, the last of which also carries the "a". String equality compares lengths too, so a
    // shortened run fails.
    EXPECT_EQ(read_through_pipe(content, kMaxInputBytes), content);
    EXPECT_EQ(read_regular(content, kMaxInputBytes), content);
}

TEST(ReadAllFd, WaitsOnAStreamLeftNonBlocking) {
    std::string content(300000, 'q');
    // An empty pipe whose writer is still open must be taken neither for the end of the input nor
    // for an error: all 300000 bytes are expected.
    EXPECT_EQ(read_through_pipe(content, kMaxInputBytes, true), content);
}

// The figure is the peak of the whole process, which never falls, so a buffer already freed still
// counts. Linux reports it in KiB.
long max_rss_kib() {
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(ReadAllFd, EndlessAndHugeInputsEndWithoutHoldingThem) {
    const std::string limit_error = "input is too large (more than 4294967295 bytes)";
    // Taken before any of the large reads, so that the difference at the end is the growth they
    // caused.
    long before = max_rss_kib();
    int zero = ::open("/dev/zero", O_RDONLY);
    ASSERT_GE(zero, 0);
    // With no limit given, the default of 4294967295 bytes applies, the largest 32-bit unsigned
    // value. The device never ends, so only that limit stops the read.
    EXPECT_EQ(read_all_fd(zero), failure(limit_error));
    ::close(zero);

    // A sparse 4 GiB file is refused by its size, before reading.
    TempTree t;
    fs::path big = add_file(t, "big.py", "");
    // Growing the file this way writes no data. The new size, 4294967296, is one byte above the
    // limit.
    fs::resize_file(big, uint64_t{1} << 32);
    EXPECT_EQ(read_utf8_file(big), failure(limit_error));
    EXPECT_EQ(read_python_source_file(big), failure(limit_error));
    // The bound is 256 MiB, far below the 4 GiB of zeros read from the device, so keeping those
    // zeros in memory would fail here.
    EXPECT_LT(max_rss_kib() - before, 256 * 1024);
}

TEST(ReadFiles, ReportTheSystemsAndTheUtf8Errors) {
    TempTree t;
    EXPECT_EQ(read_utf8_file(t.dir / "missing"), failure(std::string("No such file or directory")));
    EXPECT_EQ(read_utf8_file(t.dir), failure(std::string("Is a directory")));
    // 0xC3 starts a two-byte character, and the file ends before its second byte.
    EXPECT_EQ(read_utf8_file(add_file(t, "bad", "a\xC3")), failure(std::string("stream did not contain valid UTF-8")));
    // The byte-order mark stays in the returned text.
    EXPECT_EQ(read_utf8_file(add_file(t, "bom", "\xEF\xBB\xBFx")), "\xEF\xBB\xBFx");
    // A configuration or baseline is never decoded from a declared encoding.
    EXPECT_EQ(read_utf8_file(add_file(t, "latin", "# coding: latin-1\n\xE9")),
              failure(std::string("stream did not contain valid UTF-8")));
    // The bytes refused just above are accepted by the Python reader, which follows the
    // declaration and turns 0xE9 into the two bytes C3 A9.
    EXPECT_EQ(read_python_source_file(add_file(t, "latin.py", "# coding: latin-1\n\xE9")), "# coding: latin-1\n\xC3\xA9");
}

// The "!" marker is unambiguous as long as no decoded text in the table begins with one, which a
// new case must respect.
struct DecodeCase {
    const char* name;
    std::string bytes;
    std::string expected;  // the decoded text, or the error after "!"
};

// Outcomes as CPython 3.13 compiles these sources, except where noted.
TEST(DecodePythonSource, FollowsTheCodingDeclaration) {
    const std::string latin1 = "# -*- coding: latin-1 -*-\nx = '\xE9'\n";
    const DecodeCase cases[] = {
        {"no declaration, UTF-8", "x = '\xC3\xA9'\n", "x = '\xC3\xA9'\n"},
        {"no declaration, not UTF-8", "x = '\xE9'\n", "!stream did not contain valid UTF-8"},
        {"latin-1 on line 1", latin1, "# -*- coding: latin-1 -*-\nx = '\xC3\xA9'\n"},
        {"line 2 below a shebang", "#!/usr/bin/python\n# coding=latin-1\n\xE9", "#!/usr/bin/python\n# coding=latin-1\n\xC3\xA9"},
        {"line 2 below blanks", " \t\f\r\n# vim: set fileencoding=latin-1 :\n\xE9",
         " \t\f\r\n# vim: set fileencoding=latin-1 :\n\xC3\xA9"},
        {"line 2 below a comment that is not UTF-8", "# caf\xE9\n# coding: latin-1\n", "# caf\xC3\xA9\n# coding: latin-1\n"},
        {"line 2 below code", "x = 1\n# coding: latin-1\n\xE9", "!stream did not contain valid UTF-8"},
        {"line 3", "#\n#\n# coding: latin-1\n\xE9", "!stream did not contain valid UTF-8"},
        {"after code on its line", "x = 1  # coding: latin-1\n\xE9", "!stream did not contain valid UTF-8"},
        {"without a colon or equals sign", "# codings latin-1\n\xE9", "!stream did not contain valid UTF-8"},
        {"the first coding with a name counts", "# coding: \xE9 coding:latin-1 coding: utf-8\n\xE9",
         "# coding: \xC3\xA9 coding:latin-1 coding: utf-8\n\xC3\xA9"},
        {"CR line breaks", "# coding: latin-1\r\xE9\r", "# coding: latin-1\r\xC3\xA9\r"},
        {"CR LF line breaks, line 2", "#!x\r\n# coding: latin-1\r\n\xE9", "#!x\r\n# coding: latin-1\r\n\xC3\xA9"},
        {"a CR ends line 1 before a later LF", "#!x\r# coding: latin-1\n\xE9", "#!x\r# coding: latin-1\n\xC3\xA9"},
        {"no line break", "# coding: latin-1 \xE9", "# coding: latin-1 \xC3\xA9"},
        {"spellings of latin-1", "# coding: ISO_8859_1-unix\n\xE9", "# coding: ISO_8859_1-unix\n\xC3\xA9"},
        {"cp1252", "# coding: cp1252\n\x80\x93", "# coding: cp1252\n\xE2\x82\xAC\xE2\x80\x9C"},
        {"cp1252 has no 0x81", "# coding: cp1252\n\x81", "!stream did not contain valid cp1252"},
        {"shift_jis", "# coding: shift_jis\nx = '\x93\xFA\x96\x7B'\n", "# coding: shift_jis\nx = '\xE6\x97\xA5\xE6\x9C\xAC'\n"},
        {"euc_jp, with an underscore", "# coding: euc_jp\n\xC6\xFC", "# coding: euc_jp\n\xE6\x97\xA5"},
        {"stateful iso-2022-jp", "# coding: iso-2022-jp\n\x1B$BF|\x1B(B.", "# coding: iso-2022-jp\n\xE6\x97\xA5."},
        {"truncated shift_jis", "# coding: shift_jis\n\x93", "!stream did not contain valid shift_jis"},
        {"ascii with UTF-8 bytes", "# coding: ascii\n\xC3\xA9", "!stream did not contain valid ascii"},
        {"utf-8 declared", "# coding: utf-8\n\xC3\xA9", "# coding: utf-8\n\xC3\xA9"},
        {"utf-8 declared, not UTF-8", "# coding: UTF_8\n\xE9", "!stream did not contain valid UTF-8"},
        {"utf8 declared, not UTF-8", "# coding: utf8\n\xE9", "!stream did not contain valid utf8"},
        // CPython refuses unknown names; they are read as UTF-8, as before.
        {"unknown name, UTF-8", "# coding: no-such-thing\n\xC3\xA9", "# coding: no-such-thing\n\xC3\xA9"},
        {"unknown name, not UTF-8", "# coding: no-such-thing\n\xE9", "!stream did not contain valid UTF-8"},
        {"byte-order mark, utf-8 declared", "\xEF\xBB\xBF# coding: utf_8\n\xC3\xA9", "\xEF\xBB\xBF# coding: utf_8\n\xC3\xA9"},
        {"byte-order mark, latin-1 declared", "\xEF\xBB\xBF# coding: latin-1\n", "!encoding problem: iso-8859-1 with BOM"},
        {"byte-order mark, utf8 declared", "\xEF\xBB\xBF\n# coding: utf8\n", "!encoding problem: utf8 with BOM"},
        {"byte-order mark, unknown name", "\xEF\xBB\xBF# coding: nope\n", "!encoding problem: nope with BOM"},
    };
    for (const DecodeCase& c : cases) {
        auto decoded = decode_python_source(c.bytes);
        if (c.expected.starts_with('!'))
            EXPECT_EQ(decoded, failure(c.expected.substr(1))) << c.name;
        else
            EXPECT_EQ(decoded, c.expected) << c.name;
    }
}

TEST(DecodePythonSource, TheDecodedTextMustFitTheLimit) {
    // Each latin-1 byte above 0x7F becomes two bytes of UTF-8.
    std::string source = "# coding: latin-1\n" + std::string(100, '\xE9');
    // The first line has 18 bytes and the 100 letters decode to 200, giving 218. The undecoded
    // source is only 118 bytes, so the refusal at 217 shows that the decoded length is what
    // counts.
    EXPECT_TRUE(decode_python_source(source, 218));
    EXPECT_EQ(decode_python_source(source, 217), failure(std::string("input is too large (more than 217 bytes)")));
}

struct InsertCase {
    const char* name;
    std::string bytes;
    std::string_view after;  // the insertion goes after the first occurrence of this text in the decoded text
    std::string expected;    // the bytes written, or the error after "!"
};

TEST(InsertIntoSource, WritesTheDeclaredEncodingAndKeepsEveryOtherByte) {
    // The redundant shift, ESC ( B while already in ASCII, leaves no trace in the decoded text, so
    // encoding that text again would drop three bytes; the insertion is refused instead. The other
    // stateful case returns to ASCII before the closing quote, so the comment can be added as
    // plain ASCII.
    const InsertCase cases[] = {
        {"UTF-8 with a byte-order mark and CR LF", "\xEF\xBB\xBFx = '\xC3\xA9'\r\ny = 1", "'\xC3\xA9'",
         "\xEF\xBB\xBFx = '\xC3\xA9'  # noqa\r\ny = 1"},
        {"latin-1", "# coding: latin-1\nx = '\xE9'\n", "'\xC3\xA9'", "# coding: latin-1\nx = '\xE9'  # noqa\n"},
        {"shift_jis", "# coding: shift_jis\nx = '\x93\xFA'\n", "'\xE6\x97\xA5'",
         "# coding: shift_jis\nx = '\x93\xFA'  # noqa\n"},
        {"stateful iso-2022-jp, back in ASCII at the line end", "# coding: iso-2022-jp\nx = '\x1B$BF|\x1B(B'\n",
         "\xE6\x97\xA5'", "# coding: iso-2022-jp\nx = '\x1B$BF|\x1B(B'  # noqa\n"},
        {"a redundant shift that would be lost", "# coding: iso-2022-jp\nx = 1\x1B(B\n", "x = 1",
         "!cannot write iso-2022-jp text back unchanged"},
        {"unknown name read as UTF-8", "# coding: no-such-thing\nx = 1\n", "x = 1",
         "# coding: no-such-thing\nx = 1  # noqa\n"},
    };
    for (const InsertCase& c : cases) {
        auto text = decode_python_source(c.bytes);
        ASSERT_TRUE(text) << c.name;
        // The offset counts bytes of the decoded UTF-8, not of the file. In the latin-1 case it is
        // 18 + 4 + 4 = 26, while the same place in the file is byte 25, because é takes one byte
        // there. Each search text must occur in the decoded text, since a failed find is not
        // checked for.
        const auto at = static_cast<uint32_t>(text->find(c.after) + c.after.size());
        const SourceInsertion insertion{at, "  # noqa"};
        // The span only points at the local insertion, which therefore has to stay alive during
        // the call.
        auto written = insert_into_source(c.bytes, *text, std::span<const SourceInsertion>(&insertion, 1));
        if (c.expected.starts_with('!'))
            EXPECT_EQ(written, failure(c.expected.substr(1))) << c.name;
        else
            EXPECT_EQ(written, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace tarnwick
