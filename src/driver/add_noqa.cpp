#include "driver/add_noqa.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <tuple>

#include "base/source.h"
#include "base/text_file.h"
#include "discovery/walk.h"
#include "driver/parallel.h"
#include "noqa/noqa_edits.h"
#include "output/output_file.h"

namespace tarnwick {

namespace {

// What identifies a diagnostic between the run's check and the check of the
// text read again.
using DiagnosticKey = std::tuple<std::string_view, RuleCode, uint32_t, uint32_t, uint32_t>;

DiagnosticKey key_of(const Diagnostic& d) {
    return {d.message, d.code, d.start_byte, d.end_byte, d.anchor_byte};
}

// One file's comments, planned on the bytes read for it.
struct FilePlan {
    const CollectedFile* file = nullptr;
    std::string bytes;    // as read for the plan
    std::string written;  // the bytes with the comments; empty when there are none
    size_t directives = 0;
    size_t unsilenceable = 0;
    std::optional<Error> error;
};

Result<std::string> read_bytes(const std::string& path) {
    auto opened = open_regular_file(path);
    if (!opened) return std::unexpected(opened.error());
    auto bytes = read_all_fd(opened->fd, kMaxInputBytes, opened->size);
    ::close(opened->fd);
    return bytes;
}

Error file_error(const std::string& path, std::string_view what, const Error& cause) {
    return Error{std::string(what) + path + ": " + cause.message, ErrorLocation{path}};
}

// Plans the file against `expected`, the run's diagnostics still unclaimed
// for its display name; claims the ones its own check finds again.
FilePlan plan_file(const CollectedFile& file, std::map<DiagnosticKey, size_t>& expected,
                   const CheckCollected& check_file_text) {
    FilePlan plan;
    plan.file = &file;
    auto bytes = read_bytes(file.path);
    if (!bytes) {
        plan.error = file_error(file.path, "failed to read ", bytes.error());
        return plan;
    }
    plan.bytes = std::move(*bytes);
    auto text = decode_python_source(plan.bytes);
    if (!text) {
        plan.error = file_error(file.path, "failed to read ", text.error());
        return plan;
    }
    const FileDiagnostics found_in_file = check_file_text(*text, file);
    const DiagnosticRange found{&found_in_file, &found_in_file + 1};
    std::vector<NoqaTarget> targets;
    for (const Diagnostic& d : found) {
        auto wanted = expected.find(key_of(d));
        if (wanted == expected.end() || wanted->second == 0) continue;
        --wanted->second;
        targets.push_back(NoqaTarget{d.code, d.start_byte, d.anchor_byte});
    }
    const std::vector<uint32_t> line_starts = build_line_table(*text).line_starts;
    const SourceLayout layout = scan_layout(*text);
    const NoqaPlan noqa = plan_noqa(EditContext{*text, line_starts, layout}, targets);
    plan.unsilenceable = noqa.unsilenceable;
    if (noqa.edits.empty()) return plan;
    std::vector<SourceInsertion> insertions;
    for (const TextEdit& edit : noqa.edits) insertions.push_back(SourceInsertion{edit.start, edit.new_text});
    auto written = insert_into_source(plan.bytes, *text, insertions);
    if (!written) {
        plan.error = file_error(file.path, "cannot add noqa comments to ", written.error());
        return plan;
    }
    plan.written = std::move(*written);
    plan.directives = noqa.directives;
    return plan;
}

// A file the rewrite must not replace: one its owner cannot write, or one
// whose mode forbids writing to everyone (replacing it by rename would
// otherwise succeed, for root in any case).
std::optional<Error> write_refusal(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || ::access(path.c_str(), W_OK) != 0)
        return Error{"failed to write " + path + ": " + std::strerror(errno), ErrorLocation{path}};
    if ((st.st_mode & 0222) == 0)
        return Error{"failed to write " + path + ": the file is read-only", ErrorLocation{path}};
    return std::nullopt;
}

// The new bytes, in a file owned like the old one where the system allows
// it (its mode the writer keeps).
Result<void> replace_keeping_owner(const std::string& path, const std::string& bytes) {
    struct stat old_st;
    const bool known = ::stat(path.c_str(), &old_st) == 0;
    return replace_file(path, [&](std::FILE* out) {
        if (known) {
            struct stat new_st;
            const int fd = ::fileno(out);
            if (::fstat(fd, &new_st) == 0 && (new_st.st_uid != old_st.st_uid || new_st.st_gid != old_st.st_gid))
                (void)::fchown(fd, old_st.st_uid, old_st.st_gid);  // best effort: only root may give a file away
        }
        (void)std::fwrite(bytes.data(), 1, bytes.size(), out);
    });
}

}  // namespace

AddedNoqa add_noqa_comments(const DiagnosticList& diagnostics, const std::vector<CollectedFile>& files,
                            const CheckCollected& check_file_text) {
    // The diagnostics of one display name lie together; so do the files of
    // one display name (two distinct files may share one).
    struct Group {
        DiagnosticRange diagnostics;
        std::span<const CollectedFile> files;
    };
    std::vector<Group> groups;
    for (const DiagnosticRange& range : path_groups(diagnostics)) {
        const std::string_view name = range.first->path.view();
        auto first = std::lower_bound(files.begin(), files.end(), name,
                                      [](const CollectedFile& f, std::string_view n) { return f.display_name < n; });
        auto last = first;
        while (last != files.end() && last->display_name == name) ++last;
        if (first == last) continue;
        groups.push_back(Group{range, std::span<const CollectedFile>(&*first, static_cast<size_t>(last - first))});
    }

    struct GroupPlan {
        std::vector<FilePlan> files;
        bool changed = false;  // a diagnostic of the run was not found again
    };
    auto planned = parallel_map<GroupPlan>(groups.size(), [&](size_t i) -> Result<GroupPlan> {
        std::map<DiagnosticKey, size_t> expected;
        for (const Diagnostic& d : groups[i].diagnostics) ++expected[key_of(d)];
        GroupPlan group;
        for (const CollectedFile& file : groups[i].files) group.files.push_back(plan_file(file, expected, check_file_text));
        group.changed = std::any_of(expected.begin(), expected.end(), [](const auto& entry) { return entry.second > 0; });
        return group;
    });

    AddedNoqa added;
    if (!planned) {
        added.errors.push_back(std::move(planned.error()));
        return added;
    }
    std::vector<const FilePlan*> to_write;
    for (GroupPlan& group : *planned) {
        for (FilePlan& plan : group.files) {
            if (plan.error) added.errors.push_back(std::move(*plan.error));
            else if (group.changed) added.changed.push_back(plan.file->path);
        }
        if (group.changed) continue;
        for (const FilePlan& plan : group.files) {
            added.unsilenceable += plan.unsilenceable;
            if (!plan.written.empty()) to_write.push_back(&plan);
        }
    }
    for (const FilePlan* plan : to_write)
        if (auto refused = write_refusal(plan->file->path)) added.errors.push_back(std::move(*refused));
    if (!added.errors.empty()) return added;

    for (const FilePlan* plan : to_write) {
        const std::string& path = plan->file->path;
        // Compared just before it is replaced: an edit made meanwhile is kept.
        auto now = read_bytes(path);
        if (!now || *now != plan->bytes) {
            added.changed.push_back(path);
            continue;
        }
        if (auto replaced = replace_keeping_owner(path, plan->written); !replaced) {
            added.errors.push_back(file_error(path, "failed to write ", replaced.error()));
            return added;
        }
        added.directives += plan->directives;
        ++added.files;
    }
    return added;
}

}  // namespace tarnwick
