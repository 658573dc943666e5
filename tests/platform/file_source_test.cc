#include "platform/pdf/file_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/raw_pdf.h"

namespace {

using platform::FileSource;

std::string pattern(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_from(FileSource& source, qpdf_offset_t offset, std::size_t length) {
    source.seek(offset, SEEK_SET);
    std::string out(length, '\0');
    out.resize(source.read(out.data(), length));
    return out;
}

// Many sources read in turn, more of them than may keep their file open and with more data than
// the shared block cache holds, so that blocks and files are let go and taken up again: every read
// must give the bytes of its own file at that place, whichever block or file was dropped before.
TEST(FileSource, InterleavedReadsOfManySourcesGiveEachFilesOwnBytes) {
    test_support::TempFolder folder;
    const std::size_t sources_count = FileSource::MAX_OPEN_FILES + 20;
    std::vector<std::string> contents;
    std::vector<std::unique_ptr<FileSource>> sources;
    for (std::size_t i = 0; i < sources_count; ++i) {
        // Sizes around block multiples, so that reads meet the last, short block of a file.
        std::size_t size = FileSource::BLOCK_BYTES * (1 + i % 3) + (i * 7919) % 1000;
        contents.push_back(pattern(size, static_cast<unsigned>(i)));
        auto path = folder.path() / ("f" + std::to_string(i) + ".bin");
        write_file(path, contents.back());
        sources.push_back(std::make_unique<FileSource>(path.string()));
    }
    std::mt19937 random(7);
    for (int round = 0; round < 4000; ++round) {
        std::size_t i = random() % sources_count;
        const std::string& bytes = contents[i];
        qpdf_offset_t offset = static_cast<qpdf_offset_t>(random() % (bytes.size() + 10));
        // Mostly token-sized reads, some of them across a block's end, some larger than a block.
        std::size_t length = round % 10 == 0 ? FileSource::BLOCK_BYTES + random() % 5000
                                             : 1 + random() % 300;
        std::string expected =
            static_cast<std::size_t>(offset) < bytes.size()
                ? bytes.substr(static_cast<std::size_t>(offset), length)
                : std::string();
        ASSERT_EQ(read_from(*sources[i], offset, length), expected)
            << "file " << i << ", offset " << offset << ", length " << length;
        EXPECT_EQ(sources[i]->tell(), offset + static_cast<qpdf_offset_t>(expected.size()));
    }
}

// Sources read on several threads at once, each thread its own, more of them than may keep their
// file open and with more data than the cache holds: a thread letting go of another thread's file
// or block must leave what that thread is reading intact. Then each thread reads the sources
// another one read before (as documents opened on workers are written on the main thread).
TEST(FileSource, SourcesReadOnSeveralThreadsGiveEachFilesOwnBytes) {
    test_support::TempFolder folder;
    const std::size_t threads = 4;
    const std::size_t per_thread = FileSource::MAX_OPEN_FILES / threads + 15;
    std::vector<std::string> contents;
    std::vector<std::unique_ptr<FileSource>> sources;
    for (std::size_t i = 0; i < threads * per_thread; ++i) {
        std::size_t size = FileSource::BLOCK_BYTES * (1 + i % 3) + (i * 7919) % 1000;
        contents.push_back(pattern(size, static_cast<unsigned>(i)));
        auto path = folder.path() / ("f" + std::to_string(i) + ".bin");
        write_file(path, contents.back());
        sources.push_back(std::make_unique<FileSource>(path.string()));
    }
    // Thread t reads the sources i with i % threads == (t + shift) % threads.
    auto read_share = [&](std::size_t t, std::size_t shift, std::string& failure) {
        std::mt19937 random(static_cast<unsigned>(t * 31 + shift));
        for (int round = 0; round < 1500 && failure.empty(); ++round) {
            std::size_t i = (random() % per_thread) * threads + (t + shift) % threads;
            const std::string& bytes = contents[i];
            qpdf_offset_t offset = static_cast<qpdf_offset_t>(random() % (bytes.size() + 10));
            std::size_t length =
                round % 10 == 0 ? FileSource::BLOCK_BYTES + random() % 5000 : 1 + random() % 300;
            std::string expected = static_cast<std::size_t>(offset) < bytes.size()
                                       ? bytes.substr(static_cast<std::size_t>(offset), length)
                                       : std::string();
            if (read_from(*sources[i], offset, length) != expected) {
                failure = "file " + std::to_string(i) + ", offset " + std::to_string(offset) +
                          ", length " + std::to_string(length);
            }
        }
    };
    for (std::size_t shift : {0, 1}) {
        std::vector<std::string> failures(threads);
        std::vector<std::thread> pool;
        for (std::size_t t = 0; t < threads; ++t) {
            pool.emplace_back(read_share, t, shift, std::ref(failures[t]));
        }
        for (std::thread& thread : pool) thread.join();
        for (const std::string& failure : failures) EXPECT_EQ(failure, "") << "shift " << shift;
    }
}

TEST(FileSource, ReadAcrossABlockBoundaryJoinsBothBlocks) {
    test_support::TempFolder folder;
    std::string bytes = pattern(FileSource::BLOCK_BYTES * 2 + 10, 3);
    auto path = folder.path() / "a.bin";
    write_file(path, bytes);
    FileSource source(path.string());
    const qpdf_offset_t start = FileSource::BLOCK_BYTES - 50;
    EXPECT_EQ(read_from(source, start, 100), bytes.substr(static_cast<std::size_t>(start), 100));
    EXPECT_EQ(read_from(source, 2 * FileSource::BLOCK_BYTES + 5, 100), bytes.substr(bytes.size() - 5));
    EXPECT_EQ(read_from(source, static_cast<qpdf_offset_t>(bytes.size()), 10), "");
}

// qpdf finds line ends with findAndSkipNextEOL: the offset of the first \r or \n, and the source
// placed after the whole run of them, also where the run spans two blocks.
TEST(FileSource, FindsLineEndsAcrossBlocks) {
    test_support::TempFolder folder;
    std::string bytes(FileSource::BLOCK_BYTES * 2, 'x');
    const std::size_t eol = FileSource::BLOCK_BYTES - 2;
    bytes.replace(eol, 5, "\r\n\n\r\n");
    bytes += "tail";
    auto path = folder.path() / "lines.txt";
    write_file(path, bytes);
    FileSource source(path.string());
    source.seek(100, SEEK_SET);
    EXPECT_EQ(source.findAndSkipNextEOL(), static_cast<qpdf_offset_t>(eol));
    EXPECT_EQ(source.tell(), static_cast<qpdf_offset_t>(eol + 5));
    // No line end after this: the end of the file is returned and the source stands there.
    EXPECT_EQ(source.findAndSkipNextEOL(), static_cast<qpdf_offset_t>(bytes.size()));
    EXPECT_EQ(source.tell(), static_cast<qpdf_offset_t>(bytes.size()));
}

// A file cut short while it is open ends where its data ends: reads give what is left and then
// nothing, never bytes of another file or of an earlier read.
TEST(FileSource, FileThatShrankEndsWhereItsDataEnds) {
    test_support::TempFolder folder;
    std::string bytes = pattern(FileSource::BLOCK_BYTES * 3, 5);
    auto path = folder.path() / "shrinks.bin";
    write_file(path, bytes);
    FileSource source(path.string());
    EXPECT_EQ(read_from(source, 10, 20), bytes.substr(10, 20));
    std::filesystem::resize_file(path, FileSource::BLOCK_BYTES + 100);
    EXPECT_EQ(read_from(source, FileSource::BLOCK_BYTES + 50, 100),
              bytes.substr(FileSource::BLOCK_BYTES + 50, 50));
    EXPECT_EQ(read_from(source, 2 * FileSource::BLOCK_BYTES + 10, 100), "");
    EXPECT_EQ(read_from(source, 2 * FileSource::BLOCK_BYTES + 10, FileSource::BLOCK_BYTES), "");
}

}  // namespace
