// An input source for libqpdf that reads a file through a block cache of its own.
//
// qpdf's own file source asks the C library for the file position on every token it reads, which
// costs a system call each time; this one keeps the position itself. It can also let go of its
// file between reads, so that thousands of documents can be open at once.
#pragma once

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

    // Closes the file until it is next read from.
    void release();
    // Whether the file was found changed when opened again after a release. qpdf takes the failed
    // read for damage and goes on without the object, so the writer must ask.
    bool changed() const { return changed_; }

    // At most this many sources keep their file open; the least recently read lets go first.
    static constexpr std::size_t MAX_OPEN_FILES = 200;

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override;
    qpdf_offset_t tell() override;
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override;
    size_t read(char* buffer, size_t length) override;
    void unreadCh(char ch) override;

  private:
    void ensure_open();
    // Makes the block cache hold the byte at offset; false at the end of the file.
    bool load_block(qpdf_offset_t offset);

    std::string path_;
    FILE* file_ = nullptr;
    std::list<FileSource*>::iterator open_position_;  // place among the open sources
    qpdf_offset_t size_ = 0;
    qpdf_offset_t offset_ = 0;
    std::string block_;
    qpdf_offset_t block_start_ = 0;
    bool changed_ = false;
};

}  // namespace platform
