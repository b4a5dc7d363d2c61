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
    std::mutex mutex;
    std::condition_variable changed;
    std::priority_queue<WaitingJob> waiting;
    uint64_t submitted = 0;
    size_t idle = 0;      // workers waiting for a job
    bool closed = false;  // no more jobs will come
};

// The next job to run, or null once none will come or the pool stopped.
void* take_job(FedPool& pool) {
    std::unique_lock lock(pool.mutex);
    // A stop is seen at the next submission or when the pool closes.
    ++pool.idle;
    pool.changed.wait(lock, [&] { return !pool.waiting.empty() || pool.closed; });
    --pool.idle;
    if (pool.waiting.empty() || pool.stop->load(std::memory_order_relaxed)) return nullptr;
    void* job = pool.waiting.top().job;
    pool.waiting.pop();
    return job;
}

void* fed_worker_main(void* arg) {
    auto& pool = *static_cast<FedPool*>(arg);
    while (void* job = take_job(pool)) (*pool.body)(job);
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

void run_fed_erased(size_t workers, const std::function<void(const SubmitJob&)>& produce,
                    const std::function<void(void*)>& body, const std::atomic<bool>& stop) {
    FedPool pool{&body, &stop, {}, {}, {}, 0, 0, false};
    // Workers start as jobs come and find none idle: a run over one file
    // starts one thread, not one per processor.
    const size_t wanted = std::max<size_t>(workers, 1);
    std::vector<pthread_t> threads;
    threads.reserve(wanted);
    bool can_start = true;
    produce([&](void* job, uint64_t weight) {
        bool start = false;
        {
            std::lock_guard lock(pool.mutex);
            pool.waiting.push(WaitingJob{weight, pool.submitted++, job});
            start = can_start && pool.waiting.size() > pool.idle && threads.size() < wanted;
        }
        if (start) {
            pthread_t thread;
            if (start_thread(thread, fed_worker_main, &pool)) threads.push_back(thread);
            else can_start = false;  // the system refuses threads: go on with those there are
        }
        pool.changed.notify_one();
    });
    {
        std::lock_guard lock(pool.mutex);
        pool.closed = true;
    }
    pool.changed.notify_all();
    if (threads.empty()) fed_worker_main(&pool);
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
}

}  // namespace tarnwick
