// Writes a corpus of scanned documents for the benchmark: typed pages drawn by the canvas, turned
// into 300 dpi grey pictures and stored as JPEG scans, one picture a page, no text.
//
// Usage: make-scans <output folder> <documents> <pages each> <seed>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "platform/draw/canvas.h"
#include "platform/pdf/jpeg.h"
#include "platform/render/page_render.h"
#include "tests/support/raw_pdf.h"

namespace fs = std::filesystem;

namespace {

// Words are picked by index, so adding, removing or moving an entry changes the corpus that a
// given seed yields.
const std::vector<std::string> WORDS = {
    "the",       "respondent", "applicant", "court",     "order",    "agreement", "payment",
    "of",        "and",        "to",        "in",        "that",     "was",       "on",
    "delivered", "invoice",    "account",   "statement", "affidavit", "deponent", "oath",
    "Durban",    "Kaapstad",   "March",     "2024",      "R 14 500", "clause",    "breach",
    "notice",    "goods",      "warehouse", "transport", "balance",  "interest",  "costs",
    "die",       "hof",        "verklaring", "eed",      "betaling", "ooreenkoms", "sê",
};

// The generator is passed by reference and keeps advancing, so each document carries on where the
// last one stopped instead of repeating its text.
std::string typed_document(int pages, std::mt19937_64& rng) {
    platform::Canvas canvas;
    std::uniform_int_distribution<std::size_t> word(0, WORDS.size() - 1);
    for (int p = 0; p < pages; ++p) {
        // A4 in points; the MediaBox and the image matrix in scanned() repeat these numbers and
        // must change with them.
        canvas.begin_page(595.28, 841.89);
        canvas.set_font(platform::Font::helvetica, 11);
        for (int line = 0; line < 34; ++line) {
            // Whole words are added until the line has 70 bytes or more. The longest entries have
            // 10, so a line at 69 bytes can end at 80 with its space.
            std::string text;
            while (text.size() < 70) text += (text.empty() ? "" : " ") + WORDS[word(rng)];
            // Baselines run from 780 down to 780 - 33 * 20 = 120, which keeps all 34 lines on the
            // page.
            canvas.draw_text(60, 780 - line * 20.0, text);
        }
    }
    return canvas.finish_to_memory();
}

std::string scanned(const std::string& typed, int pages) {
    const platform::PageRenderer renderer = platform::PageRenderer::from_bytes(typed);
    test_support::RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    // Holds number 2 for the page tree: each page names it as its parent, but its Kids are known
    // only after the loop.
    pdf.add("");
    std::string kids;
    for (int p = 0; p < pages; ++p) {
        // At 300 dpi a page comes to about 2480 by 3508 pixels (595.28 / 72 * 300 across).
        const platform::GrayBitmap gray = renderer.render_gray(p, 300, 1e9);
        // One component per pixel, which has to agree with DeviceGray in the image dictionary
        // below.
        const std::string jpeg = platform::jpeg_from_pixels(
            gray.width, gray.height, 1, std::string(gray.pixels.begin(), gray.pixels.end()));
        const int image = pdf.add_stream("/Type /XObject /Subtype /Image /Width " +
                                             std::to_string(gray.width) + " /Height " +
                                             std::to_string(gray.height) +
                                             " /ColorSpace /DeviceGray /BitsPerComponent 8 "
                                             "/Filter /DCTDecode",
                                         jpeg);
        // An image is drawn in a unit square, so the matrix stretches it over the full page.
        const int content = pdf.add_stream("", "q 595.28 0 0 841.89 0 0 cm /Scan Do Q");
        const int page = pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] "
                                 "/Resources << /XObject << /Scan " +
                                 std::to_string(image) + " 0 R >> >> /Contents " +
                                 std::to_string(content) + " 0 R >>");
        kids += std::to_string(page) + " 0 R ";
    }
    // With two pages, the objects added are 3 to 8 and Kids reads "5 0 R 8 0 R".
    pdf.set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    return pdf.bytes("/Root 1 0 R");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "Usage: make-scans <output folder> <documents> <pages each> <seed>\n";
        return 1;
    }
    try {
        const fs::path folder = argv[1];
        const int documents = std::stoi(argv[2]);
        const int pages = std::stoi(argv[3]);
        // A number that cannot be parsed throws, here or above, before the folder is created.
        std::mt19937_64 rng(std::stoull(argv[4]));
        fs::create_directories(folder);
        std::ofstream manifest(folder / "manifest.txt");
        for (int d = 1; d <= documents; ++d) {
            const std::string name = "scan " + std::to_string(d) + ".pdf";
            // Both calls need the same page count, as scanned() renders pages 0 to pages - 1 of
            // the typed document.
            test_support::write_file(folder / name, scanned(typed_document(pages, rng), pages));
            manifest << pages << '\t' << name << '\n';
        }
        // Written after the loop, so a run that throws part-way does not reach it.
        std::ofstream(folder / "corpus.txt")
            << documents << " scanned documents of " << pages << " pages\n";
    } catch (const std::exception& e) {
        std::cerr << "make-scans: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
