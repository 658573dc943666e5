#include "platform/pdf/file_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <qpdf/QUtil.hh>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "platform/os/os.h"

namespace platform {

struct FileSource::Block {
    FileSource* owner = nullptr;
    qpdf_offset_t start = 0;
    std::string data;  // BLOCK_BYTES, or fewer at the end of the file
};

namespace {

using BlockKey = std::pair<const FileSource*, qpdf_offset_t>;  // owner and block number
struct BlockKeyHash {
    std::size_t operator()(const BlockKey& key) const {
        return std::hash<const void*>()(key.first) ^
               (std::hash<qpdf_offset_t>()(key.second) * 0x9E3779B97F4A7C15ULL);
    }
};

// What all sources share, under one lock: the sources whose file is open, most recently read
// last, and the cached blocks of all sources, least recently used first. Reads and waits for the
// file system happen outside the lock.
struct Shared {
    std::mutex lock;
    std::list<FileSource*> open_sources;
    std::list<FileSource::Block> blocks;
    std::unordered_map<BlockKey, std::list<FileSource::Block>::iterator, BlockKeyHash> index;
    std::size_t blocks_being_read = 0;  // taken out of the cache to be read into
};

Shared& shared() {
    static Shared state;
    return state;
}

qpdf_offset_t block_number(qpdf_offset_t offset) {
    return offset / static_cast<qpdf_offset_t>(FileSource::BLOCK_BYTES);
}

std::shared_ptr<std::FILE> open_for_reading(const std::string& path) {
    std::FILE* file =
        QUtil::safe_fopen(utf8_from_path(system_path(path_from_utf8(path))).c_str(), "rb");
    return std::shared_ptr<std::FILE>(file, [](std::FILE* f) { std::fclose(f); });
}

}  // namespace

const void* FileSource::this_thread() {
    thread_local const char mark = 0;
    return &mark;
}

FileSource::FileSource(const std::string& path) : path_(path) {
    last_offset = 0;
    std::shared_ptr<std::FILE> file = open_file();
    QUtil::seek(file.get(), 0, SEEK_END);
    size_ = QUtil::tell(file.get());
}

FileSource::~FileSource() {
    release();
    Shared& state = shared();
    std::lock_guard<std::mutex> hold(state.lock);
    for (auto it = state.blocks.begin(); it != state.blocks.end();) {
        if (it->owner == this) {
            state.index.erase({this, block_number(it->start)});
            it = state.blocks.erase(it);
        } else {
            ++it;
        }
    }
}

void FileSource::release() {
    std::shared_ptr<std::FILE> closing;  // closed once the lock is let go
    Shared& state = shared();
    std::lock_guard<std::mutex> hold(state.lock);
    if (file_ != nullptr) {
        closing = std::move(file_);
        file_ = nullptr;
        state.open_sources.erase(open_position_);
    }
}

void FileSource::end_reading() {
    Shared& state = shared();
    std::lock_guard<std::mutex> hold(state.lock);
    current_ = nullptr;
    reader_ = nullptr;
}

std::shared_ptr<std::FILE> FileSource::open_file() {
    Shared& state = shared();
    {
        std::lock_guard<std::mutex> hold(state.lock);
        if (file_ != nullptr) {
            state.open_sources.splice(state.open_sources.end(), state.open_sources, open_position_);
            return file_;
        }
    }
    std::shared_ptr<std::FILE> file = open_for_reading(path_);
    if (size_ != 0) {
        // Opened again after a release: a file of another size is no longer the one parsed.
        QUtil::seek(file.get(), 0, SEEK_END);
        if (QUtil::tell(file.get()) != size_) {
            changed_ = true;
            throw std::runtime_error(path_ + ": the file changed while it was being read");
        }
    }
    // The files let go to keep within the bound, closed once the lock is let go. A source being
    // read on another thread keeps its file open until that read is done.
    std::vector<std::shared_ptr<std::FILE>> closing;
    std::lock_guard<std::mutex> hold(state.lock);
    file_ = file;
    open_position_ = state.open_sources.insert(state.open_sources.end(), this);
    while (state.open_sources.size() > MAX_OPEN_FILES) {
        FileSource* oldest = state.open_sources.front();
        closing.push_back(std::move(oldest->file_));
        oldest->file_ = nullptr;
        state.open_sources.pop_front();
    }
    return file;
}

std::size_t FileSource::read_at(qpdf_offset_t offset, char* buffer, std::size_t length) {
    // Held for the read: another thread letting go of the file meanwhile leaves it open till then.
    const std::shared_ptr<std::FILE> file = open_file();
    std::size_t total = 0;
#if defined(_WIN32)
    QUtil::seek(file.get(), offset, SEEK_SET);
    total = std::fread(buffer, 1, length, file.get());
    if (total < length && std::ferror(file.get())) {
        throw std::runtime_error(path_ + ": read failed: " + std::strerror(errno));
    }
#else
    // One system call per read, with no seek before it.
    const int fd = fileno(file.get());
    while (total < length) {
        ssize_t got = ::pread(fd, buffer + total, length - total,
                              static_cast<off_t>(offset + static_cast<qpdf_offset_t>(total)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::runtime_error(path_ + ": read failed: " + std::strerror(errno));
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
#endif
    return total;
}

const FileSource::Block* FileSource::block_at(qpdf_offset_t offset) {
    // The common case, without the lock: no other thread changes or reuses the block this thread
    // read last. A source read last on another thread takes the lock first.
    if (reader_ == this_thread() && current_ != nullptr && offset >= current_->start &&
        offset < current_->start + static_cast<qpdf_offset_t>(current_->data.size())) {
        return current_;
    }
    return find_block(offset);
}

const FileSource::Block* FileSource::find_block(qpdf_offset_t offset) {
    if (offset >= size_) return nullptr;
    const void* const me = this_thread();
    const qpdf_offset_t number = block_number(offset);
    Shared& state = shared();
    std::list<Block> reading;  // the block being read into, out of the cache until it is read
    {
        std::lock_guard<std::mutex> hold(state.lock);
        reader_ = me;
        auto found = state.index.find({this, number});
        if (found != state.index.end()) {
            state.blocks.splice(state.blocks.end(), state.blocks, found->second);
            current_ = &*found->second;
        } else {
            // The least recently used block makes room, its buffer reused; not one that a source
            // being read on another thread reads right now.
            auto oldest = state.blocks.end();
            if (state.blocks.size() + state.blocks_being_read >= MAX_CACHED_BLOCKS) {
                for (auto it = state.blocks.begin(); it != state.blocks.end(); ++it) {
                    FileSource* owner = it->owner;
                    if (owner->current_ == &*it) {
                        if (owner->reader_ != me) continue;
                        owner->current_ = nullptr;
                    }
                    oldest = it;
                    break;
                }
            }
            if (oldest != state.blocks.end()) {
                state.index.erase({oldest->owner, block_number(oldest->start)});
                reading.splice(reading.end(), state.blocks, oldest);
            } else {
                reading.emplace_back();
            }
            ++state.blocks_being_read;
        }
    }
    if (!reading.empty()) {
        Block& block = reading.front();
        block.owner = this;
        block.start = number * static_cast<qpdf_offset_t>(BLOCK_BYTES);
        try {
            const std::size_t wanted = static_cast<std::size_t>(std::min<qpdf_offset_t>(
                static_cast<qpdf_offset_t>(BLOCK_BYTES), size_ - block.start));
            block.data.resize(wanted);
            block.data.resize(read_at(block.start, block.data.data(), wanted));
        } catch (...) {
            std::lock_guard<std::mutex> hold(state.lock);
            --state.blocks_being_read;
            throw;
        }
        std::lock_guard<std::mutex> hold(state.lock);
        --state.blocks_being_read;
        state.blocks.splice(state.blocks.end(), reading, reading.begin());
        auto it = std::prev(state.blocks.end());
        state.index.emplace(BlockKey{this, number}, it);
        current_ = &*it;
    }
    // A file that shrank since it was opened ends where its data ends.
    if (offset >= current_->start + static_cast<qpdf_offset_t>(current_->data.size())) {
        return nullptr;
    }
    return current_;
}

qpdf_offset_t FileSource::findAndSkipNextEOL() {
    // Like qpdf's sources: find the next \r or \n, return its offset, and move past the whole run
    // of end-of-line characters.
    auto at = [&](qpdf_offset_t o) -> int {
        const Block* block = block_at(o);
        if (block == nullptr) return -1;
        return static_cast<unsigned char>(block->data[static_cast<std::size_t>(o - block->start)]);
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
        if (offset_ >= size_) last_offset = size_;
        return 0;
    }
    std::size_t total = 0;
    if (length >= BLOCK_BYTES) {
        // Large reads go straight to the caller's buffer.
        const std::size_t wanted = static_cast<std::size_t>(
            std::min<qpdf_offset_t>(static_cast<qpdf_offset_t>(length), size_ - offset_));
        total = read_at(offset_, buffer, wanted);
    } else {
        while (total < length) {
            qpdf_offset_t at = offset_ + static_cast<qpdf_offset_t>(total);
            const Block* block = block_at(at);
            if (block == nullptr) break;
            std::size_t in_block = static_cast<std::size_t>(at - block->start);
            std::size_t n = std::min(length - total, block->data.size() - in_block);
            std::memcpy(buffer + total, block->data.data() + in_block, n);
            total += n;
        }
    }
    offset_ += static_cast<qpdf_offset_t>(total);
    return total;
}

void FileSource::unreadCh(char) {
    if (offset_ > 0) --offset_;
}

}  // namespace platform
