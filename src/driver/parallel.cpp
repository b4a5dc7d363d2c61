#include "driver/parallel.h"

#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <queue>
#include <thread>

namespace tarnwick {

namespace {
struct Pool {
    size_t count;
    const std::function<void(size_t)>* body;
    const std::atomic<bool>* stop;
    std::atomic<size_t> next{0};
};

void drain(Pool& pool) {
    while (!pool.stop->load(std::memory_order_relaxed)) {
        size_t i = pool.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= pool.count) return;
        (*pool.body)(i);
    }
}

void* worker_main(void* arg) {
    drain(*static_cast<Pool*>(arg));
    return nullptr;
}

bool start_thread(pthread_t& thread, void* (*main)(void*), void* arg) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    bool ok = pthread_attr_setstacksize(&attr, kWorkerStackBytes) == 0 && pthread_create(&thread, &attr, main, arg) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

// Starts up to `wanted` workers running main(arg); fewer when the system
// refuses threads.
std::vector<pthread_t> start_workers(size_t wanted, void* (*main)(void*), void* arg) {
    std::vector<pthread_t> threads;
    threads.reserve(wanted);
    for (size_t i = 0; i < wanted; ++i) {
        pthread_t thread;
        if (!start_thread(thread, main, arg)) break;
        threads.push_back(thread);
    }
    return threads;
}

struct WaitingJob {
    uint64_t weight;
    uint64_t order;  // submission number: equal weights run in order
    void* job;
    bool operator<(const WaitingJob& other) const {  // lower priority
        return weight != other.weight ? weight < other.weight : order > other.order;
    }
};

struct FedPool {
    const std::function<void(void*)>* body;
    const std::atomic<bool>* stop;
    size_t max_waiting;
    std::mutex mutex;
    std::condition_variable changed;
    std::condition_variable room;  // for the producer, when too many jobs wait
    bool producer_waits = false;
    std::priority_queue<WaitingJob> waiting;
    uint64_t waiting_weight = 0;  // of the jobs in `waiting`
    uint64_t submitted = 0;
    size_t started = 0;   // worker threads, counted before each starts
    size_t starting = 0;  // of those, not yet looking for a job
    size_t idle = 0;      // workers waiting for a job
    size_t woken = 0;     // idle workers notified and not yet awake
    bool closed = false;  // no more jobs will come

    // Workers that will take a job without being woken again.
    size_t running() const { return started - idle + woken; }
};

// Another worker is woken (or started) for a job when it would otherwise
// wait: the driver hands over files in batches, each worth the system call
// and the switch on another processor that waking a thread costs.
bool wants_another_worker(const FedPool& pool) { return pool.waiting.size() > pool.woken + pool.starting; }

// The next job to run, or null once none will come or the pool stopped.
void* take_job(FedPool& pool, bool first) {
    std::unique_lock lock(pool.mutex);
    if (first) --pool.starting;
    // A stop is seen at the next submission or when the pool closes.
    ++pool.idle;
    while (pool.waiting.empty() && !pool.closed) {
        pool.changed.wait(lock);
        // Whichever worker wakes, the producer may wake another: a count
        // that outlived its wake-up would stop it waking any.
        if (pool.woken > 0) --pool.woken;
    }
    --pool.idle;
    if (pool.waiting.empty() || pool.stop->load(std::memory_order_relaxed)) {
        // A producer waiting for room must see the stop.
        if (pool.producer_waits) pool.room.notify_one();
        return nullptr;
    }
    const WaitingJob& next = pool.waiting.top();
    void* job = next.job;
    pool.waiting_weight -= next.weight;
    pool.waiting.pop();
    if (pool.producer_waits && pool.waiting.size() <= pool.max_waiting / 2) pool.room.notify_one();
    return job;
}

// Runs jobs until none will come; `started` for a worker thread the pool
// counted, not for the caller standing in for one.
void run_jobs(FedPool& pool, bool started) {
    for (bool first = started; void* job = take_job(pool, first); first = false) (*pool.body)(job);
}

void* fed_worker_main(void* arg) {
    // A descriptor table of its own for the files it opens and closes: on
    // many processors, every open and close in one shared table contends
    // for its lock. A job carries no descriptor from another thread. Where
    // the system refuses, the worker goes on with the shared table.
    (void)::unshare(CLONE_FILES);
    run_jobs(*static_cast<FedPool*>(arg), true);
    return nullptr;
}
}  // namespace

// The processors this process may run on (taskset, container limits), not
// all the machine has: more workers than that only take turns.
size_t default_worker_count() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return static_cast<size_t>(count);
    }
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

void run_indexed(size_t count, size_t workers, const std::function<void(size_t)>& body,
                 const std::atomic<bool>& stop) {
    if (count == 0) return;
    Pool pool{count, &body, &stop};
    const std::vector<pthread_t> threads = start_workers(std::min(count, std::max<size_t>(workers, 1)), worker_main, &pool);
    // Without any worker (thread limits), the calling thread does the work.
    if (threads.empty()) drain(pool);
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
}

void run_fed_erased(size_t workers, size_t max_waiting, const std::function<void(const SubmitJob&)>& produce,
                    const std::function<void(void*)>& body, const std::atomic<bool>& stop) {
    FedPool pool{&body, &stop, std::max<size_t>(max_waiting, 1), {}, {}, {}, false, {}, 0, 0, 0, 0, 0, 0, false};
    // Workers start as jobs come and find none idle: a run over one file
    // starts one thread, not one per processor.
    const size_t wanted = std::max<size_t>(workers, 1);
    std::vector<pthread_t> threads;
    threads.reserve(wanted);
    bool can_start = true;
    // Starts `count` workers the pool has counted, uncounting those the
    // system refuses (it then gets no more: the pool goes on with those
    // there are).
    auto start_workers = [&](size_t count) {
        for (size_t i = 0; i < count; ++i) {
            pthread_t thread;
            if (can_start && start_thread(thread, fed_worker_main, &pool)) {
                threads.push_back(thread);
                continue;
            }
            can_start = false;
            std::lock_guard lock(pool.mutex);
            --pool.started;
            --pool.starting;
        }
    };
    produce([&](void* job, uint64_t weight) {
        bool start = false, wake = false;
        {
            std::lock_guard lock(pool.mutex);
            pool.waiting.push(WaitingJob{weight, pool.submitted++, job});
            pool.waiting_weight += weight;
            if (wants_another_worker(pool)) {
                if (pool.idle > pool.woken) {
                    ++pool.woken;
                    wake = true;
                } else if (can_start && pool.started < wanted) {
                    ++pool.started;
                    ++pool.starting;
                    start = true;
                }
            }
        }
        if (wake) pool.changed.notify_one();
        if (start) start_workers(1);
        // Too many waiting: until the workers have taken half (threads that
        // exist take them; without any, the caller runs them later).
        std::unique_lock lock(pool.mutex);
        while (pool.waiting.size() >= pool.max_waiting && pool.started > 0 && !stop.load(std::memory_order_relaxed)) {
            pool.producer_waits = true;
            pool.room.wait(lock);
        }
        pool.producer_waits = false;
    });
    // The jobs still waiting get every worker the pool may have: each one
    // a worker that takes it without finishing another first.
    size_t more = 0;
    {
        std::lock_guard lock(pool.mutex);
        pool.closed = true;
        const size_t free_workers = pool.idle + pool.starting;
        const size_t unclaimed = pool.waiting.size() > free_workers ? pool.waiting.size() - free_workers : 0;
        more = can_start ? std::min(unclaimed, wanted - pool.started) : 0;
        pool.started += more;
        pool.starting += more;
    }
    pool.changed.notify_all();
    start_workers(more);
    if (threads.empty()) run_jobs(pool, false);
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
}

}  // namespace tarnwick
