/*
 * Checks that thread groups of 1, 2 and 3 threads run each counting task exactly once and never
 * run more than n at a time, and that with 2 threads a throwing task's exception reaches the
 * caller.
 */
#include "mcthread/mcthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace MCThread_800;

namespace {

//! Counts its runs and the peak number of tasks running at once.
struct CountingTask : IMCThreadTask {
    CountingTask(std::atomic<int>& r, std::atomic<int>& p) : running(&r), peak(&p) {}
    void RunTask() override {
        const int now = ++*running;
        int seen = peak->load();
        // Raises the shared peak to `now` unless another thread has already stored a higher value;
        // a failed exchange reloads `seen`, so the loop retries.
        while (now > seen && !peak->compare_exchange_weak(seen, now)) {
        }
        // Keeps each task running long enough that tasks on different threads overlap and the peak
        // can reach n.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++runs;
        --*running;
    }
    std::atomic<int>* running;
    std::atomic<int>* peak;
    int runs = 0;
};

struct ThrowingTask : IMCThreadTask {
    void RunTask() override { throw std::runtime_error("task failed"); }
};

template <class Task> std::vector<IMCThreadTask*> Pointers(std::vector<Task>& tasks) {
    std::vector<IMCThreadTask*> ptrs;
    for (auto& t : tasks) {
        ptrs.push_back(&t);
    }
    return ptrs;
}

} // namespace

// A task's exception reaches the caller after every other task has run.
TEST(ThreadGroup, RunsEveryTaskOnceNeverMoreThanNAndPassesOnAnException) {
    MCStdThreadFactory factory;
    for (int n : {1, 2, 3}) {
        std::atomic<int> running{0};
        std::atomic<int> peak{0};
        // All 12 copies point at the same two counters.
        std::vector<CountingTask> tasks(12, CountingTask(running, peak));
        ThrowingTask bad;
        std::vector<IMCThreadTask*> ptrs = Pointers(tasks);
        ptrs.insert(ptrs.begin() + 5, nullptr); // skipped, not an end mark
        if (n == 2) {
            // The throwing task goes first, so every counting task after it must still run once.
            ptrs.insert(ptrs.begin(), &bad);
            EXPECT_THROW(factory.CreateThreadGroup(n)->Run(ptrs), std::runtime_error);
        } else {
            factory.CreateThreadGroup(n)->Run(ptrs);
        }
        for (const auto& t : tasks) {
            EXPECT_EQ(t.runs, 1);
        }
        EXPECT_LE(peak.load(), n);
        EXPECT_EQ(running.load(), 0);
    }
}
