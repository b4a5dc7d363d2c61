// The checking side of the server: one worker thread that checks document
// texts after a short debounce, drops results that a newer text has made
// stale, publishes diagnostics and answers diagnostic pull requests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/linter_adapter.h"
#include "server/position.h"
#include "server/rpc.h"
#include "server/rule_pages.h"
#include "server/transport.h"

namespace tarnwick::server {

struct CheckJob {
    std::string uri;
    std::filesystem::path path;
    std::optional<std::filesystem::path> workspace;  // the folder holding the document
    int32_t version = 0;
    std::string text;
};

// Fixed when the server is initialized, read-only afterwards.
struct CheckOptions {
    PositionEncoding encoding = PositionEncoding::Utf16;
    bool push = true;  // false: the client pulls diagnostics
    // A change within this time of the previous one waits this long, so a
    // burst of edits is checked once.
    std::chrono::milliseconds debounce{50};
    RulePages rule_pages{};  // what codeDescription links to
};

struct CheckScheduler {
    using Clock = std::chrono::steady_clock;
    struct Tracked {
        uint64_t generation = 0;  // of the newest text scheduled
        Clock::time_point last_change{};
    };
    struct Pending {
        CheckJob job;
        uint64_t generation = 0;
        Clock::time_point due{};
    };
    struct Result {
        uint64_t generation = 0;
        int32_t version = 0;
        std::string result_id;
        std::vector<ReportedDiagnostic> diagnostics;
        Json items;  // the diagnostics as sent
    };
    struct ParkedPull {
        Json id;
        std::string uri;
        std::string previous_result_id;
    };

    Output& output;
    CheckOptions options;

    std::mutex mutex;  // guards everything below
    std::condition_variable wake;
    // Messages made under the lock, sent once it is given up (the output is
    // claimed first, so they keep the order in which they were made).
    std::vector<std::string> outbox;
    bool stopping = false;
    std::unordered_map<std::string, Tracked> tracked;  // open documents, by URI
    std::unordered_map<std::string, Pending> pending;
    std::unordered_map<std::string, Result> results;
    std::vector<ParkedPull> parked;
    uint64_t next_generation = 1;
    uint64_t next_result_id = 1;

    // Worker thread only: the error last shown per configuration file.
    std::map<std::filesystem::path, std::string> config_errors;

    explicit CheckScheduler(Output& out) : output(out) {}
};

void schedule_check(CheckScheduler& scheduler, CheckJob job);

// The document was closed: drops its checks and clears its diagnostics.
void forget_document(CheckScheduler& scheduler, const std::string& uri);

// The diagnostics last published for this version of a document.
std::optional<std::vector<ReportedDiagnostic>> diagnostics_for_version(CheckScheduler& scheduler,
                                                                       const std::string& uri, int32_t version);

// Answers a textDocument/diagnostic request now, or once the newest text
// of the document has been checked.
void pull_diagnostics(CheckScheduler& scheduler, const Json& id, const std::string& uri,
                      std::string previous_result_id);

// Answers a parked pull request with RequestCancelled; false when there is
// none with that id (already answered, or never parked).
bool cancel_pull(CheckScheduler& scheduler, const Json& id);

void run_check_worker(CheckScheduler& scheduler);
void stop_check_worker(CheckScheduler& scheduler);

// The protocol's form of diagnostics found in `text`.
Json diagnostics_json(std::string_view text, const std::vector<ReportedDiagnostic>& diagnostics,
                      PositionEncoding encoding, const RulePages& rule_pages);

}  // namespace tarnwick::server
