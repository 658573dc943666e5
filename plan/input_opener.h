// The inputs opened, checked and their facts read on worker threads, ahead of the plan.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "plan/metadata.h"
#include "platform/pdf/pdf.h"

namespace plan {

// What opening one input gives: its documents (open_source_documents), their pages, and the facts
// of the input's own document (get_pdf_meta).
struct OpenedInput {
    std::vector<platform::PdfDocument> documents;
    int pages = 0;
    PdfMeta meta;
};

class InputOpener {
  public:
    // Starts opening the inputs in order on `threads` worker threads (0: one per processor), at
    // most AHEAD_PER_THREAD inputs per thread beyond the last one taken.
    explicit InputOpener(std::vector<std::filesystem::path> paths, unsigned threads = 0);
    // Stops starting inputs and waits for those being opened; what was not taken is let go.
    ~InputOpener();
    InputOpener(const InputOpener&) = delete;
    InputOpener& operator=(const InputOpener&) = delete;

    // The i-th input, waiting for it; throws what opening it threw. The inputs are taken in
    // order, each once.
    OpenedInput take(std::size_t i);

    // Enough to keep every thread busy while the plan waits for one slow input.
    static constexpr std::size_t AHEAD_PER_THREAD = 2;

  private:
    void work();

    std::vector<std::filesystem::path> paths_;
    std::vector<std::optional<OpenedInput>> opened_;
    std::vector<std::exception_ptr> failures_;
    std::size_t next_ = 0;   // the next input a worker starts
    std::size_t taken_ = 0;  // how many inputs were taken
    std::size_t ahead_ = 0;  // inputs started at most beyond those taken
    bool stopping_ = false;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::thread> workers_;
};

}  // namespace plan
