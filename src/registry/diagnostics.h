// The diagnostics of a run in compact form. A file of syntax errors makes
// millions of them, so each is kept as its range and the number of its kind
// (code and message, stored once per text), with its lines, columns and
// noqa anchor packed beside it in a few bytes; consumers read them one at a
// time as Diagnostic values, in the run's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/shared_text.h"
#include "pyparser/arena.h"
#include "pyparser/parser.h"
#include "registry/registry.h"

namespace tarnwick {

// A code and a message that diagnostics of one text share.
struct DiagnosticKind {
    RuleCode code;
    SharedText message;
};

// What a diagnostic adds to its range: its noqa anchor, and both ends by
// line and column.
struct DiagnosticPlace {
    uint32_t anchor_byte = 0;
    uint32_t start_line = 1;
    uint32_t start_column = 1;
    uint32_t end_line = 1;
    uint32_t end_column = 1;
};

// The diagnostics of one checked text, in their final order: by start byte,
// then code number; equal ones in the order they were found. `entries[i]`
// is the range of the i-th and the number of its kind; its place is the
// i-th record of `places`, packed against the one before (see
// diagnostics.cpp).
struct FileDiagnostics {
    SharedText path;  // every diagnostic's; one copy for the text
    std::vector<DiagnosticKind> kinds;
    pyparser::BufferVector<pyparser::TaggedRange> entries;
    pyparser::BufferVector<char> places;
    uint32_t last_start_line = 0;  // of the last entry: the next one is packed against it

    size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    // Its diagnostics in order (defined below).
    inline class DiagnosticIterator begin() const;
    std::default_sentinel_t end() const { return {}; }
};

// A place is packed in one byte when it is the common one: its start line
// the same as the entry before's or the next, its start column below 64,
// and the range on that line of characters one byte each, anchored at its
// start (a syntax error, a finding on one ASCII line): bit 6 is the line
// step, bits 0 to 5 the column. Otherwise a byte 0x80 and five numbers in
// the variable-length form (seven bits a byte, low first): the start
// line's difference from the entry before, the start column, the end
// line's difference from the start line, the end column, and the anchor's
// difference from the start byte; the differences signed (zigzag: 0, -1,
// 1, -2 as 0, 1, 2, 3).
inline constexpr size_t kMaxPlaceBytes = 26;

namespace detail {
inline uint32_t zigzag(int64_t value) {
    return static_cast<uint32_t>((static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63));
}
}  // namespace detail

// Writes the place of the entry over `range` at `at` (room for
// kMaxPlaceBytes) and returns its end.
inline char* pack_place(char* at, uint32_t& last_start_line, pyparser::ByteRange range, const DiagnosticPlace& place) {
    const int64_t step = int64_t{place.start_line} - int64_t{last_start_line};
    last_start_line = place.start_line;
    if ((step == 0 || step == 1) && place.start_column < 64 && place.end_line == place.start_line &&
        int64_t{place.end_column} == int64_t{place.start_column} + (int64_t{range.end} - int64_t{range.start}) &&
        place.anchor_byte == range.start) {
        *at++ = static_cast<char>(step << 6 | place.start_column);
        return at;
    }
    *at++ = static_cast<char>(0x80);
    const uint32_t numbers[] = {detail::zigzag(step), place.start_column,
                                detail::zigzag(int64_t{place.end_line} - int64_t{place.start_line}), place.end_column,
                                detail::zigzag(int64_t{place.anchor_byte} - int64_t{range.start})};
    for (uint32_t number : numbers) {
        while (number >= 0x80) {
            *at++ = static_cast<char>((number & 0x7F) | 0x80);
            number >>= 7;
        }
        *at++ = static_cast<char>(number);
    }
    return at;
}

// Appends a diagnostic of kind `entry.tag`, which must come after every one
// the list holds in the order above.
void append_diagnostic(FileDiagnostics& file, pyparser::TaggedRange entry, const DiagnosticPlace& place);
// For a caller that filled `entries` first: packs the place of the first
// entry that has none yet, whose range is `range`.
void append_place(FileDiagnostics& file, pyparser::ByteRange range, const DiagnosticPlace& place);

// Packs the places of many entries in turn, a batch at a time, into a
// list that holds the entries already (append_place, for many).
class PlacePacker {
public:
    explicit PlacePacker(FileDiagnostics& file) : file_(file) {}
    PlacePacker(const PlacePacker&) = delete;
    PlacePacker& operator=(const PlacePacker&) = delete;
    ~PlacePacker() { flush(); }

    void add(pyparser::ByteRange range, const DiagnosticPlace& place) {
        if (at_ + kMaxPlaceBytes > batch_ + sizeof batch_) flush();
        at_ = pack_place(at_, file_.last_start_line, range, place);
    }

private:
    void flush();

    FileDiagnostics& file_;
    char batch_[16384];
    char* at_ = batch_;
};

// The kinds a caller has added to one list, by code and message.
struct KindIndex {
    struct Hash {
        size_t operator()(const std::pair<RuleCode, std::string_view>& key) const {
            return std::hash<std::string_view>{}(key.second) ^ static_cast<size_t>(key.first);
        }
    };
    std::unordered_map<std::pair<RuleCode, std::string_view>, uint32_t, Hash> numbers;  // keys view kinds' texts
};

// The number of the kind (code, message) in `file`, added when new.
uint32_t kind_number(FileDiagnostics& file, KindIndex& index, RuleCode code, std::string_view message);

// One text's list from diagnostics given whole, in any order (a test's, or
// a caller's that made them itself): sorted stably into the order above.
FileDiagnostics file_diagnostics(SharedText path, std::vector<Diagnostic> diagnostics);

namespace detail {
inline uint32_t read_packed(const char*& at) {
    uint32_t value = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*at++);
        value |= static_cast<uint32_t>(byte & 0x7F) << shift;
        if (byte < 0x80) return value;
    }
}
inline int64_t read_signed(const char*& at) {
    const uint32_t value = read_packed(at);
    return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1);
}
}  // namespace detail

// Reads the diagnostics of a run of files in order: the files one after
// another, neighbours with equal paths (standard input named as a checked
// file) merged by start byte and code, the earlier file first on ties. Over
// files ordered by path it gives the order of one stable sort by path,
// start byte and code.
class DiagnosticIterator {
public:
    using value_type = Diagnostic;
    using difference_type = std::ptrdiff_t;

    DiagnosticIterator() = default;
    DiagnosticIterator(const FileDiagnostics* first, const FileDiagnostics* last);

    // A copy: the iterator reads each diagnostic into itself, so a reference
    // would dangle once a temporary iterator (`*list.begin()`) is gone.
    Diagnostic operator*() const { return cursors_[chosen_].head; }
    const Diagnostic* operator->() const { return &cursors_[chosen_].head; }
    DiagnosticIterator& operator++() {
        Cursor& cursor = cursors_[chosen_];
        if (read_head(cursor) && cursors_.size() == 1) return *this;
        advance_group();
        return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const DiagnosticIterator& it, std::default_sentinel_t) { return it.done_; }

    // The list the current diagnostic belongs to, and its kind's number there.
    const FileDiagnostics& file() const { return *cursors_[chosen_].file; }
    uint32_t kind() const { return cursors_[chosen_].kind; }

private:
    struct Cursor {
        const FileDiagnostics* file;
        const pyparser::TaggedRange* next;
        const char* place;  // the next entry's packed place
        uint32_t line;      // the start line of `head`
        uint32_t kind;      // the kind number of `head`
        bool has_head;
        Diagnostic head;
    };

    static bool read_head(Cursor& c) {
        if (c.next == c.file->entries.end()) return c.has_head = false;
        const pyparser::TaggedRange& entry = *c.next;
        ++c.next;
        const DiagnosticKind& kind = c.file->kinds[entry.tag];
        c.kind = entry.tag;
        Diagnostic& d = c.head;
        d.code = kind.code;
        d.message = kind.message.view();
        d.start_byte = entry.range.start;
        d.end_byte = entry.range.end;
        const auto first = static_cast<unsigned char>(*c.place++);
        if (first < 0x80) {
            c.line += first >> 6;
            d.start_line = d.end_line = c.line;
            d.start_column = first & 0x3F;
            d.end_column = d.start_column + (entry.range.end - entry.range.start);
            d.anchor_byte = entry.range.start;
            return c.has_head = true;
        }
        c.line = static_cast<uint32_t>(c.line + detail::read_signed(c.place));
        d.start_line = c.line;
        d.start_column = detail::read_packed(c.place);
        d.end_line = static_cast<uint32_t>(c.line + detail::read_signed(c.place));
        d.end_column = detail::read_packed(c.place);
        d.anchor_byte = static_cast<uint32_t>(entry.range.start + detail::read_signed(c.place));
        return c.has_head = true;
    }
    // After the chosen cursor moved: the next head of the group, or the
    // next group.
    void advance_group();
    void start_group();

    const FileDiagnostics* next_file_ = nullptr;
    const FileDiagnostics* end_file_ = nullptr;
    std::vector<Cursor> cursors_;
    size_t chosen_ = 0;
    bool done_ = true;
};

DiagnosticIterator FileDiagnostics::begin() const { return DiagnosticIterator(this, this + 1); }

// Diagnostics of consecutive files of a list, read in order.
struct DiagnosticRange {
    const FileDiagnostics* first = nullptr;
    const FileDiagnostics* last = nullptr;

    DiagnosticIterator begin() const { return DiagnosticIterator(first, last); }
    std::default_sentinel_t end() const { return {}; }
    size_t size() const;
    bool empty() const { return size() == 0; }
};

// The diagnostics of a run: one list per checked text that has any, ordered
// by path bytes (a prefix first), equal paths in the order checked.
struct DiagnosticList {
    std::vector<FileDiagnostics> files;

    DiagnosticIterator begin() const { return DiagnosticIterator(files.data(), files.data() + files.size()); }
    std::default_sentinel_t end() const { return {}; }
    size_t size() const { return DiagnosticRange{files.data(), files.data() + files.size()}.size(); }
    bool empty() const { return size() == 0; }
};

// The neighbouring files of each path in turn that hold diagnostics, as
// ranges: one file as a rule, two when standard input is named as a checked
// file.
std::vector<DiagnosticRange> path_groups(const DiagnosticList& list);

// A list of diagnostics given whole, in their order: one text's list for
// each run of consecutive ones with the same path, each sorted as above;
// their texts are copied. For a caller that made its diagnostics itself.
DiagnosticList make_diagnostic_list(const std::vector<Diagnostic>& diagnostics);

// Orders the lists by path with a stable sort and drops empty ones.
void order_by_path(DiagnosticList& list);

// Keeps the diagnostics for which keep[i] holds, i counting in the list's
// order; the rest keep their order (a file left without any stays, so
// that no files become neighbours that were not).
void retain_marked(DiagnosticList& list, const std::vector<bool>& keep);

template <class Pred>
size_t remove_diagnostics_if(DiagnosticList& list, Pred&& remove) {
    std::vector<bool> keep;
    size_t removed = 0;
    for (const Diagnostic& d : list) {
        const bool drop = remove(d);
        keep.push_back(!drop);
        removed += drop;
    }
    if (removed > 0) retain_marked(list, keep);
    return removed;
}

}  // namespace tarnwick
