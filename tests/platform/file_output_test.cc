// The writer's output handed to the file on a thread of its own: the same bytes in the same
// order, and a failing file reported, however the writes fall on the chunks.
#include "platform/pdf/file_output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pdf/pdf.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using platform::FileOutput;
using test_support::TempFolder;

constexpr std::size_t CHUNK = FileOutput::CHUNK;

// Bytes that differ from place to place, so that a chunk out of order or written twice shows.
std::string bytes_of(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the pieces through a FileOutput to path and returns what was written, in order.
std::string write_pieces(const fs::path& path, const std::vector<std::size_t>& sizes) {
    FILE* file = std::fopen(path.string().c_str(), "wb");
    EXPECT_NE(file, nullptr);
    std::string expected;
    {
        FileOutput output(file, path.string());
        unsigned seed = 0;
        for (std::size_t size : sizes) {
            const std::string piece = bytes_of(size, ++seed);
            output.write(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
            expected += piece;
        }
        output.finish_file();
    }
    std::fclose(file);
    return expected;
}

struct PiecesCase {
    const char* name;
    std::vector<std::size_t> sizes;
};

TEST(FileOutput, WritesTheSameBytesInOrderHoweverTheWritesFall) {
    const std::vector<PiecesCase> cases = {
        {"nothing", {}},
        {"less than a chunk", {1, 100, 7}},
        {"exactly one chunk", {CHUNK}},
        {"a byte past a chunk", {CHUNK - 1, 2}},
        {"one write of many chunks", {13 * CHUNK + 5}},
        {"more chunks than are held in flight, in small writes",
         std::vector<std::size_t>(4000, 997)},
        {"large and small in turn", {3 * CHUNK + 1, 1, CHUNK - 1, 0, 2 * CHUNK, 17}},
    };
    TempFolder tmp;
    for (const PiecesCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = tmp.path() / "out.bin";
        const std::string expected = write_pieces(path, c.sizes);
        const std::string written = read_file(path);
        EXPECT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected);
    }
}

// A file that fails on the file's thread, many chunks into the document: the failure reaches the
// writing thread, with the system's reason, while chunks are still in flight (the output then let
// go on the way, as when the writer throws), and nothing waits for ever.
TEST(FileOutput, AFailingFileIsReportedFromTheWritingThread) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    const std::string data = bytes_of(40 * CHUNK, 1);
    FILE* file = std::fopen("/dev/full", "wb");
    ASSERT_NE(file, nullptr);
    int code = 0;
    try {
        FileOutput output(file, "/dev/full");
        output.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
        output.finish_file();
    } catch (const platform::PdfWriteError& e) {
        code = e.code().value();
    }
    std::fclose(file);
    EXPECT_EQ(code, ENOSPC);
}

}  // namespace
