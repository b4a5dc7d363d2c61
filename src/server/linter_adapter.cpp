/*
 * Translates between the server's own types and the linter library, keeping no state between
 * calls. A document check settles on usable settings first, falling back to the defaults on an
 * error, then skips files that are not Python or are excluded, runs the file check, hides what the
 * baseline records and copies the rest into the server's form. The other functions are short
 * conversions for noqa comments, selectors, rule codes and line tables.
 */
#include "server/linter_adapter.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "baseline/baseline.h"
#include "config/config.h"
#include "discovery/discovery.h"
#include "check/file_check.h"
#include "driver/parallel.h"
#include "rule_docs/rule_docs.h"
#include "base/source.h"
#include "check/suppression.h"
#include "base/ascii_case.h"

namespace tarnwick::server {

namespace {

// Compared in full by `wants_safety_comment`, so a finding whose wording differs in any way is not
// offered the SAFETY comment.
constexpr std::string_view kMissingSafetyMessage = "`cast()` requires a preceding `SAFETY:` comment";

struct UsableSettings {
    Settings settings;
    CheckSetup setup;
    Baseline baseline{1, {}};  // the configured one
};

// The settings `check` would run with, or the first error that would stop
// it (then the defaults, rooted where the configuration file lies).
UsableSettings usable_settings(const SettingsSource& source, std::optional<std::string>& error) {
    const std::filesystem::path root = source.config_file ? source.config_file->parent_path() : source.start_directory;
    auto loaded = source.config_file ? load_settings(*source.config_file, source.start_directory)
                                     : Result<Settings>(default_settings(root));
    if (loaded) {
        // `setup` stays in scope through the else branches, which lets the last one move it out
        // together with the baseline.
        if (auto setup = prepare_check(*loaded); !setup) {
            error = setup.error().message;
        } else if (auto baseline = loaded->baseline ? read_configured_baseline(*loaded->baseline)
                                                     : Result<Baseline>(Baseline{1, {}});
                   !baseline) {
            error = baseline.error().message;
        } else {
            return UsableSettings{std::move(*loaded), std::move(*setup), std::move(*baseline)};
        }
    } else {
        error = loaded.error().message;
    }
    Settings defaults = default_settings(root);
    // The defaults always make a setup.
    CheckSetup setup = std::move(*prepare_check(defaults));
    return UsableSettings{std::move(defaults), std::move(setup), Baseline{1, {}}};
}

// Leaves out what the baseline records of the document, as `check` does
// for its files.
void hide_baselined(const Baseline& baseline, std::string_view text, std::string_view display_name,
                    DiagnosticList& diagnostics) {
    // Fingerprints are computed only if some baseline entry for this document carries one;
    // otherwise an empty list is passed on.
    const bool fingerprinted = std::any_of(baseline.diagnostics.begin(), baseline.diagnostics.end(),
                                           [&](const BaselineEntry& e) { return e.fingerprint && e.path == display_name; });
    std::vector<std::string> fingerprints;
    if (fingerprinted) {
        // In the list's order, which the fingerprints count in.
        std::vector<Diagnostic> in_order;
        for (const Diagnostic& d : diagnostics) in_order.push_back(d);
        fingerprints = fingerprint_diagnostics(text, in_order);
    }
    // The baseline may record other files too; the predicate accepts this document's name alone.
    hide_recorded(baseline, diagnostics, fingerprints, [&](std::string_view path) { return path == display_name; });
}

}  // namespace

DocumentCheck check_document(std::string text, const std::filesystem::path& document, const SettingsSource& source) {
    DocumentCheck result;
    // Writes any configuration error straight into the result, so it is reported even when the
    // document is then skipped and `checked` stays false.
    const UsableSettings usable = usable_settings(source, result.config_error);
    const Settings& settings = usable.settings;
    if (!is_python_file(document) || is_excluded(document, usable.setup.matcher, settings.root)) return result;
    result.checked = true;
    result.display_name = display_name(document, settings.root);
    // The check below takes `text` by move, but fingerprints need it afterwards. The copy is made
    // only when there is a baseline to compare with.
    const std::string kept = usable.baseline.diagnostics.empty() ? std::string() : text;
    DiagnosticList diagnostics;
    diagnostics.files.push_back(check_file(std::move(text), result.display_name, usable.setup.per_file_ignores,
                                           usable.setup.enabled, pyparser::TextCheck::None, settings.file_check));
    if (!usable.baseline.diagnostics.empty()) hide_baselined(usable.baseline, kept, result.display_name, diagnostics);
    // The list ends with this call, so each message is copied into a string that the result owns.
    for (const Diagnostic& diagnostic : diagnostics)
        result.diagnostics.push_back(ReportedDiagnostic{diagnostic.code, std::string(diagnostic.message),
                                                        diagnostic.start_byte, diagnostic.end_byte,
                                                        diagnostic.anchor_byte});
    return result;
}

std::optional<NoqaComment> read_noqa_comment(std::string_view comment) {
    auto suppression = parse_noqa(comment);
    if (!suppression) return std::nullopt;
    if (const auto* codes = std::get_if<suppression::Codes>(&*suppression)) return NoqaComment{false, codes->codes};
    // Whatever is not a list of codes counts as silencing all rules, with `codes` left empty.
    return NoqaComment{true, {}};
}

std::vector<RuleCode> selector_codes(std::string_view selector) {
    return parse_selector(selector).value_or(std::vector<RuleCode>{});
}

std::string_view rule_code_text(RuleCode code) { return as_str(code); }

std::optional<RuleCode> rule_code_from_text(std::string_view text) {
    // Tries every index as an enumerator, which requires rule codes numbered from 0 without gaps.
    // The match is exact, so a code in another letter case is not found.
    for (size_t index = 0; index < kRuleCodeCount; ++index)
        if (as_str(static_cast<RuleCode>(index)) == text) return static_cast<RuleCode>(index);
    return std::nullopt;
}

// The call is qualified because the plain name would find this function itself.
std::string rule_documentation(RuleCode code) { return std::string(tarnwick::rule_documentation(code)); }

bool wants_safety_comment(RuleCode code, std::string_view message) {
    return code == RuleCode::TWK004 && message == kMissingSafetyMessage;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) { return equals_ascii_case_insensitive(a, b); }

std::vector<uint32_t> line_starts_of(std::string_view text) { return build_line_table(text).line_starts; }

void run_on_checking_threads(size_t count, const std::function<void(size_t)>& body) {
    // Never set, so no body is held back by a stop request. It may live on this stack frame
    // because the call below returns only after all bodies have ended.
    const std::atomic<bool> never_stop{false};
    // There are as many threads as indexes, so a body that runs for long doesn't keep another from
    // starting.
    run_indexed(count, count, body, never_stop);
}

}  // namespace tarnwick::server
