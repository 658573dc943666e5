/*
 * Hashes a list of files on a few worker threads and hands out each digest by index. Workers claim
 * indexes in list order under one mutex, read without holding it, then store a digest or an
 * exception for get.
 */
#include "plan/digests.h"

#include <algorithm>

#include "plan/inputs.h"
#include "platform/os/os.h"

namespace plan {

FileDigests::FileDigests(std::vector<std::filesystem::path> paths, unsigned threads)
    : paths_(std::move(paths)),
      digests_(paths_.size()),
      failures_(paths_.size()),
      done_(paths_.size(), false) {
    if (threads == 0) threads = std::min(platform::processor_count(), MAX_THREADS);
    // Three files on eight processors give 4, then 3 threads; an empty list starts none.
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, paths_.size()));
    for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
}

FileDigests::~FileDigests() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    // Joined with the lock released, since a worker needs it to store its result and see
    // stopping_.
    for (std::thread& worker : workers_) worker.join();
}

void FileDigests::work() {
    for (;;) {
        std::size_t i = 0;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (stopping_ || next_ == paths_.size()) return;
            i = next_++;
        }
        std::string digest;
        std::exception_ptr failure;
        try {
            digest = sha256_file(paths_[i]);
        } catch (...) {
            // An exception leaving the thread would end the process.
            failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            digests_[i] = std::move(digest);
            failures_[i] = std::move(failure);
            done_[i] = true;
        }
        finished_.notify_all();
    }
}

std::string FileDigests::get(std::size_t i) {
    std::unique_lock<std::mutex> hold(lock_);
    finished_.wait(hold, [&] { return done_[i]; });
    if (failures_[i]) std::rethrow_exception(failures_[i]);
    // Copied, so an index can be asked for again.
    return digests_[i];
}

}  // namespace plan
