// The run's compact list of diagnostics: what is read back is what went in,
// in the order of one stable sort by path bytes, start byte and code.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "registry/diagnostics.h"

namespace tarnwick {
namespace {

using Fields = std::tuple<std::string, RuleCode, std::string, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                          uint32_t>;

Fields fields(const Diagnostic& d) {
    return {std::string(d.path), d.code,       std::string(d.message), d.start_byte, d.end_byte,
            d.anchor_byte,        d.start_line, d.start_column,         d.end_line,   d.end_column};
}

std::vector<Fields> read_back(const DiagnosticList& list) {
    std::vector<Fields> out;
    for (const Diagnostic& d : list) out.push_back(fields(d));
    return out;
}

// What the run's list gives for diagnostics found in this order: the
// driver orders its texts' lists by path; here every run of one path is a
// text of its own, so one path's diagnostics come from many texts.
DiagnosticList run_list(const std::vector<Diagnostic>& found) {
    DiagnosticList list = make_diagnostic_list(found);
    order_by_path(list);
    return list;
}

std::vector<Fields> stable_sorted(std::vector<Diagnostic> found) {
    std::stable_sort(found.begin(), found.end(), [](const Diagnostic& a, const Diagnostic& b) {
        if (a.path != b.path) return a.path < b.path;
        if (a.start_byte != b.start_byte) return a.start_byte < b.start_byte;
        return a.code < b.code;
    });
    std::vector<Fields> out;
    for (const Diagnostic& d : found) out.push_back(fields(d));
    return out;
}

Diagnostic at(std::string_view path, uint32_t start, RuleCode code, std::string_view tag) {
    return Diagnostic{path, code, start, tag, start, start, 1, 1, 1, 1};
}

TEST(DiagnosticList, OrdersByPathBytesThenStartThenCodeStably) {
    using C = RuleCode;
    const std::vector<Diagnostic> found = {
        at("B", 5, C::TWK001, "B5"),       at("B", 3, C::TWK001, "B3"),
        at("A", 9, C::TWK001, "A9"),       at("b.py", 7, C::TWK004, "b7-4"),
        at("b.py", 7, C::TWK001, "b7-1"),  at("b.py", 7, C::TWK004, "b7-4 again"),
        at("b.pyi", 0, C::TWK000, "pyi"),  at("b_c.py", 0, C::TWK000, "underscore"),
        at("\u00e9.py", 0, C::TWK000, "e-acute"), at("<stdin>", 2, C::TWK007, "stdin"),
        at("b.py", 0, C::TWK007, "b0"),    at("0.py", 4000000000u, C::TWK002, "zero"),
    };
    std::vector<std::string> order;
    for (const Diagnostic& d : run_list(found)) order.emplace_back(d.message);
    // Bytes compare unsigned: "é" (0xC3...) after every ASCII name; a
    // prefix ("b.py") before its extensions; "<" between digits and letters;
    // the two texts named b.py interleave.
    EXPECT_EQ(order, (std::vector<std::string>{"zero", "stdin", "A9", "B3", "B5", "b0", "b7-1", "b7-4", "b7-4 again",
                                               "pyi", "underscore", "e-acute"}));
}

TEST(DiagnosticList, MatchesAStableSortWhenManyTextsShareAPath) {
    // Many equal keys across texts of one path, and every field read back
    // as stored, however large (the places are packed).
    const std::string paths[] = {"b.py", "a.py", "a.pyi"};
    std::vector<std::string> tags;
    for (uint32_t i = 0; i < 3000; ++i) tags.push_back(std::to_string(i));
    std::vector<Diagnostic> found;
    uint32_t state = 12345;
    for (uint32_t i = 0; i < 3000; ++i) {
        state = state * 1103515245u + 12345u;
        const uint32_t r = state >> 8;
        const uint32_t start = r / 9 % 40;
        found.push_back(Diagnostic{paths[r % 3], RuleCode(r / 3 % 3), i % 7 == 0 ? 0u : start + r % 5, tags[i], start,
                                   start + r % 3, r % 1000 + 1, r % 90000, i % 11 == 0 ? 1u : r % 4000000000u,
                                   UINT32_MAX - r % 3});
    }
    EXPECT_EQ(read_back(run_list(found)), stable_sorted(found));
}

TEST(DiagnosticList, RetainKeepsTheOrderAndTheFields) {
    std::vector<Diagnostic> found;
    const std::string paths[] = {"a.py", "b.py"};
    for (uint32_t i = 0; i < 40; ++i)
        found.push_back(Diagnostic{paths[i / 5 % 2], RuleCode::TWK001, i + 100, "m", i % 7, i % 7 + i, i % 7 + 1, 1,
                                   i + 3, i + 1});
    DiagnosticList list = make_diagnostic_list(found);
    const std::vector<Fields> before = read_back(list);
    // Every third one dropped; then all of a file's, which must leave the
    // files around it apart.
    std::vector<bool> keep;
    std::vector<Fields> expected;
    for (size_t i = 0; i < before.size(); ++i) {
        keep.push_back(i % 3 != 1);
        if (keep.back()) expected.push_back(before[i]);
    }
    retain_marked(list, keep);
    EXPECT_EQ(read_back(list), expected);
    EXPECT_EQ(list.size(), expected.size());

    const size_t in_b = std::erase_if(expected, [](const Fields& f) { return std::get<0>(f) == "b.py"; });
    EXPECT_EQ(remove_diagnostics_if(list, [](const Diagnostic& d) { return d.path == "b.py"; }), in_b);
    EXPECT_EQ(read_back(list), expected);
    // The a.py texts stay apart: each group is one text.
    EXPECT_EQ(path_groups(list).size(), 4u);
}

}  // namespace
}  // namespace tarnwick
