/*
 * Checks open documents on a worker thread and hands the findings to the client, pushed as
 * notifications or as answers to pull requests. A change enters a job under its document's URI;
 * the worker takes the job due first, checks it without the scheduler's lock, then stores the
 * result if its generation is still the document's current one. A pull that comes before such a
 * result is parked until the worker has one or the document is forgotten. Shared state is guarded
 * by the scheduler's mutex, and messages made under it gather in the outbox until the lock is
 * given up.
 */
#include "server/check_worker.h"

#include <algorithm>
#include <utility>

#include "server/uri.h"
#include "server/workspace.h"

namespace tarnwick::server {

namespace {

constexpr int kSeverityError = 1;
constexpr int kSeverityWarning = 2;
constexpr int kMessageTypeError = 1;

// With the scheduler's lock held.
void send(CheckScheduler& scheduler, const Json& message) { scheduler.outbox.push_back(serialize(message)); }

// Gives up the lock and sends what was made under it. A client that is slow
// to read then holds up only senders, not the scheduling of checks.
void unlock_and_send(CheckScheduler& scheduler, std::unique_lock<std::mutex>& lock) {
    // The output lock is taken before the scheduler's is released, so two threads write their
    // batches in the order they made them. Code that needs both locks must keep this order. On
    // return the scheduler's lock is no longer held, so a caller that goes on must take it again.
    std::vector<std::string> messages = std::move(scheduler.outbox);
    scheduler.outbox.clear();
    if (messages.empty()) return lock.unlock();
    std::lock_guard output_lock(scheduler.output.mutex);
    lock.unlock();
    for (const std::string& message : messages) write_frame_held(scheduler.output, message);
}

void publish(CheckScheduler& scheduler, const std::string& uri, std::optional<int32_t> version, Json items) {
    Json params{{"uri", uri}, {"diagnostics", std::move(items)}};
    if (version) params["version"] = *version;
    send(scheduler, notification_message("textDocument/publishDiagnostics", std::move(params)));
}

// A null result gives an empty report without a result id, so the client gets no id from it to
// send back as its previous one.
Json full_report(const CheckScheduler::Result* result) {
    if (result == nullptr) return Json{{"kind", "full"}, {"items", Json::array()}};
    return Json{{"kind", "full"}, {"resultId", result->result_id}, {"items", result->items}};
}

// A client that already holds this result, say id "7" when the stored id is still "7", gets a
// short "unchanged" reply in place of the items.
void answer_pull(CheckScheduler& scheduler, const Json& id, const CheckScheduler::Result* result,
                 std::string_view previous_result_id) {
    if (result != nullptr && !previous_result_id.empty() && previous_result_id == result->result_id) {
        send(scheduler, result_message(id, Json{{"kind", "unchanged"}, {"resultId", result->result_id}}));
        return;
    }
    send(scheduler, result_message(id, full_report(result)));
}

// Answers, with `result`, the parked pulls of `uri` (all of them when
// `result` is null: the document is gone).
void answer_parked(CheckScheduler& scheduler, const std::string& uri, const CheckScheduler::Result* result) {
    // The predicate answers a pull and drops it in one step, so no pull stays parked after its
    // reply.
    std::erase_if(scheduler.parked, [&](const CheckScheduler::ParkedPull& pull) {
        if (pull.uri != uri) return false;
        answer_pull(scheduler, pull.id, result, pull.previous_result_id);
        return true;
    });
}

// Shows a broken configuration once per distinct error, on the file and in
// a message, and clears both when the file is usable again.
void report_config_state(CheckScheduler& scheduler, const std::optional<std::filesystem::path>& config_file,
                         const std::optional<std::string>& error) {
    if (!config_file) return;
    auto shown = scheduler.config_errors.find(*config_file);
    const std::string uri = file_uri_from_path(*config_file);
    // Many documents can share one configuration file, and each check reports its state. Error A,
    // then A again, then B shows two messages; the next check without an error publishes an empty
    // list, which removes the mark from the file.
    if (!error) {
        if (shown == scheduler.config_errors.end()) return;
        scheduler.config_errors.erase(shown);
        publish(scheduler, uri, std::nullopt, Json::array());
        return;
    }
    if (shown != scheduler.config_errors.end() && shown->second == *error) return;
    scheduler.config_errors[*config_file] = *error;
    Json item{
        {"range", range_json(Range{})}, {"severity", kSeverityError}, {"source", "tarnwick"}, {"message", *error}};
    publish(scheduler, uri, std::nullopt, Json::array({std::move(item)}));
    send(scheduler,
         notification_message("window/showMessage",
                              Json{{"type", kMessageTypeError},
                                   {"message", "tarnwick: " + *error + "; checking with the default settings"}}));
}

// The pending check due first, or nothing when none is.
std::optional<CheckScheduler::Clock::time_point> earliest_due(const CheckScheduler& scheduler, std::string* uri) {
    // Writes the URI only when it returns a time, and keeps the first entry met when two are due
    // together.
    std::optional<CheckScheduler::Clock::time_point> due;
    for (const auto& [key, pending] : scheduler.pending) {
        if (due && pending.due >= *due) continue;
        due = pending.due;
        *uri = key;
    }
    return due;
}

}  // namespace

Json diagnostics_json(std::string_view text, const std::vector<ReportedDiagnostic>& diagnostics,
                      PositionEncoding encoding, const RulePages& rule_pages) {
    Json items = Json::array();
    if (diagnostics.empty()) return items;
    // The offsets are bytes into `text`, so it must be the very text that was checked. Line starts
    // are worked out once for all diagnostics.
    const std::vector<uint32_t> line_starts = line_starts_of(text);
    for (const ReportedDiagnostic& diagnostic : diagnostics) {
        const Range range{position_at(text, line_starts, diagnostic.start_byte, encoding),
                          position_at(text, line_starts, diagnostic.end_byte, encoding)};
        Json item{{"range", range_json(range)},
                  {"severity", diagnostic.code == RuleCode::TWK000 ? kSeverityError : kSeverityWarning},
                  {"code", rule_code_text(diagnostic.code)},
                  {"source", "tarnwick"},
                  {"message", diagnostic.message}};
        // Pages are looked up by the code's numeric value, so their order must follow the
        // enumeration; an empty page leaves the link out.
        if (const std::string& page = rule_pages[static_cast<size_t>(diagnostic.code)]; !page.empty())
            item["codeDescription"] = Json{{"href", page}};
        items.push_back(std::move(item));
    }
    return items;
}

void schedule_check(CheckScheduler& scheduler, CheckJob job) {
    const auto now = CheckScheduler::Clock::now();
    std::lock_guard lock(scheduler.mutex);
    CheckScheduler::Tracked& tracked = scheduler.tracked[job.uri];
    // The first change, or one after a quiet spell, is due at once; one that closely follows
    // another waits. With a debounce of 200 ms, changes at 0, 50 and 120 ms are due at 0, 250 and
    // 320, and one at 600 is due immediately.
    const bool burst = tracked.generation != 0 && now - tracked.last_change < scheduler.options.debounce;
    // Generations come from one counter for all documents, so a document closed and opened again
    // can't match a check begun before it closed.
    tracked.generation = scheduler.next_generation++;
    tracked.last_change = now;
    // Copied first because `job` is moved from in the same call that needs the key.
    const std::string uri = job.uri;
    // Replaces a job still waiting, so only the newest text is checked and its due time moves with
    // it.
    scheduler.pending.insert_or_assign(uri, CheckScheduler::Pending{std::move(job), tracked.generation,
                                                                    burst ? now + scheduler.options.debounce : now});
    scheduler.wake.notify_all();
}

void forget_document(CheckScheduler& scheduler, const std::string& uri) {
    std::unique_lock lock(scheduler.mutex);
    // With the tracked entry gone, a check still running for this document finds no generation to
    // match and its result is dropped.
    scheduler.tracked.erase(uri);
    scheduler.pending.erase(uri);
    scheduler.results.erase(uri);
    answer_parked(scheduler, uri, nullptr);
    if (scheduler.options.push) publish(scheduler, uri, std::nullopt, Json::array());
    unlock_and_send(scheduler, lock);
}

std::optional<std::vector<ReportedDiagnostic>> diagnostics_for_version(CheckScheduler& scheduler,
                                                                       const std::string& uri, int32_t version) {
    std::lock_guard lock(scheduler.mutex);
    auto result = scheduler.results.find(uri);
    // A stored result stays in place while a newer text waits for its check, hence the version
    // test. An empty list means checked with no findings; nullopt means no result for that
    // version.
    if (result == scheduler.results.end() || result->second.version != version) return std::nullopt;
    return result->second.diagnostics;
}

void pull_diagnostics(CheckScheduler& scheduler, const Json& id, const std::string& uri,
                      std::string previous_result_id) {
    std::unique_lock lock(scheduler.mutex);
    auto tracked = scheduler.tracked.find(uri);
    auto result = scheduler.results.find(uri);
    if (tracked == scheduler.tracked.end())
        answer_pull(scheduler, id, nullptr, previous_result_id);  // not open: nothing is checked
    else if (result != scheduler.results.end() && result->second.generation == tracked->second.generation)
        answer_pull(scheduler, id, &result->second, previous_result_id);
    else
        scheduler.parked.push_back(CheckScheduler::ParkedPull{id, uri, std::move(previous_result_id)});
    unlock_and_send(scheduler, lock);
}

bool cancel_pull(CheckScheduler& scheduler, const Json& id) {
    std::unique_lock lock(scheduler.mutex);
    // Replies and removals happen under the same lock, so a pull gets either its report or this
    // error, not both. False means that no parked pull has this id.
    auto parked = std::find_if(scheduler.parked.begin(), scheduler.parked.end(),
                               [&](const CheckScheduler::ParkedPull& pull) { return pull.id == id; });
    if (parked == scheduler.parked.end()) return false;
    send(scheduler, error_message(id, RpcError{rpc_code::kRequestCancelled, "request cancelled"}));
    scheduler.parked.erase(parked);
    unlock_and_send(scheduler, lock);
    return true;
}

void run_check_worker(CheckScheduler& scheduler) {
    std::unique_lock lock(scheduler.mutex);
    for (;;) {
        if (scheduler.stopping) return;
        std::string uri;
        const auto due = earliest_due(scheduler, &uri);
        if (!due) {
            // Both waits go back to the top of the loop, since a wake may be spurious, a stop, or
            // a new job due earlier than the one waited for.
            scheduler.wake.wait(lock);
            continue;
        }
        if (*due > CheckScheduler::Clock::now()) {
            scheduler.wake.wait_until(lock, *due);
            continue;
        }
        auto taken = scheduler.pending.extract(uri);
        CheckJob job = std::move(taken.mapped().job);
        const uint64_t generation = taken.mapped().generation;
        // The check works on its own copy of the job, so changes, pulls and closings can go on
        // meanwhile.
        lock.unlock();

        const SettingsSource source = settings_for_document(job.path, job.workspace);
        DocumentCheck check = check_document(job.text, job.path, source);
        Json items =
            diagnostics_json(job.text, check.diagnostics, scheduler.options.encoding, scheduler.options.rule_pages);

        lock.lock();
        if (scheduler.stopping) return;
        // Reported even when the result turns out stale, as it concerns the configuration file and
        // not the document's text.
        report_config_state(scheduler, source.config_file, check.config_error);
        auto tracked = scheduler.tracked.find(job.uri);
        // A newer text, or the document's closing, makes this result stale.
        if (tracked != scheduler.tracked.end() && tracked->second.generation == generation) {
            CheckScheduler::Result& result = scheduler.results[job.uri];
            result = CheckScheduler::Result{generation, job.version, std::to_string(scheduler.next_result_id++),
                                            std::move(check.diagnostics), std::move(items)};
            if (scheduler.options.push) publish(scheduler, job.uri, job.version, result.items);
            answer_parked(scheduler, job.uri, &result);
        }
        unlock_and_send(scheduler, lock);
        lock.lock();
    }
}

void stop_check_worker(CheckScheduler& scheduler) {
    std::lock_guard lock(scheduler.mutex);
    // Set under the mutex so that the worker can't miss the wake between testing the flag and
    // starting to wait. A check in progress runs to its end, and its result is then discarded.
    scheduler.stopping = true;
    scheduler.wake.notify_all();
}

}  // namespace tarnwick::server
