#include "check/file_check.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "rules/walker.h"
#include "semantic/scopes.h"
#include "base/source.h"
#include "check/suppression.h"

namespace tarnwick {

namespace {

Diagnostic make_diagnostic(const SourceFile& file, const SharedText& path, RuleCode code, SharedText message,
                           uint32_t start_byte, uint32_t end_byte, uint32_t anchor_byte) {
    const auto [start_line, start_column] = line_column(file, start_byte);
    const auto [end_line, end_column] = line_column(file, end_byte);
    return Diagnostic{path,       code,       anchor_byte,  std::move(message), start_byte,
                      end_byte,   start_line, start_column, end_line,           end_column};
}

// One shared copy of each distinct message of a file.
struct MessagePool {
    std::unordered_map<std::string_view, SharedText> texts;  // keys view their values

    SharedText intern(std::string_view message) {
        if (auto it = texts.find(message); it != texts.end()) return it->second;
        SharedText text(message);
        texts.emplace(text.view(), text);
        return text;
    }
};

void append_syntax_errors(std::vector<Diagnostic>& result, const SourceFile& file, const SharedText& path) {
    const pyparser::SyntaxErrors& errors = file.parse_errors;
    std::vector<SharedText> messages(errors.message_count());
    for (size_t i = 0; i < errors.size(); ++i) {
        const uint32_t id = errors.message_id(i);
        if (messages[id].empty())
            messages[id] = SharedText("Invalid Python syntax: " + std::string(errors.message_text(id)));
        const ByteRange range = errors[i].range;
        result.push_back(make_diagnostic(file, path, RuleCode::TWK000, messages[id], range.start, range.end, range.start));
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

std::vector<Diagnostic> check_file(std::string text, std::string_view path, const PerFileIgnores& per_file_ignores,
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

    std::vector<Diagnostic> result;
    if (file.parse_errors.empty() && findings.empty()) return result;
    if (file.line_table.line_starts.empty()) file.line_table = build_line_table(file.text);
    // Exact unless findings are silenced, so the list never regrows.
    result.reserve(file.parse_errors.size() + findings.size());
    const SharedText shared_path(path);
    // Syntax errors are final: no selection, suppression or ignore applies.
    append_syntax_errors(result, file, shared_path);
    if (findings.empty()) return result;

    const SuppressionMap suppressions = collect_suppressions(file);
    const RuleSet ignored = ignored_codes(path, per_file_ignores);
    MessagePool messages;
    for (const Finding& finding : findings) {
        if (is_suppressed(finding, suppressions, file)) continue;
        if (ignored.contains(finding.code)) continue;
        result.push_back(make_diagnostic(file, shared_path, finding.code, messages.intern(finding.message),
                                         finding.start_byte, finding.end_byte, finding.anchor_byte));
    }
    return result;
}

}  // namespace tarnwick
