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

void SyntaxErrors::resize(std::size_t count) {
    if (count < entries_.size()) entries_.resize(count);
}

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
    if (later.entries_.empty()) return;
    // One pass, taking from the front of both: each block an input empties
    // is freed before the result needs another.
    std::deque<TaggedRange> merged;
    std::deque<TaggedRange>& mine = entries_;
    std::deque<TaggedRange>& theirs = later.entries_;
    while (!mine.empty() && !theirs.empty()) {
        if (theirs.front().range.start < mine.front().range.start) {
            merged.push_back(TaggedRange{theirs.front().range, renumbered[theirs.front().tag]});
            theirs.pop_front();
        } else {
            merged.push_back(mine.front());
            mine.pop_front();
        }
    }
    for (; !mine.empty(); mine.pop_front()) merged.push_back(mine.front());
    for (; !theirs.empty(); theirs.pop_front())
        merged.push_back(TaggedRange{theirs.front().range, renumbered[theirs.front().tag]});
    entries_ = std::move(merged);
    later = SyntaxErrors();
}

}  // namespace pyparser
