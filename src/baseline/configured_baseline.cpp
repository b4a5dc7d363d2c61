// Matching the configured baseline: a multiset of entries, each hiding one
// finding, by fingerprint where it has one and by byte range where not.
#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "baseline/baseline.h"

namespace tarnwick {

namespace {

struct FingerprintKey {
    std::string_view path;
    std::string_view code;
    std::string_view fingerprint;
    bool operator==(const FingerprintKey&) const = default;
};

struct RangeKey {
    std::string_view path;
    std::string_view code;
    uint32_t start_byte;
    uint32_t end_byte;
    bool operator==(const RangeKey&) const = default;
};

struct KeyHash {
    size_t operator()(const FingerprintKey& k) const {
        std::hash<std::string_view> text;
        return (text(k.path) * 31 + text(k.code)) * 31 + text(k.fingerprint);
    }
    size_t operator()(const RangeKey& k) const {
        std::hash<std::string_view> text;
        return (text(k.path) * 31 + text(k.code)) ^
               std::hash<uint64_t>{}(uint64_t{k.start_byte} << 32 | k.end_byte) * 0x9E3779B97F4A7C15ull;
    }
};

// How many entries of each key are left to hide a finding.
template <typename Key>
using Counts = std::unordered_map<Key, size_t, KeyHash>;

bool take(auto& counts, const auto& key) {
    auto found = counts.find(key);
    if (found == counts.end() || found->second == 0) return false;
    --found->second;
    return true;
}

size_t stale_entries(const auto& counts, const CoveredPath& covered) {
    size_t stale = 0;
    for (const auto& [key, left] : counts)
        if (left > 0 && covered(key.path)) stale += left;
    return stale;
}

}  // namespace

size_t hide_recorded(const Baseline& baseline, DiagnosticList& diagnostics,
                     std::span<const std::string> fingerprints, const CoveredPath& covered) {
    Counts<FingerprintKey> by_fingerprint;
    Counts<RangeKey> by_range;
    for (const BaselineEntry& e : baseline.diagnostics) {
        if (e.fingerprint) ++by_fingerprint[{e.path, e.code, *e.fingerprint}];
        else ++by_range[{e.path, e.code, e.start_byte, e.end_byte}];
    }
    std::vector<bool> hidden(diagnostics.size(), false);
    // Fingerprints first: a finding that moved must not use up the range
    // entry of another that now stands where it stood.
    size_t i = 0;
    if (!by_fingerprint.empty())
        for (auto it = diagnostics.begin(); it != diagnostics.end(); ++it, ++i)
            if (i < fingerprints.size() && !fingerprints[i].empty())
                hidden[i] = take(by_fingerprint, FingerprintKey{it->path, as_str(it->code), fingerprints[i]});
    i = 0;
    if (!by_range.empty())
        for (auto it = diagnostics.begin(); it != diagnostics.end(); ++it, ++i)
            if (!hidden[i]) hidden[i] = take(by_range, RangeKey{it->path, as_str(it->code), it->start_byte, it->end_byte});
    hidden.flip();
    retain_marked(diagnostics, hidden);
    return stale_entries(by_fingerprint, covered) + stale_entries(by_range, covered);
}

std::vector<BaselineEntry> updated_entries(const Baseline& old, const DiagnosticList& diagnostics,
                                           std::span<const std::string> fingerprints, const CoveredPath& covered) {
    std::vector<BaselineEntry> entries;
    entries.reserve(diagnostics.size());
    size_t i = 0;
    for (auto it = diagnostics.begin(); it != diagnostics.end(); ++it, ++i) {
        const Diagnostic& d = *it;
        std::optional<std::string> fingerprint;
        if (i < fingerprints.size() && !fingerprints[i].empty()) fingerprint = fingerprints[i];
        entries.push_back(BaselineEntry{std::string(d.path), std::string(as_str(d.code)), d.start_byte, d.end_byte,
                                        std::move(fingerprint)});
    }
    const size_t current = entries.size();
    for (const BaselineEntry& e : old.diagnostics)
        if (!covered(e.path)) entries.push_back(e);
    // The driver's order: path bytes, start, code; the kept entries, whose
    // paths the run did not report, fall in between.
    auto order = [](const BaselineEntry& a, const BaselineEntry& b) {
        return std::tie(a.path, a.start_byte, a.code) < std::tie(b.path, b.start_byte, b.code);
    };
    std::stable_sort(entries.begin() + static_cast<std::ptrdiff_t>(current), entries.end(), order);
    std::inplace_merge(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(current), entries.end(), order);
    return entries;
}

}  // namespace tarnwick
