#include "common/side_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// On the calling thread (below two threads) and on workers, every task has run once finish
// returns, each on the thread the count of threads says.
TEST(SideWork, EveryTaskHasRunWhenFinishReturns) {
    for (unsigned threads : {0u, 1u, 2u, 8u}) {
        SCOPED_TRACE("threads: " + std::to_string(threads));
        const std::thread::id caller = std::this_thread::get_id();
        std::vector<int> squares(200, -1);
        std::vector<char> on_caller(squares.size(), 0);
        common::SideWork work(threads);
        for (std::size_t k = 0; k < squares.size(); ++k) {
            work.add([&, k] {
                squares[k] = static_cast<int>(k * k);
                on_caller[k] = std::this_thread::get_id() == caller;
            });
        }
        work.finish();
        for (std::size_t k = 0; k < squares.size(); ++k) {
            ASSERT_EQ(squares[k], static_cast<int>(k * k)) << "task " << k;
            ASSERT_EQ(on_caller[k] != 0, threads < 2) << "task " << k;
        }
    }
}

// The first failure in the order the tasks were handed over, though a later one failed first.
TEST(SideWork, FinishThrowsTheFirstFailureInTheOrderHandedOver) {
    std::atomic<bool> later_failed{false};
    common::SideWork work(4);
    work.add([] {});
    work.add([&] {
        while (!later_failed.load()) std::this_thread::yield();
        throw std::runtime_error("task 1");
    });
    work.add([&] {
        later_failed = true;
        throw std::runtime_error("task 2");
    });
    try {
        work.finish();
        FAIL() << "finish did not throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "task 1");
    }
}

// Left without finish (the caller failed), the tasks running end before what they use goes.
TEST(SideWork, TasksRunningEndBeforeItGoes) {
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    {
        std::atomic<bool> go_on{false};
        common::SideWork work(2);
        work.add([&] {
            started = true;
            while (!go_on.load()) std::this_thread::yield();
            ended = true;
        });
        while (!started.load()) std::this_thread::yield();
        go_on = true;
    }
    EXPECT_TRUE(ended.load());
}

}  // namespace
