#include "plan/digests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan/inputs.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

// Each file's digest is its own, in the order asked, whatever the number of threads and whatever
// order they finish in; a file that cannot be read fails when its digest is asked for, not the
// others.
TEST(FileDigests, EachFileGetsItsOwnDigestOrFailure) {
    TempFolder folder;
    std::vector<fs::path> paths;
    for (int i = 0; i < 12; ++i) {
        paths.push_back(folder.path() / ("f" + std::to_string(i) + ".bin"));
        if (i == 5) continue;  // missing
        // Sizes far apart, so that the threads finish out of order.
        test_support::write_file(paths.back(), std::string((i % 3) * 700000 + i, char('a' + i)));
    }
    for (unsigned threads : {1u, 3u, 64u}) {
        SCOPED_TRACE(threads);
        plan::FileDigests digests(paths, threads);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (i == 5) {
                EXPECT_THROW(digests.get(i), std::runtime_error);
            } else {
                EXPECT_EQ(digests.get(i), plan::sha256_file(paths[i])) << i;
            }
        }
    }
    // Left before every digest was asked for (a run stopped at its first input), it waits for
    // the files being read and ends.
    plan::FileDigests left(paths, 4);
    EXPECT_EQ(left.get(0), plan::sha256_file(paths[0]));
}

}  // namespace
