// make-corpus: writes a deterministic folder of PDF files for the benchmark.
//
// Usage: make-corpus <output folder> <total pages> <seed>
//
// The documents mix text pages (Helvetica lines), image pages (one scan-like greyscale JPEG per
// page, under the invisible text a scanner's OCR writes, so that they count as searchable), vector
// pages (many path operators) and pattern pages (tiling and shading fills), in A4, Letter, Legal,
// A3, A5 and landscape sizes; some carry their own outlines and link annotations to their own
// pages, some are filled-in forms, and some pages have a crop box or several content streams.
// About one document per 50 pages, named "0001 ....pdf" onwards so that the file-name order is the
// numbering. The same arguments always give the same bytes. Beside the PDFs go manifest.txt
// ("pages<TAB>name" per document, in order) and, last, corpus.txt with the totals.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/draw/canvas.h"
#include "platform/pdf/flate.h"
#include "platform/pdf/jpeg.h"
#include "tests/support/raw_pdf.h"

namespace fs = std::filesystem;

namespace {

// splitmix64: the same sequence on every platform and library, unlike the std distributions.
struct Rng {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A whole number from lo to hi, both included.
    int range(int lo, int hi) {
        return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    bool chance(double p) { return unit() < p; }
    template <typename T>
    const T& pick(const std::vector<T>& items) {
        return items[next() % items.size()];
    }
};

struct PageSize {
    const char* name;
    double width;
    double height;
};

const PageSize A4{"A4", 595.28, 841.89};
const PageSize LETTER{"Letter", 612, 792};
const PageSize LEGAL{"Legal", 612, 1008};
const PageSize A3{"A3", 841.89, 1190.55};
const PageSize A5{"A5", 419.53, 595.28};
const PageSize A4_LANDSCAPE{"A4 landscape", 841.89, 595.28};
const PageSize LETTER_LANDSCAPE{"Letter landscape", 792, 612};
const PageSize A3_LANDSCAPE{"A3 landscape", 1190.55, 841.89};

enum class PageKind { TEXT, IMAGE, VECTOR, PATTERN };

// What a document is like: which pages it holds and in which sizes.
struct DocKind {
    const char* label;
    std::vector<PageKind> page_kinds;  // drawn from at random, page by page
    std::vector<PageSize> sizes;
    double mixed_size_chance;  // chance that a page leaves the document's own size
    double outline_chance;
    double links_chance;
    std::vector<const char*> titles;
};

const std::vector<DocKind> DOC_KINDS = {
    {"text",
     {PageKind::TEXT},
     {A4, A4, LETTER, LEGAL},
     0.02,
     0.5,
     0.5,
     {"Letter of award", "Conditions of contract", "Statement of claim", "Witness statement",
      "Expert report", "Minutes of site meeting", "Notice of variation", "Tender submission",
      "Correspondence", "Programme narrative"}},
    {"scan",
     {PageKind::IMAGE},
     {A4, A4, LETTER, A5},
     0.1,
     0.1,
     0.0,
     {"Signed agreement scan", "Delivery notes", "Site diary", "Invoices", "Handwritten notes",
      "Receipts", "Certificates"}},
    {"drawings",
     {PageKind::VECTOR, PageKind::VECTOR, PageKind::VECTOR, PageKind::TEXT, PageKind::PATTERN},
     {A3_LANDSCAPE, A4_LANDSCAPE, A3},
     0.2,
     0.3,
     0.2,
     {"General arrangement drawings", "Site plan", "Sections and elevations", "Structural details",
      "Drainage layout"}},
    {"mixed",
     {PageKind::TEXT, PageKind::TEXT, PageKind::IMAGE, PageKind::VECTOR, PageKind::PATTERN},
     {A4, LETTER, A4_LANDSCAPE, LETTER_LANDSCAPE, A5, LEGAL},
     0.4,
     0.4,
     0.4,
     {"Appendices", "Progress report", "Photographs and sketches", "Monthly report",
      "Technical submission", "Design report"}},
    {"form",
     {PageKind::TEXT},
     {A4, LETTER},
     0.0,
     0.1,
     0.0,
     {"Application form", "Witness summons", "Notice of appeal", "Claim form"}},
};
const std::vector<int> DOC_KIND_WEIGHTS = {40, 25, 15, 20, 5};

const std::vector<std::string> WORDS = {
    "the",         "contractor",
    "shall",       "employer",
    "works",       "site",
    "within",      "days",
    "of",          "notice",
    "completion",  "payment",
    "and",         "to",
    "in",          "accordance",
    "with",        "clause",
    "variation",   "engineer",
    "programme",   "delay",
    "cost",        "claim",
    "a",           "is",
    "by",          "any",
    "such",        "period",
    "certificate", "defects",
    "liability",   "subcontract",
    "materials",   "plant",
    "for",         "as",
    "be",          "on",
    "that",        "may",
    "schedule",    "rates",
    "quantity",    "measurement",
    "valuation",   "interim",
    "final",       "account",
    "dispute",     "adjudicator",
    "decision",    "party",
    "agreement",   "tender",
    "drawings",    "quantities",
    "design",      "approval",
};

std::string number(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

std::string ref(int object) { return std::to_string(object) + " 0 R"; }

std::string media_box(const PageSize& size) {
    return "[0 0 " + number(size.width) + " " + number(size.height) + "]";
}

std::string sentence(Rng& rng, int words) {
    std::string s;
    for (int i = 0; i < words; ++i) {
        if (i) s += ' ';
        s += rng.pick(WORDS);
    }
    return s;
}

// A page of Helvetica lines with a bold heading; fonts /F1 and /F2.
std::string text_page_content(Rng& rng, const PageSize& size, const std::string& heading) {
    const double margin = size.width < 500 ? 42 : 72;
    const double font_size = size.width < 500 ? 9 : 10.5;
    const double leading = font_size * 1.35;
    // Helvetica's average advance is about half the size.
    const int chars_per_line = static_cast<int>((size.width - 2 * margin) / (font_size * 0.5));
    const int lines = static_cast<int>((size.height - 2 * margin - 40) / leading);
    std::string s = "BT /F2 14 Tf " + number(margin) + " " + number(size.height - margin) +
                    " Td (" + heading + ") Tj ET\n";
    s += "BT /F1 " + number(font_size) + " Tf " + number(leading) + " TL " + number(margin) + " " +
         number(size.height - margin - 30) + " Td\n";
    for (int i = 0; i < lines; ++i) {
        if (rng.chance(0.08)) {  // paragraph break
            s += "T*\n";
            continue;
        }
        std::string line;
        while (static_cast<int>(line.size()) < chars_per_line - 12) {
            line += (line.empty() ? "" : " ") + rng.pick(WORDS);
        }
        s += "(" + line + ") '\n";
    }
    s += "ET\n";
    return s;
}

// A technical drawing: frame, title block, grid, polylines, curves and hatched rectangles.
std::string vector_page_content(Rng& rng, const PageSize& size) {
    const double w = size.width, h = size.height;
    std::string s = "1 J 1 j 0.6 w 0 0 0 RG\n";
    s += "20 20 " + number(w - 40) + " " + number(h - 40) + " re S\n";
    s += number(w - 220) + " 20 200 70 re S\n";
    s += "0.2 w 0.6 0.6 0.6 RG\n";
    for (double x = 40; x < w - 40; x += 40) {
        s += number(x) + " 30 m " + number(x) + " " + number(h - 30) + " l S\n";
    }
    for (double y = 40; y < h - 40; y += 40) {
        s += "30 " + number(y) + " m " + number(w - 30) + " " + number(y) + " l S\n";
    }
    auto rx = [&] { return 40 + rng.unit() * (w - 80); };
    auto ry = [&] { return 100 + rng.unit() * (h - 140); };
    const int shapes = rng.range(250, 450);
    for (int i = 0; i < shapes; ++i) {
        const int kind = rng.range(0, 9);
        s += number(0.3 + rng.unit() * 1.2) + " w ";
        s += number(rng.unit() * 0.5) + " " + number(rng.unit() * 0.5) + " " +
             number(rng.unit() * 0.8) + " RG\n";
        if (kind < 5) {  // polyline, in short strokes as outlines of parts are
            double x = rx(), y = ry();
            s += number(x) + " " + number(y) + " m";
            for (int k = rng.range(2, 8); k > 0; --k) {
                x = std::clamp(x + (rng.unit() - 0.5) * 120, 40.0, w - 40);
                y = std::clamp(y + (rng.unit() - 0.5) * 120, 100.0, h - 40);
                s += ' ';
                s += number(x) + " " + number(y) + " l";
            }
            s += " S\n";
        } else if (kind < 8) {  // curve
            s += number(rx()) + " " + number(ry()) + " m " + number(rx()) + " " + number(ry()) +
                 " " + number(rx()) + " " + number(ry()) + " " + number(rx()) + " " + number(ry()) +
                 " c S\n";
        } else {  // hatched rectangle
            double rw = 10 + rng.unit() * 80, rh = 10 + rng.unit() * 60;
            double x = std::min(rx(), w - 40 - rw), y = std::min(ry(), h - 40 - rh);
            s += number(x) + " " + number(y) + " " + number(rw) + " " + number(rh) + " re S\n";
            for (double d = 4; d < rw; d += 4) {
                s += number(x + d) + " " + number(y) + " m " + number(x + d) + " " +
                     number(y + rh) + " l S\n";
            }
        }
    }
    s += "BT /F1 8 Tf " + number(w - 212) + " 70 Td (Drawing " +
         std::to_string(rng.range(100, 999)) + " rev " +
         std::string(1, static_cast<char>('A' + rng.range(0, 5))) + ") Tj ET\n";
    return s;
}

// A scanned page: its picture, and the invisible text a scanner's OCR writes over it.
struct Scan {
    std::string jpeg;
    int px_width = 0;
    int px_height = 0;
    std::string text_layer;  // content drawing text in render mode 3 with font /F1
};

// The words of a scan as its scanner's OCR leaves them: one word over each dark band, in
// Helvetica scaled to the band, on its baseline, drawn in render mode 3 (neither shown nor
// printed, but searched and copied). A reader takes such a page for searchable.
std::string invisible_text_layer(Rng& words, const PageSize& size, int px_width, int px_height,
                                 const std::vector<std::array<int, 4>>& bands) {
    const double sx = size.width / px_width, sy = size.height / px_height;
    std::string s = "BT 3 Tr /F1 1 Tf\n";
    for (const auto& [x0, y0, x1, y1] : bands) {
        const std::string& word = words.pick(WORDS);
        const double units = platform::win_ansi_width(word, platform::Font::helvetica, 1);
        // Helvetica's capitals reach 0.72 of its size: the size that makes the word as tall as
        // the band.
        const double font_size = (y1 - y0) * sy / 0.72;
        s += number((x1 - x0) * sx / units) + " 0 0 " + number(font_size) + " " + number(x0 * sx) +
             " " + number(size.height - y1 * sy) + " Tm (" + word + ") Tj\n";
    }
    s += "ET\n";
    return s;
}

// A greyscale page scan at about 100 dpi: off-white paper with grain and uneven shading, dark
// bands of "words" for the lines, sometimes a stamp-like box; and the invisible text of its words.
Scan scan_page(Rng& rng, const PageSize& size) {
    const double dpi = 100;
    const int px_width = static_cast<int>(std::lround(size.width / 72 * dpi));
    const int px_height = static_cast<int>(std::lround(size.height / 72 * dpi));
    std::string pixels(static_cast<std::size_t>(px_width) * static_cast<std::size_t>(px_height),
                       '\0');
    const std::uint64_t grain_seed = rng.next();
    std::uint32_t noise = static_cast<std::uint32_t>(grain_seed);
    const double shade_x = rng.unit() * 0.03, shade_y = rng.unit() * 0.03;
    for (int y = 0; y < px_height; ++y) {
        unsigned char* row =
            reinterpret_cast<unsigned char*>(&pixels[static_cast<std::size_t>(y) * px_width]);
        const double base_y = 236 - 20 * shade_y * y / px_height;
        for (int x = 0; x < px_width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = static_cast<int>((noise >> 24) & 3) - 1;
            row[x] = static_cast<unsigned char>(base_y - 20 * shade_x * x / px_width + grain);
        }
    }
    auto dark_rect = [&](int x0, int y0, int x1, int y1, int ink) {
        x0 = std::clamp(x0, 0, px_width);
        x1 = std::clamp(x1, 0, px_width);
        y0 = std::clamp(y0, 0, px_height);
        y1 = std::clamp(y1, 0, px_height);
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                unsigned char& p = reinterpret_cast<unsigned char&>(
                    pixels[static_cast<std::size_t>(y) * px_width + x]);
                p = static_cast<unsigned char>(std::min<int>(p, ink + (p & 15)));
            }
        }
    };
    const int margin = px_width / 9;
    const int line_height = 20, glyph_height = 10;
    std::vector<std::array<int, 4>> bands;  // x0, y0, x1, y1 in pixels from the top left
    for (int y = margin; y < px_height - margin; y += line_height) {
        if (rng.chance(0.1)) continue;
        int x = margin + (rng.chance(0.15) ? 30 : 0);
        const int end = px_width - margin - (rng.chance(0.2) ? rng.range(50, px_width / 2) : 0);
        while (x < end) {
            const int word = rng.range(12, 60);
            const int x1 = std::min(x + word, end);
            dark_rect(x, y, x1, y + glyph_height, rng.range(30, 70));
            bands.push_back({x, y, x1, y + glyph_height});
            x += word + rng.range(5, 9);
        }
    }
    if (rng.chance(0.3)) {  // a stamp or signature box
        int x = rng.range(margin, px_width / 2),
            y = rng.range(px_height / 2, px_height - 2 * margin);
        dark_rect(x, y, x + 180, y + 3, 60);
        dark_rect(x, y + 80, x + 180, y + 83, 60);
        dark_rect(x, y, x + 3, y + 83, 60);
        dark_rect(x + 177, y, x + 180, y + 83, 60);
    }
    // The words come from a sequence of their own, so that the rest of the corpus is drawn as it
    // was before scans carried text.
    Rng words{grain_seed ^ 0x5CA77E27ull};
    return {platform::jpeg_from_pixels(px_width, px_height, 1, pixels), px_width, px_height,
            invisible_text_layer(words, size, px_width, px_height, bands)};
}

// Tiling and shading fills over the page: a chequered cell, and a gradient across the page.
std::string pattern_page_content(const PageSize& size) {
    return "/Pattern cs /P0 scn 36 36 " + number(size.width - 72) + " " +
           number(size.height / 2 - 36) + " re f\n/Pattern cs /Sh0 scn 36 " +
           number(size.height / 2) + " " + number(size.width - 72) + " " +
           number(size.height / 2 - 36) + " re f\n";
}

struct Counts {
    int documents = 0;
    int text = 0;
    int image = 0;
    int vector = 0;
    int pattern = 0;
    int fields = 0;
    int cropped = 0;
    int split = 0;
    int outlines = 0;
    int links = 0;
    std::uintmax_t bytes = 0;
};

// Writes one document of page_count pages.
void write_document(const fs::path& path, Rng& rng, const DocKind& kind, const std::string& title,
                    int page_count, Counts& counts) {
    test_support::RawPdf pdf;
    const int catalog = pdf.add("");
    const int root_pages = pdf.add("");
    const int font = pdf.add(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const int bold = pdf.add(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
    const int font_resources = pdf.add("<< /F1 " + ref(font) + " /F2 " + ref(bold) + " >>");
    const int tiling = pdf.add_stream(
        "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 24 24] /XStep 24 "
        "/YStep 24 /Resources << >>",
        "0.9 0.9 1 rg 0 0 24 24 re f 0.2 0.3 0.8 rg 0 0 12 12 re f 12 12 12 12 re f");
    const int shading = pdf.add(
        "<< /Type /Pattern /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB "
        "/Coords [0 0 600 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] "
        "/C1 [0.3 0.5 0.7] /N 1 >> /Extend [true true] >> >>");
    const bool form = std::string(kind.label) == "form";
    // Half the forms leave their fields' looks to the reader.
    const bool needs_appearances = form && rng.chance(0.5);
    std::string fields;

    const PageSize own_size = rng.pick(kind.sizes);
    const bool with_links = rng.chance(kind.links_chance) && page_count > 2;
    const bool with_outline = rng.chance(kind.outline_chance) && page_count > 1;

    // Page objects first, so that links and outline items can point at any page.
    std::vector<int> page_objects;
    for (int i = 0; i < page_count; ++i) page_objects.push_back(pdf.add(""));

    // A balanced tree of at most 16 kids per node, as large documents are usually written; the
    // document's own size is inherited from the root where no page differs.
    bool uniform = true;
    std::vector<int> parents(static_cast<std::size_t>(page_count), root_pages);
    std::vector<std::string> page_bodies;
    for (int i = 0; i < page_count; ++i) {
        const PageSize size =
            rng.chance(kind.mixed_size_chance) ? rng.pick(DOC_KINDS[3].sizes) : own_size;
        if (size.width != own_size.width || size.height != own_size.height) uniform = false;
        const PageKind page_kind = rng.pick(kind.page_kinds);
        std::string resources, content, body;
        if (page_kind == PageKind::IMAGE) {
            const Scan scan = scan_page(rng, size);
            int image = pdf.add_stream(
                "/Type /XObject /Subtype /Image /Width " + std::to_string(scan.px_width) +
                    " /Height " + std::to_string(scan.px_height) +
                    " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                scan.jpeg);
            resources = "<< /XObject << /Im0 " + ref(image) + " >> /Font " + ref(font_resources) +
                        " /ProcSet [/PDF /Text /ImageB] >>";
            content = "q " + number(size.width) + " 0 0 " + number(size.height) +
                      " 0 0 cm /Im0 Do Q\n" + scan.text_layer;
            ++counts.image;
        } else {
            resources = "<< /Font " + ref(font_resources) + " /ProcSet [/PDF /Text] >>";
            if (page_kind == PageKind::TEXT) {
                content = text_page_content(rng, size, title + " - page " + std::to_string(i + 1));
                ++counts.text;
            } else if (page_kind == PageKind::VECTOR) {
                content = vector_page_content(rng, size);
                ++counts.vector;
            } else {
                resources =
                    "<< /Pattern << /P0 " + ref(tiling) + " /Sh0 " + ref(shading) + " >> >>";
                content = pattern_page_content(size);
                ++counts.pattern;
            }
        }
        // Some pages come in two content streams, split at a line.
        std::string contents_entry;
        // (A scan's picture and its text stay in one stream, as a scanner writes them.)
        if (rng.chance(0.1) && page_kind != PageKind::IMAGE &&
            content.find('\n') + 1 < content.size()) {
            std::size_t at = content.find('\n', content.size() / 2);
            if (at == std::string::npos) at = content.find('\n');
            int first = pdf.add_stream("/Filter /FlateDecode",
                                       platform::flate_compress(content.substr(0, at + 1)));
            int second = pdf.add_stream("/Filter /FlateDecode",
                                        platform::flate_compress(content.substr(at + 1)));
            contents_entry = "[" + ref(first) + " " + ref(second) + "]";
            ++counts.split;
        } else {
            contents_entry =
                ref(pdf.add_stream("/Filter /FlateDecode", platform::flate_compress(content)));
        }

        std::string annots;
        if (with_links && page_kind == PageKind::TEXT && rng.chance(0.5)) {
            for (int k = rng.range(1, 3); k > 0; --k) {
                int target = rng.range(0, page_count - 1);
                double y = 100 + rng.unit() * (size.height - 200);
                std::string rect = "[72 " + number(y) + " 300 " + number(y + 12) + "]";
                // Both ways of writing an internal link: a destination and a GoTo action.
                std::string goes = rng.chance(0.5) ? "/Dest [" + ref(page_objects[target]) +
                                                         " /XYZ 0 " + number(size.height) + " 0]"
                                                   : "/A << /S /GoTo /D [" +
                                                         ref(page_objects[target]) + " /Fit] >>";
                int link = pdf.add("<< /Type /Annot /Subtype /Link /Rect " + rect +
                                   " /Border [0 0 0] " + goes + " >>");
                annots += ref(link) + " ";
                ++counts.links;
            }
        }
        if (form) {
            // A filled-in text field and a ticked box on every page.
            const std::string name = std::to_string(i + 1);
            std::string text_look, box_look;
            if (!needs_appearances) {
                text_look =
                    " /AP << /N " +
                    ref(pdf.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 300 20] "
                                       "/Resources << /Font " +
                                           ref(font_resources) + " >>",
                                       "/Tx BMC BT /F1 11 Tf 2 6 Td (" + title + ") Tj ET EMC")) +
                    " >>";
            }
            box_look = " /AP << /N << /Yes " +
                       ref(pdf.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 14 14]",
                                          "0 g 2 2 10 10 re f")) +
                       " >> >>";
            int text = pdf.add(
                "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name" + name + ") /V (" + title +
                ") /F 4 /Rect [72 60 372 80] /DA (/F1 11 Tf 0 g)" + text_look + " >>");
            int box = pdf.add("<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree" + name +
                              ") /V /Yes /AS /Yes /F 4 /Rect [400 60 414 74]" + box_look + " >>");
            annots += ref(text) + " " + ref(box) + " ";
            fields += ref(text) + " " + ref(box) + " ";
            counts.fields += 2;
        }
        body = "<< /Type /Page /Parent PARENT /MediaBox " + media_box(size) + " /Resources " +
               resources + " /Contents " + contents_entry;
        if (rng.chance(0.1)) {  // a crop box inside the media box, as scanned or trimmed pages have
            body += " /CropBox [18 18 " + number(size.width - 18) + " " + number(size.height - 18) +
                    "]";
            ++counts.cropped;
        }
        if (!annots.empty()) body += " /Annots [" + annots + "]";
        body += " >>";
        page_bodies.push_back(body);
    }

    auto set_page = [&](int i, int parent) {
        std::string body = page_bodies[static_cast<std::size_t>(i)];
        body.replace(body.find("PARENT"), 6, ref(parent));
        if (uniform) {  // leave the size to the page tree
            std::size_t at = body.find(" /MediaBox ");
            body.erase(at, body.find(']', at) + 1 - at);
        }
        pdf.set(page_objects[static_cast<std::size_t>(i)], body);
    };
    const std::string inherited = uniform ? " /MediaBox " + media_box(own_size) : "";
    if (page_count <= 16) {
        std::string kids;
        for (int i = 0; i < page_count; ++i) {
            set_page(i, root_pages);
            kids += ref(page_objects[i]) + " ";
        }
        pdf.set(root_pages, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                                std::to_string(page_count) + inherited + " >>");
    } else {
        std::string root_kids;
        for (int first = 0; first < page_count; first += 16) {
            const int last = std::min(page_count, first + 16);
            const int node = pdf.add("");
            std::string kids;
            for (int i = first; i < last; ++i) {
                set_page(i, node);
                kids += ref(page_objects[i]) + " ";
            }
            pdf.set(node, "<< /Type /Pages /Parent " + ref(root_pages) + " /Kids [" + kids +
                              "] /Count " + std::to_string(last - first) + " >>");
            root_kids += ref(node) + " ";
        }
        pdf.set(root_pages, "<< /Type /Pages /Kids [" + root_kids + "] /Count " +
                                std::to_string(page_count) + inherited + " >>");
    }

    std::string catalog_extra;
    if (with_outline) {
        // Parts every few pages, the longer ones with sections under them.
        const int outline = pdf.add("");
        const int step = std::max(1, page_count / std::min(page_count, 12));
        std::vector<int> parts;
        std::vector<std::string> part_bodies;
        int total = 0;
        for (int start = 0; start < page_count; start += step) {
            int item = pdf.add("");
            std::string body = "/Title (Part " + std::to_string(parts.size() + 1) + " " +
                               sentence(rng, 3) + ") /Parent " + ref(outline) + " /Dest [" +
                               ref(page_objects[start]) + " /Fit]";
            std::vector<int> sections;
            for (int p = start + 1; p < std::min(page_count, start + step) && sections.size() < 4;
                 p += 2) {
                sections.push_back(pdf.add(""));
            }
            for (std::size_t k = 0; k < sections.size(); ++k) {
                std::string sb = "<< /Title (Section " + std::to_string(k + 1) + ") /Parent " +
                                 ref(item) + " /Dest [" +
                                 ref(page_objects[start + 1 + 2 * static_cast<int>(k)]) +
                                 " /XYZ 0 0 0]";
                if (k > 0) sb += " /Prev " + ref(sections[k - 1]);
                if (k + 1 < sections.size()) sb += " /Next " + ref(sections[k + 1]);
                pdf.set(sections[k], sb + " >>");
            }
            if (!sections.empty()) {
                // Closed parts count their children negatively.
                body += " /First " + ref(sections.front()) + " /Last " + ref(sections.back()) +
                        " /Count -" + std::to_string(sections.size());
            }
            parts.push_back(item);
            part_bodies.push_back(body);
            ++total;
        }
        for (std::size_t k = 0; k < parts.size(); ++k) {
            std::string body = part_bodies[k];
            if (k > 0) body += " /Prev " + ref(parts[k - 1]);
            if (k + 1 < parts.size()) body += " /Next " + ref(parts[k + 1]);
            pdf.set(parts[k], "<< " + body + " >>");
        }
        pdf.set(outline, "<< /Type /Outlines /First " + ref(parts.front()) + " /Last " +
                             ref(parts.back()) + " /Count " + std::to_string(total) + " >>");
        catalog_extra = " /Outlines " + ref(outline) + " /PageMode /UseOutlines";
        ++counts.outlines;
    }
    if (form) {
        catalog_extra += " /AcroForm << /Fields [" + fields +
                         "] /DA (/F1 11 Tf 0 g) /DR << /Font " + ref(font_resources) + " >>" +
                         (needs_appearances ? " /NeedAppearances true" : "") + " >>";
    }
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(root_pages) + catalog_extra + " >>");

    std::string trailer = "/Root " + ref(catalog);
    if (rng.chance(0.8)) {
        char date[40];
        std::snprintf(date, sizeof date, "D:20%02d%02d%02d%02d%02d00Z", rng.range(15, 24),
                      rng.range(1, 12), rng.range(1, 28), rng.range(0, 23), rng.range(0, 59));
        int info = pdf.add("<< /Title (" + title + ") /Author (" +
                           rng.pick(std::vector<std::string>{"J. Smith", "A. Okafor", "M. Chen",
                                                             "Site Office", "Design Team"}) +
                           ") /Creator (make-corpus) /Producer (make-corpus) /CreationDate (" +
                           date + ") /ModDate (" + date + ") >>");
        trailer += " /Info " + ref(info);
    }
    std::string bytes = pdf.bytes(trailer);
    test_support::write_file(path, bytes);
    counts.bytes += bytes.size();
    ++counts.documents;
}

// Page counts for document_count documents adding up to total_pages: many short documents and a
// few long ones, as in real bundles.
std::vector<int> page_counts(Rng& rng, int document_count, int total_pages) {
    std::vector<double> weights;
    double sum = 0;
    for (int i = 0; i < document_count; ++i) {
        double u = rng.unit();
        weights.push_back(1 + 149 * u * u * u);
        sum += weights.back();
    }
    std::vector<int> counts;
    int assigned = 0;
    for (double w : weights) {
        counts.push_back(std::max(1, static_cast<int>(w / sum * total_pages)));
        assigned += counts.back();
    }
    // Settle the rounding on the longest documents.
    while (assigned != total_pages) {
        auto longest = std::max_element(counts.begin(), counts.end());
        if (assigned < total_pages) {
            const int add = std::min(total_pages - assigned, 1 + *longest / 10);
            *longest += add;
            assigned += add;
        } else {
            const int cut = std::min({assigned - total_pages, *longest - 1, 1 + *longest / 10});
            if (cut <= 0) break;
            *longest -= cut;
            assigned -= cut;
        }
    }
    return counts;
}

int run(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "Usage: make-corpus <output folder> <total pages> <seed>\n";
        return 1;
    }
    const fs::path folder = argv[1];
    const int total_pages = std::stoi(argv[2]);
    const std::uint64_t seed = std::stoull(argv[3]);
    if (total_pages < 1) throw std::invalid_argument("total pages must be at least 1");
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".pdf") {
            throw std::runtime_error(folder.string() +
                                     " already holds PDF files; give an empty folder");
        }
    }

    Rng rng{seed};
    const int document_count = std::max(1, static_cast<int>(std::lround(total_pages / 50.0)));
    const std::vector<int> pages =
        page_counts(rng, document_count, std::max(total_pages, document_count));
    int weight_sum = 0;
    for (int w : DOC_KIND_WEIGHTS) weight_sum += w;

    Counts counts;
    std::string manifest;  // "pages<TAB>file name" per document, in order
    for (int i = 0; i < document_count; ++i) {
        int roll = rng.range(0, weight_sum - 1);
        std::size_t k = 0;
        while (roll >= DOC_KIND_WEIGHTS[k]) roll -= DOC_KIND_WEIGHTS[k++];
        const DocKind& kind = DOC_KINDS[k];
        std::string title = rng.pick(kind.titles);
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%04d ", i + 1);
        std::string name = prefix;
        if (rng.chance(0.3)) {  // a leading date, which the display title drops
            char date[16];
            std::snprintf(date, sizeof date, "20%02d-%02d-%02d ", rng.range(15, 24),
                          rng.range(1, 12), rng.range(1, 28));
            name += date;
        }
        name += title + ".pdf";
        const int page_count = pages[static_cast<std::size_t>(i)];
        write_document(folder / name, rng, kind, title, page_count, counts);
        manifest += std::to_string(page_count) + "\t" + name + "\n";
    }
    test_support::write_file(folder / "manifest.txt", manifest);

    std::string summary =
        "documents=" + std::to_string(counts.documents) +
        " pages=" + std::to_string(counts.text + counts.image + counts.vector + counts.pattern) +
        " text=" + std::to_string(counts.text) + " image=" + std::to_string(counts.image) +
        " vector=" + std::to_string(counts.vector) + " pattern=" + std::to_string(counts.pattern) +
        " fields=" + std::to_string(counts.fields) + " cropped=" + std::to_string(counts.cropped) +
        " split=" + std::to_string(counts.split) + " outlines=" + std::to_string(counts.outlines) +
        " links=" + std::to_string(counts.links) + " bytes=" + std::to_string(counts.bytes) + "\n";
    // Written last: its presence says the corpus is complete.
    test_support::write_file(folder / "corpus.txt", summary);
    std::cout << summary;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "make-corpus: " << e.what() << "\n";
        return 1;
    }
}
