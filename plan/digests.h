// The SHA-256 digests of the inputs, taken on worker threads while the plan opens and checks them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plan {

class FileDigests {
  public:
    // Starts taking the digests of the files (sha256_file), each read in chunks of bounded size,
    // on at most `threads` worker threads (0: one per processor, at most MAX_THREADS).
    explicit FileDigests(std::vector<std::filesystem::path> paths, unsigned threads = 0);
    // Waits for the files being read; those not yet started are left.
    ~FileDigests();
    FileDigests(const FileDigests&) = delete;
    FileDigests& operator=(const FileDigests&) = delete;

    // The digest of the i-th file, waiting for it; throws what sha256_file threw for it.
    std::string get(std::size_t i);

    // Reading files is the bound sooner than hashing them; each thread holds a chunk of a megabyte.
    static constexpr unsigned MAX_THREADS = 4;

  private:
    void work();

    std::vector<std::filesystem::path> paths_;
    std::vector<std::string> digests_;
    std::vector<std::exception_ptr> failures_;
    std::vector<bool> done_;
    std::size_t next_ = 0;  // the next file a worker takes
    bool stopping_ = false;
    std::mutex lock_;
    std::condition_variable finished_;
    std::vector<std::thread> workers_;
};

}  // namespace plan
