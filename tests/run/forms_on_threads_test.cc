// Forms are drawn into their pages on the threads that open the inputs, several at once, each in
// the built-in fonts where its own cannot show a value, those embedded in a portfolio too: the
// bundle shows every value, the same byte for byte whatever the number of threads.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/author.h"
#include "plan/entry.h"
#include "platform/text/text.h"
#include "run/bundle_run.h"
#include "tests/support/portfolio_pdf.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

// A PDF text string of UTF-8 text, in UTF-16 as hexadecimal digits (characters below U+10000).
std::string utf16_string(const std::string& text) {
    std::string out = "<FEFF";
    char buffer[8];
    for (char32_t c : platform::utf32_from_utf8(text)) {
        std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(c));
        out += buffer;
    }
    return out + ">";
}

// A form that asks readers to draw its one text field, whose value Helvetica cannot show.
std::string form_asking_for_looks(const std::string& value) {
    test_support::RawPdf pdf;
    pdf.add(
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /NeedAppearances true "
        "/DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >> >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Annots [4 0 R] "
        "/Resources << /Font << /Helv 5 0 R >> >> /Contents 6 0 R >>");
    pdf.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V " + utf16_string(value) +
            " /Rect [20 100 380 140] /F 4 /DA (/Helv 20 Tf 0 g) >>");
    pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    pdf.add_stream("", "BT /Helv 12 Tf 20 250 Td (Tenancy form) Tj ET");
    return pdf.bytes("/Root 1 0 R");
}

TEST(FormsOnThreads, DrawnInTheSameWhateverTheNumberOfThreads) {
    TempFolder tmp;
    const fs::path folder = tmp.path() / "Forms";
    fs::create_directories(folder);
    common::AUTHOR = "A. Clerk";
    // Chinese, Greek, Devanagari, Cyrillic, Japanese, Polish, Czech: every built-in face.
    const std::vector<std::string> values = {
        "\u79DF\u8D41\u5408\u540C",
        "\u03A3\u03CD\u03BC\u03B2\u03B1\u03C3\u03B7",
        "\u0905\u0928\u0941\u092C\u0902\u0927",
        "\u0414\u043E\u0433\u043E\u0432\u043E\u0440",
        "\u8CC3\u8CB8\u501F\u5951\u7D04",
        "\u0141ukasz Kowalski",
        "\u5408\u540C\u534F\u8BAE\u4E66",
        "Dvo\u0159\u00E1k Anton\u00EDn",
    };
    for (std::size_t i = 0; i + 2 < values.size(); ++i) {
        test_support::write_file(folder / ("form " + std::to_string(i + 1) + ".pdf"),
                                 form_asking_for_looks(values[i]));
    }
    test_support::write_file(
        folder / "forms sent together.pdf",
        test_support::portfolio_bytes(
            {{"1", "first.pdf", form_asking_for_looks(values[values.size() - 2])},
             {"2", "second.pdf", form_asking_for_looks(values.back())}}));
    std::string one_thread;
    // The last run estimates the index wrongly: its second merge opens the inputs again, on the
    // main thread, and draws their forms in there.
    for (unsigned threads : {1u, 8u, 4u}) {
        SCOPED_TRACE("threads: " + std::to_string(threads));
        run::RunOptions options;
        options.threads = threads;
        if (threads == 4) {
            options.estimate_index_pages = [](const plan::Plan&, const std::vector<std::string>&) {
                return 3;
            };
        }
        const fs::path bundle = run::build_bundle_for_folder(folder, options);
        const std::string bytes = test_support::without_ids(test_support::read_file(bundle));
        if (threads == 1) {
            one_thread = bytes;
        } else {
            EXPECT_TRUE(bytes == one_thread) << "the bundle differs from the one of one thread";
        }
        // Drawn into the pages, where a reader finds every value.
        const auto text = test_support::run_shell("pdftotext '" + bundle.string() + "' -");
        for (const std::string& value : values) {
            EXPECT_NE(text.out.find(value), std::string::npos) << value;
        }
    }
}

}  // namespace
