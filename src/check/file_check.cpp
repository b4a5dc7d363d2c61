#include "check/file_check.h"

#include <algorithm>
#include <utility>

#include "rules/walker.h"
#include "semantic/scopes.h"
#include "base/source.h"
#include "check/suppression.h"

namespace tarnwick {

namespace {

// A finding that survived suppression, with its kind's number in the file.
struct Kept {
    pyparser::TaggedRange entry;
    uint32_t anchor_byte;
};

// Fills `out` in order: the syntax errors (each anchored at its start) and
// the findings (ordered by start byte and code) merged by start byte; on
// equal starts the syntax error comes first, as TWK000 sorts first. Starts
// ascend, so each start's line is found by moving on from the one before.
void place_entries(FileDiagnostics& out, pyparser::BufferVector<pyparser::TaggedRange> syntax,
                   const std::vector<Kept>& findings, const SourceFile& file) {
    const PositionFinder positions(file.text, file.line_table);
    size_t line = 0;
    auto place = [&](pyparser::TaggedRange entry, uint32_t anchor) {
        const auto [start_line, start_column] = positions.find(entry.range.start, line);
        size_t end_from = line;
        const auto [end_line, end_column] = positions.find(entry.range.end, end_from);
        return DiagnosticPlace{anchor, start_line, start_column, end_line, end_column};
    };
    // A byte a place as a rule (diagnostics.h).
    out.places.reserve(syntax.size() + findings.size() + 16);
    if (findings.empty()) {
        // A file of syntax errors alone keeps the list the parser made, uncopied.
        out.entries = std::move(syntax);
        PlacePacker places(out);
        for (const pyparser::TaggedRange& entry : out.entries) places.add(entry.range, place(entry, entry.range.start));
        return;
    }
    out.entries.reserve(syntax.size() + findings.size());
    size_t next_error = 0, next = 0;
    while (next_error < syntax.size() || next < findings.size()) {
        if (next_error < syntax.size() &&
            (next == findings.size() || syntax[next_error].range.start <= findings[next].entry.range.start)) {
            const pyparser::TaggedRange entry = syntax[next_error++];
            append_diagnostic(out, entry, place(entry, entry.range.start));
        } else {
            append_diagnostic(out, findings[next].entry, place(findings[next].entry, findings[next].anchor_byte));
            ++next;
        }
    }
}

// The rules' findings; the model and the checker end with this call.
std::vector<Finding> find_violations(const SourceFile& file, RuleSet enabled, RuleContext context) {
    const SemanticModel model = build_semantic_model(file.body, file.text);
    RuleChecker checker(file.text, model, enabled, context);
    check_module(checker, file);
    return std::move(checker.findings);
}

// The codes that the per-file ignores switch off for `path`.
RuleSet ignored_codes(std::string_view path, const PerFileIgnores& per_file_ignores) {
    RuleSet codes;
    if (per_file_ignores.codes.empty()) return codes;
    // Patterns are written with forward slashes whatever the platform.
    std::string matching_path(path);
    std::replace(matching_path.begin(), matching_path.end(), '\\', '/');
    for (uint32_t entry : glob_set_matches(per_file_ignores.patterns, matching_path))
        codes |= per_file_ignores.codes[entry];
    return codes;
}

}  // namespace

Result<CheckSetup> prepare_check(const Settings& settings) {
    if (auto valid = validate_selectors(settings.select, settings.ignore, settings.per_file_ignores); !valid)
        return std::unexpected(valid.error());
    auto matcher = build_exclude_matcher(settings.exclude);
    if (!matcher) return std::unexpected(matcher.error());
    return CheckSetup{std::move(*matcher), make_rule_set(resolve_enabled_rules(settings.select, settings.ignore)),
                      compile_per_file_ignores(settings.per_file_ignores)};
}

PerFileIgnores compile_per_file_ignores(const std::vector<PerFileIgnore>& entries) {
    std::vector<Glob> globs;
    PerFileIgnores compiled;
    for (const PerFileIgnore& entry : entries) {
        auto glob = compile_glob(entry.pattern);
        if (!glob) continue;
        globs.push_back(std::move(*glob));
        // A selector that names no rule adds nothing.
        RuleSet codes;
        for (const std::string& selector : entry.selectors)
            if (auto resolved = parse_selector(selector))
                for (RuleCode code : *resolved) codes.insert(code);
        compiled.codes.push_back(codes);
    }
    compiled.patterns = build_glob_set(std::move(globs));
    return compiled;
}

bool is_stub_path(std::string_view path) { return path.ends_with(".pyi"); }

FileDiagnostics check_file(std::string text, std::string_view path, const PerFileIgnores& per_file_ignores,
                           RuleSet enabled, pyparser::TextCheck checked, const FileCheckSettings& settings) {
    const RuleContext context{settings.rule_options, is_stub_path(path)};
    // A stub's annotations state the contracts of code that lives elsewhere.
    if (context.stub_file && settings.stub_files == StubFiles::SkipContractRules)
        enabled.bits &= ~contract_rules().bits;
    SourceFile file = parse_source(std::move(text), checked);
    std::vector<Finding> findings = find_violations(file, enabled, context);
    // From here on only the text, the line table, the errors and the
    // comments are read: the tree goes before the diagnostics are made, and
    // lines are counted only in a file that has something to report.
    file.body = {};
    file.arena = pyparser::Arena();

    FileDiagnostics result;
    if (file.parse_errors.empty() && findings.empty()) return result;
    if (file.line_table.line_starts.empty()) file.line_table = build_line_table(file.text);
    result.path = SharedText(path);

    // Syntax errors are final: no selection, suppression or ignore applies.
    // Their kinds are the parser's messages, by the parser's numbers.
    const pyparser::SyntaxErrors& errors = file.parse_errors;
    result.kinds.reserve(errors.message_count());
    for (uint32_t id = 0; id < errors.message_count(); ++id)
        result.kinds.push_back(
            DiagnosticKind{RuleCode::TWK000, SharedText("Invalid Python syntax: " + std::string(errors.message_text(id)))});

    std::vector<Kept> kept;
    if (!findings.empty()) {
        const SuppressionMap suppressions = collect_suppressions(file);
        const RuleSet ignored = ignored_codes(path, per_file_ignores);
        KindIndex kinds;
        for (const Finding& finding : findings) {
            if (is_suppressed(finding, suppressions, file)) continue;
            if (ignored.contains(finding.code)) continue;
            const uint32_t kind = kind_number(result, kinds, finding.code, finding.message);
            kept.push_back(Kept{pyparser::TaggedRange{{finding.start_byte, finding.end_byte}, kind}, finding.anchor_byte});
        }
        std::vector<Finding>().swap(findings);
        // The walk finds them in the order of the text as a rule.
        auto before = [&](const Kept& a, const Kept& b) {
            if (a.entry.range.start != b.entry.range.start) return a.entry.range.start < b.entry.range.start;
            return static_cast<uint8_t>(result.kinds[a.entry.tag].code) <
                   static_cast<uint8_t>(result.kinds[b.entry.tag].code);
        };
        if (!std::is_sorted(kept.begin(), kept.end(), before)) std::stable_sort(kept.begin(), kept.end(), before);
    }
    place_entries(result, file.parse_errors.take_entries(), kept, file);
    return result;
}

}  // namespace tarnwick
