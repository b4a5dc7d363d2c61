#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "driver/parallel.h"
#include "driver/report.h"

namespace tarnwick {
namespace {

TEST(Driver, SourceDateEpochIsDecimalSecondsOrNothing) {
    EXPECT_EQ(source_date_epoch("1700000000"), 1700000000);
    EXPECT_EQ(source_date_epoch("0"), 0);
    EXPECT_EQ(source_date_epoch("9223372036854775799"), 9223372036854775799);
    for (const char* bad : {"", " 1", "1 ", "-1", "+1", "1.5", "0x10", "99999999999999999999"})
        EXPECT_EQ(source_date_epoch(bad), std::nullopt) << bad;
    EXPECT_EQ(source_date_epoch(nullptr), std::nullopt);
}

TEST(Driver, ParallelMapKeepsIndexOrder) {
    for (size_t workers : {size_t{1}, size_t{3}, size_t{64}}) {
        auto result = parallel_map<std::string>(
            100, [](size_t i) -> Result<std::string> { return std::to_string(i); }, workers);
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(result->size(), 100u);
        for (size_t i = 0; i < 100; ++i) EXPECT_EQ((*result)[i], std::to_string(i));
    }
    auto empty = parallel_map<int>(0, [](size_t) -> Result<int> { return 1; });
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(Driver, ParallelMapStopsAfterTheFirstError) {
    // One worker: nothing after the failing index starts.
    std::atomic<size_t> started{0};
    auto result = parallel_map<int>(
        10000,
        [&](size_t i) -> Result<int> {
            started.fetch_add(1);
            if (i == 3) return failure("failed 3");
            return 0;
        },
        1);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "failed 3");
    EXPECT_EQ(started.load(), 4u);

    // Two workers: only tasks the other worker started before the flag went
    // up may run. Each task takes a millisecond, so a scheduling delay of the
    // failing worker cannot let the other one run through the whole list.
    started = 0;
    auto parallel = parallel_map<int>(
        10000,
        [&](size_t i) -> Result<int> {
            started.fetch_add(1);
            if (i == 3) return failure("failed 3");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 0;
        },
        2);
    ASSERT_FALSE(parallel.has_value());
    EXPECT_EQ(parallel.error().message, "failed 3");
    EXPECT_LT(started.load(), 5000u);

    // With several failures exactly one message comes back.
    auto many = parallel_map<int>(
        50, [](size_t i) -> Result<int> { return failure("e" + std::to_string(i)); }, 4);
    ASSERT_FALSE(many.has_value());
    EXPECT_EQ(many.error().message.front(), 'e');

    auto thrown = parallel_map<int>(
        5, [](size_t) -> Result<int> { throw std::runtime_error("boom"); }, 2);
    ASSERT_FALSE(thrown.has_value());
    EXPECT_EQ(thrown.error().message, "internal error: boom");
}

struct FedJob {
    int id;
    uint64_t weight;
};

TEST(Driver, FedPoolRunsWaitingJobsLargestFirst) {
    // One worker holds the first job until all others wait, so the order in
    // which it takes them is the queue's alone: weight down, then submission.
    std::deque<FedJob> jobs;
    std::mutex mutex;
    std::condition_variable changed;
    bool first_started = false, all_submitted = false;
    std::vector<int> ran;
    std::atomic<bool> stop{false};
    run_fed<FedJob>(
        1,
        [&](const auto& submit) {
            jobs.push_back({0, 0});
            submit(jobs.back(), 0);
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return first_started; });
            }
            for (auto [id, weight] : std::vector<std::pair<int, uint64_t>>{{1, 5}, {2, 90}, {3, 5}, {4, 0}, {5, 90}}) {
                jobs.push_back({id, weight});
                submit(jobs.back(), weight);
            }
            std::lock_guard lock(mutex);
            all_submitted = true;
            changed.notify_all();
        },
        [&](FedJob& job) {
            std::unique_lock lock(mutex);
            ran.push_back(job.id);
            if (job.id == 0) {
                first_started = true;
                changed.notify_all();
                changed.wait(lock, [&] { return all_submitted; });
            }
        },
        stop);
    EXPECT_EQ(ran, (std::vector<int>{0, 2, 5, 1, 3, 4}));
}

TEST(Driver, FedPoolRunsEveryJobAndStops) {
    for (size_t workers : {size_t{1}, size_t{4}}) {
        std::deque<FedJob> jobs;
        std::atomic<int> sum{0};
        std::atomic<bool> stop{false};
        run_fed<FedJob>(
            workers,
            [&](const auto& submit) {
                for (int i = 1; i <= 1000; ++i) {
                    jobs.push_back({i, uint64_t(i % 7)});
                    submit(jobs.back(), jobs.back().weight);
                }
            },
            [&](FedJob& job) { sum.fetch_add(job.id); }, stop);
        EXPECT_EQ(sum.load(), 500500) << workers << " workers";
    }
    // Once the flag is up no waiting job starts, though more keep coming.
    std::deque<FedJob> jobs;
    std::atomic<int> started{0};
    std::atomic<bool> stop{false};
    run_fed<FedJob>(
        1,
        [&](const auto& submit) {
            for (int i = 0; i < 1000; ++i) {
                jobs.push_back({i, 0});
                submit(jobs.back(), 0);
            }
        },
        [&](FedJob&) {
            started.fetch_add(1);
            stop.store(true);
        },
        stop);
    EXPECT_EQ(started.load(), 1);
}

TEST(Driver, FedPoolStartsWorkersAsJobsWaitUpToItsSize) {
    // One job: one thread beside the caller, however many the pool may have.
    {
        std::deque<FedJob> jobs;
        size_t threads_in_process = 0;
        std::atomic<bool> stop{false};
        run_fed<FedJob>(
            8,
            [&](const auto& submit) {
                jobs.push_back({0, 0});
                submit(jobs.back(), 0);
            },
            [&](FedJob&) {
                for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
                    (void)task;
                    ++threads_in_process;
                }
            },
            stop);
        EXPECT_EQ(threads_in_process, 2u);
    }
    // Jobs that each wait for four to run at once: the pool must grow to
    // four workers while the earlier ones are busy (or time out).
    std::deque<FedJob> jobs;
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    bool all_ran_together = true;
    std::set<std::thread::id> threads;
    std::atomic<bool> stop{false};
    run_fed<FedJob>(
        4,
        [&](const auto& submit) {
            for (int i = 0; i < 4; ++i) {
                jobs.push_back({i, 0});
                submit(jobs.back(), 0);
            }
        },
        [&](FedJob&) {
            std::unique_lock lock(mutex);
            threads.insert(std::this_thread::get_id());
            ++running;
            changed.notify_all();
            if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return running >= 4; }))
                all_ran_together = false;
        },
        stop);
    EXPECT_TRUE(all_ran_together);
    EXPECT_EQ(threads.size(), 4u);
}

TEST(Driver, FedPoolHoldsTheProducerBackWhileTooManyJobsWait) {
    // Slow jobs and a fast producer: no more than `max_waiting` wait at a
    // time (besides those taken and not yet begun), every job still runs;
    // and a stop while the producer is held back releases it.
    for (bool stopping : {false, true}) {
        constexpr size_t kMaxWaiting = 4, kWorkers = 2;
        std::deque<FedJob> jobs;
        std::atomic<int> begun{0};
        size_t most_waiting = 0;
        std::atomic<bool> stop{false};
        run_fed<FedJob>(
            kWorkers,
            [&](const auto& submit) {
                for (int i = 0; i < 60; ++i) {
                    jobs.push_back({i, 0});
                    submit(jobs.back(), 0);
                    // Once stopped, nothing is held back: no job will run.
                    if (!stop.load())
                        most_waiting = std::max(most_waiting, jobs.size() - static_cast<size_t>(begun.load()));
                }
            },
            [&](FedJob& job) {
                begun.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (stopping && job.id == 10) stop.store(true);
            },
            stop, kMaxWaiting);
        EXPECT_LE(most_waiting, kMaxWaiting + kWorkers) << stopping;
        if (stopping) EXPECT_LT(begun.load(), 60);
        else EXPECT_EQ(begun.load(), 60);
    }
}

TEST(Driver, FedPoolNeverLeavesAJobWaitingOnAnIdlePool) {
    // A producer slower than its jobs: each job must run before the next is
    // submitted, with every worker idle in between (or time out).
    for (size_t workers : {size_t{1}, size_t{4}}) {
        std::deque<FedJob> jobs;
        std::mutex mutex;
        std::condition_variable changed;
        int ran = 0;
        bool each_ran_alone = true;
        std::atomic<bool> stop{false};
        run_fed<FedJob>(
            workers,
            [&](const auto& submit) {
                for (int i = 0; i < 100 && each_ran_alone; ++i) {
                    jobs.push_back({i, uint64_t(i % 3) << 20});
                    submit(jobs.back(), jobs.back().weight);
                    std::unique_lock lock(mutex);
                    if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return ran > i; }))
                        each_ran_alone = false;
                }
            },
            [&](FedJob&) {
                std::lock_guard lock(mutex);
                ++ran;
                changed.notify_all();
            },
            stop);
        EXPECT_TRUE(each_ran_alone) << workers << " workers";
    }
}

TEST(Driver, FedPoolGivesABacklogBehindALongJobAnotherWorker) {
    // The first job holds its worker until the small jobs behind it have
    // run, all but the two the pool leaves for a running worker to take,
    // and the producer submits no more until then: they must get a worker
    // of their own (or time out).
    std::deque<FedJob> jobs;
    std::mutex mutex;
    std::condition_variable changed;
    int small_ran = 0;
    bool backlog_ran = true;
    constexpr int kSmall = 8;
    auto backlog_done = [&] { return small_ran >= kSmall - 2; };
    std::atomic<bool> stop{false};
    run_fed<FedJob>(
        4,
        [&](const auto& submit) {
            for (int i = 0; i <= kSmall; ++i) {
                jobs.push_back({i, 0});
                submit(jobs.back(), 0);
            }
            std::unique_lock lock(mutex);
            if (!changed.wait_for(lock, std::chrono::seconds(20), backlog_done)) backlog_ran = false;
        },
        [&](FedJob& job) {
            std::unique_lock lock(mutex);
            if (job.id != 0) {
                ++small_ran;
                changed.notify_all();
                return;
            }
            changed.wait_for(lock, std::chrono::seconds(20), backlog_done);
        },
        stop);
    EXPECT_TRUE(backlog_ran);
    EXPECT_EQ(small_ran, kSmall);
}

TEST(Driver, WorkersHaveTheLargeStack) {
    auto sizes = parallel_map<size_t>(
        4,
        [](size_t) -> Result<size_t> {
            pthread_attr_t attr;
            size_t size = 0;
            if (pthread_getattr_np(pthread_self(), &attr) != 0) return failure("no attributes");
            pthread_attr_getstacksize(&attr, &size);
            pthread_attr_destroy(&attr);
            return size;
        },
        2);
    ASSERT_TRUE(sizes.has_value()) << sizes.error().message;
    for (size_t size : *sizes) EXPECT_GE(size, kWorkerStackBytes);
}

}  // namespace
}  // namespace tarnwick
