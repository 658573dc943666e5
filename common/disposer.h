// Things let go of on a thread of their own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace common {

// Destroys the items handed to it on a thread of its own, in the order given: letting go of a
// document of thousands of objects takes a while, which the thread that used it spends better on
// the next one. At most MAX_WAITING items wait to be destroyed; a thread handing over one more
// waits until there is room. The destructor waits until every item is destroyed. Without a thread
// (none can be started), each item is destroyed as it is handed over.
template <class Item>
class Disposer {
  public:
    static constexpr std::size_t MAX_WAITING = 4;

    Disposer() {
        try {
            thread_ = std::thread([this] { destroy_items(); });
        } catch (const std::system_error&) {
        }
    }
    ~Disposer() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    Disposer(const Disposer&) = delete;
    Disposer& operator=(const Disposer&) = delete;

    void let_go(Item item) {
        if (!thread_.joinable()) return;  // destroyed on the way out
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return waiting_.size() < MAX_WAITING; });
            waiting_.push_back(std::move(item));
        }
        changed_.notify_all();
    }

  private:
    void destroy_items() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            changed_.wait(hold, [&] { return done_ || !waiting_.empty(); });
            if (waiting_.empty()) return;  // done
            {
                Item item = std::move(waiting_.front());
                waiting_.pop_front();
                hold.unlock();
                changed_.notify_all();
            }  // destroyed here, outside the lock
            hold.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Item> waiting_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace common
