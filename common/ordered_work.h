// Work made on worker threads and taken up in order on the calling thread.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace common {

// Makes the items 0 to count - 1 with make on up to `threads` worker threads, and hands each to
// use on the calling thread, in order. At most `ahead` items (at least one) are being made or wait
// for use at any time, so that memory stays bounded however many items there are. An exception
// from make(k) is thrown here when item k's turn comes: the first failure in order is the one
// reported, however the threads were timed. An exception from use stops the workers; those
// making an item finish it first. Items are let go on the calling thread. With threads below 2,
// or when no thread can be started, everything runs on the calling thread, item by item.
template <class Item>
void make_in_order(std::size_t count, unsigned threads, std::size_t ahead,
                   const std::function<Item(std::size_t k)>& make,
                   const std::function<void(std::size_t k, Item& item)>& use) {
    ahead = std::max<std::size_t>(ahead, 1);
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::min(count, ahead)));
    if (threads < 2) {
        for (std::size_t k = 0; k < count; ++k) {
            Item item = make(k);
            use(k, item);
        }
        return;
    }

    struct Slot {
        std::optional<Item> item;
        std::exception_ptr failure;
        bool done = false;
    };
    std::vector<Slot> slots(count);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;  // the next item a worker takes
    std::size_t used = 0;  // the items use has taken
    bool stopping = false;

    auto work = [&] {
        for (;;) {
            std::size_t k = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock,
                             [&] { return stopping || next >= count || next < used + ahead; });
                if (stopping || next >= count) return;
                k = next++;
            }
            std::optional<Item> item;
            std::exception_ptr failure;
            try {
                item.emplace(make(k));
            } catch (...) {
                failure = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                slots[k].item = std::move(item);
                slots[k].failure = failure;
                slots[k].done = true;
            }
            changed.notify_all();
        }
    };

    std::vector<std::thread> pool;
    // Stops and joins the workers however this ends: they use what lives here.
    struct Join {
        std::vector<std::thread>& pool;
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& stopping;
        ~Join() {
            {
                std::lock_guard<std::mutex> lock(mutex);
                stopping = true;
            }
            changed.notify_all();
            for (std::thread& t : pool) t.join();
        }
    } join{pool, mutex, changed, stopping};
    pool.reserve(threads);
    try {
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads than asked for do the work all the same; none leaves it to this one.
    }

    for (std::size_t k = 0; k < count; ++k) {
        std::optional<Item> item;
        if (pool.empty()) {
            item.emplace(make(k));
        } else {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return slots[k].done; });
            if (slots[k].failure) std::rethrow_exception(slots[k].failure);
            item = std::move(slots[k].item);
            slots[k].item.reset();
            used = k + 1;
        }
        changed.notify_all();
        use(k, *item);
    }
}

}  // namespace common
