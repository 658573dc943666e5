#include "common/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct OrderCase {
    std::string name;
    unsigned threads;
    std::size_t ahead;
    std::size_t count;
    bool on_workers;  // every item made off the calling thread (else every one on it)
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class OrderedWork : public testing::TestWithParam<OrderCase> {};

// Counts the items alive.
struct Tracked {
    Tracked(std::size_t k, std::atomic<int>& live, std::atomic<int>& most_live) : k(k), live(live) {
        const int now = ++live;
        for (int most = most_live.load(); now > most;) {
            if (most_live.compare_exchange_weak(most, now)) break;
        }
    }
    ~Tracked() { --live; }
    std::size_t k;
    std::atomic<int>& live;
};

// Every item reaches use once, in order, as made; besides the one in use, no more than `ahead`
// are alive at any time (being made or waiting); and they are made off the calling thread
// whenever there are threads to make them.
TEST_P(OrderedWork, UsesEveryItemInOrderWithFewMadeAhead) {
    const OrderCase& c = GetParam();
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> live{0};
    std::atomic<int> most_live{0};
    std::atomic<bool> made_by_caller{false};
    std::atomic<bool> made_by_worker{false};
    std::vector<std::size_t> order;
    common::make_in_order<std::unique_ptr<Tracked>>(
        c.count, c.threads, c.ahead,
        [&](std::size_t k) {
            (std::this_thread::get_id() == caller ? made_by_caller : made_by_worker) = true;
            return std::make_unique<Tracked>(k, live, most_live);
        },
        [&](std::size_t k, std::unique_ptr<Tracked>& item) {
            EXPECT_EQ(item->k, k);
            order.push_back(k);
        });
    std::vector<std::size_t> expected(c.count);
    for (std::size_t k = 0; k < c.count; ++k) expected[k] = k;
    EXPECT_EQ(order, expected);
    EXPECT_EQ(live.load(), 0);
    EXPECT_LE(most_live.load(), static_cast<int>(std::max<std::size_t>(c.ahead, 1) + 1));
    EXPECT_EQ(made_by_worker.load(), c.on_workers);
    EXPECT_EQ(made_by_caller.load(), !c.on_workers && c.count > 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, OrderedWork,
                         testing::ValuesIn(std::vector<OrderCase>{
                             {"OneThread", 1, 4, 20, false},
                             {"ThreeThreadsTwoAhead", 3, 2, 50, true},
                             {"ManyThreads", 16, 32, 300, true},
                             {"MoreThreadsThanItems", 8, 16, 3, true},
                             // One item at a time: made where it is used.
                             {"NothingAheadMeansOne", 4, 0, 10, false},
                             {"NoItems", 4, 8, 0, false},
                         }),
                         [](const auto& info) { return info.param.name; });

// The failure reported is the first in order, even when a later item failed sooner.
TEST(OrderedWorkFailures, FirstFailureInOrderIsReported) {
    std::mutex mutex;
    std::condition_variable changed;
    bool later_failed = false;
    auto make = [&](std::size_t k) -> int {
        if (k == 5) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                later_failed = true;
            }
            changed.notify_all();
            throw std::runtime_error("item 5");
        }
        if (k == 2) {
            // Waits for item 5 to fail first (the wait is cut short only should item 5 never
            // start before this one ends: a single thread), and a moment more, in which a
            // failure reported as it comes would be item 5's.
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return later_failed; });
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            throw std::runtime_error("item 2");
        }
        return static_cast<int>(k);
    };
    std::vector<std::size_t> used;
    try {
        common::make_in_order<int>(10, 4, 8, make, [&](std::size_t k, int&) { used.push_back(k); });
        FAIL() << "no failure reported";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "item 2");
    }
    EXPECT_EQ(used, (std::vector<std::size_t>{0, 1}));
}

// A failure in use stops the work and reaches the caller once the workers are done.
TEST(OrderedWorkFailures, FailureInUseStopsTheWork) {
    std::atomic<std::size_t> highest_made{0};
    auto make = [&](std::size_t k) {
        for (std::size_t high = highest_made.load(); k > high;) {
            if (highest_made.compare_exchange_weak(high, k)) break;
        }
        return k;
    };
    try {
        common::make_in_order<std::size_t>(1000, 4, 6, make, [&](std::size_t k, std::size_t&) {
            if (k == 3) throw std::runtime_error("stopped at 3");
        });
        FAIL() << "no failure reported";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "stopped at 3");
    }
    // Items 0 to 3 taken, and at most six more made: none of the thousand past item 9.
    EXPECT_LE(highest_made.load(), 9u);
}

}  // namespace
