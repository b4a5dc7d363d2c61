// Internal to name resolution: what one file check remembers between the
// questions its rules ask. The model and the tree do not change while the
// rules run, so an answer found once holds for every later question about
// the same expression, asked from a scope that resolves the same names the
// same way.
//
// Every answer is the least fixed point of the resolution rules: true when a
// finite derivation exists (an alias chain or string that ends at `Any`, a
// union member that is broad, ...), false otherwise, so a cycle of aliases
// or strings simply contributes nothing. That makes an answer independent of
// the order and context in which it was found, which is what makes it safe
// to keep.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pyparser/parser.h"
#include "semantic/resolve.h"
#include "semantic/scopes.h"

namespace tarnwick {

// An expression and the text its ranges point into. `stable` expressions
// are nodes of the module's tree, which outlives the memo; only their
// answers are kept. Expressions parsed from strings are new on every parse.
struct Here {
    std::string_view source;
    const pyparser::Expr* expr;
    bool stable;
};

// The questions that walk alias chains and strings. Any, Object, Mapping
// and TypePredicate follow one path; the union questions branch over
// members.
enum class Question : uint8_t { Any, Object, Mapping, UnionBroad, UnionObject, UnionAny, TypePredicate };

// `lookup_name` of a name whose hash_name is `name_hash`, with the test
// whether a `global` or `nonlocal` list of a scope holds a name supplied by
// the caller.
template <class Declares>
std::optional<BindingId> lookup_with(const SemanticModel& model, std::string_view name, uint64_t name_hash,
                                     ScopeId scope, Declares declares) {
    ScopeId current = scope;
    for (;;) {
        const Scope& s = get_scope(model, current);
        if (const auto found = find_symbol(model, current, name, name_hash)) return found;
        if (s.kind != ScopeKind::Module && s.kind != ScopeKind::Class) {
            if (declares(s.globals, name)) {
                current = 0;
                continue;
            }
            if (declares(s.nonlocals, name)) {
                // Only an enclosing function-like or class scope can hold a
                // nonlocal; the module scope never does.
                if (!s.parent || !get_scope(model, *s.parent).parent) return std::nullopt;
                current = *s.parent;
                continue;
            }
        }
        if (!s.parent) return std::nullopt;
        current = *s.parent;
    }
}

// The qualified name of a dotted path whose head is bound by `binding`:
// nothing unless that is an import.
std::optional<std::string> qualified_text(const Binding& binding, const DottedPath& path);
// The head name of a dotted path (`a` of `a.b.c`), or null.
const pyparser::Name* dotted_head(const pyparser::Expr& expr);
// Whether `import` gives the dotted path `expr` the qualified name `wanted`.
bool import_spells(const binding::Import& import, const pyparser::Expr& expr, std::string_view wanted);
// A Str constant outside f-strings, or null.
const pyparser::Constant* string_literal(const pyparser::Expr& expr);
// The value of a string literal; nothing when its ranges lie outside
// `source` or its escapes are invalid.
std::optional<std::string> string_annotation_text(std::string_view source, const pyparser::Constant& literal);
// Parses an annotation text as one expression; nothing on any syntax error.
std::optional<pyparser::ParsedExpression> parse_annotation_text(std::string text);

struct ResolveMemo {
    const SemanticModel* model = nullptr;
    std::string_view module_source;  // the text binding values point into

    uint64_t work = 0;  // steps of all questions, for measuring
    // Work done from scopes that shadow a looked-up name: only there can the
    // same expression need answering again, once per such scope. Past this
    // much such work in one file, questions from those scopes answer "no";
    // the limit grows with the file so that real code never reaches it.
    uint64_t shadowed_work = 0;
    uint64_t shadowed_work_limit = 0;
    // Set when a question ran out of that work; it then answers "no" and
    // keeps nothing it found on the way.
    bool aborted = false;

    // Kept answers by (expression, scope class, question), in one
    // open-addressing table: most questions are asked once, so an entry
    // must cost no allocation of its own.
    struct Answer {
        const pyparser::Expr* expr;  // null in an empty entry
        ScopeId scope_class;
        Question question;
        bool value;
    };
    std::vector<Answer> answers;  // a power of two many, at most half of them used
    size_t answers_used = 0;
    Answer& answer_entry(const pyparser::Expr* expr, ScopeId scope_class, Question question);
    // Alias targets by binding: for the module's scope class in a table
    // indexed by binding, for other classes by (binding, class). Null means
    // "no target".
    std::vector<std::optional<const pyparser::Expr*>> module_alias_targets;
    std::unordered_map<uint64_t, const pyparser::Expr*> alias_targets;
    // Bindings met by the current alias chain: those stamped with its number,
    // and listed in order.
    std::vector<uint32_t> alias_stamps;
    uint32_t alias_chain = 0;
    std::vector<BindingId> alias_chain_bindings;

    // Scope classes. A scope that declares none of the names resolution has
    // looked up so far resolves every such name as its parent does, so it
    // shares its parent's answers. `declarations` holds each name a
    // non-module scope declares (binds or names in `global` / `nonlocal`),
    // chained by the low bits of the name's hash from `declaration_heads`;
    // looking a name up for the first time moves its scopes to `shadows` and
    // takes its declarations out of the chain.
    struct Declaration {
        std::string_view name;
        ScopeId scope;
        uint32_t name_hash;  // the low half of hash_name, as the symbol table keeps it
        uint32_t next;       // the next declaration of the chain, or kNoDeclaration
    };
    static constexpr uint32_t kNoDeclaration = UINT32_MAX;
    bool declared_built = false;
    std::vector<Declaration> declarations;
    std::vector<uint32_t> declaration_heads;  // a power of two many
    std::vector<uint8_t> shadows;
    uint32_t shadow_generation = 0;
    struct ClassCache {
        uint32_t generation;
        ScopeId scope_class;
    };
    std::vector<ClassCache> class_cache;

    // The last few string literals of the module's tree that were parsed,
    // with their parses: a literal is mostly looked into twice in a row (by
    // a question, then by the rule that asked it), and a literal parsed
    // from a string, or one long gone, is parsed again. Holders share a
    // parse, so one pushed out here lives on while they walk it.
    struct StringParse {
        const pyparser::Constant* literal = nullptr;  // null in an unused entry
        bool readable = false;                        // its value could be read (see string_annotation_text)
        size_t text_size = 0;
        std::shared_ptr<const pyparser::ParsedExpression> parsed;  // null when it does not parse
    };
    static constexpr size_t kKeptParses = 4;
    std::array<StringParse, kKeptParses> recent_parses;
    size_t next_kept_parse = 0;
    // The parse of `literal` (whose ranges point into `source`), found among
    // the recent ones or made; `spend` decides, before any parse, whether
    // the question may have it.
    template <class Spend>
    std::shared_ptr<const pyparser::ParsedExpression> parse_literal(std::string_view source,
                                                                    const pyparser::Constant& literal, Spend spend);

    // Long `global` / `nonlocal` lists of scopes as sets, built on first use.
    std::unordered_map<const std::vector<std::string_view>*, std::unordered_set<std::string_view>> declared_sets;

    ResolveMemo(const SemanticModel& m, std::string_view module_text);

    // `lookup_name`, recording the name for the scope classes.
    std::optional<BindingId> lookup(std::string_view name, ScopeId scope);
    // The last lookup of a name of the module's text: one step of a
    // question often looks the same name up again (`qualified_in`, then
    // `alias`), and its answer cannot change.
    struct LastLookup {
        std::string_view name;
        ScopeId scope = 0;
        std::optional<BindingId> found;
    };
    LastLookup last_lookup;
    // `lookup_name` alone, for the rules' own lookups: recording those would
    // split scope classes for names no resolution question asks.
    std::optional<BindingId> find(std::string_view name, ScopeId scope);
    std::optional<BindingId> find(std::string_view name, uint64_t name_hash, ScopeId scope);
    // Whether the qualified name of `expr` (see `qualified_name`), found
    // through `lookup`, is one of `names`; nothing when `expr` has none.
    std::optional<bool> qualified_in(const pyparser::Expr& expr, ScopeId scope,
                                     std::span<const std::string_view> names);
    // True for the plain name `wanted` when it is unbound (a built-in).
    bool unbound_builtin(const pyparser::Expr& expr, std::string_view wanted, ScopeId scope);
    // The scope whose answers a question from `scope` may share.
    ScopeId scope_class(ScopeId scope);

    std::optional<bool> answer(Question question, const pyparser::Expr* expr, ScopeId scope);
    void remember(Question question, const pyparser::Expr* expr, ScopeId scope, bool value);

    // The expression a plain name stands for through a chain of simple
    // assignments and type aliases (looked up from `scope`), or nothing.
    std::optional<Here> alias(const pyparser::Expr& name, ScopeId scope);
    // The expression parsed from a string literal (its root is `expr`), or
    // null when `here` is no string literal or it does not parse. Parsing
    // counts as work in proportion to the text, each time it is asked for.
    std::shared_ptr<const pyparser::ParsedExpression> parse(Here here, ScopeId scope);
    // The same without counting work, for the rules.
    std::shared_ptr<const pyparser::ParsedExpression> parsed_string(std::string_view source,
                                                                    const pyparser::Constant& literal);
    // Counts `units` of work for a question from `scope`; false once the
    // limit of work in shadowing scopes is spent.
    bool spend(ScopeId scope, uint64_t units = 1);
    // Marks the scopes that declare `name` as shadowing (see above).
    void note_lookup(std::string_view name, uint64_t name_hash);
    void build_declarations();
};

// The memo of `r` when it belongs to the same model and text, else null.
ResolveMemo* shared_memo(const Resolver& r);

}  // namespace tarnwick
