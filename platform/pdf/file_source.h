// An input source for libqpdf that reads a file through a block cache of its own.
//
// qpdf's own file source asks the C library for the file position on every token it reads, which
// costs a system call each time; this one keeps the position itself. Its blocks live in one cache
// shared by all sources, so that a document whose objects are read out of file order (qpdf does
// so when it linearizes, and every page refers back to a few shared streams) finds the blocks it
// needs again instead of reading them anew, while memory stays bounded however many documents are
// open. It can also let go of its file between reads, so that thousands of documents can be open
// at once.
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
    // Whether the file was found changed when opened again after a release. qpdf takes the failed
    // read for damage and goes on without the object, so the writer must ask.
    bool changed() const { return changed_; }

    // At most this many sources keep their file open; the least recently read lets go first.
    static constexpr std::size_t MAX_OPEN_FILES = 200;
    // The shared cache: blocks of this size, aligned to it, at most this many for all sources.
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
    void ensure_open();
    // Reads up to length bytes at offset from the file; returns how many it got.
    std::size_t read_at(qpdf_offset_t offset, char* buffer, std::size_t length);
    // The cached block holding the byte at offset, read in if needed; null at the end of the file.
    const Block* block_at(qpdf_offset_t offset);

    std::string path_;
    FILE* file_ = nullptr;
    std::list<FileSource*>::iterator open_position_;  // place among the open sources
    qpdf_offset_t size_ = 0;
    qpdf_offset_t offset_ = 0;
    const Block* current_ = nullptr;  // the block read last, while it is cached
    bool changed_ = false;
};

}  // namespace platform
