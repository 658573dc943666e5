// Work handed over to worker threads while the calling thread goes on with its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace common {

// Runs the tasks handed over (add) on up to `threads` worker threads, started as tasks come, while
// the calling thread goes on; finish waits for them all. With threads below 2, or when no thread
// can be started, each task runs on the calling thread as it is handed over. A task is let go on
// the thread that ran it: what it holds that must be let go on the calling thread stays there.
class SideWork {
  public:
    explicit SideWork(unsigned threads) : threads_(threads) {}
    // Drops the tasks not started and waits for those running: they may use what the caller holds.
    ~SideWork() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            waiting_.clear();
        }
        changed_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }
    SideWork(const SideWork&) = delete;
    SideWork& operator=(const SideWork&) = delete;

    void add(std::function<void()> task) {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::size_t k = failures_.size();
        failures_.emplace_back();
        if (threads_ >= 2 && workers_.size() < threads_) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                // Those started take the task all the same.
            }
        }
        if (workers_.empty()) {
            lock.unlock();
            std::exception_ptr failure;
            try {
                task();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            failures_[k] = failure;
            ++done_;
            return;
        }
        waiting_.emplace_back(k, std::move(task));
        lock.unlock();
        changed_.notify_all();
    }

    // Waits for every task handed over; throws what the first of them, in the order they were
    // handed over, threw.
    void finish() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return done_ == failures_.size(); });
        for (std::exception_ptr& failure : failures_) {
            if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
        }
    }

  private:
    void work() {
        for (;;) {
            std::pair<std::size_t, std::function<void()>> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
                if (waiting_.empty()) return;
                task = std::move(waiting_.front());
                waiting_.pop_front();
            }
            std::exception_ptr failure;
            try {
                task.second();
            } catch (...) {
                failure = std::current_exception();
            }
            task.second = nullptr;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                failures_[task.first] = failure;
                ++done_;
            }
            changed_.notify_all();
        }
    }

    const unsigned threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::size_t, std::function<void()>>> waiting_;
    std::vector<std::exception_ptr> failures_;  // one per task handed over, in order
    std::size_t done_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace common
