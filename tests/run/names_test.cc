// File and folder names that a shell, a parser or a file system might take for something else.
// None may change which files are read, where anything is written, or what program runs.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/pdf/pdf.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::ProcessResult;
using test_support::TempFolder;

// Every path under root, with its kind and, for files, its bytes: what a run may not change.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
        const fs::path& p = it->path();
        std::string key = p.lexically_relative(root).string();
        if (fs::is_symlink(it->symlink_status())) {
            out[key] = "link to " + fs::read_symlink(p).string();
        } else if (it->is_directory()) {
            out[key] = "folder";
        } else {
            out[key] = test_support::read_file(p);
        }
    }
    return out;
}

struct Input {
    std::string name;
    int pages = 1;
};

struct NameCase {
    std::string name;
    std::string folder;    // the input folder, under the test's own folder
    std::string argument;  // what the command line says; the folder when empty
    std::vector<Input> inputs;
    // Further entries made in the folder; outside is a folder beside it that the run must not
    // touch.
    std::function<void(const fs::path& folder, const fs::path& outside)> extra;
    std::string bundle_name;             // the bundle file's expected name
    std::vector<std::string> bookmarks;  // after "INDEX", in order
    int pages = 0;                       // the bundle's expected page count
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

const std::string LONG_NAME(255, 'n');
const std::string LONG_PDF_NAME = std::string(251, 'p') + ".pdf";

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

const std::string LONG_CJK_NAME = repeated("\u6587", 85);  // 255 bytes of UTF-8

std::vector<NameCase> name_cases() {
    return {
        {"SpacesAndQuotes",
         "Case 'one' \"two\"",
         "",
         {{"a b.pdf"}, {"it's.pdf", 2}, {"say \"hi\".pdf"}},
         nullptr,
         "Case 'one' _two_.pdf",
         {"A. a b", "B. it's", "C. say \"hi\""},
         1 + 2 + 3 + 2},
        {"ShellCharacters",
         "a & b; c $(touch made-by-shell) `touch made-by-backtick` %PATH% !x",
         "",
         {{"$(touch made-by-input).pdf"}, {"; rm -rf ~.pdf"}, {"& x %d %n !!.pdf"}},
         nullptr,
         "a & b; c $(touch made-by-shell) `touch made-by-backtick` %PATH% !x.pdf",
         {"A. $(touch made-by-input)", "B. & x %d %n !!", "C. ; rm -rf ~"},
         1 + 3 * 2},
        {"LeadingDash",
         "-rf",
         "-rf",
         {{"-n.pdf"}, {"--help.pdf"}},
         nullptr,
         "-rf.pdf",
         {"A. --help", "B. -n"},
         1 + 2 * 2},
        {"NonAsciiLetters",
         "\u00DCn\u00EFc\u00F8d\u00E9 \u6587\u4EF6 "
         "\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC",
         "",
         {{"\u00E4.pdf"}, {"Zebra.pdf"}, {"\u00C9clair.pdf"}, {"\u4E2D\u6587.pdf"}},
         nullptr,
         "\u00DCn\u00EFc\u00F8d\u00E9 \u6587\u4EF6 "
         "\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC.pdf",
         // Ordered by lower-cased code points: z (7A) before \u00E4 (E4) before \u00E9 (E9).
         {"A. Zebra", "B. \u00E4", "C. \u00C9clair", "D. \u4E2D\u6587"},
         1 + 4 * 2},
        {"NamesAtTheLengthLimit",
         LONG_NAME,
         "",
         {{LONG_PDF_NAME}},
         nullptr,
         // The bundle file's name is held to the same limit.
         std::string(251, 'n') + ".pdf",
         {"A. " + std::string(251, 'p')},
         1 + 2},
        {"LongNameCutAtACharacterBoundary",
         LONG_CJK_NAME,
         "",
         {{"a.pdf"}},
         nullptr,
         // 85 three-byte characters less the room for ".pdf": 83 whole ones, none cut in half.
         repeated("\u6587", 83) + ".pdf",
         {"A. a"},
         1 + 2},
        {"TheNineReplacedCharacters",
         "a<b>c:d\"e\\f|g?h*i x<>:\"\\|?*y",
         "",
         {{"q<1>.pdf"}, {"w:2?*.pdf"}, {"back\\slash|bar.pdf"}},
         nullptr,
         "a_b_c_d_e_f_g_h_i x_y.pdf",
         {"A. back\\slash|bar", "B. q<1>", "C. w:2?*"},
         1 + 3 * 2},
        {"LinksToFilesAndFolders",
         "links",
         "",
         {{"a plain.pdf"}},
         [](const fs::path& folder, const fs::path& outside) {
             test_support::write_simple_pdf(outside / "target.pdf", {.page_count = 3});
             fs::create_directories(outside / "folder.pdf");
             test_support::write_simple_pdf(outside / "folder.pdf" / "inside.pdf", {});
             fs::create_symlink(outside / "target.pdf", folder / "b link to a file.pdf");
             fs::create_symlink("a plain.pdf", folder / "c relative link.pdf");
             fs::create_directory_symlink(outside / "folder.pdf",
                                          folder / "d link to a folder.pdf");
             fs::create_symlink(outside / "missing.pdf", folder / "e broken link.pdf");
             fs::create_symlink(outside / "target.pdf", folder / "MERGED_OUTPUT.pdf");
             fs::create_directories(folder / "f folder.pdf");
             test_support::write_simple_pdf(folder / "f folder.pdf" / "nested.pdf", {});
         },
         "links.pdf",
         {"A. a plain", "B. b link to a file", "C. c relative link"},
         1 + 2 + 4 + 2},
        {"FolderReachedThroughALink",
         "real folder",
         "shortcut",
         {{"a.pdf", 2}},
         [](const fs::path& folder, const fs::path&) {
             fs::create_directory_symlink(folder, folder.parent_path() / "shortcut");
         },
         "real folder.pdf",
         {"A. a"},
         1 + 3},
    };
}

class Names : public ::testing::TestWithParam<NameCase> {};

TEST_P(Names, ReadOnlyTheInputsAndWriteOnlyTheBundle) {
    const NameCase& c = GetParam();
    TempFolder tmp;
    TempFolder log_folder;
    const fs::path root = tmp.path() / "work";
    const fs::path folder = root / c.folder;
    const fs::path outside = root / "outside";
    fs::create_directories(folder);
    fs::create_directories(outside);
    for (const Input& input : c.inputs) {
        test_support::write_simple_pdf(folder / input.name, {.page_count = input.pages});
    }
    if (c.extra) c.extra(folder, outside);
    const auto before = snapshot(tmp.path());

    const fs::path log = log_folder.path() / "xdg-open.log";
    ProcessResult r = test_support::run_process(
        test_support::tool_executable(), {c.argument.empty() ? c.folder : c.argument}, root,
        {"XDG_OPEN_LOG=" + log.string()}, {.timeout_seconds = 120});
    const fs::path bundle = folder / "Bundle" / c.bundle_name;
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "Wrote: " + bundle.string() + "\n");
    EXPECT_EQ(r.err, "");
    // The viewer, and only it, ran once, with the bundle's path as its one argument.
    EXPECT_EQ(test_support::read_file(log), bundle.string() + "\n");

    // Nothing changed but the new Bundle folder holding the bundle alone; no command in a name ran.
    auto after = snapshot(tmp.path());
    const std::string bundle_dir_key = (folder / "Bundle").lexically_relative(tmp.path()).string();
    const std::string bundle_key = bundle.lexically_relative(tmp.path()).string();
    ASSERT_EQ(after.count(bundle_dir_key), 1u);
    ASSERT_EQ(after.count(bundle_key), 1u) << "no bundle at " << bundle_key;
    after.erase(bundle_dir_key);
    after.erase(bundle_key);
    EXPECT_EQ(after, before);

    platform::PdfDocument doc = platform::open_pdf(bundle);
    EXPECT_EQ(platform::page_count(doc), c.pages);
    std::vector<std::string> titles;
    for (const auto& item : platform::read_outline(doc)) titles.push_back(item.title.value_or(""));
    std::vector<std::string> expected = {"INDEX"};
    expected.insert(expected.end(), c.bookmarks.begin(), c.bookmarks.end());
    EXPECT_EQ(titles, expected);
}

INSTANTIATE_TEST_SUITE_P(Awkward, Names, ::testing::ValuesIn(name_cases()),
                         [](const auto& info) { return info.param.name; });

// More inputs than a process may have files open at once: every input is read, none is left out.
TEST(ManyInputs, TwoThousandInputsUnderTheDefaultOpenFileLimit) {
    constexpr int INPUTS = 2000;
    TempFolder tmp;
    const fs::path folder = tmp.path() / "many";
    fs::create_directories(folder);
    for (int i = 0; i < INPUTS; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "doc %04d.pdf", i);
        test_support::write_simple_pdf(folder / name, {});
    }
    ProcessResult r = test_support::run_process(test_support::tool_executable(), {"many"},
                                                tmp.path(), {"XDG_OPEN_FAIL=1"},
                                                {.open_files = 1024, .timeout_seconds = 240});
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.exit_status, 0) << r.err.substr(0, 2000);
    const fs::path bundle = folder / "Bundle" / "many.pdf";
    platform::PdfDocument doc = platform::open_pdf(bundle);
    std::vector<platform::OutlineEntry> outline = platform::read_outline(doc);
    ASSERT_EQ(outline.size(), INPUTS + 1u);
    const int index_pages = platform::page_count(doc) - 2 * INPUTS;
    ASSERT_GE(index_pages, 1);
    // The last input, annexure BXX (2000 = 2 * 676 + 24 * 26 + 24), stands at the end.
    EXPECT_EQ(outline.back().title, "BXX. doc 1999");
    EXPECT_EQ(outline.back().page_0based, index_pages + 2 * (INPUTS - 1));
    auto text = test_support::run_shell(
        "pdftotext -f " + std::to_string(platform::page_count(doc)) + " -l " +
        std::to_string(platform::page_count(doc)) + " '" + bundle.string() + "' -");
    EXPECT_NE(text.out.find("Page 1"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Annexure BXX"), std::string::npos) << text.out;
}

}  // namespace
