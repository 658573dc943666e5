// Scanned pages get an invisible text layer where their words stand: every kind of scan, made in
// the test from a page the canvas types; pages that carry their words already (born digital, or a
// scan with the text its scanner laid over it) are left as they are. Bad scans leave their page as
// it is and the bundle is made all the same.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>
#include <sstream>

#include "assemble/merge.h"
#include "assemble/text_layer.h"
#include "plan/inputs.h"
#include "platform/draw/canvas.h"
#include "platform/pdf/jpeg.h"
#include "run/bundle_run.h"
#include "tests/support/named_case.h"
#include "tests/support/raw_pdf.h"
#include "tests/support/render_check.h"
#include "tests/support/scan_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::GrayPixels;
using test_support::PlacedWord;
using test_support::PrintTo;
using test_support::TempFolder;

// The bundle page of the one input's one page: after the index and the cover sheet.
constexpr int BUNDLE_PAGE = 3;
// How far a word read from the scan may stand from where it was typed, in points.
constexpr double NEAR = 4;
constexpr const char* A4_BOX = "/MediaBox [0 0 595.28 841.89]";

// What the cases make their scans from: the typed page, written to work/, and its 300 dpi picture.
struct Sources {
    fs::path work;
    fs::path typed;
    GrayPixels gray;
    std::string jpeg() const {
        return platform::jpeg_from_pixels(gray.width, gray.height, 1, gray.pixels);
    }
};

std::string jpeg_of(const GrayPixels& g) {
    return platform::jpeg_from_pixels(g.width, g.height, 1, g.pixels);
}

std::string a4_jpeg_scan(const Sources& s, const std::string& typed_over = "") {
    return test_support::jpeg_scan_pdf(s.jpeg(), s.gray.width, s.gray.height, A4_BOX,
                                       "0 0 595.28 841.89", typed_over);
}

bool near(const PlacedWord& a, const PlacedWord& b) {
    return a.text == b.text && std::fabs(a.x_centre() - b.x_centre()) <= NEAR &&
           std::fabs(a.y_centre() - b.y_centre()) <= NEAR;
}

// The words of the bundle page other than its stamp (at the top right, above 30 points).
std::vector<PlacedWord> page_words(const fs::path& bundle) {
    std::vector<PlacedWord> words;
    for (PlacedWord& w : test_support::extracted_words(bundle, BUNDLE_PAGE)) {
        if (w.y_max > 30) words.push_back(std::move(w));
    }
    return words;
}

// How many fonts of the page pdffonts lists as not embedded.
int fonts_not_embedded(const fs::path& pdf, int page_1based) {
    const std::string page = std::to_string(page_1based);
    auto result = test_support::run_shell("pdffonts -f " + page + " -l " + page + " '" +
                                          pdf.string() + "'");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    static const std::regex row_re(R"(\s(yes|no)\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+\s*$)");
    int count = 0;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_search(line, m, row_re) && m[1] == "no") ++count;
    }
    return count;
}

struct ScanCase {
    std::string name;
    std::function<std::string(const Sources&)> make;
    bool has_its_text = false;  // born digital, or a scan that carries its words: left unread
};

// A PDF string of the bytes: literal, with escapes, or hexadecimal.
std::string pdf_string(const std::string& bytes, bool hexadecimal) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = hexadecimal ? "<" : "(";
    for (unsigned char c : bytes) {
        if (hexadecimal) {
            out += digits[c >> 4];
            out += digits[c & 15];
        } else if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x80) {  // in octal, as some writers keep their strings ASCII
            out += '\\';
            out += static_cast<char>('0' + (c >> 6));
            out += static_cast<char>('0' + ((c >> 3) & 7));
            out += static_cast<char>('0' + (c & 7));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + (hexadecimal ? ">" : ")");
}

// The typed page's lines as the invisible text (3 Tr) a scanner's OCR lays over its picture,
// each line where it was typed: shown whole, or in a text array of a hexadecimal half and a
// literal half.
std::string invisible_lines(bool in_arrays) {
    std::string layer = "BT 3 Tr /F1 12 Tf\n";
    double y = 841.89 - 90;
    for (const std::string& line : test_support::affidavit_lines()) {
        const std::string bytes = platform::win_ansi_bytes(line);
        layer += "1 0 0 1 72 " + std::to_string(y) + " Tm ";
        if (in_arrays) {
            const std::size_t cut = bytes.find(' ', bytes.size() / 2);
            layer += "[" + pdf_string(bytes.substr(0, cut), true) + " 0 " +
                     pdf_string(bytes.substr(cut), false) + "] TJ\n";
        } else {
            layer += pdf_string(bytes, false) + " Tj\n";
        }
        y -= 12 * 1.8;
    }
    return layer + "ET\n";
}

std::vector<ScanCase> scan_cases() {
    return {
        {"GreyJpeg", [](const Sources& s) { return a4_jpeg_scan(s); }},
        {"BilevelG4",
         [](const Sources& s) { return test_support::g4_scan_pdf(s.gray, 300, s.work); }},
        {"Colour200Dpi",
         [](const Sources& s) {
             const fs::path blue = s.work / "blue.pdf";
             test_support::write_file(
                 blue, test_support::typed_page_pdf(test_support::affidavit_lines(), 12, true));
             return test_support::colour_scan_pdf(blue, 200, s.work);
         }},
        // Stored landscape, turned a quarter clockwise by /Rotate: readers show it upright.
        {"SidewaysShownUpright",
         [](const Sources& s) {
             const GrayPixels turned = s.gray.turned_counterclockwise();
             return test_support::jpeg_scan_pdf(jpeg_of(turned), turned.width, turned.height,
                                                "/MediaBox [0 0 841.89 595.28] /Rotate 90",
                                                "0 0 841.89 595.28");
         }},
        // The exhibit mark typed again over its own picture, as a stamping program leaves it.
        {"TypedLineOver",
         [](const Sources& s) {
             return a4_jpeg_scan(s, "BT /F1 12 Tf 72 751.89 Td (EXHIBIT FA1) Tj ET\n");
         }},
        // A larger sheet cut to the page by its crop box, away from the origin.
        {"UnderCropBox",
         [](const Sources& s) {
             return test_support::jpeg_scan_pdf(s.jpeg(), s.gray.width, s.gray.height,
                                                "/MediaBox [0 0 700 950] /CropBox [40 60 635.28 "
                                                "901.89]",
                                                "40 60 595.28 841.89");
         }},
        // Three times A4 each way: too many pixels at 300 dpi, read at a lower resolution. The
        // A4 step brings it back to the typed page's size.
        {"HugePageReadAtLowerResolution",
         [](const Sources& s) {
             return test_support::jpeg_scan_pdf(s.jpeg(), s.gray.width, s.gray.height,
                                                "/MediaBox [0 0 1785.84 2525.67]",
                                                "0 0 1785.84 2525.67");
         }},
        // The picture placed after what other writers put in content: a comment, an inline
        // image whose data would open a string and an array, and the picture named with a #xx
        // code (a second, tiny drawing of it follows).
        {"PlacedAfterUnusualContent",
         [](const Sources& s) {
             return test_support::jpeg_scan_pdf(
                 s.jpeg(), s.gray.width, s.gray.height, A4_BOX, "0 0 595.28 841.89", "",
                 "% a comment (not a string\n"
                 "q 4 0 0 1 20 20 cm BI /W 4 /H 1 /CS /G /BPC 8 ID ((<[ EI Q\n"
                 "q 595.28 0 0 841.89 0 0 cm /Sc#61n Do Q q 1 0 0 1 0 0 cm");
         }},
        {"BornDigitalControl", [](const Sources& s) { return test_support::read_file(s.typed); },
         true},
        // Scans that carry their words, as scanners write them, are searchable already.
        {"ScanWithItsTextInLines",
         [](const Sources& s) { return a4_jpeg_scan(s, invisible_lines(false)); }, true},
        {"ScanWithItsTextInArrays",
         [](const Sources& s) { return a4_jpeg_scan(s, invisible_lines(true)); }, true},
    };
}

class ScanFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        sources_.work = tmp_.path() / "work";
        folder_ = tmp_.path() / "Exhibits";
        fs::create_directories(sources_.work);
        fs::create_directories(folder_);
        sources_.typed = sources_.work / "typed.pdf";
        test_support::write_file(sources_.typed,
                                 test_support::typed_page_pdf(test_support::affidavit_lines()));
        sources_.gray = test_support::rasterized_gray(sources_.typed, 300);
    }
    TempFolder tmp_;
    Sources sources_;
    fs::path folder_;
};

class ScannedPages : public ScanFolder, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScannedPages, WordsStandWhereTheyWereTypedOnce) {
    const ScanCase& c = GetParam();
    const fs::path input = folder_ / "scan.pdf";
    test_support::write_file(input, c.make(sources_));
    if (!c.has_its_text) {
        // The fixture is a scan: its picture holds every word, its text at most the exhibit mark.
        EXPECT_LE(test_support::extracted_words(input, 1).size(), 2u);
    }

    run::RunOptions options;
    std::vector<std::pair<std::string, int>> read_stages;
    int last_done = 0;
    options.stage_started = [&](const std::string& stage, int pages) {
        if (stage == "scans") read_stages.emplace_back(stage, pages);
    };
    options.stage_progress = [&](const std::string& stage, int done) {
        if (stage == "scans") last_done = done;
    };
    const fs::path bundle = run::build_bundle_for_folder(folder_, options);
    // The progress line counts the scanned pages; a run without any shows no such step.
    if (c.has_its_text) {
        EXPECT_TRUE(read_stages.empty());
    } else {
        EXPECT_EQ(read_stages, (std::vector<std::pair<std::string, int>>{{"scans", 1}}));
        EXPECT_EQ(last_done, 1);
    }
    const std::vector<PlacedWord> typed = test_support::extracted_words(sources_.typed, 1);
    const std::vector<PlacedWord> found = page_words(bundle);
    ASSERT_GT(typed.size(), 80u);

    int matched = 0;
    std::string missed;
    for (const PlacedWord& t : typed) {
        if (std::any_of(found.begin(), found.end(), [&](const PlacedWord& f) { return near(t, f); })) {
            ++matched;
            continue;
        }
        missed += " \"" + t.text + "\"";
        // What stands there instead, if anything.
        for (const PlacedWord& f : found) {
            if (std::fabs(f.x_centre() - t.x_centre()) <= NEAR * 3 &&
                std::fabs(f.y_centre() - t.y_centre()) <= NEAR) {
                missed += " (read \"" + f.text + "\")";
            }
        }
    }
    const double share = static_cast<double>(matched) / static_cast<double>(typed.size());
    EXPECT_GE(share, c.has_its_text ? 1.0 : 0.95)
        << matched << " of " << typed.size() << " words; not where typed:" << missed;
    // No word twice at one place: the typed exhibit mark is not read again from the picture, and
    // a page with its text gets no second layer.
    for (const PlacedWord& f : found) {
        const auto copies = std::count_if(found.begin(), found.end(),
                                          [&](const PlacedWord& g) { return near(f, g); });
        EXPECT_EQ(copies, 1) << f.text << " at " << f.x_min << ", " << f.y_min;
    }
    if (c.has_its_text) {
        EXPECT_EQ(found.size(), typed.size());
    }
    // The text layer's font travels with the bundle: only the page's own fonts may be missing.
    EXPECT_EQ(fonts_not_embedded(bundle, BUNDLE_PAGE), fonts_not_embedded(input, 1));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScannedPages, ::testing::ValuesIn(scan_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// A scan that cannot be read leaves its page as it is, without a text layer; the bundle is made.
std::vector<ScanCase> bad_scan_cases() {
    return {
        // The picture's data cut off halfway and the rest overwritten: only its top is drawn.
        {"DamagedJpeg",
         [](const Sources& s) {
             std::string jpeg = s.jpeg();
             for (std::size_t i = jpeg.size() / 2; i < jpeg.size() - 2; ++i) jpeg[i] = '\x17';
             return test_support::jpeg_scan_pdf(jpeg, s.gray.width, s.gray.height, A4_BOX,
                                                "0 0 595.28 841.89");
         }},
        // A good scan, and a picture over it that the renderer cannot decode.
        {"PageTheRendererCannotDraw",
         [](const Sources& s) {
             test_support::RawPdf pdf;
             pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
             pdf.add("");
             pdf.add_stream("/Type /XObject /Subtype /Image /Width " +
                                std::to_string(s.gray.width) + " /Height " +
                                std::to_string(s.gray.height) +
                                " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                            s.jpeg());
             pdf.add_stream("/Type /XObject /Subtype /Image /Width 400 /Height 400 "
                            "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /JPXDecode",
                            std::string(3000, '\x5a'));
             const int content = pdf.add_stream(
                 "", "q 595.28 0 0 841.89 0 0 cm /Scan Do Q q 100 0 0 100 400 40 cm /Logo Do Q");
             const int page =
                 pdf.add(std::string("<< /Type /Page /Parent 2 0 R ") + A4_BOX +
                         " /Resources << /XObject << /Scan 3 0 R /Logo 4 0 R >> >> /Contents " +
                         std::to_string(content) + " 0 R >>");
             pdf.set(2, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
             return pdf.bytes("/Root 1 0 R");
         }},
        // 256 million white pixels: more than the renderer is let decode for one picture.
        {"PictureTooLarge",
         [](const Sources&) {
             test_support::RawPdf pdf;
             pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
             pdf.add("");
             pdf.add_stream("/Type /XObject /Subtype /Image /Width 16000 /Height 16000 "
                            "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                            test_support::flate_bytes_of_repeated('\xff', 16000u * 16000u));
             const int content = pdf.add_stream("", "q 595.28 0 0 841.89 0 0 cm /Scan Do Q");
             const int page = pdf.add(std::string("<< /Type /Page /Parent 2 0 R ") + A4_BOX +
                                      " /Resources << /XObject << /Scan 3 0 R >> >> /Contents " +
                                      std::to_string(content) + " 0 R >>");
             pdf.set(2, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
             return pdf.bytes("/Root 1 0 R");
         }},
    };
}

class BadScans : public ScanFolder, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(BadScans, LeaveThePageAsItIs) {
    const fs::path input = folder_ / "scan.pdf";
    test_support::write_file(input, GetParam().make(sources_));
    const fs::path bundle = run::build_bundle_for_folder(folder_);
    EXPECT_TRUE(page_words(bundle).empty());
    // The page still draws.
    const test_support::Rendered shown = test_support::render_page(bundle, BUNDLE_PAGE, 20);
    EXPECT_GT(shown.width, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, BadScans, ::testing::ValuesIn(bad_scan_cases()),
                         [](const auto& info) { return info.param.name; });

// Languages that cannot be loaded leave every page unread; the languages built in read it.
TEST_F(ScanFolder, LanguagesThatCannotBeLoadedLeaveThePagesUnread) {
    const fs::path scan = sources_.work / "scan.pdf";
    test_support::write_file(scan, a4_jpeg_scan(sources_));
    const platform::PdfDocument doc = platform::open_pdf(scan);
    const std::vector<assemble::ScannedPage> pages = {{0, 595.28, 841.89, {}}};
    const std::string_view english = platform::built_in_languages().front().data;
    const std::vector<std::vector<platform::LanguageData>> unloadable = {
        {{"xyz", "not a language model"}},
        {{"eng", english.substr(0, english.size() / 3)}},
        {{"eng", english}, {"xyz", "not a language model"}},
    };
    for (const auto& languages : unloadable) {
        const std::vector<assemble::PageText> text =
            assemble::read_scanned_pages(doc, scan, pages, {}, {.languages = languages});
        ASSERT_EQ(text.size(), 1u);
        EXPECT_TRUE(text[0].words.empty()) << languages.back().name;
    }
    const std::vector<assemble::PageText> read = assemble::read_scanned_pages(doc, scan, pages, {});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_GT(read[0].words.size(), 80u);
}

}  // namespace

namespace {

// The invisible layer changes nothing a reader shows: the scan, turned upright and cut to its crop
// box, looks as before in both readers. Its words are a light grey, which text drawn visibly over
// them would darken.
TEST_F(ScanFolder, ReadersShowTheScanAsBefore) {
    GrayPixels turned = sources_.gray.turned_counterclockwise();
    for (char& p : turned.pixels) {
        p = static_cast<char>(255 - (255 - static_cast<unsigned char>(p)) * 2 / 5);
    }
    const std::string scan = test_support::jpeg_scan_pdf(
        jpeg_of(turned), turned.width, turned.height,
        "/MediaBox [0 0 900 650] /CropBox [20 30 861.89 625.28] /Rotate 90", "20 30 841.89 595.28");
    test_support::RenderCase c;
    c.name = "sideways scan under a crop box";
    c.bytes = [&] { return scan; };
    c.pages = {{595.28, 841.89}};
    c.shows_text = "affidavit";
    test_support::check_bundle_shows_what_readers_show(c);

    // Pixel by pixel, below the stamp, at a resolution where the words' strokes are whole.
    test_support::write_file(folder_ / "scan.pdf", scan);
    const fs::path bundle = run::build_bundle_for_folder(folder_);
    for (test_support::Reader reader : {test_support::Reader::poppler, test_support::Reader::mupdf}) {
        const test_support::Rendered before =
            test_support::render_page(folder_ / "scan.pdf", 1, 100, true, false, reader);
        const test_support::Rendered after =
            test_support::render_page(bundle, BUNDLE_PAGE, 100, false, false, reader);
        ASSERT_EQ(before.width, after.width);
        ASSERT_EQ(before.height, after.height);
        double difference = 0;
        long counted = 0;
        for (int y = before.height / 10; y < before.height; ++y) {
            for (int x = 0; x < before.width; ++x, ++counted) {
                difference += std::abs(before.at(x, y)[0] - after.at(x, y)[0]);
            }
        }
        EXPECT_LT(difference / static_cast<double>(counted), 0.5)
            << test_support::reader_name(reader);
    }
}

}  // namespace

namespace {

// A run stopped while scanned pages are being read (the progress line's owner throws) stops
// cleanly: the reading threads finish before the stop goes on.
TEST_F(ScanFolder, ARunStoppedWhileReadingScansStopsCleanly) {
    for (int d = 1; d <= 3; ++d) {
        test_support::write_file(folder_ / ("scan " + std::to_string(d) + ".pdf"),
                                 a4_jpeg_scan(sources_));
    }
    run::RunOptions options;
    options.stage_progress = [](const std::string& stage, int) {
        if (stage == "scans") throw std::runtime_error("stopped");
    };
    EXPECT_THROW(run::build_bundle_for_folder(folder_, options), std::runtime_error);
}

}  // namespace

namespace {

// What reads scanned pages (poppler, Tesseract and the libraries they bring) is loaded for a folder
// with a scan, and never for one without: a plain run stays that much smaller. The program's own
// run, with the dynamic loader reporting every library it loads.
TEST_F(ScanFolder, TheScanReadersAreLoadedForScannedPagesAlone) {
    struct Case {
        const char* name;
        bool scanned;
    };
    for (const Case& c : {Case{"typed page", false}, Case{"scanned page", true}}) {
        SCOPED_TRACE(c.name);
        const fs::path folder = tmp_.path() / c.name;
        fs::create_directories(folder);
        test_support::write_file(folder / "page.pdf",
                                 c.scanned ? a4_jpeg_scan(sources_)
                                           : test_support::typed_page_pdf({"Typed and not scanned"}));
        const test_support::ProcessResult r = test_support::run_process(
            test_support::tool_executable(), {folder.string()}, tmp_.path(),
            {"LD_DEBUG=files", "ORVANTE_AUTHOR=Test Author"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        for (const char* library : {"tender-bundle-scans.so", "libtesseract", "libpoppler"}) {
            EXPECT_EQ(r.err.find(library) != std::string::npos, c.scanned) << library;
        }
        const std::string text =
            test_support::page_text(folder / "Bundle" / (std::string(c.name) + ".pdf"),
                                    BUNDLE_PAGE, test_support::Reader::poppler);
        EXPECT_NE(text.find(c.scanned ? "affidavit" : "Typed and not scanned"), std::string::npos)
            << text;
    }
}

// A program copied away from its module reads folders without scans as before, and stops at a scan
// with what to do, instead of leaving the page unread.
TEST_F(ScanFolder, AProgramWithoutItsScanModuleSaysSoAtAScan) {
    const fs::path program = tmp_.path() / "copied" / "program" / "tender-bundle";
    fs::create_directories(program.parent_path());
    fs::copy_file(test_support::tool_executable(), program);
    for (bool scanned : {false, true}) {
        SCOPED_TRACE(scanned ? "scanned page" : "typed page");
        const fs::path folder = tmp_.path() / (scanned ? "scanned" : "typed");
        fs::create_directories(folder);
        test_support::write_file(folder / "page.pdf",
                                 scanned ? a4_jpeg_scan(sources_)
                                         : test_support::typed_page_pdf({"Typed and not scanned"}));
        const test_support::ProcessResult r = test_support::run_process(
            program, {folder.string()}, tmp_.path(), {"ORVANTE_AUTHOR=Test Author"});
        if (scanned) {
            EXPECT_NE(r.exit_status, 0);
            EXPECT_NE(r.err.find("tender-bundle-scans.so"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("build the tool again"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.exit_status, 0) << r.err;
        }
        EXPECT_EQ(fs::exists(folder / "Bundle" / (folder.filename().string() + ".pdf")), !scanned);
    }
}

}  // namespace
