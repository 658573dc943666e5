// When a message must wait for a key press: only in a console window of the program's own.
#include <gtest/gtest.h>

#include "platform/os/os.h"

namespace {

struct ConsoleCase {
    const char* name;
    // The table's braces fill this by position, so reordering the fields of ConsoleUse would
    // silently change what the cases mean.
    platform::ConsoleUse use;
    bool window_closes_with_program;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ConsoleCase; without it a failure would show the struct's raw bytes.
void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }

class WindowOfItsOwn : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(WindowOfItsOwn, OnlyAnUnsharedUnredirectedConsoleCloses) {
    // One changed value is enough to turn the answer: {1, false, false, false} gives true, while a
    // first value of 0 or 2, or a single true flag, gives false.
    EXPECT_EQ(platform::window_closes_with_program(GetParam().use),
              GetParam().window_closes_with_program);
}

INSTANTIATE_TEST_SUITE_P(Consoles, WindowOfItsOwn,
                         ::testing::ValuesIn(std::vector<ConsoleCase>{
                             {"StartedFromExplorer", {1, false, false, false}, true},
                             {"StartedFromACommandPrompt", {2, false, false, false}, false},
                             {"ABatchFileInACommandPrompt", {3, false, false, false}, false},
                             {"NoConsole", {0, false, false, false}, false},
                             {"InputRedirected", {1, true, false, false}, false},
                             {"OutputRedirected", {1, false, true, false}, false},
                             {"ErrorRedirected", {1, false, false, true}, false},
                             {"SharedAndRedirected", {2, true, true, true}, false},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// A terminal window belongs to the terminal: nothing here ever waits.
TEST(WindowOfItsOwn, NeverOnThisSystem) {
    // Asks about the console the test really runs in, so the answer must be false whether or not
    // its output is redirected.
    EXPECT_FALSE(platform::window_closes_with_program(platform::console_use()));
}
#endif

}  // namespace
