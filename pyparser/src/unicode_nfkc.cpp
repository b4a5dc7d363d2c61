// NFKC normalisation of identifiers (Unicode Standard Annex #15): the full
// compatibility decomposition, the canonical order of combining marks, then
// the canonical composition. The tables come from the same Unicode version
// as the identifier classes (unicode_tables.cpp).
#include <algorithm>
#include <string>
#include <vector>

#include "unicode_tables.h"

namespace pyparser::unicode {

namespace {

// Hangul syllables decompose and compose by formula.
constexpr uint32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr uint32_t kLCount = 19, kVCount = 21, kTCount = 28;
constexpr uint32_t kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

// The first code point with a non-zero combining class.
constexpr uint32_t kFirstCombining = 0x300;

struct Mark {
    uint32_t cp;
    uint32_t combining_class;
};

uint32_t combining_class(uint32_t cp) {
    if (cp < kFirstCombining) return 0;
    const CombiningClassRange* end = kCombiningClasses + kCombiningClasses_size;
    const CombiningClassRange* found =
        std::lower_bound(kCombiningClasses, end, cp, [](const CombiningClassRange& r, uint32_t c) { return r.hi < c; });
    return found != end && found->lo <= cp ? found->combining_class : 0;
}

void decompose(uint32_t cp, std::vector<Mark>& out) {
    auto add = [&](uint32_t c) { out.push_back(Mark{c, combining_class(c)}); };
    if (cp - kSBase < kSCount) {
        const uint32_t index = cp - kSBase;
        add(kLBase + index / kNCount);
        add(kVBase + index % kNCount / kTCount);
        if (index % kTCount != 0) add(kTBase + index % kTCount);
        return;
    }
    if (cp >= 0x80) {
        const Decomposition* end = kDecompositions + kDecompositions_size;
        const Decomposition* found =
            std::lower_bound(kDecompositions, end, cp, [](const Decomposition& d, uint32_t c) { return d.cp < c; });
        if (found != end && found->cp == cp) {
            const uint32_t start = found->start_and_length >> 3;
            const uint32_t length = found->start_and_length & 7;
            for (uint32_t i = start; i < start + length; ++i) add(kDecomposed[i]);
            return;
        }
    }
    add(cp);
}

// The primary composite of a pair, or 0.
uint32_t compose(uint32_t first, uint32_t second) {
    if (first - kLBase < kLCount && second - kVBase < kVCount)
        return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
    if (first - kSBase < kSCount && (first - kSBase) % kTCount == 0 && second - kTBase - 1 < kTCount - 1)
        return first + (second - kTBase);
    const Composition* end = kCompositions + kCompositions_size;
    const Composition* found = std::lower_bound(kCompositions, end, std::pair{first, second},
                                                [](const Composition& c, std::pair<uint32_t, uint32_t> pair) {
                                                    return std::pair{c.first, c.second} < pair;
                                                });
    return found != end && found->first == first && found->second == second ? found->composite : 0;
}

}  // namespace

bool nfkc_identifier(std::string_view identifier, std::string& normalized) {
    std::vector<Mark> marks;
    marks.reserve(identifier.size());
    for (std::size_t i = 0; i < identifier.size();) {
        uint32_t cp = 0;
        const int length = decode_utf8(identifier.data(), identifier.size(), i, cp);
        if (length <= 0) return false;  // not an identifier: left as it is
        decompose(cp, marks);
        i += static_cast<std::size_t>(length);
    }
    // Canonical order: each run of combining marks sorted by class, marks
    // of one class keeping their order.
    for (auto run = marks.begin(); run != marks.end();) {
        if (run->combining_class == 0) {
            ++run;
            continue;
        }
        auto run_end = std::find_if(run, marks.end(), [](const Mark& m) { return m.combining_class == 0; });
        if (run_end - run > 1)
            std::stable_sort(run, run_end, [](const Mark& a, const Mark& b) { return a.combining_class < b.combining_class; });
        run = run_end;
    }
    // Canonical composition: a mark joins the last starter unless a mark
    // of its class or higher, or another starter, stands between them.
    std::size_t kept = 0;
    std::size_t starter = marks.size();  // none yet
    uint32_t last_class = 0;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const Mark mark = marks[i];
        if (starter != marks.size() && (kept == starter + 1 || last_class < mark.combining_class)) {
            if (const uint32_t composite = compose(marks[starter].cp, mark.cp)) {
                marks[starter].cp = composite;
                continue;
            }
        }
        if (mark.combining_class == 0) starter = kept;
        last_class = mark.combining_class;
        marks[kept++] = mark;
    }
    marks.resize(kept);
    std::string out;
    out.reserve(identifier.size());
    for (const Mark& mark : marks) append_utf8(out, mark.cp);
    if (out == identifier) return false;
    normalized = std::move(out);
    return true;
}

}  // namespace pyparser::unicode
