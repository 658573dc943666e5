/*
 * Copies written bytes into a chunk on the caller's thread and passes each full chunk through a
 * queue to a second thread, which writes them in order and returns the buffers for reuse. One
 * mutex guards the queue, the spare buffers and the flags; one condition variable wakes both
 * sides. finish_file() must follow the last write(), because the destructor does not hand over a
 * partly filled chunk.
 */
#include "platform/pdf/file_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/pdf/qpdf_write.h"

namespace platform {

FileOutput::FileOutput(FILE* file, std::string path)
    : Pipeline("file output", nullptr), file_(file), path_(std::move(path)) {
    filling_.bytes = std::make_unique<char[]>(CHUNK);
    // The chunks go straight to the system, each in one call.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    try {
        thread_ = std::thread([this] { write_chunks(); });
    } catch (const std::system_error&) {
        // Without a thread of its own, each chunk is written as it is handed over.
    }
}

FileOutput::~FileOutput() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        done_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// Into an empty chunk, 100,000 bytes go as 65,536, handed over at once, and 34,464 that stay in
// filling_.
void FileOutput::write(unsigned char const* data, std::size_t len) {
    while (len > 0) {
        const std::size_t n = std::min(len, CHUNK - filling_.size);
        std::memcpy(filling_.bytes.get() + filling_.size, data, n);
        filling_.size += n;
        data += n;
        len -= n;
        if (filling_.size == CHUNK) hand_over();
    }
}

void FileOutput::finish_file() {
    if (filling_.size > 0) hand_over();
    std::unique_lock<std::mutex> hold(lock_);
    // An empty queue is not enough: the last chunk leaves it before it is written, and writing_
    // covers that gap.
    changed_.wait(hold, [&] { return failure_ != 0 || (full_.empty() && !writing_); });
    throw_failure();
}

void FileOutput::hand_over() {
    Chunk next;
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (!thread_.joinable()) {
            if (std::fwrite(filling_.bytes.get(), 1, filling_.size, file_) != filling_.size) {
                failure_ = errno != 0 ? errno : EIO;
            }
            filling_.size = 0;
            throw_failure();
            return;
        }
        // With four chunks queued, one being written and one filling, at most six buffers exist.
        changed_.wait(hold, [&] { return failure_ != 0 || full_.size() < IN_FLIGHT; });
        // Thrown before the move, so filling_ keeps its buffer and a later write() fails here
        // again.
        throw_failure();
        full_.push_back(std::move(filling_));
        if (!empty_.empty()) {
            next = std::move(empty_.back());
            empty_.pop_back();
        }
    }
    changed_.notify_all();
    if (!next.bytes) next.bytes = std::make_unique<char[]>(CHUNK);
    next.size = 0;
    filling_ = std::move(next);
}

void FileOutput::write_chunks() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [&] { return done_ || !full_.empty(); });
        // Tested instead of done_, so chunks still queued at destruction are written first.
        if (full_.empty()) return;  // done
        Chunk chunk = std::move(full_.front());
        full_.pop_front();
        writing_ = true;
        // Unlocked during the write, so the other thread can go on queueing.
        hold.unlock();
        // After a failure the rest is dropped: the file is not whole anyway.
        int error = 0;
        if (std::fwrite(chunk.bytes.get(), 1, chunk.size, file_) != chunk.size) {
            error = errno != 0 ? errno : EIO;
        }
        hold.lock();
        writing_ = false;
        if (error != 0 && failure_ == 0) failure_ = error;
        if (failure_ != 0) full_.clear();
        empty_.push_back(std::move(chunk));
        changed_.notify_all();
    }
}

void FileOutput::throw_failure() {
    if (failure_ != 0) throw write_error(path_, failure_);
}

}  // namespace platform
