// The writer's output handed to a file on a thread of its own; included only inside platform/.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <qpdf/Pipeline.hh>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// Gathers what the writer writes into chunks and has another thread hand each to the file, so
// that the thread making the document's bytes does not also wait while the system copies them.
// (qpdf's own file output flushes the file after every stream, a system call of every few
// kilobytes.) The file gets the same bytes in the same order. A failure of the file (a full disk)
// is thrown, as PdfWriteError, from the next write() or from finish_file(); the first one counts.
class FileOutput : public Pipeline {
  public:
    // file, opened for writing, stays the caller's to close, once this is destroyed. path names
    // it in errors.
    FileOutput(FILE* file, std::string path);
    // Waits for the chunks handed over to be written, or dropped after a failure.
    ~FileOutput() override;
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    void write(unsigned char const* data, std::size_t len) override;
    // The writer's own end of the document: nothing is flushed yet (see finish_file).
    void finish() override {}
    // Hands over the last chunk and waits until everything is written; throws the first failure.
    void finish_file();

    // Larger chunks were slower here: the kernel copies a megabyte at a time at a fraction of the
    // speed it copies 64 KiB. A few in flight keep the file's thread busy while the next fills.
    static constexpr std::size_t CHUNK = std::size_t{1} << 16;
    static constexpr std::size_t IN_FLIGHT = 4;

  private:
    struct Chunk {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };
    void hand_over();
    void write_chunks();
    void throw_failure();  // holding lock_

    FILE* file_;
    std::string path_;
    Chunk filling_;  // the writer's thread fills it: most writes are a few bytes
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Chunk> full_;    // in order, for the file's thread
    std::vector<Chunk> empty_;  // written, for reuse
    int failure_ = 0;           // errno of the first failure
    bool writing_ = false;      // the file's thread holds a chunk
    bool done_ = false;         // no more chunks come
    std::thread thread_;
};

}  // namespace platform
