// make-case: writes a folder of one benchmark case, a folder that costs more than its size would
// say, or the same content in its plain form, for bench/run.sh to time the two side by side.
//
// Usage: make-case <case> <output folder>
//   layers             600 one-page drawings, each drawing its lines in 20 layers
//                      (named alike in every drawing, as drawing programs name them)
//   layers-plain       the same drawings without layers
//   annotations        one page with 10,000 square annotations under one filled-in field
//   annotations-plain  the same 10,000 annotations on 100 pages, each under its page's field
//   chain              one page with 4,000 annotations, each overlapping the next, the first
//                      under a filled-in field
//   chain-plain        the same 4,000 annotations on 40 pages, each page's under its field
//   portfolios         four portfolios of 100 one-megabyte documents each
//   portfolios-plain   the same 400 documents as files
// The same case always gives the same bytes. Beside the PDFs goes case.txt, written last.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pdf/flate.h"
#include "tests/support/portfolio_pdf.h"
#include "tests/support/raw_pdf.h"

namespace fs = std::filesystem;

namespace {

std::string ref(int object) { return std::to_string(object) + " 0 R"; }

std::string number(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

std::string rect(double x, double y, double w, double h) {
    return "[" + number(x) + " " + number(y) + " " + number(x + w) + " " + number(y + h) + "]";
}

std::string numbered(const char* prefix, int n, const char* suffix) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%04d%s", prefix, n, suffix);
    return name;
}

// A one-page A3 drawing: a frame and 20 groups of lines, each group in its own layer when
// with_layers (the groups named "Layer 1" to "Layer 20", some off by default).
std::string drawing(int n, bool with_layers) {
    test_support::RawPdf pdf;
    const int catalog = pdf.add("");
    const int pages = pdf.add("");
    std::vector<int> groups;
    std::string properties;
    for (int g = 1; g <= 20 && with_layers; ++g) {
        groups.push_back(pdf.add("<< /Type /OCG /Name (Layer " + std::to_string(g) + ") >>"));
        properties += " /L" + std::to_string(g) + " " + ref(groups.back());
    }
    std::string content = "0.6 w 20 20 1150 800 re S\n";
    for (int g = 1; g <= 20; ++g) {
        if (with_layers) content += "/OC /L" + std::to_string(g) + " BDC\n";
        for (int k = 0; k < 20; ++k) {
            const double x = 40 + 55 * g, y = 40 + 35 * k + (n % 7);
            content += number(x) + " " + number(y) + " m " + number(x + 50) + " " +
                       number(y + 30) + " l S\n";
        }
        if (with_layers) content += "EMC\n";
    }
    const int contents =
        pdf.add_stream("/Filter /FlateDecode", platform::flate_compress(content));
    const std::string resources =
        with_layers ? " /Resources << /Properties <<" + properties + " >> >>" : "";
    const int page = pdf.add("<< /Type /Page /Parent " + ref(pages) +
                             " /MediaBox [0 0 1190.55 841.89] /Contents " + ref(contents) +
                             resources + " >>");
    pdf.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    std::string ocproperties;
    if (with_layers) {
        std::string all, off;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            all += ref(groups[g]) + " ";
            if (g % 5 == 4) off += ref(groups[g]) + " ";
        }
        ocproperties = " /OCProperties << /OCGs [" + all + "] /D << /Order [" + all +
                       "] /OFF [" + off + "] >> >>";
    }
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + ocproperties + " >>");
    return pdf.bytes("/Root " + ref(catalog));
}

// One document of `pages` Letter pages holding rects.size() / pages square annotations each, in
// the order given, and on each page one filled-in text field over the rectangle `field` (listed
// after the page's annotations, so drawn above those it covers).
std::string annotated(int pages, const std::vector<std::string>& rects, const std::string& field) {
    test_support::RawPdf pdf;
    const int catalog = pdf.add("");
    const int root = pdf.add("");
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int square = pdf.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]",
                                      "0.2 0.4 0.8 rg 0 0 1 1 re f");
    const int look = pdf.add_stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 300 20] /Resources << /Font << /F1 " +
            ref(font) + " >> >>",
        "/Tx BMC BT /F1 11 Tf 2 6 Td (Filled in) Tj ET EMC");
    const int contents = pdf.add_stream("", "BT /F1 12 Tf 72 740 Td (Marked-up page) Tj ET");
    const std::size_t per_page = rects.size() / static_cast<std::size_t>(pages);
    std::string kids, fields;
    for (int p = 0; p < pages; ++p) {
        std::string annots;
        for (std::size_t k = 0; k < per_page; ++k) {
            const std::string& r = rects[static_cast<std::size_t>(p) * per_page + k];
            annots += ref(pdf.add("<< /Type /Annot /Subtype /Square /F 4 /Rect " + r +
                                  " /AP << /N " + ref(square) + " >> >>")) +
                      " ";
        }
        const int widget = pdf.add(
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (field" + std::to_string(p + 1) +
            ") /V (Filled in) /F 4 /Rect " + field + " /DA (/F1 11 Tf 0 g) /AP << /N " +
            ref(look) + " >> >>");
        annots += ref(widget);
        fields += ref(widget) + " ";
        kids += ref(pdf.add("<< /Type /Page /Parent " + ref(root) +
                            " /MediaBox [0 0 612 792] /Contents " + ref(contents) +
                            " /Resources << /Font << /F1 " + ref(font) + " >> >> /Annots [" +
                            annots + "] >>")) +
                " ";
    }
    pdf.set(root, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(root) + " /AcroForm << /Fields [" + fields +
                         "] /DA (/F1 11 Tf 0 g) /DR << /Font << /F1 " + ref(font) +
                         " >> >> >> >>");
    return pdf.bytes("/Root " + ref(catalog));
}

// 10,000 squares in a grid of 100 by 100, each apart from the others.
std::vector<std::string> grid_of_squares() {
    std::vector<std::string> rects;
    for (int row = 0; row < 100; ++row) {
        for (int col = 0; col < 100; ++col) rects.push_back(rect(56 + 5 * col, 100 + 5 * row, 4, 4));
    }
    return rects;
}

// 4,000 rectangles in rows that turn at each end (left to right, then right to left), each
// overlapping the one before it; the last of each row reaches down into the next.
std::vector<std::string> chain_of_rects() {
    std::vector<std::string> rects;
    const int per_row = 125;
    for (int i = 0; i < 4000; ++i) {
        const int row = i / per_row, at = i % per_row;
        const int col = row % 2 ? per_row - 1 - at : at;
        const double y = 680 - 18 * row;
        const bool turn = at == per_row - 1;
        rects.push_back(turn ? rect(50 + 4 * col, y - 18, 8, 28) : rect(50 + 4 * col, y, 8, 10));
    }
    return rects;
}

// A one-page document of about a megabyte: a picture of noise, stored compressed.
std::string megabyte_document(int n) {
    std::string noise(1 << 20, '\0');
    std::uint64_t state = 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(n + 1);
    for (char& c : noise) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        c = static_cast<char>(state >> 56);
    }
    test_support::RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Contents 4 0 R "
            "/Resources << /XObject << /Im0 5 0 R >> >> >>");
    pdf.add_stream("", "q 595.28 0 0 841.89 0 0 cm /Im0 Do Q");
    pdf.add_stream("/Type /XObject /Subtype /Image /Width 1024 /Height 1024 /ColorSpace "
                   "/DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                   platform::flate_compress(noise));
    return pdf.bytes("/Root 1 0 R");
}

int run(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "Usage: make-case <case> <output folder>\n";
        return 1;
    }
    const std::string name = argv[1];
    const fs::path folder = argv[2];
    fs::create_directories(folder);
    int files = 0;
    auto write = [&](const std::string& file, const std::string& bytes) {
        test_support::write_file(folder / file, bytes);
        ++files;
    };
    if (name == "layers" || name == "layers-plain") {
        for (int n = 1; n <= 600; ++n) write(numbered("", n, " drawing.pdf"), drawing(n, name == "layers"));
    } else if (name == "annotations") {
        write("0001 marked up.pdf", annotated(1, grid_of_squares(), rect(50, 95, 510, 510)));
    } else if (name == "annotations-plain") {
        // Page by page, each of the grid's hundred rows of squares under its field.
        std::vector<std::string> rects;
        for (int row = 0; row < 100; ++row) {
            for (int col = 0; col < 100; ++col) rects.push_back(rect(56 + 5 * col, 300, 4, 4));
        }
        write("0001 marked up.pdf", annotated(100, rects, rect(50, 295, 510, 10)));
    } else if (name == "chain") {
        // The field covers the chain's first rectangle only: the rest lie below it link by link.
        write("0001 marked up.pdf", annotated(1, chain_of_rects(), rect(40, 675, 12, 20)));
    } else if (name == "chain-plain") {
        std::vector<std::string> rects;
        for (int i = 0; i < 4000; ++i) rects.push_back(rect(50 + 4 * (i % 100), 300, 3, 10));
        write("0001 marked up.pdf", annotated(40, rects, rect(40, 295, 420, 20)));
    } else if (name == "portfolios" || name == "portfolios-plain") {
        for (int p = 0; p < 4; ++p) {
            std::vector<test_support::EmbeddedFileSpec> embedded;
            for (int d = 1; d <= 100; ++d) {
                const std::string file = numbered("", d, " enclosure.pdf");
                std::string bytes = megabyte_document(p * 100 + d);
                if (name == "portfolios") {
                    embedded.push_back({numbered("", d, ""), file, std::move(bytes)});
                } else {
                    write(numbered("", p + 1, " ") + file, bytes);
                }
            }
            if (name == "portfolios") {
                write(numbered("", p + 1, " portfolio.pdf"),
                      test_support::portfolio_bytes(embedded));
            }
        }
    } else {
        throw std::invalid_argument("no case named " + name);
    }
    test_support::write_file(folder / "case.txt", name + " files=" + std::to_string(files) + "\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "make-case: " << e.what() << "\n";
        return 1;
    }
}
