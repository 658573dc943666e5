// Renders bundle pages beside their sources with two readers and compares them: the shared part of
// the render tests. Each case bundles one small document (or two), renders its pages as a reader
// shows them (at the crop box) and the same pages in the bundle, maps the one onto the other by
// the A4 placement, and compares the pixels outside the stamp; the A4 sheet around the page must
// stay blank and the stamp must show. Words checked in the readers' text extraction complete it.
// POSIX only, as the readers are run as programs.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/raw_pdf.h"

namespace test_support {

// The resolution pages are rendered at.
inline constexpr int DPI = 50;

// A number with two decimals, as content streams of fixtures write it.
std::string n(double v);
std::string ref(int object);
// Shapes that tell every turn and mirror apart, filling the box llx lly w h, with the word
// "Shown" in Helvetica (/F1).
std::string scene(double llx, double lly, double w, double h);

// A document built object by object: 1 is the catalog, 2 the page tree, 3 Helvetica as /F1.
struct Doc {
    RawPdf pdf;
    std::vector<int> pages;
    std::string catalog_entries;
    Doc() {
        pdf.add("");
        pdf.add("");
        pdf.add(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    }
    int add(const std::string& body) { return pdf.add(body); }
    int stream(const std::string& dict, const std::string& data) {
        return pdf.add_stream(dict, data);
    }
    // A page with the given entries, its content in one stream, Helvetica as /F1 unless the entries
    // bring their own resources.
    int page(const std::string& entries, const std::string& content) {
        std::string resources = entries.find("/Resources") == std::string::npos
                                    ? " /Resources << /Font << /F1 3 0 R >> >>"
                                    : "";
        int contents = stream("", content);
        return page_with("/Contents " + ref(contents) + resources + " " + entries);
    }
    int page_with(const std::string& entries, int number = 0) {
        std::string body = "<< /Type /Page /Parent 2 0 R " + entries + " >>";
        if (number == 0) {
            number = pdf.add(body);
        } else {
            pdf.set(number, body);
        }
        pages.push_back(number);
        return number;
    }
    std::string bytes() {
        std::string kids;
        for (int p : pages) kids += ref(p) + " ";
        pdf.set(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_entries + " >>");
        pdf.set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) +
                       " >>");
        return pdf.bytes("/Root 1 0 R");
    }
};

// A document of one page with the given entries and content.
std::string one_page(const std::string& entries, const std::string& content);

// The content of the fixtures' form pages: grey with a red square.
inline const std::string FORM_PAGE = "0.9 g 0 0 400 300 re f 1 0 0 rg 20 20 80 80 re f";

struct ShownSize {
    double width, height;  // the page as a reader shows it, in points
};

struct RenderCase {
    std::string name;
    std::function<std::string()> bytes;
    std::vector<ShownSize> pages;  // one per page of the document
    // Form fields: their values must be drawn into the bundle page itself, so that they show
    // without any form (checked with annotations hidden), and this text must be found there.
    bool fields_drawn_in = false;
    std::string shows_text;
    // Words a reader does not show on the source page: the bundle page must not hold them either,
    // for the eye or for text extraction.
    std::vector<std::string> hides_text;
    // Readers extract the text of annotations beyond the crop box, which they do not show: from
    // the source, but not from the bundle.
    bool source_extracts_hidden_text = false;
    // A second document bundled after the first, with its pages.
    std::function<std::string()> second;
    std::vector<ShownSize> second_pages;
    // What the bundle must show where it differs from what readers show of the source by design:
    // a document showing that, read in place of the source.
    std::function<std::string()> reference;
    // The readers compared against, when one of them shows the source wrongly.
    std::vector<Reader> readers = {Reader::poppler, Reader::mupdf};
};

void PrintTo(const RenderCase& c, std::ostream* os);

// Bundles the case's documents and checks every page as described above.
void check_bundle_shows_what_readers_show(const RenderCase& c);

// A page's dictionary as a second reader (qpdf's command line) prints it.
std::string page_dictionary(const std::filesystem::path& pdf, int page_1based);

}  // namespace test_support
