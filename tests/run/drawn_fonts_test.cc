// The fonts of the pages the tool draws (index, cover sheets, stamps): every one embedded as a
// subset, one font object of each face for the whole bundle however many pages use it, in the
// bundle and in the work files written on the way, and every text extracting as it was given.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/author.h"
#include "common/work_files.h"
#include "run/bundle_run.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::RawPdf;
using test_support::TempFolder;

// A page of a blue square and no text: the bundle's only fonts are the tool's own.
void write_fontless_page(const fs::path& path) {
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>");
    pdf.add_stream("", "0 0 1 rg 100 100 50 50 re f");
    pdf.write(path, "/Root 1 0 R");
}

struct FontRow {
    std::string face;  // the name without its subset tag
    bool embedded = false;
    bool subset = false;
    bool to_unicode = false;
};

// pdffonts' rows: every font of every page, each font object once.
std::vector<FontRow> fonts_of(const fs::path& pdf) {
    auto result = test_support::run_shell("pdffonts '" + pdf.string() + "'");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    std::vector<FontRow> rows;
    std::istringstream lines(result.out);
    std::string line;
    static const std::regex row_re(
        R"(^(?:[A-Z]{6}\+)?(\S+)\s.*\s(yes|no)\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+\s*$)");
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, row_re)) continue;
        rows.push_back({m[1], m[2] == "yes", m[3] == "yes", m[4] == "yes"});
    }
    return rows;
}

// The words pdftotext reads, each in reading order (right-to-left ones too).
std::set<std::string> words_of(const fs::path& pdf) {
    auto result = test_support::run_shell("pdftotext -bbox-layout '" + pdf.string() + "' -");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    std::set<std::string> words;
    static const std::regex word_re(R"(<word [^>]*>([^<]*)</word>)");
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), word_re);
         it != std::sregex_iterator(); ++it) {
        words.insert((*it)[1]);
    }
    return words;
}

struct FontsCase {
    std::string name;
    std::vector<std::string> titles;  // one document each, in name order
    std::vector<std::string> faces;   // the faces the drawn pages use, each once
    int wrong_estimate = 0;           // an index page count to start from that is not right
};

void PrintTo(const FontsCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> numbered(const std::string& title, int count) {
    std::vector<std::string> titles;
    for (int i = 0; i < count; ++i) {
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%02d ", i);
        titles.push_back(prefix + title);
    }
    return titles;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> LIBERATION = {"LiberationSans", "LiberationSans-Bold",
                                             "LiberationSans-Italic"};

std::vector<FontsCase> fonts_cases() {
    return {
        {"LatinNames", numbered("Letter of demand", 12), LIBERATION},
        // Two passes: the run draws everything again for the real index page count.
        {"LatinNamesDrawnTwice", numbered("Founding affidavit", 45), LIBERATION, 1},
        {"ChineseHebrewAndGreekNames",
         joined(
             joined(numbered("\u5408\u540C\u534F\u8BAE\u4E66", 10),
                    numbered("\u05D7\u05D5\u05D6\u05D4 \u05E9\u05DB\u05D9\u05E8\u05D5\u05EA", 3)),
             numbered("\u03A3\u03CD\u03BC\u03B2\u03B1\u03C3\u03B7", 3)),
         joined(LIBERATION, {"DejaVuSans", "DroidSansFallback"})},
    };
}

class DrawnFonts : public ::testing::TestWithParam<FontsCase> {};

TEST_P(DrawnFonts, EveryFontEmbeddedOnceForTheWholeBundle) {
    const FontsCase& c = GetParam();
    TempFolder tmp;
    const fs::path folder = tmp.path() / "Case";
    fs::create_directories(folder);
    common::AUTHOR = "A. Clerk";
    for (const std::string& title : c.titles) write_fontless_page(folder / (title + ".pdf"));

    // The merged and numbered work files as the run wrote them, before the index joins them.
    const fs::path merged_copy = tmp.path() / "merged.pdf";
    const fs::path numbered_copy = tmp.path() / "numbered.pdf";
    run::RunOptions options;
    options.stage_finished = [&](const std::string& stage) {
        const fs::path bundle_dir = folder / common::BUNDLE_FOLDER_NAME;
        if (stage == "merge") {
            fs::copy_file(bundle_dir / common::OUTPUT_NAME, merged_copy,
                          fs::copy_options::overwrite_existing);
        } else if (stage == "stamp") {
            fs::copy_file(bundle_dir / common::NUMBERED_NAME, numbered_copy,
                          fs::copy_options::overwrite_existing);
        }
    };
    if (c.wrong_estimate > 0) {
        options.estimate_index_pages = [&](const plan::Plan&, const std::vector<std::string>&) {
            return c.wrong_estimate;
        };
    }
    const fs::path bundle = run::build_bundle_for_folder(folder, options);

    for (const fs::path& file : {bundle, merged_copy, numbered_copy}) {
        SCOPED_TRACE(file.filename().string());
        std::map<std::string, int> objects_of_face;
        for (const FontRow& row : fonts_of(file)) {
            EXPECT_TRUE(row.embedded && row.subset && row.to_unicode) << row.face;
            ++objects_of_face[row.face];
        }
        std::map<std::string, int> once;
        for (const std::string& face : c.faces) once[face] = 1;
        EXPECT_EQ(objects_of_face, once);

        auto check = test_support::run_shell("qpdf --check '" + file.string() + "' 2>&1");
        EXPECT_EQ(check.exit_status, 0) << check.out;
        // Each title reads as given: word by word, or whole where the drawing carries its text
        // (a right-to-left one).
        const std::set<std::string> words = words_of(file);
        for (const std::string& title : c.titles) {
            if (words.count(title) == 1) continue;
            std::istringstream title_words(title);
            for (std::string word; title_words >> word;) {
                EXPECT_EQ(words.count(word), 1u) << word << " of " << title;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Names, DrawnFonts, ::testing::ValuesIn(fonts_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
