/*
 * Matches a run's diagnostics against the baseline file named by the configuration, either hiding
 * the recorded ones or rewriting the file. Both operations load the old baseline first, then
 * compute fingerprints from sources read again, and pass these on with a predicate built on
 * `covers`. The `RunCoverage` they take is made beforehand by `run_coverage` and only points at
 * the collected files, so that vector must outlive it. Failing to load or write the baseline is
 * returned as an error, while an unreadable source merely leaves its fingerprints empty.
 */
#include "driver/configured_baseline.h"

#include <algorithm>
#include <span>
#include <unordered_set>

#include "baseline/baseline.h"
#include "driver/parallel.h"

namespace tarnwick {

namespace {

// The fingerprints of the diagnostics of the paths `wanted` names (empty
// for the others, and where the source cannot be read again), in the list's
// order; each path's source read and parsed once, the paths in parallel.
std::vector<std::string> fingerprints_for(const DiagnosticList& diagnostics, const SourceReader& read_source,
                                          const std::function<bool(std::string_view)>& wanted) {
    struct Group {
        DiagnosticRange range;
        size_t begin;  // the number of its first diagnostic in the list
        size_t size;
    };
    std::vector<Group> groups;
    size_t begin = 0;
    for (const DiagnosticRange& range : path_groups(diagnostics)) {
        const size_t size = range.size();
        if (wanted(range.first->path.view())) groups.push_back(Group{range, begin, size});
        // Unwanted groups advance the position too, so results land at list positions: with groups
        // of 3, 2 and 4 and the second unwanted, the others begin at 0 and 5, and strings 3 and 4
        // stay empty.
        begin += size;
    }
    std::vector<std::string> fingerprints(begin);
    if (groups.empty() || !read_source) return fingerprints;
    auto computed = parallel_map<std::vector<std::string>>(groups.size(), [&](size_t i) -> Result<std::vector<std::string>> {
        const Group& group = groups[i];
        std::vector<Diagnostic> in_order;
        in_order.reserve(group.size);
        for (const Diagnostic& d : group.range) in_order.push_back(d);
        // One read serves the whole group, as its diagnostics share a path. A failed read returns
        // empty strings instead of an error, which would discard the other groups' fingerprints as
        // well.
        auto text = read_source(in_order.front());
        if (!text) return std::vector<std::string>(group.size);
        return fingerprint_diagnostics(*text, in_order);
    });
    // A task that failed leaves its fingerprints unknown: the entries then
    // match by byte range.
    if (!computed) return fingerprints;
    // Relies on each result holding no more strings than its group has diagnostics; a longer one
    // would overwrite the next group's or run past the end.
    for (size_t i = 0; i < groups.size(); ++i)
        std::move((*computed)[i].begin(), (*computed)[i].end(),
                  fingerprints.begin() + static_cast<std::ptrdiff_t>(groups[i].begin));
    return fingerprints;
}

}  // namespace

RunCoverage run_coverage(const std::vector<std::filesystem::path>& walked, const std::vector<CollectedFile>& files,
                         const std::filesystem::path& root, std::optional<std::string> stdin_name) {
    RunCoverage coverage{&files, std::move(stdin_name), {}};
    for (const std::filesystem::path& path : walked) {
        std::error_code error;
        if (!std::filesystem::is_directory(path, error)) continue;
        // "src" and "src/" both become "src/". The final slash keeps "src" from covering
        // "src2/a.py".
        std::string prefix = display_name(path, root);
        while (prefix.ends_with('/')) prefix.pop_back();
        if (prefix == ".") prefix.clear();
        if (!prefix.empty()) prefix += '/';
        coverage.directory_prefixes.insert(std::move(prefix));
    }
    return coverage;
}

// A path below a walked directory counts even if no such file was collected, so entries of deleted
// files are covered too.
bool covers(const RunCoverage& coverage, std::string_view display_name) {
    if (coverage.stdin_name && display_name == *coverage.stdin_name) return true;
    auto file = std::lower_bound(coverage.files->begin(), coverage.files->end(), display_name,
                                 [](const CollectedFile& f, std::string_view name) { return f.display_name < name; });
    if (file != coverage.files->end() && file->display_name == display_name) return true;
    // The root itself holds every path below it, which display names write
    // without "../" or a leading "/".
    if (coverage.directory_prefixes.contains("") && !display_name.starts_with('/') &&
        !display_name.starts_with("../"))
        return true;
    // Each directory above the file, looked up once.
    std::string prefix;
    // For "a/b/c.py" this looks up "a/" and then "a/b/".
    for (size_t slash = display_name.find('/'); slash != std::string_view::npos;
         slash = display_name.find('/', slash + 1)) {
        prefix.assign(display_name.substr(0, slash + 1));
        if (coverage.directory_prefixes.contains(prefix)) return true;
    }
    return false;
}

Result<size_t> hide_configured_baseline(const std::filesystem::path& path, DiagnosticList& diagnostics,
                                        const SourceReader& read_source, const RunCoverage& coverage) {
    auto baseline = read_configured_baseline(path);
    if (!baseline) return std::unexpected(baseline.error());
    if (baseline->diagnostics.empty()) return 0;
    // The set holds views of the entries' paths, so `baseline` must stay alive and unchanged while
    // it is used.
    std::unordered_set<std::string_view> fingerprinted;
    for (const BaselineEntry& entry : baseline->diagnostics)
        if (entry.fingerprint) fingerprinted.insert(entry.path);
    const std::vector<std::string> fingerprints =
        fingerprints_for(diagnostics, read_source, [&](std::string_view p) { return fingerprinted.contains(p); });
    // Fingerprints pair with diagnostics by position, so the list must not change between
    // computing them and this call.
    return hide_recorded(*baseline, diagnostics, fingerprints,
                         [&](std::string_view p) { return covers(coverage, p); });
}

Result<size_t> update_configured_baseline(const std::filesystem::path& path, const DiagnosticList& diagnostics,
                                          const SourceReader& read_source, const RunCoverage& coverage) {
    auto old = read_configured_baseline(path);
    if (!old) return std::unexpected(old.error());
    // Every path is wanted here, since the entries are written anew, not just matched against
    // recorded fingerprints.
    const std::vector<std::string> fingerprints =
        fingerprints_for(diagnostics, read_source, [](std::string_view) { return true; });
    const std::vector<BaselineEntry> entries =
        updated_entries(*old, diagnostics, fingerprints, [&](std::string_view p) { return covers(coverage, p); });
    if (auto written = write_baseline_entries(path, entries); !written) return std::unexpected(written.error());
    return entries.size();
}

}  // namespace tarnwick
