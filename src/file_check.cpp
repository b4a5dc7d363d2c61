/*
 * Checks one source text and turns what the rules find into diagnostics. check_file parses the
 * text, reports syntax errors, builds the semantic model and lets one RuleChecker gather findings,
 * which then pass the suppressions and the per-file ignores. The ignores are compiled beforehand
 * by compile_per_file_ignores, whose result is passed in for each text.
 */
#include "file_check.h"

#include <algorithm>
#include <utility>

#include "rules/mod.h"
#include "semantic/scopes.h"
#include "source.h"
#include "suppression.h"

namespace tarnwick {

namespace {

Diagnostic make_diagnostic(const SourceFile& file, std::string_view path, RuleCode code, std::string message,
                           uint32_t start_byte, uint32_t end_byte) {
    const auto [start_line, start_column] = line_column(file, start_byte);
    const auto [end_line, end_column] = line_column(file, end_byte);
    return Diagnostic{std::string(path), code,      std::move(message), start_byte, end_byte,
                      start_line,        start_column, end_line,        end_column};
}

// The codes that the per-file ignores switch off for `path`.
RuleSet ignored_codes(std::string_view path, const PerFileIgnores& per_file_ignores) {
    RuleSet codes;
    if (per_file_ignores.codes.empty()) return codes;
    // Patterns are written with forward slashes whatever the platform.
    std::string matching_path(path);
    // Just this copy is rewritten for matching, so "src\a.py" is tried as "src/a.py" while
    // diagnostics keep the path as given.
    std::replace(matching_path.begin(), matching_path.end(), '\\', '/');
    // A path can match several entries; their codes add up.
    for (uint32_t entry : glob_set_matches(per_file_ignores.patterns, matching_path))
        codes.bits |= per_file_ignores.codes[entry].bits;
    return codes;
}

}  // namespace

PerFileIgnores compile_per_file_ignores(const std::vector<PerFileIgnore>& entries) {
    std::vector<Glob> globs;
    PerFileIgnores compiled;
    for (const PerFileIgnore& entry : entries) {
        auto glob = compile_glob(entry.pattern);
        // Skipping the entry before either list grows keeps patterns and codes in step. If the
        // second of three patterns fails, the third gets number 1 in both, and ignored_codes
        // relies on that shared number.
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

std::vector<Diagnostic> check_file(std::string text, std::string_view path, const PerFileIgnores& per_file_ignores,
                                   RuleSet enabled) {
    const SourceFile file = parse_source(std::move(text));

    std::vector<Diagnostic> result;
    // Syntax errors are final: no selection, suppression or ignore applies.
    for (const pyparser::SyntaxError& error : file.parse_errors)
        result.push_back(make_diagnostic(file, path, RuleCode::TWK000, "Invalid Python syntax: " + error.message,
                                         error.range.start, error.range.end));

    // Syntax errors do not end the check: the rules still run over the body the parser returned,
    // and their findings follow the errors in the result.
    const SemanticModel model = build_semantic_model(file.body, file.text);
    RuleChecker checker(file.text, model, enabled);
    if (enabled.contains(RuleCode::TWK005)) check_type_ignores(file, checker);
    check_body(checker, file.body);
    std::vector<Finding> findings = std::move(checker.findings);
    // Suppressions and ignores can only drop findings, so without findings there is no need to
    // collect them.
    if (findings.empty()) return result;

    const SuppressionMap suppressions = collect_suppressions(file);
    const RuleSet ignored = ignored_codes(path, per_file_ignores);
    for (Finding& finding : findings) {
        if (is_suppressed(finding, suppressions, file)) continue;
        if (ignored.contains(finding.code)) continue;
        // The message is moved out, so the finding must not be used after this call.
        result.push_back(make_diagnostic(file, path, finding.code, std::move(finding.message), finding.start_byte,
                                         finding.end_byte));
    }
    return result;
}

}  // namespace tarnwick
