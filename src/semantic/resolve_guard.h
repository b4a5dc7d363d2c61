// Internal to name resolution: one resolution call with its guard against
// cycles and its work budget. Every hop from a name to the value it is bound
// to, and from a string literal to the expression parsed from it, goes
// through here, so that a hostile module (`RED = "RED"`, `A = "B"` with
// `B = "A"`, long alias chains, unions shared many times) ends quickly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "pyparser/parser.h"
#include "semantic/scopes.h"

namespace tarnwick {

// An expression and the text its ranges point into.
struct Here {
    std::string_view source;
    const pyparser::Expr* expr;
};

// A Str constant outside f-strings, or null.
const pyparser::Constant* string_literal(const pyparser::Expr& expr);
// The value of a string literal; nothing when its ranges lie outside
// `source` or its escapes are invalid.
std::optional<std::string> string_annotation_text(std::string_view source, const pyparser::Constant& literal);
// Parses an annotation text as one expression; nothing on any syntax error.
std::optional<pyparser::ParsedExpression> parse_annotation_text(std::string text);

struct ResolveCall {
    static constexpr uint32_t kUnlimited = std::numeric_limits<uint32_t>::max();
    // Far beyond any real annotation; reaching one of these means the input
    // is hostile, and the answer is then "no".
    static constexpr uint32_t kMaxHops = 4096;
    static constexpr uint32_t kMaxSteps = 1u << 18;
    static constexpr uint32_t kMaxDepth = 4096;
    static constexpr size_t kMaxParsedBytes = size_t{1} << 20;

    const SemanticModel& model;
    std::string_view module_source;  // the text binding values point into
    uint32_t hop_limit;
    uint32_t hops = 0;
    uint32_t steps = 0;
    uint32_t depth = 0;
    size_t parsed_bytes = 0;
    // The hops on the current path of the call (bindings and module string
    // literals); revisiting one means a cycle. Unwound when a sub-question
    // returns, so two independent uses of one alias both see through it.
    std::unordered_set<uint64_t> on_path;
    std::vector<uint64_t> path;

    ResolveCall(const SemanticModel& m, std::string_view module_text, uint32_t limit)
        : model(m), module_source(module_text), hop_limit(limit) {}

    bool step() { return hop_limit == kUnlimited || ++steps <= kMaxSteps; }
    bool spend_hop() { return hop_limit == kUnlimited || ++hops <= hop_limit; }
    bool enter(uint64_t key) {
        if (!spend_hop() || !on_path.insert(key).second) return false;
        path.push_back(key);
        return true;
    }
    void unwind(size_t mark) {
        while (path.size() > mark) {
            on_path.erase(path.back());
            path.pop_back();
        }
    }

    // The value a plain name stands for through a chain of simple
    // assignments and type aliases, or nothing (not a name, unbound, another
    // binding kind, a cycle, or the budget spent).
    std::optional<Here> follow_alias(Here here, ScopeId scope);
    // The expression parsed from a string literal; `holder` keeps it alive
    // (replacing what it held before). Nothing when `here` is no string
    // literal, it does not parse, it is being visited already, or the budget
    // is spent.
    std::optional<Here> enter_string(Here here, std::unique_ptr<pyparser::ParsedExpression>& holder);
};

// One nested question of a call: counts depth and unwinds its hops.
struct ResolveFrame {
    ResolveCall& call;
    size_t mark;
    bool ok;
    explicit ResolveFrame(ResolveCall& c) : call(c), mark(c.path.size()), ok(++c.depth <= ResolveCall::kMaxDepth) {}
    ~ResolveFrame() {
        --call.depth;
        call.unwind(mark);
    }
    ResolveFrame(const ResolveFrame&) = delete;
    ResolveFrame& operator=(const ResolveFrame&) = delete;
};

}  // namespace tarnwick
