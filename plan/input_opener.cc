#include "plan/input_opener.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "plan/source_documents.h"
#include "platform/os/os.h"

namespace plan {

namespace {

OpenedInput open_input(const std::filesystem::path& path) {
    OpenedInput input;
    input.documents = open_source_documents(path);
    input.pages = page_count(input.documents);
    input.meta = get_pdf_meta(path, input.documents.front());
    return input;
}

}  // namespace

InputOpener::InputOpener(std::vector<std::filesystem::path> paths, unsigned threads)
    : paths_(std::move(paths)), opened_(paths_.size()), failures_(paths_.size()) {
    if (threads == 0) threads = platform::processor_count();
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, paths_.size()));
    ahead_ = std::size_t{threads} * AHEAD_PER_THREAD;
    // A system that gives fewer threads than asked for gets the inputs opened on those it gives,
    // or on the plan's own thread as it takes them.
    try {
        for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
    }
}

InputOpener::~InputOpener() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void InputOpener::work() {
    for (;;) {
        std::size_t i = 0;
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] {
                return stopping_ || next_ == paths_.size() || next_ < taken_ + ahead_;
            });
            if (stopping_ || next_ == paths_.size()) return;
            i = next_++;
        }
        OpenedInput input;
        std::exception_ptr failure;
        try {
            input = open_input(paths_[i]);
            // The plan's thread reads them next.
            for (const platform::PdfDocument& doc : input.documents) platform::end_reading(doc);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            // Moved, not copied: the plan's thread holds the only reference to the exception.
            if (failure) {
                failures_[i] = std::move(failure);
            } else {
                opened_[i] = std::move(input);
            }
        }
        changed_.notify_all();
    }
}

OpenedInput InputOpener::take(std::size_t i) {
    if (workers_.empty()) return open_input(paths_[i]);
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return opened_[i].has_value() || failures_[i] != nullptr; });
    taken_ = i + 1;
    // Nothing later is wanted once an input cannot be read.
    if (failures_[i]) stopping_ = true;
    changed_.notify_all();
    if (failures_[i]) std::rethrow_exception(std::exchange(failures_[i], nullptr));
    OpenedInput input = std::move(*opened_[i]);
    opened_[i].reset();
    return input;
}

}  // namespace plan
