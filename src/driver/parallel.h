// The worker pool of the check phase: maps a task over a list of indices,
// keeps results in list order and stops starting tasks after a failure.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace tarnwick {

// Worker threads get this much stack: the recursive tree walks are bounded
// in depth but still need more than a default stack under the sanitizers.
inline constexpr size_t kWorkerStackBytes = size_t{64} << 20;

// One per processor this process may run on (at least one).
size_t default_worker_count();

// Calls body(i) for every i in [0, count) on at most `workers` threads with
// a kWorkerStackBytes stack; once `stop` is set no further index starts.
// Returns when every started call has ended. Falls back to the calling
// thread when no thread can be created.
void run_indexed(size_t count, size_t workers, const std::function<void(size_t)>& body,
                 const std::atomic<bool>& stop);

// A pool fed while it runs: `produce` runs on the calling thread and hands
// each job to `submit` with a weight as soon as the job is known, while the
// workers already run `body` on the jobs handed so far. An idle worker takes
// the waiting job of the largest weight (the earliest of equal ones), so a
// long job does not start last and leave one worker finishing alone. A job
// that no worker is about to take wakes an idle one (or starts one); once
// `produce` returns, every waiting job gets a worker. At most `max_waiting` jobs wait at a time (a job may hold
// an open file): a submit beyond that returns once the workers have taken
// half of them, or the pool stopped. Once `stop` is set no further job
// starts. Returns when `produce` has returned and every started job has
// ended; without any worker thread the calling thread runs the jobs after
// `produce`. Each worker opens files in a descriptor table of its own: a
// job must not hand it a descriptor another thread opened.
using SubmitJob = std::function<void(void* job, uint64_t weight)>;
void run_fed_erased(size_t workers, size_t max_waiting, const std::function<void(const SubmitJob&)>& produce,
                    const std::function<void(void*)>& body, const std::atomic<bool>& stop);

// `run_fed_erased` for jobs of type Job, which must stay in place until
// the call returns (a std::deque grown at the back keeps them there).
template <typename Job, typename Produce, typename Body>
void run_fed(size_t workers, Produce&& produce, Body&& body, const std::atomic<bool>& stop,
             size_t max_waiting = SIZE_MAX) {
    run_fed_erased(
        workers, max_waiting,
        [&](const SubmitJob& submit) { produce([&](Job& job, uint64_t weight) { submit(&job, weight); }); },
        [&](void* job) { body(*static_cast<Job*>(job)); }, stop);
}

// task(), with an exception that escapes it turned into an internal error.
template <typename Task>
auto guarded(Task&& task) -> decltype(task()) {
    try {
        return task();
    } catch (const std::exception& e) {
        return std::unexpected(Error{std::string("internal error: ") + e.what(), std::nullopt});
    }
}

// Runs task(i) for every index and returns the values in index order, or
// the first error recorded (which one is first depends on scheduling when
// several tasks fail). T must be default-constructible.
template <typename T, typename Task>
Result<std::vector<T>> parallel_map(size_t count, Task&& task,
                                                        size_t workers = default_worker_count()) {
    std::vector<T> results(count);
    std::mutex error_mutex;
    std::optional<Error> first_error;
    std::atomic<bool> stop{false};
    auto fail = [&](Error error) {
        std::lock_guard lock(error_mutex);
        if (!first_error) first_error = std::move(error);
        stop.store(true, std::memory_order_relaxed);
    };
    run_indexed(
        count, workers,
        [&](size_t i) {
            Result<T> result = guarded([&] { return task(i); });
            if (result)
                results[i] = std::move(*result);
            else
                fail(std::move(result.error()));
        },
        stop);
    if (first_error) return std::unexpected(std::move(*first_error));
    return results;
}

}  // namespace tarnwick
