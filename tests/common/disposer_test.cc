#include "common/disposer.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What became of the items: the order they were destroyed in and on which thread.
struct Log {
    std::mutex lock;
    std::vector<int> destroyed;
    std::vector<std::thread::id> threads;
};

// An item that notes its end in the log (a moved-from one notes nothing).
struct Noted {
    Noted(int id, Log* log) : id(id), log(log) {}
    Noted(Noted&& other) noexcept : id(other.id), log(other.log) { other.log = nullptr; }
    Noted& operator=(Noted&&) = delete;
    ~Noted() {
        if (log == nullptr) return;
        std::lock_guard<std::mutex> hold(log->lock);
        log->destroyed.push_back(id);
        log->threads.push_back(std::this_thread::get_id());
    }
    int id;
    Log* log;
};

// More items than may wait at once: each is destroyed once, in the order handed over, off the
// thread that let go of it, and all of them by the time the disposer is gone.
TEST(Disposer, DestroysEveryItemInOrderOnItsOwnThreadBeforeItEnds) {
    constexpr int COUNT = 3 * common::Disposer<Noted>::MAX_WAITING + 1;
    Log log;
    {
        common::Disposer<Noted> disposer;
        for (int i = 0; i < COUNT; ++i) disposer.let_go(Noted(i, &log));
    }
    std::vector<int> expected;
    for (int i = 0; i < COUNT; ++i) expected.push_back(i);
    EXPECT_EQ(log.destroyed, expected);
    for (std::thread::id id : log.threads) EXPECT_NE(id, std::this_thread::get_id());
}

}  // namespace
