/*
 * Drives command-line tools through the shell to make scan-like PDFs and to read words back out of
 * a PDF. A picture travels as GrayPixels: rasterized_gray fills it from a page,
 * turned_counterclockwise rearranges it, and g4_scan_pdf packs it into bits, while jpeg_scan_pdf
 * takes bytes that are already encoded and needs no tool. Each tool runs through checked_shell, so
 * a missing or failing program ends in an exception, not in an empty result. The functions given a
 * work directory write fixed file names into it, so calls sharing a directory overwrite each
 * other's files.
 */
#include "tests/support/scan_pdf.h"

#include <regex>
#include <sstream>
#include <stdexcept>

#include "platform/draw/canvas.h"
#include "tests/support/raw_pdf.h"

namespace test_support {

namespace fs = std::filesystem;

namespace {

// Single quotes keep spaces and $ in a path literal for the shell.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// In a chain joined by && the status is that of the first command that fails, so a failure in an
// early step throws as well.
ProcessResult checked_shell(const std::string& command) {
    ProcessResult result = run_shell(command);
    if (result.exit_status != 0) {
        throw std::runtime_error("\"" + command + "\" failed: " + result.err);
    }
    return result;
}

// &amp; must stay last in the list: the text "&amp;lt;" stands for the literal "&lt;", and
// decoding &amp; first would turn it into "<".
std::string entity_free(std::string text) {
    static const std::vector<std::pair<std::string, std::string>> entities = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"},
        {"&amp;", "&"}};
    for (const auto& [entity, character] : entities) {
        // The search resumes behind the character just put in, so "&amp;amp;" becomes "&amp;" and
        // is not decoded a second time.
        for (std::size_t at = text.find(entity); at != std::string::npos;
             at = text.find(entity, at + character.size())) {
            text.replace(at, entity.size(), character);
        }
    }
    return text;
}

}  // namespace

// Lines are neither wrapped nor carried to a new page. At 12 points the baselines lie 21.6 apart,
// so twelve lines run from y 751.89 down to 514.29.
std::string typed_page_pdf(const std::vector<std::string>& lines, double font_size, bool blue) {
    platform::Canvas canvas;
    canvas.begin_page(595.28, 841.89);
    canvas.set_font(platform::Font::helvetica, font_size);
    if (blue) canvas.set_fill_rgb(0.1, 0.15, 0.55);
    double y = 841.89 - 90;
    for (const std::string& line : lines) {
        canvas.draw_text(72, y, line);
        y -= font_size * 1.8;
    }
    return canvas.finish_to_memory();
}

const std::vector<std::string>& affidavit_lines() {
    static const std::vector<std::string> lines = {
        "EXHIBIT FA1",
        "I, the undersigned, Johanna Petronella van der Merwe, declare under oath",
        "that the facts stated in this affidavit are within my personal knowledge.",
        "The respondent delivered the goods to the warehouse on 14 March 2024,",
        "and the invoice for the full amount was paid into the trust account.",
        "Ek sê onder eed dat die verklaring waar is en dat ek dit môre sal",
        "herhaal voor die hof; die beëdigde verklaring is in Kaapstad gedoen.",
        "The applicant seeks an order directing the respondent to pay the balance",
        "of the purchase price, together with interest at the prescribed rate",
        "from the date of demand to the date of payment, and the costs of this",
        "application on the scale as between attorney and client.",
        "Signed at Durban on this day before the commissioner of oaths.",
    };
    return lines;
}

// The same number for -f and -l limits the run to one page, and the final "-" sends the result to
// standard output. A page without words gives an empty vector, not an error.
std::vector<PlacedWord> extracted_words(const fs::path& pdf, int page_1based) {
    const std::string page = std::to_string(page_1based);
    const ProcessResult result =
        checked_shell("pdftotext -bbox -f " + page + " -l " + page + " " + quoted(pdf) + " -");
    // The raw string needs its own delimiter "re" because the pattern itself contains )" several
    // times. [^<]* can take the whole word, as a "<" in the text arrives as an entity.
    static const std::regex word_re(
        R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    std::vector<PlacedWord> words;
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), word_re);
         it != std::sregex_iterator(); ++it) {
        // The text is the last group of the pattern but the first member of PlacedWord.
        words.push_back({entity_free((*it)[5]), std::stod((*it)[1]), std::stod((*it)[2]),
                         std::stod((*it)[3]), std::stod((*it)[4])});
    }
    return words;
}

GrayPixels GrayPixels::turned_counterclockwise() const {
    GrayPixels out;
    out.width = height;
    out.height = width;
    out.pixels.resize(pixels.size());
    // The top row becomes the left column, read from the bottom up.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // In a picture 3 wide and 2 high, the top right pixel (2, 0) goes to (0, 0) and the
            // top left one (0, 0) to (0, 2), the bottom of the left column.
            const int nx = y;
            const int ny = width - 1 - x;
            out.pixels[static_cast<std::size_t>(ny) * out.width + nx] =
                pixels[static_cast<std::size_t>(y) * width + x];
        }
    }
    return out;
}

GrayPixels rasterized_gray(const fs::path& pdf, int dpi) {
    // Without an output name pdftoppm writes the picture to standard output, so no temporary file
    // is needed.
    const ProcessResult result = checked_shell("pdftoppm -f 1 -l 1 -gray -r " +
                                               std::to_string(dpi) + " " + quoted(pdf));
    // P5, width, height, maximum value, one white-space byte, then the pixels.
    static const std::regex header_re(R"(^P5\s+(\d+)\s+(\d+)\s+255\s)");
    std::smatch m;
    // The pattern takes exactly one white-space byte after 255: the pixels are binary, and a first
    // pixel of value 10 or 32 would be lost to a greedier match.
    if (!std::regex_search(result.out, m, header_re)) {
        throw std::runtime_error("pdftoppm gave no grey picture");
    }
    GrayPixels gray;
    gray.width = std::stoi(m[1]);
    gray.height = std::stoi(m[2]);
    // The match starts at the first byte, so its length is the offset of the first pixel.
    gray.pixels = result.out.substr(static_cast<std::size_t>(m.length(0)));
    // The size must agree exactly; surplus bytes throw too.
    if (gray.pixels.size() != static_cast<std::size_t>(gray.width) * gray.height) {
        throw std::runtime_error("pdftoppm's picture is cut short");
    }
    return gray;
}

std::string jpeg_scan_pdf(const std::string& jpeg, int width, int height,
                          const std::string& page_entries, const std::string& box,
                          const std::string& typed_over, const std::string& drawn_first) {
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    // Object 2, the page tree, is reserved here because the page names it as its parent, and
    // filled in once the page's own number is known.
    pdf.add("");
    pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // The JPEG is embedded as it is, so width and height must be those of its own header, and it
    // must have a single grey channel.
    const int image = pdf.add_stream("/Type /XObject /Subtype /Image /Width " +
                                         std::to_string(width) + " /Height " +
                                         std::to_string(height) +
                                         " /ColorSpace /DeviceGray /BitsPerComponent 8 "
                                         "/Filter /DCTDecode",
                                     jpeg);
    std::istringstream b(box);
    double x, y, w, h;
    b >> x >> y >> w >> h;
    // An image fills the unit square, so the matrix scales it to w by h and moves it to x, y: the
    // box "0 0 595 842" gives "q 595.000000 0 0 842.000000 0.000000 0.000000 cm". With drawn_first
    // the box has no effect.
    const std::string placed = drawn_first.empty()
                                   ? "q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " " +
                                         std::to_string(x) + " " + std::to_string(y) + " cm"
                                   : drawn_first;
    // The Q is appended in either case, so drawn_first has to leave one q open. typed_over comes
    // after it and is therefore placed in the page's own coordinates, not the picture's.
    const int content = pdf.add_stream("", placed + " /Scan Do Q\n" + typed_over);
    const int page = pdf.add("<< /Type /Page /Parent 2 0 R " + page_entries +
                             " /Resources << /XObject << /Scan " + std::to_string(image) +
                             " 0 R >> /Font << /F1 3 0 R >> >> /Contents " +
                             std::to_string(content) + " 0 R >>");
    pdf.set(2, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    return pdf.bytes("/Root 1 0 R");
}

std::string g4_scan_pdf(const GrayPixels& gray, int dpi, const fs::path& work) {
    // A PBM: one bit a pixel, 1 for black, rows padded to whole bytes.
    const int row_bytes = (gray.width + 7) / 8;
    std::string pbm =
        "P4\n" + std::to_string(gray.width) + " " + std::to_string(gray.height) + "\n";
    for (int y = 0; y < gray.height; ++y) {
        for (int bx = 0; bx < row_bytes; ++bx) {
            unsigned char byte = 0;
            for (int k = 0; k < 8; ++k) {
                const int x = bx * 8 + k;
                // Padding bits past the width stay 0, white. The cast matters where char is
                // signed: a light pixel of 200 would read as negative and turn black.
                if (x < gray.width &&
                    static_cast<unsigned char>(gray.pixels[static_cast<std::size_t>(y) *
                                                               gray.width +
                                                           x]) < 128) {
                    // The leftmost pixel of each eight is the highest bit, so the third one sets
                    // 0x20.
                    byte |= static_cast<unsigned char>(0x80 >> k);
                }
            }
            pbm.push_back(static_cast<char>(byte));
        }
    }
    write_file(work / "scan.pbm", pbm);
    // -R stores the resolution in the TIFF, from which tiff2pdf works out the page size. It should
    // be the dpi the picture was rendered at, or the page changes size.
    checked_shell("ppm2tiff -c g4 -R " + std::to_string(dpi) + " " + quoted(work / "scan.pbm") +
                  " " + quoted(work / "scan.tif") + " && tiff2pdf -o " +
                  quoted(work / "scan-g4.pdf") + " " + quoted(work / "scan.tif"));
    return read_file(work / "scan-g4.pdf");
}

std::string colour_scan_pdf(const fs::path& pdf, int dpi, const fs::path& work) {
    // -singlefile keeps a page number out of the output name, so the file is exactly colour.png,
    // which the next command expects.
    checked_shell("pdftoppm -f 1 -l 1 -singlefile -png -r " + std::to_string(dpi) + " " +
                  quoted(pdf) + " " + quoted(work / "colour") + " && img2pdf --pagesize A4 -o " +
                  quoted(work / "scan-colour.pdf") + " " + quoted(work / "colour.png"));
    return read_file(work / "scan-colour.pdf");
}

}  // namespace test_support
