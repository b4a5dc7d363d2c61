#include "base/text_file.h"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "base/ascii_case.h"
#include "pyparser/utf8.h"

namespace tarnwick {
namespace {

std::string too_large(uint64_t max_bytes) {
    return "input is too large (more than " + std::to_string(max_bytes) + " bytes)";
}

bool all_zero(const char* data, size_t size) {
    return size > 0 && data[0] == '\0' && std::memcmp(data, data + 1, size - 1) == 0;
}

std::string not_valid(std::string_view encoding) { return "stream did not contain valid " + std::string(encoding); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

bool is_encoding_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

// The text before the first line break (LF, CR or CR LF) and the text after it.
std::pair<std::string_view, std::string_view> split_first_line(std::string_view text) {
    // One memchr per byte value instead of testing every byte against both:
    // a generated file can be a single line of megabytes.
    size_t end = text.find('\n');
    if (const size_t cr = text.substr(0, end).find('\r'); cr != std::string_view::npos) end = cr;
    if (end == std::string_view::npos) return {text, {}};
    size_t next = end + 1;
    if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    return {text.substr(0, end), text.substr(next)};
}

// The name in a coding comment that stands alone on its line: "#", any
// text, "coding" and ":" or "=", blanks, then the name; the first such
// "coding" with a non-empty name counts.
std::optional<std::string_view> coding_declaration(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size() || line[i] != '#') return std::nullopt;
    for (size_t at = line.find("coding", i); at != std::string_view::npos; at = line.find("coding", at + 1)) {
        size_t p = at + 6;
        if (p == line.size() || (line[p] != ':' && line[p] != '=')) continue;
        ++p;
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
        size_t begin = p;
        while (p < line.size() && is_encoding_name_char(line[p])) ++p;
        if (p > begin) return line.substr(begin, p - begin);
    }
    return std::nullopt;
}

// Blanks, then nothing or a comment: the next line may still declare.
bool is_blank_or_comment(std::string_view line) {
    for (char c : line) {
        if (c == '#') return true;
        if (!is_blank(c)) return false;
    }
    return true;
}

// The spellings of UTF-8 and Latin-1 folded to one name each (judged on the
// first twelve characters, "_" taken as "-"); other names stay as written.
std::string normal_encoding_name(std::string_view name) {
    std::string head = ascii_lower(name.substr(0, 12));
    std::replace(head.begin(), head.end(), '_', '-');
    if (head == "utf-8" || head.starts_with("utf-8-")) return "utf-8";
    for (std::string_view latin1 : {"latin-1", "iso-8859-1", "iso-latin-1"})
        if (head == latin1 || (head.starts_with(latin1) && head.size() > latin1.size() && head[latin1.size()] == '-'))
            return "iso-8859-1";
    return std::string(name);
}

using Decoder = std::unique_ptr<void, int (*)(iconv_t)>;

// An iconv decoder to UTF-8; iconv spells names with "-" where Python
// source often has "_" (euc_jp, koi8_r).
Decoder open_decoder(const std::string& name) {
    iconv_t cd = ::iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1) && name.find('_') != std::string::npos) {
        std::string dashed = name;
        std::replace(dashed.begin(), dashed.end(), '_', '-');
        cd = ::iconv_open("UTF-8", dashed.c_str());
    }
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = nullptr;
    return Decoder(cd, ::iconv_close);
}

Result<std::string> decode(iconv_t cd, std::string& bytes, std::string_view encoding,
                                               uint64_t max_bytes) {
    max_bytes = std::min(max_bytes, kMaxInputBytes);
    std::string out(static_cast<size_t>(std::min<uint64_t>(bytes.size() + bytes.size() / 2 + 16, max_bytes + 1)), '\0');
    char* in_at = bytes.data();
    size_t in_left = bytes.size();
    size_t used = 0;
    // UTF-8 output has no shift state, so no closing call is needed.
    for (;;) {
        char* out_at = out.data() + used;
        size_t out_left = out.size() - used;
        size_t done = ::iconv(cd, &in_at, &in_left, &out_at, &out_left);
        used = out.size() - out_left;
        if (done != static_cast<size_t>(-1)) break;
        if (errno != E2BIG) return failure(not_valid(encoding));
        if (out.size() > max_bytes) return failure(too_large(max_bytes));
        out.resize(static_cast<size_t>(std::min<uint64_t>(uint64_t{out.size()} * 2, max_bytes + 1)));
    }
    if (used > max_bytes) return failure(too_large(max_bytes));
    out.resize(used);
    if (!pyparser::is_valid_utf8(out)) return failure(not_valid(encoding));
    return out;
}

// A large text is read into huge pages where the system allows them: in a
// virtual machine every page fault is expensive, and a 4 KiB page takes one
// each.
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
// What malloc puts before a large block, and the terminator, with room to
// spare.
constexpr size_t kBlockOverhead = 32;

// A capacity for `size` bytes that makes a large text's block a whole
// number of huge pages: malloc maps such a block on its own, and the kernel
// places a mapping of whole huge pages on a huge-page boundary, so the
// first and last bytes of the text get huge pages too, not 4 KiB ones.
size_t huge_page_capacity(size_t size) {
    if (size < kHugePage) return size;
    return ((size + kBlockOverhead + kHugePage - 1) & ~(kHugePage - 1)) - kBlockOverhead;
}

// Linux 6.1's MADV_COLLAPSE, which the C library's headers may not name
// yet; an older kernel refuses it, and nothing else changes.
constexpr int kMadviseCollapse = 25;

// Advises the huge pages of the text's block: all of it when the block
// starts just before a huge-page boundary (it is then a mapping of its
// own, as above), else the huge pages that lie wholly inside the text.
void advise_huge_pages(char* data, size_t size, size_t capacity) {
    const auto at = reinterpret_cast<uintptr_t>(data);
    uintptr_t start = (at + kHugePage - 1) & ~(kHugePage - 1);
    uintptr_t end = (at + size) & ~(kHugePage - 1);
    const bool own_mapping = at % kHugePage <= kBlockOverhead && capacity >= kHugePage;
    if (own_mapping) {
        start = at & ~(kHugePage - 1);
        end = (at + capacity + kHugePage - 1) & ~(kHugePage - 1);
    }
    if (end <= start) return;
    (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    // malloc has written its header into the first huge page already, so
    // faults would fill the rest of it 4 KiB at a time: made one huge page
    // now, it takes none.
    if (own_mapping) (void)::madvise(reinterpret_cast<void*>(start), kHugePage, kMadviseCollapse);
}

template <typename ReadFd>
Result<std::string> read_path(const std::filesystem::path& path, ReadFd read_fd) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure(std::string(std::strerror(errno)));
    auto text = read_fd(fd);
    ::close(fd);
    return text;
}


// The encoding name a coding comment gives, on line 1 or on line 2 below a
// blank or comment line; the text after a byte-order mark is searched.
std::optional<std::string_view> declared_encoding(std::string_view bytes) {
    std::string_view text = bytes;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto [first_line, rest] = split_first_line(text);
    auto declared = coding_declaration(first_line);
    if (!declared && is_blank_or_comment(first_line)) declared = coding_declaration(split_first_line(rest).first);
    return declared;
}

// An iconv encoder from UTF-8 to `name`, tried with the spellings that
// open_decoder tries.
Decoder open_encoder(const std::string& name) {
    iconv_t cd = ::iconv_open(name.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1) && name.find('_') != std::string::npos) {
        std::string dashed = name;
        std::replace(dashed.begin(), dashed.end(), '_', '-');
        cd = ::iconv_open(dashed.c_str(), "UTF-8");
    }
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = nullptr;
    return Decoder(cd, ::iconv_close);
}

// `text` (UTF-8) in the encoding of `cd`, from the encoder's initial state
// and back to it; nothing when a character has no encoding there.
std::optional<std::string> encode_piece(iconv_t cd, std::string_view text) {
    (void)::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out(text.size() * 2 + 16, '\0');
    char* in_at = const_cast<char*>(text.data());
    size_t in_left = text.size();
    size_t used = 0;
    for (bool flushing = false;;) {
        char* out_at = out.data() + used;
        size_t out_left = out.size() - used;
        size_t done = flushing ? ::iconv(cd, nullptr, nullptr, &out_at, &out_left)
                               : ::iconv(cd, &in_at, &in_left, &out_at, &out_left);
        used = out.size() - out_left;
        if (done == static_cast<size_t>(-1)) {
            if (errno != E2BIG) return std::nullopt;
            out.resize(out.size() * 2);
            continue;
        }
        if (flushing) break;
        flushing = true;
    }
    out.resize(used);
    return out;
}

}  // namespace

Result<std::string> read_all_fd(int fd, uint64_t max_bytes, std::optional<uint64_t> regular_size) {
    std::string text;
    if (!regular_size) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) regular_size = static_cast<uint64_t>(st.st_size);
    }
    if (regular_size && *regular_size > 0) {
        // A regular file tells its size: refuse without reading, or read
        // straight into the text. One byte is asked for beyond that size: a
        // read that brings the whole size but not that byte has met the end,
        // with no further read to see 0. A file that grew meanwhile goes on
        // through the loop below.
        if (*regular_size > max_bytes) return failure(too_large(max_bytes));
        bool at_end = false;
        int read_error = 0;
        // Written by read(2) alone: no zero fill first.
        text.reserve(huge_page_capacity(static_cast<size_t>(*regular_size) + 1));
        const size_t capacity = text.capacity();
        text.resize_and_overwrite(static_cast<size_t>(*regular_size) + 1, [&](char* data, size_t size) {
            advise_huge_pages(data, size, capacity);
            size_t used = 0;
            while (used < size) {
                ssize_t n = ::read(fd, data + used, size - used);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    // EAGAIN: the loop below waits for the rest.
                    if (errno != EAGAIN && errno != EWOULDBLOCK) read_error = errno;
                    break;
                }
                used += static_cast<size_t>(n);
                if (n == 0 || used == size - 1) {
                    at_end = true;
                    break;
                }
            }
            return used;
        });
        if (read_error != 0) return failure(std::string(std::strerror(read_error)));
        if (at_end) return text;
    }
    // A run of NUL bytes is counted, not stored, until other data follows
    // it, so an endless zero source (/dev/zero) reaches the limit at once
    // without holding gigabytes.
    uint64_t pending_zeros = 0;
    char buffer[65536];
    for (;;) {
        uint64_t total = text.size() + pending_zeros;
        uint64_t left = max_bytes - total;  // one byte more shows an excess
        size_t room = left < sizeof buffer ? static_cast<size_t>(left) + 1 : sizeof buffer;
        ssize_t n = ::read(fd, buffer, room);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A stream left non-blocking by whoever shares it: wait for data.
                struct pollfd waiting{fd, POLLIN, 0};
                if (::poll(&waiting, 1, -1) >= 0 || errno == EINTR) continue;
            }
            return failure(std::string(std::strerror(errno)));
        }
        if (total + static_cast<uint64_t>(n) > max_bytes) return failure(too_large(max_bytes));
        if (all_zero(buffer, static_cast<size_t>(n))) {
            pending_zeros += static_cast<uint64_t>(n);
            continue;
        }
        text.append(static_cast<size_t>(pending_zeros), '\0');
        pending_zeros = 0;
        text.append(buffer, static_cast<size_t>(n));
    }
    text.append(static_cast<size_t>(pending_zeros), '\0');
    return text;
}

Result<std::string> decode_python_source(std::string bytes, uint64_t max_bytes) {
    std::string_view text = bytes;
    const bool bom = text.starts_with("\xEF\xBB\xBF");
    auto declared = declared_encoding(text);

    auto as_utf8 = [&]() -> Result<std::string> {
        if (!pyparser::is_valid_utf8(bytes)) return failure(not_valid("UTF-8"));
        return std::move(bytes);
    };
    if (!declared) return as_utf8();
    std::string name = normal_encoding_name(*declared);
    if (bom && name != "utf-8") return failure("encoding problem: " + name + " with BOM");
    if (name == "utf-8") return as_utf8();
    // A name iconv does not know leaves the text to be read as UTF-8.
    Decoder decoder = open_decoder(name);
    if (!decoder) return as_utf8();
    return decode(decoder.get(), bytes, *declared, max_bytes);
}

Result<std::string> insert_into_source(std::string_view bytes, std::string_view text,
                                       std::span<const SourceInsertion> insertions) {
    auto declared = declared_encoding(bytes);
    const std::string name = declared ? normal_encoding_name(*declared) : "utf-8";
    const std::string refused = "cannot write " + std::string(declared.value_or("UTF-8")) + " text back unchanged";
    // decode_python_source left as they were the bytes it read as UTF-8.
    Decoder encoder = name == "utf-8" ? Decoder(nullptr, ::iconv_close) : open_encoder(name);
    if (!encoder) {
        if (bytes != text) return failure(refused);
        std::string out;
        size_t added = 0;
        for (const SourceInsertion& insertion : insertions) added += insertion.text.size();
        out.reserve(bytes.size() + added);
        uint32_t copied = 0;
        for (const SourceInsertion& insertion : insertions) {
            out += bytes.substr(copied, insertion.offset - copied);
            out += insertion.text;
            copied = insertion.offset;
        }
        out += bytes.substr(copied);
        return out;
    }
    // Each piece between insertions is encoded on its own, and together
    // they must give the original bytes: so the insertions change nothing
    // else, and an encoding that would not give the bytes back (a stateful
    // one, or one that folds characters) is refused.
    std::string out;
    size_t matched = 0;
    auto piece = [&](std::string_view utf8, bool original) {
        auto encoded = encode_piece(encoder.get(), utf8);
        if (!encoded) return false;
        if (original) {
            if (bytes.substr(matched, encoded->size()) != *encoded) return false;
            matched += encoded->size();
        }
        out += *encoded;
        return true;
    };
    uint32_t copied = 0;
    for (const SourceInsertion& insertion : insertions) {
        if (!piece(text.substr(copied, insertion.offset - copied), true) || !piece(insertion.text, false))
            return failure(refused);
        copied = insertion.offset;
    }
    if (!piece(text.substr(copied), true) || matched != bytes.size()) return failure(refused);
    return out;
}

Result<std::string> read_utf8_fd(int fd) {
    auto text = read_all_fd(fd);
    if (text && !pyparser::is_valid_utf8(*text)) return failure(not_valid("UTF-8"));
    return text;
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
    return read_path(path, read_utf8_fd);
}

Result<std::string> read_python_source_fd(int fd, std::optional<uint64_t> regular_size) {
    auto bytes = read_all_fd(fd, kMaxInputBytes, regular_size);
    if (!bytes) return bytes;
    return decode_python_source(std::move(*bytes));
}

Result<std::string> read_python_source_file(const std::filesystem::path& path) {
    return read_path(path, [](int fd) { return read_python_source_fd(fd); });
}

}  // namespace tarnwick
