// An input source for libqpdf that reads a file through a block cache of its own.
//
// qpdf's own file source asks the C library for the file position on every token it reads, which
// costs a system call each time; this one keeps the position itself. Its blocks live in one cache
// shared by all sources, so that a document whose objects are read out of file order (qpdf does
// so when it linearizes, and every page refers back to a few shared streams) finds the blocks it
// needs again instead of reading them anew, while memory stays bounded however many documents are
// open. It can also let go of its file between reads, so that thousands of documents can be open
// at once.
//
// Different sources may be read on different threads at once. Each source is read by one thread
// at a time, and a source read on one thread may be read on another later (once the first is done
// with it: a document opened on a worker thread and written on the main one).
#pragma once

#include <cstdio>
#include <list>
#include <memory>
#include <qpdf/InputSource.hh>
#include <string>

namespace platform {

class FileSource : public InputSource {
  public:
    // Opens path (UTF-8); throws std::runtime_error if it cannot be opened.
    explicit FileSource(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // Closes the file until it is next read from.
    void release();
    // The thread reading the source is done with it for now; another thread may read it next.
    // The block it read last goes back to the shared cache, where any thread may reuse it (until
    // then only this thread can, so a source left without this keeps a block out of reach of the
    // others). Reading again is fine.
    void end_reading();
    // Whether the file was found changed when opened again after a release. qpdf takes the failed
    // read for damage and goes on without the object, so the writer must ask.
    bool changed() const { return changed_; }

    // At most this many sources keep their file open; the least recently read lets go first (one
    // being read on another thread at that moment closes it when that read is done).
    static constexpr std::size_t MAX_OPEN_FILES = 200;
    // The shared cache: blocks of this size, aligned to it, at most this many for all sources,
    // beyond it only by blocks that sources being read on other threads are reading.
    static constexpr std::size_t BLOCK_BYTES = 65536;
    static constexpr std::size_t MAX_CACHED_BLOCKS = 64;

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override;
    qpdf_offset_t tell() override;
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override;
    size_t read(char* buffer, size_t length) override;
    void unreadCh(char ch) override;

    struct Block;

  private:
    // The open file, opened again if it was let go; never null.
    std::shared_ptr<std::FILE> open_file();
    // Reads up to length bytes at offset from the file; returns how many it got.
    std::size_t read_at(qpdf_offset_t offset, char* buffer, std::size_t length);
    // The cached block holding the byte at offset, read in if needed; null at the end of the file.
    const Block* block_at(qpdf_offset_t offset);
    // block_at when the block is not the one read last.
    const Block* find_block(qpdf_offset_t offset);
    // A mark of the calling thread, unique among the threads running.
    static const void* this_thread();

    // Only the thread reading the source touches these.
    std::string path_;
    qpdf_offset_t size_ = 0;
    qpdf_offset_t offset_ = 0;
    bool changed_ = false;

    // Under the lock of the shared cache and the open files, which other threads take to close
    // the file or to reuse a block. current_ and reader_ are read without it by the thread that
    // last set them: no other thread changes them while that one reads the source.
    std::shared_ptr<std::FILE> file_;                 // null while let go
    std::list<FileSource*>::iterator open_position_;  // place among the open sources
    const Block* current_ = nullptr;                  // the block read last, while it is cached
    const void* reader_ = nullptr;                    // the thread that read current_
};

}  // namespace platform
