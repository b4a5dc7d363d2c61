// The compact list of syntax errors.
#include <algorithm>

#include "pyparser/parser.h"

namespace pyparser {

// The pointers in texts_ refer to strings held by this object's own ids_, so they can't be copied
// from `other`. The entries can, because their message numbers still fit once the texts are
// interned again in the same order.
SyntaxErrors::SyntaxErrors(const SyntaxErrors& other) : entries_(other.entries_) {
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
    if (auto it = ids_.find(message); it != ids_.end()) return it->second;
    const auto id = static_cast<uint32_t>(texts_.size());
    auto inserted = ids_.emplace(std::string(message), id).first;
    // Stores the address of the map's own key, so ids_ must keep its keys in place as it grows.
    texts_.push_back(&inserted->first);
    return id;
}

void SyntaxErrors::add(std::string_view message, ByteRange range) { entries_.push_back(Entry{range, intern(message)}); }

void SyntaxErrors::resize(std::size_t count) {
    if (count < entries_.size()) entries_.resize(count);
}

void SyntaxErrors::sort_by_start() {
    auto by_start = [](const Entry& a, const Entry& b) { return a.range.start < b.range.start; };
    if (!std::is_sorted(entries_.begin(), entries_.end(), by_start))
        std::stable_sort(entries_.begin(), entries_.end(), by_start);
}

void SyntaxErrors::merge(const SyntaxErrors& later) {
    // Indexed by the number a text has in `later`, giving its number here.
    std::vector<uint32_t> renumbered;
    renumbered.reserve(later.texts_.size());
    for (const std::string* text : later.texts_) renumbered.push_back(intern(*text));
    entries_.reserve(entries_.size() + later.entries_.size());
    for (const Entry& e : later.entries_) entries_.push_back(Entry{e.range, renumbered[e.message]});
    sort_by_start();
}

}  // namespace pyparser
