// The compact list of syntax errors.
#include <algorithm>

#include "pyparser/parser.h"

namespace pyparser {

namespace {
bool by_start(const TaggedRange& a, const TaggedRange& b) { return a.range.start < b.range.start; }
}  // namespace

SyntaxErrors::SyntaxErrors(const SyntaxErrors& other) : entries_(other.entries_), unordered_(other.unordered_) {
    // Interning in id order gives every text its old number.
    for (const std::string* text : other.texts_) intern(*text);
}

SyntaxErrors& SyntaxErrors::operator=(const SyntaxErrors& other) {
    // The temporary has to select a move assignment; if only this overload took it, the line would
    // call itself without end.
    if (this != &other) *this = SyntaxErrors(other);
    return *this;
}

uint32_t SyntaxErrors::intern(std::string_view message) {
    // A flood of errors repeats one message many times over: compared with
    // the latest, it is not hashed again.
    if (last_id_ < texts_.size() && *texts_[last_id_] == message) return last_id_;
    if (auto it = ids_.find(message); it != ids_.end()) return last_id_ = it->second;
    const auto id = static_cast<uint32_t>(texts_.size());
    auto inserted = ids_.emplace(std::string(message), id).first;
    texts_.push_back(&inserted->first);
    return last_id_ = id;
}

void SyntaxErrors::resize(std::size_t count) { entries_.truncate(count); }

void SyntaxErrors::sort_by_start() {
    if (unordered_) std::stable_sort(entries_.begin(), entries_.end(), by_start);
    unordered_ = false;
}

void SyntaxErrors::merge(SyntaxErrors&& later) {
    std::vector<uint32_t> renumbered;
    renumbered.reserve(later.texts_.size());
    for (const std::string* text : later.texts_) renumbered.push_back(intern(*text));
    later.sort_by_start();
    sort_by_start();
    const std::size_t mine = entries_.size(), theirs = later.entries_.size();
    if (theirs == 0) return;
    // In place, from the back: the list grows by `later`'s length (its pages
    // are moved, not copied) and each entry is written once, where none of
    // these is still to be read. Of equal starts, `later`'s go after.
    entries_.resize_for_overwrite(mine + theirs);
    TaggedRange* const out = entries_.data();
    const TaggedRange* const in = later.entries_.data();
    std::size_t i = mine, j = theirs, at = mine + theirs;
    while (j > 0) {
        if (i > 0 && out[i - 1].range.start > in[j - 1].range.start) {
            out[--at] = out[--i];
        } else {
            --j;
            out[--at] = TaggedRange{in[j].range, renumbered[in[j].tag]};
        }
    }
    later = SyntaxErrors();
}

}  // namespace pyparser
