// Whole reads of input files and streams, shared by every stage that reads
// input. Every read stops at the largest text the parser can address.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnwick {

// Byte offsets are 32-bit, so a text holds at most 4 GiB - 1 bytes.
inline constexpr uint64_t kMaxInputBytes = 0xFFFFFFFFu;

// Reads everything from `fd` (a file, pipe, terminal or device) as bytes.
// Reading stops after `max_bytes` + 1 bytes with "input is too large (more
// than {max_bytes} bytes)"; other errors are the system's description.
// `regular_size`, when given, is the size an fstat(2) of `fd` just found
// it to have as a regular file: the reader then makes no call of its own.
Result<std::string> read_all_fd(int fd, uint64_t max_bytes = kMaxInputBytes,
                                std::optional<uint64_t> regular_size = std::nullopt);

// UTF-8 text (configuration, baseline). Data that is not UTF-8 gives
// "stream did not contain valid UTF-8".
Result<std::string> read_utf8_fd(int fd);
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// Python source: decoded to UTF-8 from the encoding its coding comment
// declares (decode_python_source), else required to be UTF-8.
Result<std::string> read_python_source_fd(int fd, std::optional<uint64_t> regular_size = std::nullopt);
Result<std::string> read_python_source_file(const std::filesystem::path& path);

// The UTF-8 text of a Python source given as bytes. A coding comment on
// line 1, or on line 2 below a blank or comment line, names the encoding;
// without one, or when the name is unknown, the bytes must be UTF-8. Behind
// a UTF-8 byte-order mark only a UTF-8 declaration is allowed. Positions in
// the result refer to the decoded text.
Result<std::string> decode_python_source(std::string bytes,
                                                             uint64_t max_bytes = kMaxInputBytes);

// Text put into a decoded Python source at a byte offset of the decoded
// text (a character boundary).
struct SourceInsertion {
    uint32_t offset = 0;
    std::string text;  // UTF-8
};

// The bytes of a Python source with `insertions` (sorted by offset) made,
// in the encoding the bytes declare: `bytes` as read, `text` what
// decode_python_source made of them. Every other byte stays as it was; a
// source whose encoding cannot write its text back to the same bytes, or
// cannot write the insertions, is refused with a message naming the
// encoding.
Result<std::string> insert_into_source(std::string_view bytes, std::string_view text,
                                       std::span<const SourceInsertion> insertions);

}  // namespace tarnwick
