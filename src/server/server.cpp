/*
 * Runs the language server: one thread reads frames and answers them, while a second one runs the
 * check worker. Each body goes from serve through handle_body to a notification handler or to
 * answer_request. Handlers that change documents, folders or configuration hand new check jobs to
 * the scheduler. The Server struct belongs to the reading thread; the scheduler and the output are
 * the parts both threads use. A session has to go through initialize, then normal work, then
 * shutdown and exit, and the phase decides what is accepted at each point.
 */
#include "server/server.h"

#include <cstdio>
#include <exception>
#include <expected>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "output/output.h"
#include "server/check_worker.h"
#include "server/code_actions.h"
#include "server/document_store.h"
#include "server/hover.h"
#include "server/linter_adapter.h"
#include "server/rpc.h"
#include "server/rule_pages.h"
#include "server/transport.h"
#include "server/uri.h"
#include "server/workspace.h"

namespace tarnwick::server {

namespace {

constexpr int kMessageError = 1;
constexpr int kMessageWarning = 2;
constexpr std::string_view kConfigName = "pyproject.toml";
// The source action that writes the noqa comments `check --add-noqa`
// would; never part of source.fixAll.
constexpr std::string_view kIgnoreAllKind = "source.addNoqa.tarnwick";
constexpr std::string_view kIgnoreAllTitle = "Ignore all tarnwick findings in this file";

// The phase only moves forward: initialize leads to Running and shutdown to ShutDown, and neither
// can be undone within a session.
enum class Phase : uint8_t { Uninitialized, Running, ShutDown };

// What the client said it supports, filled in by initialize. A feature it did not mention stays
// false, which selects the plainer form of a reply or leaves out a request to the client.
struct ClientFeatures {
    bool markdown_hover = false;
    bool document_changes = false;
    bool watch_registration = false;
    bool diagnostic_refresh = false;
};

// The state of one session, used by the reading thread alone and therefore without a lock. The
// output and the scheduler are references to objects in run_server, which outlive it.
struct Server {
    Output& output;
    CheckScheduler& scheduler;
    std::string_view version;
    Phase phase = Phase::Uninitialized;
    ClientFeatures client{};
    // UTF-16 is what the protocol assumes when the client names no encoding.
    PositionEncoding encoding = PositionEncoding::Utf16;
    // True when the client fetches diagnostics itself; initialize then turns off pushing in the
    // scheduler.
    bool pull = false;
    std::vector<WorkspaceFolder> folders{};
    DocumentStore documents{};
    // Set by the exit notification; serve looks at it after each message and returns the value.
    std::optional<int> exit_status{};
};

using Reply = std::expected<Json, RpcError>;

void send(Server& server, const Json& message) { write_frame(server.output, serialize(message)); }

// One line, escaped as the check run's lines on standard error are: an
// exception's text may quote a path.
void log_stderr(std::string_view text) {
    std::string line = "tarnwick server: ";
    append_visible(line, text);
    // The newline is added after the escaping, and the finished line is written in one call.
    line += '\n';
    (void)std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// What the user should see goes to the client's log as well.
void log_to_client(Server& server, int type, std::string text) {
    send(server, notification_message("window/logMessage", Json{{"type", type}, {"message", std::move(text)}}));
}

RpcError invalid_params(std::string message) { return RpcError{rpc_code::kInvalidParams, std::move(message)}; }

// Follows the keys down from `object`. At the first missing one it returns a shared null, so
// callers can test the type of the result, look further into it or loop over it (which runs no
// rounds) without a null check. Otherwise the reference leads into `object` and must not outlive
// it.
const Json& nested(const Json& object, std::initializer_list<std::string_view> keys) {
    static const Json kNull;
    const Json* at = &object;
    for (std::string_view key : keys) {
        at = field(*at, key);
        if (at == nullptr) return kNull;
    }
    return *at;
}

bool array_holds(const Json& array, std::string_view text) {
    if (!array.is_array()) return false;
    for (const Json& item : array)
        if (item.is_string() && item.get_ref<const std::string&>() == text) return true;
    return false;
}

std::optional<int32_t> version_field(const Json& object) {
    auto version = integer_field(object, "version");
    // The check comes before the narrowing cast: 2147483648 gives nothing instead of a negative
    // version.
    if (!version || *version < INT32_MIN || *version > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(*version);
}

std::optional<WorkspaceFolder> folder_from_uri(std::string_view uri) {
    auto path = path_from_file_uri(uri);
    if (!path) return std::nullopt;
    // The URI is kept as the client wrote it, because did_change_folders finds the folder to
    // remove by comparing that text.
    return WorkspaceFolder{std::string(uri), std::move(*path)};
}

// ------------------------------------------------------------ checking

void schedule(Server& server, const std::string& uri, const Document& document) {
    auto path = path_from_file_uri(uri);
    if (!path) return;
    // The containing folder is looked up for each job, so a change of workspace folders takes
    // effect at the next check without touching the documents.
    CheckJob job{uri, *path, containing_folder(server.folders, *path), document.version, document.text};
    schedule_check(server.scheduler, std::move(job));
}

// The configuration may have changed: check every open document again.
void recheck_all(Server& server) {
    for (const auto& [uri, document] : server.documents) schedule(server, uri, document);
    // A client that pulls holds results it fetched earlier, so it is asked to fetch them again.
    // Its answer arrives as a Response, which handle_body ignores.
    if (server.pull && server.client.diagnostic_refresh)
        send(server, request_message("tarnwick/refresh", "workspace/diagnostic/refresh", nullptr));
}

bool names_config_file(std::string_view uri) {
    auto path = path_from_file_uri(uri);
    // Only the last path component is compared, so a configuration file in any folder counts.
    return path && path->filename() == kConfigName;
}

// ------------------------------------------------------------ lifecycle

Reply initialize(Server& server, const Json& params) {
    // A second initialize would append the folders again and could switch the encoding while
    // positions are already being exchanged.
    if (server.phase != Phase::Uninitialized)
        return std::unexpected(RpcError{rpc_code::kInvalidRequest, "the server is already initialized"});
    if (!params.is_object()) return std::unexpected(invalid_params("initialize needs an object of parameters"));
    const Json& capabilities = nested(params, {"capabilities"});
    const Json& encodings = nested(capabilities, {"general", "positionEncodings"});
    // The first encoding the client lists that we know; utf-16 otherwise.
    if (encodings.is_array())
        for (const Json& name : encodings)
            if (auto encoding =
                    name.is_string() ? encoding_from_name(name.get_ref<const std::string&>()) : std::nullopt) {
                // From here on, positions read from and written to the client count characters in
                // this unit.
                server.encoding = *encoding;
                break;
            }
    // Being an object is enough; its members are not looked at.
    server.pull = nested(capabilities, {"textDocument", "diagnostic"}).is_object();
    server.client.markdown_hover =
        array_holds(nested(capabilities, {"textDocument", "hover", "contentFormat"}), "markdown");
    server.client.document_changes =
        true_field(nested(capabilities, {"workspace", "workspaceEdit"}), "documentChanges");
    server.client.watch_registration =
        true_field(nested(capabilities, {"workspace", "didChangeWatchedFiles"}), "dynamicRegistration");
    server.client.diagnostic_refresh = true_field(nested(capabilities, {"workspace", "diagnostics"}), "refreshSupport");

    // The newer ways to name folders win: an array of workspaceFolders, even an empty one, hides
    // rootUri, and rootUri hides rootPath. A null in workspaceFolders falls through to the next
    // one. Entries whose URI gives no local path are left out.
    if (const Json& folders = nested(params, {"workspaceFolders"}); folders.is_array()) {
        for (const Json& folder : folders)
            if (auto uri = string_field(folder, "uri"))
                if (auto known = folder_from_uri(*uri)) server.folders.push_back(std::move(*known));
    } else if (auto root_uri = string_field(params, "rootUri")) {
        if (auto known = folder_from_uri(*root_uri)) server.folders.push_back(std::move(*known));
    } else if (auto root_path = string_field(params, "rootPath"); root_path && root_path->starts_with('/')) {
        // Normalizing works on the text alone, without touching the disk: /a/./b/../c becomes
        // /a/c.
        std::filesystem::path path = std::filesystem::path(*root_path).lexically_normal();
        server.folders.push_back(WorkspaceFolder{file_uri_from_path(path), path});
    }
    {
        // The worker thread is started alongside this one and shares these options, hence the
        // lock. They are set before the phase becomes Running, and so before any document can be
        // scheduled.
        std::lock_guard lock(server.scheduler.mutex);
        server.scheduler.options.encoding = server.encoding;
        server.scheduler.options.push = !server.pull;
    }
    server.phase = Phase::Running;

    // A "change" of 2 asks the client for incremental edits, which is why did_change deals with
    // ranges. "quickfix" and the ignore-all kind are the two kinds that code_actions produces.
    Json capabilities_out{
        {"positionEncoding", encoding_name(server.encoding)},
        {"textDocumentSync", {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
        {"codeActionProvider", {{"codeActionKinds", {"quickfix", kIgnoreAllKind}}}},
        {"hoverProvider", true},
        {"workspace", {{"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}}}},
    };
    // Pull support is announced only to a client that has it; for others the scheduler pushes.
    if (server.pull)
        capabilities_out["diagnosticProvider"] = {
            {"identifier", "tarnwick"}, {"interFileDependencies", false}, {"workspaceDiagnostics", false}};
    return Json{{"capabilities", std::move(capabilities_out)},
                {"serverInfo", {{"name", "tarnwick"}, {"version", server.version}}}};
}

void initialized(Server& server) {
    // Without dynamic registration no watcher is set up; a configuration file saved in the editor
    // is still noticed through didSave.
    if (!server.client.watch_registration) return;
    Json watcher{{"globPattern", "**/pyproject.toml"}};
    // The lists are spelled out with Json::array because the library reads a braced list of
    // string-keyed pairs as an object.
    Json registration{{"id", "tarnwick/watch-config"},
                      {"method", "workspace/didChangeWatchedFiles"},
                      {"registerOptions", {{"watchers", Json::array({watcher})}}}};
    send(server, request_message("tarnwick/register", "client/registerCapability",
                                 Json{{"registrations", Json::array({registration})}}));
}

// ------------------------------------------------------------ documents

void did_open(Server& server, const Json& params) {
    const Json& item = nested(params, {"textDocument"});
    auto uri = string_field(item, "uri");
    auto text = string_field(item, "text");
    auto version = version_field(item);
    // A notification gets no reply, so the client's log is the one place to report a problem. The
    // same holds for the other document notifications.
    if (!uri || !text || !version)
        return log_to_client(server, kMessageError, "didOpen needs textDocument.uri, .version and .text");
    if (!path_from_file_uri(*uri))
        return log_to_client(
            server, kMessageWarning,
            "tarnwick checks only file: documents on this host; not checking " + client_excerpt(*uri));
    // The document is built before the store is touched, so a text that is refused never gets
    // scheduled.
    auto document = make_document(*version, std::string(*text));
    if (!document)
        return log_to_client(server, kMessageError,
                             "not checking " + client_excerpt(*uri) + ": " + document.error().message);
    // Opening a URI that is already stored replaces its text and version.
    auto [at, added] = server.documents.insert_or_assign(std::string(*uri), std::move(*document));
    schedule(server, at->first, at->second);
}

// Reads the whole list before anything is applied, so one malformed change rejects the
// notification as a whole. The order is kept, as each range refers to the text left by the changes
// before it.
std::expected<std::vector<TextChange>, std::string> read_changes(const Json& params) {
    const Json& changes = nested(params, {"contentChanges"});
    if (!changes.is_array()) return std::unexpected("contentChanges must be an array");
    std::vector<TextChange> read;
    for (const Json& change : changes) {
        auto text = string_field(change, "text");
        if (!text) return std::unexpected("every content change needs a text");
        std::optional<Range> range;
        // A change without a range is legal and is passed on as such. One with a broken range,
        // null included, is an error, so that it is not mistaken for a change without any.
        if (field(change, "range") != nullptr) {
            range = range_field(change, "range");
            if (!range) return std::unexpected("malformed range in a content change");
        }
        read.push_back(TextChange{range, std::string(*text)});
    }
    return read;
}

void did_change(Server& server, const Json& params) {
    const Json& item = nested(params, {"textDocument"});
    auto uri = string_field(item, "uri");
    auto version = version_field(item);
    if (!uri || !version) return log_to_client(server, kMessageError, "didChange needs textDocument.uri and .version");
    auto document = server.documents.find(std::string(*uri));
    if (document == server.documents.end()) {
        // For a URI that is not a local file the warning was already given when it was opened, so
        // edits to it pass silently instead of filling the log.
        if (path_from_file_uri(*uri))
            log_to_client(server, kMessageWarning,
                          "didChange for a document that is not open: " + client_excerpt(*uri));
        return;
    }
    auto changes = read_changes(params);
    // A failure to apply is folded into the same value as a failure to read, so one message below
    // covers both. apply_changes has to leave the document untouched when it fails, since that
    // message tells the client so.
    if (changes) {
        if (auto applied = apply_changes(document->second, *changes, server.encoding, *version); !applied)
            changes = std::unexpected(applied.error().message);
    }
    if (!changes)
        return log_to_client(server, kMessageError,
                             "didChange of " + client_excerpt(document->first) + " rejected (" + changes.error() +
                                 "); the document stays at version " + std::to_string(document->second.version));
    // Reached only when every change was applied, so a rejected edit starts no new check.
    schedule(server, document->first, document->second);
}

void did_close(Server& server, const Json& params) {
    auto uri = string_field(nested(params, {"textDocument"}), "uri");
    // Erasing comes first and tells whether the document was open; the scheduler hears only about
    // those that were.
    if (!uri || server.documents.erase(std::string(*uri)) == 0) return;
    forget_document(server.scheduler, std::string(*uri));
}

void did_change_folders(Server& server, const Json& params) {
    const Json& event = nested(params, {"event"});
    // Removals go before additions, so a folder named in both lists is still present afterwards.
    for (const Json& removed : nested(event, {"removed"}))
        if (auto uri = string_field(removed, "uri"))
            std::erase_if(server.folders, [&](const WorkspaceFolder& folder) { return folder.uri == *uri; });
    for (const Json& added : nested(event, {"added"}))
        if (auto uri = string_field(added, "uri"))
            if (auto known = folder_from_uri(*uri)) server.folders.push_back(std::move(*known));
    // Any document may now lie in a different folder, or in none, and so be checked with other
    // settings.
    recheck_all(server);
}

void did_change_watched(Server& server, const Json& params) {
    // The first configuration file found is enough, since one recheck covers every open document.
    for (const Json& change : nested(params, {"changes"}))
        if (auto uri = string_field(change, "uri"); uri && names_config_file(*uri)) return recheck_all(server);
}

// ------------------------------------------------------------ requests on documents

// The open document a request names; nothing (an empty answer) when it is
// not open, an error when it cannot be one of ours.
std::expected<const Document*, RpcError> requested_document(Server& server, const Json& params) {
    auto uri = string_field(nested(params, {"textDocument"}), "uri");
    if (!uri) return std::unexpected(invalid_params("textDocument.uri is missing"));
    if (!path_from_file_uri(*uri))
        return std::unexpected(
            invalid_params("unsupported URI (only file: URIs on this host): " + client_excerpt(*uri)));
    auto found = server.documents.find(std::string(*uri));
    // The pointer leads into the document store. It stays valid for the length of a request,
    // because messages are handled one at a time and no request handler adds or removes documents.
    return found == server.documents.end() ? nullptr : &found->second;
}

Json text_edit_json(const Server& server, const Document& document, const TextEdit& edit) {
    // The edit's offsets must refer to this very text; they are turned into the client's units
    // with the table of the same document.
    const Range range{position_at(document.text, document.line_starts, edit.start, server.encoding),
                      position_at(document.text, document.line_starts, edit.end, server.encoding)};
    return Json{{"range", range_json(range)}, {"newText", edit.new_text}};
}

Json workspace_edit(const Server& server, const std::string& uri, const Document& document,
                    std::span<const TextEdit> text_edits) {
    Json edits = Json::array();
    for (const TextEdit& edit : text_edits) edits.push_back(text_edit_json(server, document, edit));
    // This form carries the document's version, so the client can tell that an edit was made for
    // an older text. The simpler form below has no place for it.
    if (server.client.document_changes)
        return Json{
            {"documentChanges", Json::array({Json{{"textDocument", {{"uri", uri}, {"version", document.version}}},
                                                  {"edits", std::move(edits)}}})}};
    return Json{{"changes", {{uri, std::move(edits)}}}};
}

Json workspace_edit(const Server& server, const std::string& uri, const Document& document, const TextEdit& edit) {
    return workspace_edit(server, uri, document, std::span<const TextEdit>(&edit, 1));
}

// The diagnostic a fix resolves, as the client sent it back, with only the
// members the server publishes: anything else a client attached (such as
// `data`, of any size and depth) is none of the reply's business.
Json resolved_diagnostic(const Json& diagnostic, Range range) {
    // The range is written anew from its parsed numbers, so extra members inside it are dropped
    // too. The loop below copies primitive values only, which keeps nested content out of the
    // reply.
    Json resolved{{"range", range_json(range)}};
    for (std::string_view key : {"severity", "code", "source", "message"})
        if (const Json* value = field(diagnostic, key); value != nullptr && value->is_primitive())
            resolved[std::string(key)] = *value;
    if (auto href = string_field(nested(diagnostic, {"codeDescription"}), "href"))
        resolved["codeDescription"] = Json{{"href", *href}};
    return resolved;
}

Json quick_fix(std::string title, Json diagnostic, Json edit) {
    return Json{{"title", std::move(title)},
                {"kind", "quickfix"},
                {"diagnostics", Json::array({std::move(diagnostic)})},
                {"edit", std::move(edit)}};
}

bool wants_quick_fixes(const Json& context) {
    const Json* only = field(context, "only");
    // A context without "only" asks for all kinds. Where the list is present, just the exact kind
    // "quickfix" counts.
    return only == nullptr || array_holds(*only, "quickfix");
}

// Source actions only when asked for by kind: "source", or any kind that
// "source.addNoqa.tarnwick" belongs to.
bool wants_ignore_all(const Json& context) {
    const Json* only = field(context, "only");
    if (only == nullptr || !only->is_array()) return false;
    for (const Json& kind : *only) {
        if (!kind.is_string()) continue;
        const std::string& text = kind.get_ref<const std::string&>();
        // "source" and "source.addNoqa" match, because a dot follows them in the full kind;
        // "source.add" does not. Equality is tested first, as the full kind has no character after
        // its end to look at.
        if (kIgnoreAllKind == text || (kIgnoreAllKind.starts_with(text) && kIgnoreAllKind[text.size()] == '.'))
            return true;
    }
    return false;
}

// The noqa comments for every finding of the document, placed as
// `check --add-noqa` places them; nothing when none can be added.
std::optional<Json> ignore_all_action(const Server& server, const std::string& uri, const std::filesystem::path& path,
                                      const Document& document) {
    // The text is checked here, on the reading thread, instead of taking the worker's findings, so
    // that the offsets used for the edits belong to exactly this version.
    const DocumentCheck check =
        check_document(document.text, path, settings_for_document(path, containing_folder(server.folders, path)));
    std::vector<NoqaTarget> targets;
    for (const ReportedDiagnostic& d : check.diagnostics) targets.push_back(NoqaTarget{d.code, d.start_byte, d.anchor_byte});
    const SourceLayout layout = scan_layout(document.text);
    // All targets are planned together, and the resulting edits go into a single workspace edit,
    // so the client applies them as one action.
    const NoqaPlan plan = plan_noqa(EditContext{document.text, document.line_starts, layout}, targets);
    if (plan.edits.empty()) return std::nullopt;
    return Json{{"title", kIgnoreAllTitle}, {"kind", kIgnoreAllKind},
                {"edit", workspace_edit(server, uri, document, plan.edits)}};
}

Reply code_actions(Server& server, const Json& params) {
    auto found = requested_document(server, params);
    if (!found) return std::unexpected(found.error());
    Json actions = Json::array();
    const Document* document = *found;
    const Json& context = nested(params, {"context"});
    const bool quick_fixes = wants_quick_fixes(context);
    const bool ignore_all = wants_ignore_all(context);
    // A document that is not open, or a request for other kinds, gets an empty list and not an
    // error.
    if (document == nullptr || (!quick_fixes && !ignore_all)) return actions;
    // Both dereferences rely on requested_document having succeeded: it returns an error when the
    // URI is missing or has no local path.
    const std::string uri(*string_field(nested(params, {"textDocument"}), "uri"));
    const std::filesystem::path path = *path_from_file_uri(uri);
    if (ignore_all)
        if (auto action = ignore_all_action(server, uri, path, *document)) actions.push_back(std::move(*action));
    if (!quick_fixes) return actions;

    // Scanned at most once, and only when some diagnostic gets as far as needing it.
    std::optional<SourceLayout> layout;
    std::set<std::pair<RuleCode, uint32_t>> offered;  // (code, line) of noqa fixes
    std::set<uint32_t> safety_offered;                // where SAFETY lines go
    // These diagnostics are what the client sent, not the server's own records, so each member is
    // read as optional and an unsuitable entry is skipped. A missing source is accepted; a
    // different one is not.
    for (const Json& diagnostic : nested(context, {"diagnostics"})) {
        auto code_text = string_field(diagnostic, "code");
        auto code = code_text ? rule_code_from_text(*code_text) : std::nullopt;
        auto source = string_field(diagnostic, "source");
        auto range = range_field(diagnostic, "range");
        // Syntax errors and type-ignore findings cannot be silenced by noqa.
        if (!code || !range || (source && *source != "tarnwick") || *code == RuleCode::TWK000 ||
            *code == RuleCode::TWK005)
            continue;
        // A range whose start does not fit the current text, as after an edit that shortened it,
        // is passed over without failing the request.
        auto start = offset_at(document->text, document->line_starts, range->start, server.encoding);
        if (!start) continue;
        if (!layout) layout = scan_layout(document->text);
        const EditContext edit_context{document->text, document->line_starts, *layout};

        const uint32_t line = range->start.line;
        if (offered.insert({*code, line}).second) {
            // Handed to noqa_edit to try out a candidate edit: it applies the edit, checks the
            // resulting text with the document's own settings, and accepts when no finding with
            // this code remains at the original start offset. This means a full check per call.
            auto silences_there = [&](const TextEdit& edit) {
                const DocumentCheck check =
                    check_document(apply_edit(document->text, edit), path,
                                   settings_for_document(path, containing_folder(server.folders, path)));
                return std::none_of(
                    check.diagnostics.begin(), check.diagnostics.end(),
                    [&](const ReportedDiagnostic& d) { return d.code == *code && d.start_byte == *start; });
            };
            if (auto edit = noqa_edit(edit_context, *start, *code, silences_there))
                actions.push_back(quick_fix("Ignore " + std::string(rule_code_text(*code)) + " on this line",
                                            resolved_diagnostic(diagnostic, *range),
                                            workspace_edit(server, uri, *document, *edit)));
        }
        // Independent of the noqa fix above, so one diagnostic can yield both actions. Several
        // findings may want their comment at the same place; the edit's start is recorded so that
        // only the first one offers it.
        auto message = string_field(diagnostic, "message");
        if (message && wants_safety_comment(*code, *message))
            if (auto edit = safety_comment_edit(edit_context, *start);
                edit && safety_offered.insert(edit->start).second)
                actions.push_back(quick_fix("Add a SAFETY comment", resolved_diagnostic(diagnostic, *range),
                                            workspace_edit(server, uri, *document, *edit)));
    }
    return actions;
}

Reply hover(Server& server, const Json& params) {
    auto found = requested_document(server, params);
    if (!found) return std::unexpected(found.error());
    auto position = position_field(params, "position");
    if (!position) return std::unexpected(invalid_params("position is missing or malformed"));
    const Document* document = *found;
    // A null result means there is nothing to show, which is a normal answer and not an error.
    if (document == nullptr) return nullptr;
    auto offset = offset_at(document->text, document->line_starts, *position, server.encoding);
    if (!offset) return std::unexpected(invalid_params(offset.error().message));

    std::vector<RuleCode> codes;
    // Set whenever a code is added, in both branches below, so it can be dereferenced once the
    // codes are known not to be empty.
    std::optional<TextSpan> span;
    const SourceLayout layout = scan_layout(document->text);
    // A noqa comment under the cursor takes precedence: its listed codes are explained, and the
    // findings are not consulted.
    if (auto entry = noqa_entry_at(EditContext{document->text, document->line_starts, layout}, *offset)) {
        codes = std::move(entry->codes);
        span = entry->span;
    } else {
        const std::string uri(*string_field(nested(params, {"textDocument"}), "uri"));
        // Only findings for exactly this version are used. While none are available for it the
        // list is empty and the hover shows nothing, which avoids matching old offsets against new
        // text.
        for (const ReportedDiagnostic& diagnostic : diagnostics_for_version(server.scheduler, uri, document->version)
                                                        .value_or(std::vector<ReportedDiagnostic>{})) {
            // The end is included, so a cursor right behind the last character still counts: a
            // finding from 10 to 14 answers at both 10 and 14.
            if (*offset < diagnostic.start_byte || *offset > diagnostic.end_byte) continue;
            codes.push_back(diagnostic.code);
            // The first match sets the highlighted range; later ones only add their codes to the
            // text.
            if (!span) span = TextSpan{diagnostic.start_byte, diagnostic.end_byte};
        }
    }
    if (codes.empty()) return nullptr;
    const Range range{position_at(document->text, document->line_starts, span->start, server.encoding),
                      position_at(document->text, document->line_starts, span->end, server.encoding)};
    std::string text = rules_markdown(codes);
    // Rule pages are plain Markdown, readable as it stands in clients that
    // cannot render it; stripping marks would mangle code such as `*args`.
    return Json{{"contents", {{"kind", server.client.markdown_hover ? "markdown" : "plaintext"}, {"value", text}}},
                {"range", range_json(range)}};
}

// ------------------------------------------------------------ dispatch

// The reply to a request, or nothing when it is answered later.
std::optional<Reply> answer_request(Server& server, const incoming::Request& request) {
    const std::string& method = request.method;
    // The phase is tested before the method name, so even an unknown method gets the "not
    // initialized" error at this point.
    if (server.phase == Phase::Uninitialized && method != "initialize")
        return std::unexpected(RpcError{rpc_code::kServerNotInitialized, "the server is not initialized"});
    if (server.phase == Phase::ShutDown)
        return std::unexpected(RpcError{rpc_code::kInvalidRequest, "the server is shutting down"});
    if (method == "initialize") return initialize(server, request.params);
    if (method == "shutdown") {
        // It takes no parameters: absent, null or an object (whatever it holds).
        if (request.params.is_array()) return std::unexpected(invalid_params("shutdown takes no parameters"));
        // From now on requests are refused and notifications other than exit are ignored; exit
        // then gives status 0.
        server.phase = Phase::ShutDown;
        return Json(nullptr);
    }
    if (method == "textDocument/codeAction") return code_actions(server, request.params);
    if (method == "textDocument/hover") return hover(server, request.params);
    if (method == "textDocument/diagnostic") {
        auto found = requested_document(server, request.params);
        if (!found) return std::unexpected(found.error());
        const std::string uri(*string_field(nested(request.params, {"textDocument"}), "uri"));
        // The request id goes along because the scheduler answers this request itself, once it has
        // a result.
        pull_diagnostics(server.scheduler, request.id, uri,
                         std::string(string_field(request.params, "previousResultId").value_or("")));
        // Tells handle_body to send nothing for now; a reply here as well would answer the same id
        // twice.
        return std::nullopt;
    }
    return std::unexpected(RpcError{rpc_code::kMethodNotFound, "unknown method: " + client_excerpt(method)});
}

void handle_notification(Server& server, const incoming::Notification& notification) {
    const std::string& method = notification.method;
    const Json& params = notification.params;
    if (method == "exit") {
        // Accepted in every phase, but only an exit that follows a shutdown counts as a clean end.
        server.exit_status = server.phase == Phase::ShutDown ? 0 : 1;
        return;
    }
    // Before initialize and after shutdown only exit counts.
    if (server.phase != Phase::Running) return;
    if (method == "initialized") return initialized(server);
    if (method == "textDocument/didOpen") return did_open(server, params);
    if (method == "textDocument/didChange") return did_change(server, params);
    if (method == "textDocument/didClose") return did_close(server, params);
    if (method == "textDocument/didSave") {
        // Saving an ordinary document changes nothing here, as its text is already known from
        // didChange. A saved configuration file affects the checks of the others.
        if (auto uri = string_field(nested(params, {"textDocument"}), "uri"); uri && names_config_file(*uri))
            recheck_all(server);
        return;
    }
    if (method == "workspace/didChangeWatchedFiles") return did_change_watched(server, params);
    if (method == "workspace/didChangeWorkspaceFolders") return did_change_folders(server, params);
    if (method == "$/cancelRequest") {
        // Only pull requests can still be waiting at this point, since every other request is
        // answered before the next message is read.
        if (const Json* id = field(params, "id")) cancel_pull(server.scheduler, *id);
        return;
    }
    // Any other notification is not for us.
}

void handle_body(Server& server, std::string_view body) {
    auto message = parse_message(body);
    if (!message) {
        // The id is the one found in a too deeply nested message, or null when there is none to
        // tell.
        send(server, error_message(message.error().id, message.error().error));
        return;
    }
    Incoming incoming = classify_message(std::move(*message));
    if (auto* invalid = std::get_if<incoming::Invalid>(&incoming)) {
        send(server, error_message(invalid->id, RpcError{rpc_code::kInvalidRequest, invalid->reason}));
    } else if (auto* notification = std::get_if<incoming::Notification>(&incoming)) {
        // Runs outside the try block below: a notification has no id to answer, so an exception
        // from it goes up to run_server, which logs it and ends the session.
        handle_notification(server, *notification);
    } else if (auto* request = std::get_if<incoming::Request>(&incoming)) {
        // Three outcomes are kept apart: empty means the reply is sent later, an error becomes an
        // error message, and a value becomes the result.
        std::optional<Reply> reply;
        try {
            reply = answer_request(server, *request);
        } catch (const std::exception& error) {
            // Out of memory and the like; the server itself goes on.
            reply = std::unexpected(RpcError{rpc_code::kInternalError, std::string("internal error: ") + error.what()});
        }
        if (reply)
            send(server,
                 *reply ? result_message(request->id, std::move(**reply)) : error_message(request->id, reply->error()));
    }
    // Responses to our own requests need nothing.
}

// Handles one frame after another until there is a reason to stop, and returns the process status.
// An oversized message is reported and the loop goes on with the next frame, whereas malformed
// framing ends it, because the start of the next message can no longer be found.
int serve(Server& server, FrameReader& reader) {
    for (;;) {
        Frame frame = read_frame(reader);
        if (auto* message = std::get_if<frame::Message>(&frame)) {
            handle_body(server, message->body);
            // Tested after each message, so nothing that follows an exit in the input is read.
            if (server.exit_status) return *server.exit_status;
        } else if (auto* end = std::get_if<frame::EndOfInput>(&frame)) {
            if (end->inside_message) log_stderr("the input ended inside a message");
            // A client that goes away without `exit` is treated as if it sent one.
            return server.phase == Phase::ShutDown ? 0 : 1;
        } else if (auto* large = std::get_if<frame::TooLarge>(&frame)) {
            // The body was not parsed, so its id is unknown and the error carries null.
            send(server, error_message(nullptr, RpcError{rpc_code::kInvalidRequest,
                                                         "a message of " + std::to_string(large->length) +
                                                             " bytes is larger than the limit of " +
                                                             std::to_string(kMaxMessageBytes) + " bytes"}));
        } else {
            // Malformed is the one kind left. std::get throws on any other, so a new kind of frame
            // needs a branch of its own above.
            const std::string& reason = std::get<frame::Malformed>(frame).reason;
            send(server, error_message(nullptr, RpcError{rpc_code::kParseError, reason}));
            log_stderr(reason + "; the message framing is lost, stopping");
            return 1;
        }
    }
}

}  // namespace

int run_server(const ServerOptions& options) {
    Output output;
    output.fd = options.output_fd;
    CheckScheduler scheduler(output);
    // The options are filled in before the threads start, which is why no lock is taken here,
    // unlike in initialize.
    scheduler.options.debounce = options.debounce;
    scheduler.options.rule_pages = find_rule_pages(running_executable());
    // Stays 1 when serve is left by an exception.
    int status = 1;
    // One reader and one checking worker; each needs the deep stack that
    // checking (and confirming a fix) may use.
    run_on_checking_threads(2, [&](size_t index) {
        // Index 1 becomes the worker and returns once it is stopped; index 0 goes on as the
        // reader.
        if (index == 1) return run_check_worker(scheduler);
        Server server{.output = output, .scheduler = scheduler, .version = options.version};
        FrameReader reader{options.input_fd, {}};
        try {
            status = serve(server, reader);
        } catch (const std::exception& error) {
            log_stderr(std::string("internal error: ") + error.what());
        }
        // Placed after the try block so that it runs after a normal end and after an exception
        // alike; otherwise the worker would not be told to finish.
        stop_check_worker(scheduler);
    });
    return status;
}

}  // namespace tarnwick::server
