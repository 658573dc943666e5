/*
 * Serves qpdf's reads from a file through one cached block, keeping the logical position in memory
 * so that seeking and telling need no file access. Sources with an open file stand in a shared
 * list; opening one more than the limit closes the least recently used. ensure_open comes before
 * each access to the file and reopens it if needed, while the block, size and position survive a
 * release.
 */
#include "platform/file_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <qpdf/QUtil.hh>
#include <stdexcept>

#include "platform/os.h"

namespace platform {

namespace {

constexpr std::size_t BLOCK_BYTES = 65536;

// The sources whose file is open, most recently read last. One thread only.
std::list<FileSource*>& open_sources() {
    // The pointers do not own their sources: each source takes itself out in release, which the
    // destructor also calls.
    static std::list<FileSource*> sources;
    return sources;
}

}  // namespace

FileSource::FileSource(const std::string& path) : path_(path) {
    last_offset = 0;
    ensure_open();
    QUtil::seek(file_, 0, SEEK_END);
    size_ = QUtil::tell(file_);
}

FileSource::~FileSource() { release(); }

void FileSource::release() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
        // open_position_ is meaningful only while file_ is set.
        open_sources().erase(open_position_);
    }
}

void FileSource::ensure_open() {
    auto& sources = open_sources();
    if (file_ != nullptr) {
        // Splicing moves the entry to the back without invalidating open_position_.
        sources.splice(sources.end(), sources, open_position_);
        return;
    }
    FILE* file =
        QUtil::safe_fopen(utf8_from_path(system_path(path_from_utf8(path_))).c_str(), "rb");
    if (size_ != 0) {
        // Opened again after a release: a file of another size is no longer the one parsed.
        QUtil::seek(file, 0, SEEK_END);
        if (QUtil::tell(file) != size_) {
            std::fclose(file);
            changed_ = true;
            throw std::runtime_error(path_ + ": the file changed while it was being read");
        }
    }
    file_ = file;
    // Being last in the list, this source is not the one closed by the loop below.
    open_position_ = sources.insert(sources.end(), this);
    while (sources.size() > MAX_OPEN_FILES) sources.front()->release();
}

bool FileSource::load_block(qpdf_offset_t offset) {
    // A hit neither reopens a released file nor moves the source in the list of open ones.
    if (offset >= block_start_ &&
        offset < block_start_ + static_cast<qpdf_offset_t>(block_.size())) {
        return true;
    }
    if (offset >= size_) return false;
    ensure_open();
    block_.resize(BLOCK_BYTES);
    QUtil::seek(file_, offset, SEEK_SET);
    std::size_t got = std::fread(block_.data(), 1, block_.size(), file_);
    if (got == 0 && std::ferror(file_)) {
        throw std::runtime_error(path_ + ": read failed: " + std::strerror(errno));
    }
    block_.resize(got);
    // A block begins at the wanted offset itself, not at a multiple of its size: after a load at
    // 100000, asking for 99999 reads the file again.
    block_start_ = offset;
    return got > 0;
}

// For "ab\r\n\ncd" read from 0, this returns 2 and leaves the position at 5. With no end of line
// left, both become the file's size.
qpdf_offset_t FileSource::findAndSkipNextEOL() {
    // Like qpdf's sources: find the next \r or \n, return its offset, and move past the whole run
    // of end-of-line characters.
    auto at = [&](qpdf_offset_t o) -> int {
        if (!load_block(o)) return -1;
        return static_cast<unsigned char>(block_[static_cast<std::size_t>(o - block_start_)]);
    };
    qpdf_offset_t o = offset_;
    int c;
    while ((c = at(o)) != -1 && c != '\r' && c != '\n') ++o;
    if (c == -1) {
        offset_ = size_;
        return size_;
    }
    qpdf_offset_t result = o;
    ++o;
    while ((c = at(o)) == '\r' || c == '\n') ++o;
    offset_ = o;
    return result;
}

std::string const& FileSource::getName() const { return path_; }

qpdf_offset_t FileSource::tell() { return offset_; }

// A target past the end is accepted, and later reads there return 0.
void FileSource::seek(qpdf_offset_t offset, int whence) {
    qpdf_offset_t target = offset;
    if (whence == SEEK_CUR) target = offset_ + offset;
    if (whence == SEEK_END) target = size_ + offset;
    if (target < 0) throw std::runtime_error(path_ + ": seek before the beginning of the file");
    offset_ = target;
}

void FileSource::rewind() { offset_ = 0; }

size_t FileSource::read(char* buffer, size_t length) {
    last_offset = offset_;
    if (offset_ >= size_ || length == 0) {
        // With a size of 100 and a position of 120, last_offset becomes 100 and the position stays
        // 120.
        if (offset_ >= size_) last_offset = size_;
        return 0;
    }
    std::size_t total = 0;
    if (length >= BLOCK_BYTES) {
        // Large reads (stream data) go straight to the caller's buffer.
        ensure_open();
        QUtil::seek(file_, offset_, SEEK_SET);
        total = std::fread(buffer, 1, length, file_);
        if (total == 0 && std::ferror(file_)) {
            throw std::runtime_error(path_ + ": read failed: " + std::strerror(errno));
        }
    } else {
        // A read may cross blocks: 10 bytes at 65530 with a block loaded at 0 take 6 bytes from it
        // and 4 from the next.
        while (total < length && load_block(offset_ + static_cast<qpdf_offset_t>(total))) {
            qpdf_offset_t at = offset_ + static_cast<qpdf_offset_t>(total);
            std::size_t in_block = static_cast<std::size_t>(at - block_start_);
            std::size_t n = std::min(length - total, block_.size() - in_block);
            std::memcpy(buffer + total, block_.data() + in_block, n);
            total += n;
        }
    }
    offset_ += static_cast<qpdf_offset_t>(total);
    return total;
}

// The character is not needed: the file still holds it, so stepping back is enough.
void FileSource::unreadCh(char) {
    if (offset_ > 0) --offset_;
}

}  // namespace platform
