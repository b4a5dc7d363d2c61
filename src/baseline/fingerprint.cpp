// Fingerprints of findings for the configured baseline: what a finding is,
// told apart from where it happens to stand in its file.
#include <algorithm>
#include <unordered_map>

#include "base/stable_hash.h"
#include "baseline/baseline.h"
#include "pyparser/parser.h"

namespace tarnwick {

namespace {

// How much of a flagged range the text of the fingerprint takes: nested
// long ranges then cost no more than short ones.
constexpr size_t kFoldedLimit = 4096;
constexpr size_t kScannedLimit = 16 * kFoldedLimit;

// A class or function: its range and the hash of its qualified name.
struct NamedRegion {
    uint32_t start;
    uint32_t end;
    uint64_t name_hash;
};

uint64_t nested_name(uint64_t outer, std::string_view name) {
    StableHash hash;
    hash.number(outer);
    hash.field(name);
    return hash.finish();
}

// Every class and function of the module, in any order. The walk keeps
// its own stack: bodies nest as deep as the parser lets them (long elif
// chains nest one level per clause).
std::vector<NamedRegion> named_regions(const pyparser::StmtList& module) {
    struct Frame {
        const pyparser::StmtList* body;
        uint32_t next;
        uint64_t name_hash;
    };
    std::vector<NamedRegion> regions;
    std::vector<Frame> stack{{&module, 0, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.body->size()) {
            stack.pop_back();
            continue;
        }
        const pyparser::Stmt* stmt = (*frame.body)[frame.next++];
        if (stmt == nullptr) continue;
        const uint64_t outer = frame.name_hash;
        // Pushing may move the frames: `frame` is not used below.
        auto enter = [&](const pyparser::StmtList& body, uint64_t name_hash) {
            if (!body.empty()) stack.push_back(Frame{&body, 0, name_hash});
        };
        auto region = [&](std::string_view name) {
            const uint64_t hash = nested_name(outer, name);
            regions.push_back(NamedRegion{stmt->range().start, stmt->range().end, hash});
            return hash;
        };
        if (const auto* def = stmt->as<pyparser::FunctionDef>()) {
            enter(def->body, region(def->name.id));
        } else if (const auto* cls = stmt->as<pyparser::ClassDef>()) {
            enter(cls->body, region(cls->name.id));
        } else if (const auto* loop = stmt->as<pyparser::For>()) {
            enter(loop->orelse, outer);
            enter(loop->body, outer);
        } else if (const auto* loop = stmt->as<pyparser::While>()) {
            enter(loop->orelse, outer);
            enter(loop->body, outer);
        } else if (const auto* branch = stmt->as<pyparser::If>()) {
            enter(branch->orelse, outer);
            enter(branch->body, outer);
        } else if (const auto* with = stmt->as<pyparser::With>()) {
            enter(with->body, outer);
        } else if (const auto* match = stmt->as<pyparser::Match>()) {
            for (const pyparser::MatchCase& arm : match->cases) enter(arm.body, outer);
        } else if (const auto* attempt = stmt->as<pyparser::Try>()) {
            enter(attempt->finalbody, outer);
            enter(attempt->orelse, outer);
            for (const pyparser::ExceptHandler* handler : attempt->handlers)
                if (handler != nullptr) enter(handler->body, outer);
            enter(attempt->body, outer);
        }
    }
    return regions;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The text of [start, end) without the comments that start inside it, white
// space runs folded to one space and trimmed. (A finding on a comment keeps
// its text.)
std::string folded_code(std::string_view text, uint32_t start, uint32_t end,
                        const std::vector<pyparser::ByteRange>& comments) {
    auto comment = std::partition_point(comments.begin(), comments.end(),
                                        [&](const pyparser::ByteRange& c) { return c.start <= start; });
    std::string out;
    bool pending_space = false;
    const uint32_t stop = static_cast<uint32_t>(std::min<size_t>(end, size_t{start} + kScannedLimit));
    for (uint32_t i = start; i < stop && out.size() < kFoldedLimit; ++i) {
        while (comment != comments.end() && comment->end <= i) ++comment;
        if (comment != comments.end() && comment->start <= i) {
            i = comment->end - 1;
            pending_space = !out.empty();
            continue;
        }
        if (is_space(text[i])) {
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out += ' ';
        pending_space = false;
        out += text[i];
    }
    return out;
}

// The flagged range, or the line around it when it is empty (a syntax
// error at a point).
std::pair<uint32_t, uint32_t> flagged_range(std::string_view text, const Diagnostic& d) {
    if (d.start_byte < d.end_byte) return {d.start_byte, d.end_byte};
    size_t line_start = d.start_byte == 0 ? std::string_view::npos : text.find_last_of("\r\n", d.start_byte - 1);
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    size_t line_end = text.find_first_of("\r\n", d.start_byte);
    if (line_end == std::string_view::npos) line_end = text.size();
    return {static_cast<uint32_t>(line_start), static_cast<uint32_t>(line_end)};
}

bool fits(std::string_view text, const Diagnostic& d) {
    auto on_boundary = [&](uint32_t offset) { return offset == text.size() || !is_continuation(text[offset]); };
    return d.start_byte <= d.end_byte && d.end_byte <= text.size() && on_boundary(d.start_byte) &&
           on_boundary(d.end_byte);
}

}  // namespace

std::vector<std::string> fingerprint_diagnostics(std::string_view text, std::span<const Diagnostic> diagnostics) {
    std::vector<std::string> fingerprints(diagnostics.size());
    if (diagnostics.empty()) return fingerprints;
    const pyparser::ParsedModule module = pyparser::parse_module(text);
    std::vector<NamedRegion> regions = named_regions(module.body);
    // By start, the outer of two regions that start together first.
    std::sort(regions.begin(), regions.end(), [](const NamedRegion& a, const NamedRegion& b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    // The diagnostics come by start: one sweep keeps the regions open at
    // each start on a stack, innermost last.
    std::vector<const NamedRegion*> open;
    size_t next_region = 0;
    std::unordered_map<uint64_t, uint64_t> seen;  // what a finding is -> earlier ones of the file
    for (size_t i = 0; i < diagnostics.size(); ++i) {
        const Diagnostic& d = diagnostics[i];
        if (!fits(text, d)) continue;
        while (next_region < regions.size() && regions[next_region].start <= d.start_byte) {
            while (!open.empty() && open.back()->end <= regions[next_region].start) open.pop_back();
            open.push_back(&regions[next_region++]);
        }
        while (!open.empty() && open.back()->end <= d.start_byte) open.pop_back();
        const auto [start, end] = flagged_range(text, d);
        StableHash finding;
        finding.field(as_str(d.code));
        finding.field(folded_code(text, start, end, module.comments));
        finding.number(open.empty() ? 0 : open.back()->name_hash);
        const uint64_t what = finding.finish();
        StableHash print;
        print.number(what);
        print.number(seen[what]++);
        fingerprints[i] = hex16(print.finish());
    }
    return fingerprints;
}

}  // namespace tarnwick
