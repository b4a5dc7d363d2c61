#include "driver/parallel.h"

#include <pthread.h>
#include <sched.h>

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

bool start_worker(pthread_t& thread, Pool& pool) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    bool ok = pthread_attr_setstacksize(&attr, kWorkerStackBytes) == 0 &&
              pthread_create(&thread, &attr, worker_main, &pool) == 0;
    pthread_attr_destroy(&attr);
    return ok;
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
    std::vector<pthread_t> threads;
    size_t wanted = std::min(count, std::max<size_t>(workers, 1));
    threads.reserve(wanted);
    for (size_t i = 0; i < wanted; ++i) {
        pthread_t thread;
        if (!start_worker(thread, pool)) break;
        threads.push_back(thread);
    }
    // Without any worker (thread limits), the calling thread does the work.
    if (threads.empty()) drain(pool);
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
}

}  // namespace tarnwick
