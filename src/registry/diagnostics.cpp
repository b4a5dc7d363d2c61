/*
 * Builds, orders, filters and reads back compact per-text lists of diagnostics. A list's entries
 * and its packed places run in step, and each place is stored against the start line of the entry
 * before, so places are appended in final order and decoded from the front. The iterator keeps one
 * decoded head per file of a group with equal paths and picks the least. Filtering runs that same
 * iterator over the list it rewrites, which dictates the order of its steps.
 */
#include "registry/diagnostics.h"

#include <algorithm>
#include <numeric>

namespace tarnwick {

namespace {
// Paths compare as unsigned bytes, so a non-ASCII name sorts after an ASCII one.
bool path_sorts_before(const FileDiagnostics& a, const FileDiagnostics& b) { return a.path.view() < b.path.view(); }
}  // namespace

void append_diagnostic(FileDiagnostics& file, pyparser::TaggedRange entry, const DiagnosticPlace& place) {
    file.entries.push_back(entry);
    append_place(file, entry.range, place);
}

void append_place(FileDiagnostics& file, pyparser::ByteRange range, const DiagnosticPlace& place) {
    char packed[kMaxPlaceBytes];
    const char* end = pack_place(packed, file.last_start_line, range, place);
    file.places.append(packed, static_cast<size_t>(end - packed));
}

// Until this runs, the file's last_start_line is already ahead of its `places`, so the list must
// not be read or appended to by other means while a batch is pending. Resetting at_ makes a second
// flush append nothing.
void PlacePacker::flush() {
    file_.places.append(batch_, static_cast<size_t>(at_ - batch_));
    at_ = batch_;
}

uint32_t kind_number(FileDiagnostics& file, KindIndex& index, RuleCode code, std::string_view message) {
    if (auto it = index.numbers.find({code, message}); it != index.numbers.end()) return it->second;
    const auto number = static_cast<uint32_t>(file.kinds.size());
    file.kinds.push_back(DiagnosticKind{code, SharedText(message)});
    // The key views the copy held in `kinds`, since the caller's `message` may not outlive this
    // call. The number is the kind's position in `kinds`, which is how read_head looks it up.
    index.numbers.emplace(std::pair{code, file.kinds.back().message.view()}, number);
    return number;
}

FileDiagnostics file_diagnostics(SharedText path, std::vector<Diagnostic> diagnostics) {
    // Sorting has to come before packing, because each place depends on its predecessor's start
    // line.
    std::stable_sort(diagnostics.begin(), diagnostics.end(), [](const Diagnostic& a, const Diagnostic& b) {
        if (a.start_byte != b.start_byte) return a.start_byte < b.start_byte;
        return static_cast<uint8_t>(a.code) < static_cast<uint8_t>(b.code);
    });
    FileDiagnostics file{std::move(path), {}, {}, {}, 0};
    KindIndex kinds;
    for (const Diagnostic& d : diagnostics) {
        const uint32_t kind = kind_number(file, kinds, d.code, d.message);
        append_diagnostic(file, pyparser::TaggedRange{{d.start_byte, d.end_byte}, kind},
                          DiagnosticPlace{d.anchor_byte, d.start_line, d.start_column, d.end_line, d.end_column});
    }
    return file;
}

DiagnosticList make_diagnostic_list(const std::vector<Diagnostic>& diagnostics) {
    DiagnosticList list;
    // Paths A, A, B, A give three lists, [0,2), [2,3) and [3,4), as only neighbours are joined.
    // The inner loop moves `end` past `begin` at least once, so each round makes progress.
    for (size_t begin = 0, end = 0; begin < diagnostics.size(); begin = end) {
        while (end < diagnostics.size() && diagnostics[end].path == diagnostics[begin].path) ++end;
        list.files.push_back(file_diagnostics(
            SharedText(diagnostics[begin].path),
            std::vector<Diagnostic>(diagnostics.begin() + static_cast<std::ptrdiff_t>(begin),
                                    diagnostics.begin() + static_cast<std::ptrdiff_t>(end))));
    }
    return list;
}

DiagnosticIterator::DiagnosticIterator(const FileDiagnostics* first, const FileDiagnostics* last)
    : next_file_(first), end_file_(last) {
    start_group();
}

// Sets up a cursor for each non-empty file in the next run of equal paths and leaves next_file_ on
// the first file after that run.
void DiagnosticIterator::start_group() {
    cursors_.clear();
    while (next_file_ != end_file_ && next_file_->empty()) ++next_file_;
    if (next_file_ == end_file_) {
        done_ = true;
        return;
    }
    const std::string_view path = next_file_->path.view();
    for (; next_file_ != end_file_ && next_file_->path.view() == path; ++next_file_) {
        if (next_file_->empty()) continue;
        Cursor& c = cursors_.emplace_back();
        c.file = next_file_;
        c.next = next_file_->entries.begin();
        c.place = next_file_->places.data();
        // Must match the initial last_start_line of a list, since the start lines are recovered by
        // adding up the steps.
        c.line = 0;
        c.head.path = next_file_->path.view();
        c.head.text_id = next_file_->path.identity();
        read_head(c);
    }
    done_ = false;
    chosen_ = 0;
    // A lone cursor is already the choice. With several, each has a head here, so this call picks
    // one and does not come back to start_group.
    if (cursors_.size() > 1) advance_group();
}

void DiagnosticIterator::advance_group() {
    // The head that comes first: by start byte, then code, then file.
    size_t best = cursors_.size();
    for (size_t i = 0; i < cursors_.size(); ++i) {
        // A cursor that ran out still holds its last diagnostic, which would otherwise be chosen
        // again.
        if (!cursors_[i].has_head) continue;
        if (best == cursors_.size()) {
            best = i;
            continue;
        }
        const Diagnostic& a = cursors_[i].head;
        const Diagnostic& b = cursors_[best].head;
        // The strict comparison leaves a tie with the earlier file, as cursors stand in file
        // order.
        if (a.start_byte < b.start_byte ||
            (a.start_byte == b.start_byte && static_cast<uint8_t>(a.code) < static_cast<uint8_t>(b.code)))
            best = i;
    }
    if (best < cursors_.size()) {
        chosen_ = best;
        return;
    }
    start_group();
}

size_t DiagnosticRange::size() const {
    size_t total = 0;
    for (const FileDiagnostics* f = first; f != last; ++f) total += f->size();
    return total;
}

// The ranges point into list.files and are good only while that vector is left unchanged.
std::vector<DiagnosticRange> path_groups(const DiagnosticList& list) {
    std::vector<DiagnosticRange> groups;
    const FileDiagnostics* end = list.files.data() + list.files.size();
    for (const FileDiagnostics* f = list.files.data(); f != end;) {
        const FileDiagnostics* g = f + 1;
        while (g != end && g->path.view() == f->path.view()) ++g;
        if (!DiagnosticRange{f, g}.empty()) groups.push_back(DiagnosticRange{f, g});
        f = g;
    }
    return groups;
}

void order_by_path(DiagnosticList& list) {
    std::erase_if(list.files, [](const FileDiagnostics& f) { return f.empty(); });
    if (!std::is_sorted(list.files.begin(), list.files.end(), path_sorts_before))
        std::stable_sort(list.files.begin(), list.files.end(), path_sorts_before);
}

void retain_marked(DiagnosticList& list, const std::vector<bool>& keep) {
    // Each list is read in its own order as the whole is read, so its kept
    // entries move down in place (to where entries already read were); their
    // places are packed afresh, against the kept entry before.
    struct Kept {
        size_t count = 0;
        pyparser::BufferVector<char> places;
        uint32_t last_start_line = 0;
    };
    // One record per list, because lists with equal paths are read interleaved.
    std::vector<Kept> kept(list.files.size());
    const FileDiagnostics* base = list.files.data();
    size_t i = 0;
    for (DiagnosticIterator it = list.begin(); it != list.end(); ++it, ++i) {
        // Diagnostics beyond the end of `keep` are kept.
        if (i < keep.size() && !keep[i]) continue;
        const Diagnostic& d = *it;
        const auto f = static_cast<size_t>(&it.file() - base);
        Kept& k = kept[f];
        list.files[f].entries[k.count++] = pyparser::TaggedRange{{d.start_byte, d.end_byte}, it.kind()};
        char packed[kMaxPlaceBytes];
        const char* end = pack_place(packed, k.last_start_line, {d.start_byte, d.end_byte},
                                     DiagnosticPlace{d.anchor_byte, d.start_line, d.start_column, d.end_line, d.end_column});
        k.places.append(packed, static_cast<size_t>(end - packed));
    }
    // Truncating and replacing `places` waits until the loop is over, because the iterator's
    // cursors still read from both buffers. Kinds stay untouched, so the kept numbers remain
    // valid.
    for (size_t f = 0; f < list.files.size(); ++f) {
        FileDiagnostics& file = list.files[f];
        file.entries.truncate(kept[f].count);
        file.places = std::move(kept[f].places);
        file.last_start_line = kept[f].last_start_line;
    }
}

}  // namespace tarnwick
