// Which file names are a killed run's temporary files, to be removed: only those TempOutput makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/os/os.h"

namespace {

struct NameCase {
    std::string name;
    std::string target;
    bool temporary;
};

TEST(TempOutputNames, OnlyThoseTempOutputMakesCount) {
    const std::string long_target = std::string(230, 'x') + ".pdf";
    const std::string made_for_long =
        platform::utf8_from_path(platform::TempOutput(long_target).path().filename());
    const NameCase cases[] = {
        {".case.pdf.tmp-4242-123456", "case.pdf", true},
        {"..case.pdf.tmp-4242-1.tmp-4242-2", "case.pdf", true},  // one made for a temporary file
        {made_for_long, long_target, true},
        {platform::utf8_from_path(platform::TempOutput("case.pdf").path().filename()), "case.pdf",
         true},
        {"case.pdf.tmp-1-2", "case.pdf", false},  // no leading dot
        {".case.pdf.tmp-1-", "case.pdf", false},
        {".case.pdf.tmp-a-2", "case.pdf", false},
        {".case.pdf.tmp-notes", "case.pdf", false},
        {".other.pdf.tmp-1-2", "case.pdf", false},
        {".case.pdf.old.tmp-1-2", "case.pdf", false},
        {"." + std::string(100, 'x') + ".tmp-1-2", long_target, false},  // too short for a cut
        {"case.pdf", "case.pdf", false},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(platform::is_temp_output_name(c.name, c.target), c.temporary) << c.name;
    }
}

}  // namespace
