#include "platform/pdf/file_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <qpdf/QUtil.hh>
#include <stdexcept>
#include <unordered_map>
#include <utility>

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

// The sources whose file is open, most recently read last. One thread only.
std::list<FileSource*>& open_sources() {
    static std::list<FileSource*> sources;
    return sources;
}

using BlockKey = std::pair<const FileSource*, qpdf_offset_t>;  // owner and block number
struct BlockKeyHash {
    std::size_t operator()(const BlockKey& key) const {
        return std::hash<const void*>()(key.first) ^
               (std::hash<qpdf_offset_t>()(key.second) * 0x9E3779B97F4A7C15ULL);
    }
};

// The blocks of all sources, least recently used first. One thread only.
struct BlockCache {
    std::list<FileSource::Block> blocks;
    std::unordered_map<BlockKey, std::list<FileSource::Block>::iterator, BlockKeyHash> index;
};

BlockCache& block_cache() {
    static BlockCache cache;
    return cache;
}

qpdf_offset_t block_number(qpdf_offset_t offset) {
    return offset / static_cast<qpdf_offset_t>(FileSource::BLOCK_BYTES);
}

}  // namespace

FileSource::FileSource(const std::string& path) : path_(path) {
    last_offset = 0;
    ensure_open();
    QUtil::seek(file_, 0, SEEK_END);
    size_ = QUtil::tell(file_);
}

FileSource::~FileSource() {
    release();
    BlockCache& cache = block_cache();
    for (auto it = cache.blocks.begin(); it != cache.blocks.end();) {
        if (it->owner == this) {
            cache.index.erase({this, block_number(it->start)});
            it = cache.blocks.erase(it);
        } else {
            ++it;
        }
    }
}

void FileSource::release() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
        open_sources().erase(open_position_);
    }
}

void FileSource::ensure_open() {
    auto& sources = open_sources();
    if (file_ != nullptr) {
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
    open_position_ = sources.insert(sources.end(), this);
    while (sources.size() > MAX_OPEN_FILES) sources.front()->release();
}

std::size_t FileSource::read_at(qpdf_offset_t offset, char* buffer, std::size_t length) {
    ensure_open();
    std::size_t total = 0;
#if defined(_WIN32)
    QUtil::seek(file_, offset, SEEK_SET);
    total = std::fread(buffer, 1, length, file_);
    if (total < length && std::ferror(file_)) {
        throw std::runtime_error(path_ + ": read failed: " + std::strerror(errno));
    }
#else
    // One system call per read, with no seek before it.
    const int fd = fileno(file_);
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
    if (current_ != nullptr && offset >= current_->start &&
        offset < current_->start + static_cast<qpdf_offset_t>(current_->data.size())) {
        return current_;
    }
    if (offset >= size_) return nullptr;
    BlockCache& cache = block_cache();
    const qpdf_offset_t number = block_number(offset);
    auto found = cache.index.find({this, number});
    if (found != cache.index.end()) {
        cache.blocks.splice(cache.blocks.end(), cache.blocks, found->second);
        current_ = &*found->second;
    } else {
        // The least recently used block makes room, its buffer reused.
        if (cache.blocks.size() >= MAX_CACHED_BLOCKS) {
            auto oldest = cache.blocks.begin();
            cache.index.erase({oldest->owner, block_number(oldest->start)});
            if (oldest->owner->current_ == &*oldest) oldest->owner->current_ = nullptr;
            cache.blocks.splice(cache.blocks.end(), cache.blocks, oldest);
        } else {
            cache.blocks.emplace_back();
        }
        auto it = std::prev(cache.blocks.end());
        it->owner = this;
        it->start = number * static_cast<qpdf_offset_t>(BLOCK_BYTES);
        try {
            const std::size_t wanted = static_cast<std::size_t>(std::min<qpdf_offset_t>(
                static_cast<qpdf_offset_t>(BLOCK_BYTES), size_ - it->start));
            it->data.resize(wanted);
            it->data.resize(read_at(it->start, it->data.data(), wanted));
        } catch (...) {
            cache.blocks.erase(it);
            throw;
        }
        cache.index.emplace(BlockKey{this, number}, it);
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
