// Every bundle page shows what a reader shows of its source page. Each case bundles one small
// document, renders its pages as a reader shows them (poppler, at the crop box) and the same pages
// in the bundle, maps the one onto the other by the A4 placement, and compares the pixels outside
// the stamp; the A4 sheet around the page must stay blank and the stamp must show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "assemble/a4.h"
#include "common/author.h"
#include "compose/a4.h"
#include "platform/pdf.h"
#include "run/bundle_run.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::RawPdf;
using test_support::Reader;
using test_support::Rendered;
using test_support::TempFolder;

constexpr int DPI = 50;

std::string n(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
    return buffer;
}

std::string ref(int object) { return std::to_string(object) + " 0 R"; }

// Shapes that tell every turn and mirror apart, filling the box llx lly w h.
std::string scene(double llx, double lly, double w, double h) {
    auto rect = [&](double x, double y, double rw, double rh) {
        return n(llx + x * w) + " " + n(lly + y * h) + " " + n(rw * w) + " " + n(rh * h) +
               " re f\n";
    };
    return "0.85 0.85 0.85 rg " + rect(0, 0, 1, 1) + "1 0 0 rg " + rect(0.1, 0.1, 0.3, 0.3) +
           "0 0 1 rg " + rect(0.1, 0.72, 0.5, 0.12) + "0 0.6 0 rg " + rect(0.7, 0.4, 0.2, 0.15) +
           "0 g BT /F1 " + n(h / 10) + " Tf " + n(llx + 0.45 * w) + " " + n(lly + 0.15 * h) +
           " Td (Shown) Tj ET\n";
}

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

std::string one_page(const std::string& entries, const std::string& content) {
    Doc d;
    d.page(entries, content);
    return d.bytes();
}

const std::string A5 = "/MediaBox [0 0 420 595]";

std::string a5_ending_with(const std::string& tail) {
    return one_page(A5, scene(0, 0, 420, 595) + tail);
}

std::string turned(int rotation) {
    return one_page("/MediaBox [0 0 300 400] /Rotate " + std::to_string(rotation),
                    scene(0, 0, 300, 400));
}

std::string tiling_pattern() {
    Doc d;
    int pattern = d.stream(
        "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 72 72] /XStep 72 "
        "/YStep 72 /Resources << >>",
        // The whole cell painted: poppler shows the unpainted part of a cell white (not
        // see-through) when the page's own content paints the pattern.
        "1 1 0 rg 0 0 72 72 re f 1 0 0 rg 0 0 36 36 re f 0 0 1 rg 36 36 36 36 re f");
    // A5 stays at its size, moved to the middle of the sheet. Poppler draws a tile in whole pixels,
    // so the cell is a whole number of pixels at the test's resolution.
    d.page(A5 + " /Resources << /Pattern << /P0 " + ref(pattern) + " >> >>",
           "0.9 g 0 0 420 595 re f /Pattern cs /P0 scn 36 36 348 523 re f");
    return d.bytes();
}

std::string shading_pattern() {
    Doc d;
    int pattern = d.add(
        "<< /Type /Pattern /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB "
        "/Coords [150 0 220 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [1 1 1] "
        "/N 1 >> /Extend [true true] >> >>");
    d.page(A5 + " /Resources << /Pattern << /Sh0 " + ref(pattern) + " >> >>",
           "/Pattern cs /Sh0 scn 0 0 420 595 re f");
    return d.bytes();
}

std::string image_as_pattern() {
    Doc d;
    std::string pixels;
    const unsigned char colours[4][3] = {{255, 0, 0}, {255, 255, 255}, {0, 0, 255}, {255, 255, 0}};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            for (unsigned char c : colours[(x + 2 * y) % 4]) pixels.push_back(static_cast<char>(c));
        }
    }
    int image = d.stream(
        "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8",
        pixels);
    int pattern = d.stream(
        "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 612 792] /XStep 612 "
        "/YStep 792 /Resources << /XObject << /Im0 " +
            ref(image) + " >> >>",
        "612 0 0 792 0 0 cm /Im0 Do");
    d.page("/MediaBox [0 0 612 792] /Resources << /Pattern << /P0 " + ref(pattern) + " >> >>",
           "/Pattern cs /P0 scn 0 0 612 792 re f");
    return d.bytes();
}

const std::string FORM_PAGE = "0.9 g 0 0 400 300 re f 1 0 0 rg 20 20 80 80 re f";

// A text field holding value. With asks_reader, the document asks the reader to draw it (no
// appearance of its own); otherwise it brings its appearance.
std::string text_field(const std::string& value, bool asks_reader) {
    Doc d;
    int helv =
        d.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::string look;
    if (!asks_reader) {
        int stream = d.stream(
            "/Type /XObject /Subtype /Form /BBox [0 0 320 50] /Resources << "
            "/Font << /Helv " +
                ref(helv) + " >> >>",
            "0 0 0.6 rg BT /Helv 20 Tf 5 15 Td (" + value + ") Tj ET");
        look = " /AP << /N " + ref(stream) + " >>";
    }
    int field = d.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (" + value +
                      ") /Rect [40 180 360 230] /F 4 /DA (/Helv 20 Tf 0 0 0.6 rg)" + look + " >>");
    d.catalog_entries = "/AcroForm << /Fields [" + ref(field) + "]" +
                        (asks_reader ? " /NeedAppearances true" : "") + " /DA (/Helv 12 Tf 0 g) " +
                        "/DR << /Font << /Helv " + ref(helv) + " >> >> >>";
    d.page("/MediaBox [0 0 400 300] /Annots [" + ref(field) + "]", FORM_PAGE);
    return d.bytes();
}

// A check box whose value is ticked and a radio group whose value is its second button, each
// button with a look of its own for each state. With states_as_values their states (/AS) say the
// same; otherwise they say otherwise (the box unticked, the first button chosen), and the values
// are what the bundle shows. A second check box has no looks: a reader draws its tick.
std::string buttons(bool states_as_values) {
    Doc d;
    int on = d.stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", "0 0 0 rg 5 5 30 30 re f");
    int off =
        d.stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", "0 0 0 RG 2 w 2 2 36 36 re S");
    int box = d.add("<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS " +
                    std::string(states_as_values ? "/Yes" : "/Off") +
                    " /F 4 /Rect [40 200 80 240] /AP << /N "
                    "<< /Yes " +
                    ref(on) + " /Off " + ref(off) + " >> >> >>");
    int group = d.add("");
    int first =
        d.add("<< /Type /Annot /Subtype /Widget /Parent " + ref(group) + " /F 4 /Rect [140 " +
              "200 180 240] /AS " + (states_as_values ? "/Off" : "/A") + " /AP << /N << /A " +
              ref(on) + " /Off " + ref(off) + " >> >> >>");
    int second = d.add("<< /Type /Annot /Subtype /Widget /Parent " + ref(group) +
                       " /F 4 /Rect [240 200 280 240] /AS " + (states_as_values ? "/B" : "/Off") +
                       " /AP << /N << /B " + ref(on) + " /Off " + ref(off) + " >> >> >>");
    d.pdf.set(group, "<< /FT /Btn /Ff 49152 /T (choice) /V /B /Kids [" + ref(first) + " " +
                         ref(second) + "] >>");
    int zapf = d.add("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
    int bare = d.add(
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (bare) /V /Yes /AS /Yes /F 4 "
        "/Rect [40 80 90 130] /DA (/ZaDb 0 Tf 0 g) /MK << /BG [1 1 0.7] /BC [0 0 1] >> "
        "/BS << /W 2 /S /S >> >>");
    d.catalog_entries = "/AcroForm << /Fields [" + ref(box) + " " + ref(group) + " " + ref(bare) +
                        "] /DR << /Font << /ZaDb " + ref(zapf) + " >> >> >>";
    d.page("/MediaBox [0 0 400 300] /Annots [" + ref(box) + " " + ref(first) + " " + ref(second) +
               " " + ref(bare) + "]",
           FORM_PAGE);
    return d.bytes();
}

// A form whose fields have no looks of their own: a reader draws them from their values, /MK
// backgrounds and borders, quadding and line breaks. With password, the first field is a password,
// which readers show as stars; otherwise it holds the stars as its text.
std::string fields_without_looks(bool password) {
    Doc d;
    int helv =
        d.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::vector<int> fields;
    fields.push_back(d.add(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (pin) " +
        std::string(password ? "/Ff 8192 /V (CLEARPIN42)" : "/V (**********)") +
        " /Rect [20 230 200 260] /F 4 /DA (/Helv 14 Tf 0 g) /MK << /BG [1 1 0.6] /BC [0 0 1] >> "
        "/BS << /W 2 /S /S >> >>"));
    fields.push_back(d.add(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Caf\351 Zo\353) /Q 1 "
        "/Rect [220 230 390 260] /F 4 /DA (/Helv 12 Tf 0 0 1 rg) /MK << /BG [0.8] /BC [1 0 0] >> "
        "/BS << /W 1 /S /S >> >>"));
    fields.push_back(d.add(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (notes) /Ff 4096 /V (One two three four five "
        "six seven eight) /Rect [20 60 200 180] /F 4 /DA (/Helv 12 Tf 0 g) /MK << /BG [0.85 1 "
        "0.85] >> >>"));
    std::string refs;
    for (int f : fields) refs += ref(f) + " ";
    d.catalog_entries = "/AcroForm << /Fields [" + refs + "] /DR << /Font << /Helv " + ref(helv) +
                        " >> >> /DA (/Helv 0 Tf 0 g) >>";
    d.page("/MediaBox [0 0 400 300] /Annots [" + refs + "]", FORM_PAGE);
    return d.bytes();
}

// A list box showing rows from its top index (the third) with its value's row highlighted, and
// a combo box showing the text of the option its value stands for.
std::string choice_fields() {
    Doc d;
    int helv =
        d.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    int list = d.add(
        "<< /Type /Annot /Subtype /Widget /FT /Ch /T (fruit) /Opt [(Apple) (Banana) (Cherry) "
        "(Damson) (Elder) (Fig)] /TI 2 /V (Damson) /Rect [20 150 200 250] /F 4 "
        "/DA (/Helv 12 Tf 0 g) >>");
    int combo = d.add(
        "<< /Type /Annot /Subtype /Widget /FT /Ch /T (rank) /Ff 131072 /Opt [[(e1) (First)] "
        "[(e2) (Second)]] /V (e2) /Rect [220 220 390 250] /F 4 /DA (/Helv 12 Tf 0 g) "
        "/MK << /BG [0.9 0.9 1] >> >>");
    d.catalog_entries = "/AcroForm << /Fields [" + ref(list) + " " + ref(combo) +
                        "] /DR << /Font << /Helv " + ref(helv) + " >> >> >>";
    d.page("/MediaBox [0 0 400 300] /Annots [" + ref(list) + " " + ref(combo) + "]", FORM_PAGE);
    return d.bytes();
}

// A widget between two square annotations it overlaps, listed after the first and before the
// second: readers draw it above the first and below the second.
std::string widget_between_squares() {
    Doc d;
    int helv =
        d.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    int red =
        d.stream("/Type /XObject /Subtype /Form /BBox [0 0 150 150]", "1 0 0 rg 0 0 150 150 re f");
    int blue =
        d.stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 1 rg 0 0 100 100 re f");
    int look = d.stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 200 60] /Resources << /Font << "
        "/Helv " +
            ref(helv) + " >> >>",
        "1 1 0 rg 0 0 200 60 re f 0 g BT /Helv 20 Tf 10 20 Td (Above) Tj ET");
    int under = d.add("<< /Type /Annot /Subtype /Square /Rect [50 50 200 200] /F 4 /AP << /N " +
                      ref(red) + " >> >>");
    int field = d.add(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /V (Above) /F 4 "
        "/Rect [100 100 300 160] /DA (/Helv 20 Tf 0 g) /AP << /N " +
        ref(look) + " >> >>");
    int over = d.add("<< /Type /Annot /Subtype /Square /Rect [250 130 350 230] /F 4 /AP << /N " +
                     ref(blue) + " >> >>");
    d.catalog_entries = "/AcroForm << /Fields [" + ref(field) + "] >>";
    d.page(
        "/MediaBox [0 0 400 300] /Annots [" + ref(under) + " " + ref(field) + " " + ref(over) + "]",
        FORM_PAGE);
    return d.bytes();
}

// Text fields that bring their own looks: one shown, one hidden, one shown only on paper (no
// view) and one in a layer that is off; each look shows its field's value.
std::string fields_readers_hide() {
    Doc d;
    int helv =
        d.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    int layer = d.add("<< /Type /OCG /Name (Office notes) >>");
    std::vector<int> fields;
    auto field = [&](const std::string& value, double y, const std::string& extra) {
        int look = d.stream(
            "/Type /XObject /Subtype /Form /BBox [0 0 320 40] /Resources << "
            "/Font << /Helv " +
                ref(helv) + " >> >>",
            "0 0 0.6 rg 0 0 320 40 re f 1 g BT /Helv 20 Tf 5 12 Td (" + value + ") Tj ET");
        fields.push_back(d.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" +
                               std::to_string(fields.size()) + ") /V (" + value + ") /Rect [40 " +
                               n(y) + " 360 " + n(y + 40) + "] /DA (/Helv 20 Tf 0 g) /AP << /N " +
                               ref(look) + " >> " + extra + " >>"));
    };
    field("Shown value", 240, "/F 4");
    field("HIDDENFIELD", 180, "/F 6");
    field("NOVIEWNOTE", 120, "/F 36");
    field("OFFLAYERFIELD", 60, "/F 4 /OC " + ref(layer));
    std::string refs;
    for (int f : fields) refs += ref(f) + " ";
    d.catalog_entries = "/AcroForm << /Fields [" + refs + "] /DR << /Font << /Helv " + ref(helv) +
                        " >> >> >> /OCProperties << /OCGs [" + ref(layer) + "] /D << /OFF [" +
                        ref(layer) + "] >> >>";
    d.page("/MediaBox [0 0 400 300] /Annots [" + refs + "]", FORM_PAGE);
    return d.bytes();
}

// One drawing split over three streams, mid-path and mid-operator.
std::string several_streams() {
    Doc d;
    int a = d.stream("", scene(0, 0, 300, 350) + "1 0.5 0 rg 50 200 m");
    int b = d.stream("", "250 200 l 150 300 l h f 0 0.5");
    int c = d.stream("", "0.5 rg 20 20 60 40 re f");
    d.page_with("/MediaBox [0 0 300 350] /Resources << /Font << /F1 3 0 R >> >> /Contents [" +
                ref(a) + " " + ref(b) + " " + ref(c) + "]");
    return d.bytes();
}

// Three pages drawing one content stream: two alike, the third cropped.
std::string shared_stream() {
    Doc d;
    int content = d.stream("", scene(0, 0, 300, 300));
    const std::string resources = " /Resources << /Font << /F1 3 0 R >> >>";
    d.page_with("/MediaBox [0 0 300 300] /Contents " + ref(content) + resources);
    d.page_with("/MediaBox [0 0 300 300] /Contents " + ref(content) + resources);
    d.page_with("/MediaBox [0 0 300 300] /CropBox [50 50 250 250] /Contents " + ref(content) +
                resources);
    return d.bytes();
}

// A turned page with two square annotations drawn by their own appearances, one of them kept
// upright, and a bordered link to itself.
std::string annotations_and_links() {
    Doc d;
    int page = d.add("");
    int look = d.stream("/Type /XObject /Subtype /Form /BBox [0 0 100 50]",
                        "0 0.6 0 rg 0 0 100 50 re f 1 0 0 rg 0 0 30 50 re f");
    int square = d.add("<< /Type /Annot /Subtype /Square /Rect [50 50 150 100] /F 4 /AP << /N " +
                       ref(look) + " >> >>");
    // Kept upright by readers whatever the page's turn, pinned at its top-left corner.
    int upright = d.add("<< /Type /Annot /Subtype /Square /Rect [250 40 330 80] /F 20 /AP << /N " +
                        ref(look) + " >> >>");
    int link = d.add(
        "<< /Type /Annot /Subtype /Link /Rect [200 200 350 250] /Border [0 0 3] /C [0 0 1] "
        "/Dest [" +
        ref(page) + " /Fit] >>");
    int content = d.stream("", scene(0, 0, 400, 300));
    d.page_with(
        "/MediaBox [0 0 400 300] /Rotate 90 /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents " +
            ref(content) + " /Annots [" + ref(square) + " " + ref(upright) + " " + ref(link) + "]",
        page);
    return d.bytes();
}

// A page with two layers: one its default configuration leaves on and one it switches off, by
// listing it in /OFF or, with off_by_base_state, by starting from every layer off and naming only
// the other in /ON. The hidden layer holds hidden_word, in the page's content and in a square
// annotation of its own.
std::string layered(const std::string& hidden_word, bool off_by_base_state) {
    Doc d;
    int shown = d.add("<< /Type /OCG /Name (Plan) >>");
    int hidden = d.add("<< /Type /OCG /Name (Draft) >>");
    int look =
        d.stream("/Type /XObject /Subtype /Form /BBox [0 0 100 60]", "1 0 1 rg 0 0 100 60 re f");
    int square = d.add("<< /Type /Annot /Subtype /Square /Rect [250 40 350 100] /F 4 /OC " +
                       ref(hidden) + " /AP << /N " + ref(look) + " >> >>");
    d.page("/MediaBox [0 0 400 300] /Resources << /Font << /F1 3 0 R >> /Properties << /Shown " +
               ref(shown) + " /Hidden " + ref(hidden) + " >> >> /Annots [" + ref(square) + "]",
           "0.9 g 0 0 400 300 re f /OC /Shown BDC 0 0 1 rg 20 20 100 100 re f 0 g BT /F1 24 Tf "
           "20 200 Td (Planned) Tj ET EMC /OC /Hidden BDC 1 0 0 rg 150 150 200 100 re f 0 g BT "
           "/F1 24 Tf 150 120 Td (" +
               hidden_word + ") Tj ET EMC");
    const std::string config = off_by_base_state ? "/BaseState /OFF /ON [" + ref(shown) + "]"
                                                 : "/OFF [" + ref(hidden) + "]";
    d.catalog_entries = "/OCProperties << /OCGs [" + ref(shown) + " " + ref(hidden) + "] /D << " +
                        config + " /Order [" + ref(shown) + " " + ref(hidden) + "] >> >>";
    return d.bytes();
}

// A page cropped to [50 50 350 350] with annotations beyond the crop box: a square and a note
// wholly outside, a square across its right edge (its outer end black) and a link with a wide
// border round the whole page, whose border lies beyond the crop box.
std::string annotations_beyond_crop_box() {
    Doc d;
    int page = d.add("");
    int magenta =
        d.stream("/Type /XObject /Subtype /Form /BBox [0 0 45 45]", "1 0 1 rg 0 0 45 45 re f");
    int outside = d.add("<< /Type /Annot /Subtype /Square /Rect [0 0 45 45] /F 4 /AP << /N " +
                        ref(magenta) + " >> >>");
    int note_look = d.stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 45 60] /Resources << /Font << /F1 3 0 R >> >>",
        "1 1 0 rg 0 0 45 60 re f 0 g BT /F1 6 Tf 2 30 Td (OUTSIDENOTE) Tj ET");
    int note = d.add("<< /Type /Annot /Subtype /Square /Rect [352 200 397 260] /F 4 /AP << /N " +
                     ref(note_look) + " >> >>");
    int across_look = d.stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]",
                               "0 0.6 0 rg 0 0 100 100 re f 0 g 50 0 50 100 re f");
    int across = d.add("<< /Type /Annot /Subtype /Square /Rect [300 100 400 200] /F 4 /AP << /N " +
                       ref(across_look) + " >> >>");
    int link = d.add(
        "<< /Type /Annot /Subtype /Link /Rect [20 20 380 380] /Border [0 0 30] /C [1 0 0] "
        "/Dest [" +
        ref(page) + " /Fit] >>");
    int content = d.stream("", "0 g 0 0 400 400 re f " + scene(50, 50, 300, 300));
    d.page_with(
        "/MediaBox [0 0 400 400] /CropBox [50 50 350 350] /Resources << /Font << /F1 3 0 "
        "R >> >> /Contents " +
            ref(content) + " /Annots [" + ref(outside) + " " + ref(note) + " " + ref(across) + " " +
            ref(link) + "]",
        page);
    return d.bytes();
}

// Four A3 pages sharing one /Annots array: a square drawn by its look and a link to the first
// page. The last two are cropped, so their pages are moved and scaled otherwise.
std::string annotations_shared_by_four_pages() {
    Doc d;
    int first = d.add("");
    int look = d.stream("/Type /XObject /Subtype /Form /BBox [0 0 200 100]",
                        "0 0.6 0 rg 0 0 200 100 re f 1 0 0 rg 0 0 60 100 re f");
    int square = d.add("<< /Type /Annot /Subtype /Square /Rect [200 300 400 400] /F 4 /AP << /N " +
                       ref(look) + " >> >>");
    int link = d.add(
        "<< /Type /Annot /Subtype /Link /Rect [200 500 600 560] /Border [0 0 0] "
        "/Dest [" +
        ref(first) + " /Fit] >>");
    int annots = d.add("[" + ref(square) + " " + ref(link) + "]");
    int content = d.stream("", scene(0, 0, 842, 1191));
    for (int i = 0; i < 4; ++i) {
        d.page_with(std::string("/MediaBox [0 0 842 1191] ") +
                        (i >= 2 ? "/CropBox [100 100 742 1091] " : "") +
                        "/Resources << /Font << /F1 3 0 R >> >> /Contents " + ref(content) +
                        " /Annots " + ref(annots),
                    i == 0 ? first : 0);
    }
    return d.bytes();
}

// A square annotation whose look names no resources: it takes the page's font, as readers draw it.
// It crosses the crop box's edge, so its look is cut there too.
std::string look_with_the_page_font() {
    Doc d;
    int look = d.stream("/Type /XObject /Subtype /Form /BBox [0 0 300 60]",
                        "1 1 0.6 rg 0 0 300 60 re f 0 0 0.6 rg BT /F1 28 Tf 10 18 Td (PAGEFONT) Tj "
                        "ET");
    int square = d.add("<< /Type /Annot /Subtype /Square /Rect [50 150 350 210] /F 4 /AP << /N " +
                       ref(look) + " >> >>");
    d.page("/MediaBox [0 0 400 300] /CropBox [0 0 330 300] /Annots [" + ref(square) + "]",
           FORM_PAGE);
    return d.bytes();
}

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

void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

std::vector<RenderCase> render_cases() {
    return {
        {"CropBox",
         [] {
             return one_page("/MediaBox [0 0 400 400] /CropBox [100 100 300 300]",
                             "0 g 0 0 400 400 re f " + scene(100, 100, 200, 200) +
                                 "1 1 1 rg BT /F1 28 Tf 10 30 Td (OUTSIDE-SECRET) Tj ET");
         },
         {{200, 200}}},
        {"ContentBeyondTheMediaBox",
         [] { return one_page("/MediaBox [0 0 300 300]", "1 0.5 0 rg -300 -300 900 900 re f"); },
         {{300, 300}}},
        {"Rotate90", [] { return turned(90); }, {{400, 300}}},
        {"Rotate180", [] { return turned(180); }, {{300, 400}}},
        {"Rotate270", [] { return turned(270); }, {{400, 300}}},
        {"OffsetBoxes",
         [] {
             return one_page("/MediaBox [100 200 500 700] /CropBox [150 250 450 650]",
                             "0 g 100 200 400 500 re f " + scene(150, 250, 300, 400));
         },
         {{300, 400}}},
        {"UserUnit",
         [] { return one_page("/MediaBox [0 0 200 150] /UserUnit 2", scene(0, 0, 200, 150)); },
         {{400, 300}}},
        {"TilingPattern", tiling_pattern, {{420, 595}}},
        {"ShadingPattern", shading_pattern, {{420, 595}}},
        {"ImageAsPattern", image_as_pattern, {{612, 792}}},
        {"FormAsksForAppearances",
         [] { return text_field("Jane Citizen", true); },
         {{400, 300}},
         true,
         "Jane Citizen"},
        {"FormWithAppearances",
         [] { return text_field("Filed value", false); },
         {{400, 300}},
         true,
         "Filed value"},
        {.name = "ButtonsShowTheirValues",
         .bytes = [] { return buttons(false); },
         .pages = {{400, 300}},
         .fields_drawn_in = true,
         .reference = [] { return buttons(true); }},
        {.name = "FieldsWithoutLooks",
         .bytes = [] { return fields_without_looks(false); },
         .pages = {{400, 300}},
         .fields_drawn_in = true,
         .shows_text = "Caf\xc3\xa9 Zo\xc3\xab"},
        // MuPDF shows a password's characters; readers that follow the format show stars.
        {.name = "PasswordField",
         .bytes = [] { return fields_without_looks(true); },
         .pages = {{400, 300}},
         .fields_drawn_in = true,
         .hides_text = {"CLEARPIN42"},
         .reference = [] { return fields_without_looks(false); }},
        // MuPDF highlights no selected row and shows a combo box's value, not its option's text.
        {.name = "ChoiceFields",
         .bytes = choice_fields,
         .pages = {{400, 300}},
         .fields_drawn_in = true,
         .shows_text = "Second",
         .hides_text = {"Apple", "Banana", "e2"},
         .readers = {Reader::poppler}},
        // MuPDF draws every widget above all other annotations.
        {.name = "WidgetBetweenAnnotations",
         .bytes = widget_between_squares,
         .pages = {{400, 300}},
         .readers = {Reader::poppler}},
        {.name = "FieldsReadersHide",
         .bytes = fields_readers_hide,
         .pages = {{400, 300}},
         .fields_drawn_in = true,
         .shows_text = "Shown value",
         .hides_text = {"HIDDENFIELD", "NOVIEWNOTE", "OFFLAYERFIELD"}},
        {"ExtraQ", [] { return a5_ending_with("Q"); }, {{420, 595}}},
        {"UnclosedArray", [] { return a5_ending_with("[ 1 2"); }, {{420, 595}}},
        {"UnclosedDictionary", [] { return a5_ending_with("<< /A 1"); }, {{420, 595}}},
        {"UnclosedString", [] { return a5_ending_with("(never closed"); }, {{420, 595}}},
        {"SeveralContentStreams", several_streams, {{300, 350}}},
        {"SharedContentStream", shared_stream, {{300, 300}, {300, 300}, {200, 200}}},
        {"AnnotationsAndLinks", annotations_and_links, {{300, 400}}},
        {.name = "LayersOffByDefault",
         .bytes = [] { return layered("DRAFTONLY", false); },
         .pages = {{400, 300}},
         .hides_text = {"DRAFTONLY", "BASEOFF"},
         .second = [] { return layered("BASEOFF", true); },
         .second_pages = {{400, 300}}},
        {.name = "AnnotationsBeyondTheCropBox",
         .bytes = annotations_beyond_crop_box,
         .pages = {{300, 300}},
         .hides_text = {"OUTSIDENOTE"},
         .source_extracts_hidden_text = true},
        {.name = "AnnotationsSharedByFourPages",
         .bytes = annotations_shared_by_four_pages,
         .pages = {{842, 1191}, {842, 1191}, {642, 991}, {642, 991}}},
        {.name = "AppearanceUsesThePageFont",
         .bytes = look_with_the_page_font,
         .pages = {{330, 300}},
         .shows_text = "PAGEFONT"},
        {"ZeroAreaMediaBox",
         [] { return one_page("/MediaBox [0 0 0 0]", scene(0, 0, 612, 792)); },
         {{612, 792}}},
    };
}

// The stamp's corner of the shown page, left out of the comparison: 120 x 30 points.
bool in_stamp_area(double x, double y, const ShownSize& page) {
    return x > page.width - 120 && y > page.height - 30;
}

int channel_difference(const std::array<int, 3>& a, const std::array<int, 3>& b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

struct Comparison {
    double page_mismatch = 0;     // share of the page's pixels that differ
    double outside_mismatch = 0;  // share of the sheet around the page that is not blank
    int stamp_pixels = 0;         // red pixels where the stamp belongs
};

// Compares the reader's rendering of a page with the bundle's A4 rendering of it.
Comparison compare(const Rendered& source, const Rendered& bundle, const ShownSize& page) {
    const double a4_w = compose::A4_WIDTH;
    const double a4_h = compose::A4_HEIGHT;
    assemble::A4Placement place = assemble::a4_placement(page.width, page.height, false);
    auto bundle_x = [&](double x) { return (place.scale * x + place.tx) / a4_w * bundle.width; };
    auto bundle_y = [&](double y) {
        return (a4_h - (place.scale * y + place.ty)) / a4_h * bundle.height;
    };
    Comparison result;

    // A pixel matches when one of the bundle's pixels around its place has its colour: edges
    // fall on different pixels at different scales.
    long differing = 0, counted = 0;
    // Readers round the image's size to whole pixels, so positions follow the resolution; an image
    // of another size (a unit the reader leaves out when it sizes the image) is stretched.
    auto point_size = [](int pixels, double points) {
        return std::abs(pixels - points * DPI / 72.0) <= 1.5 ? 72.0 / DPI : points / pixels;
    };
    const double point_x = point_size(source.width, page.width);
    const double point_y = point_size(source.height, page.height);
    for (int py = 0; py < source.height; ++py) {
        for (int px = 0; px < source.width; ++px) {
            double x = (px + 0.5) * point_x;
            double y = page.height - (py + 0.5) * point_y;
            if (x > page.width || y < 0) continue;
            if (in_stamp_area(x, y, page)) continue;
            int bx = static_cast<int>(bundle_x(x));
            int by = static_cast<int>(bundle_y(y));
            int best = 255;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    int qx = bx + dx, qy = by + dy;
                    if (qx < 0 || qy < 0 || qx >= bundle.width || qy >= bundle.height) continue;
                    best = std::min(best, channel_difference(source.at(px, py), bundle.at(qx, qy)));
                }
            }
            ++counted;
            if (best > 60) ++differing;
        }
    }
    result.page_mismatch = counted ? static_cast<double>(differing) / counted : 1;

    // Around the page the sheet is blank; a pixel's width next to the page's edge is left alone.
    const double left = bundle_x(0) - 1.5, right = bundle_x(page.width) + 1.5;
    const double top = bundle_y(page.height) - 1.5, bottom = bundle_y(0) + 1.5;
    long marked = 0, around = 0;
    for (int y = 0; y < bundle.height; ++y) {
        for (int x = 0; x < bundle.width; ++x) {
            if (x >= left && x <= right && y >= top && y <= bottom) continue;
            ++around;
            auto [r, g, b] = bundle.at(x, y);
            if (std::min({r, g, b}) < 200) ++marked;
        }
    }
    result.outside_mismatch = around ? static_cast<double>(marked) / around : 0;

    for (int y = static_cast<int>(bundle_y(page.height)); y < bundle_y(page.height - 30); ++y) {
        for (int x = static_cast<int>(bundle_x(page.width - 120)); x < bundle_x(page.width); ++x) {
            if (x >= 0 && y >= 0 && x < bundle.width && y < bundle.height && bundle.is_red(x, y)) {
                ++result.stamp_pixels;
            }
        }
    }
    return result;
}

// A page's dictionary as a second reader (qpdf's command line) prints it.
std::string page_dictionary(const fs::path& pdf, int page_1based) {
    const std::string q = "'" + pdf.string() + "'";
    auto pages = test_support::run_shell("qpdf --show-pages " + q);
    const std::string label = "page " + std::to_string(page_1based) + ": ";
    std::size_t at = pages.out.find(label);
    if (at == std::string::npos) return "";
    std::size_t start = at + label.size();
    std::string object = pages.out.substr(start, pages.out.find(' ', start) - start);
    return test_support::run_shell("qpdf --show-object=" + object + " " + q).out;
}

class RenderedAsShown : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderedAsShown, BundlePageShowsWhatAReaderShows) {
    const RenderCase& c = GetParam();
    TempFolder tmp;
    const fs::path folder = tmp.path() / "Render";
    fs::create_directories(folder);
    struct Source {
        fs::path path;
        std::vector<ShownSize> pages;
    };
    std::vector<Source> sources = {{folder / ("1 " + c.name + ".pdf"), c.pages}};
    if (c.second) sources.push_back({folder / ("2 " + c.name + ".pdf"), c.second_pages});
    test_support::write_file(sources[0].path, c.bytes());
    if (c.second) test_support::write_file(sources[1].path, c.second());
    const fs::path reference = tmp.path() / "reference.pdf";
    if (c.reference) test_support::write_file(reference, c.reference());
    common::AUTHOR = "A. Clerk";
    const fs::path bundle = run::build_bundle_for_folder(folder);

    // One index page, then per document its cover sheet and every page of it: none left out.
    platform::PdfDocument doc = platform::open_pdf(bundle);
    int bundle_pages = 1;
    for (const Source& s : sources) bundle_pages += 1 + static_cast<int>(s.pages.size());
    ASSERT_EQ(platform::page_count(doc), bundle_pages);
    int first_page_0based = 2;
    for (const Source& s : sources) {
        for (int i = 0; i < static_cast<int>(s.pages.size()); ++i) {
            const int bundle_page_1based = first_page_0based + i + 1;
            SCOPED_TRACE(s.path.filename().string() + " page " + std::to_string(i + 1));
            // The sheet is A4 as it stands: no unit that a reader would scale it by.
            const std::string dictionary = page_dictionary(bundle, bundle_page_1based);
            EXPECT_EQ(dictionary.find("/UserUnit"), std::string::npos) << dictionary;
            // The form's pages have no annotations but their fields: none is left to a reader.
            if (c.fields_drawn_in) {
                EXPECT_EQ(dictionary.find("/Annots"), std::string::npos) << dictionary;
            }
            const fs::path& shown_pdf = c.reference ? reference : s.path;
            for (Reader reader : c.readers) {
                SCOPED_TRACE(test_support::reader_name(reader));
                Rendered shown =
                    test_support::render_page(shown_pdf, i + 1, DPI, true, false, reader);
                Rendered filed = test_support::render_page(
                    bundle, bundle_page_1based, DPI, false,
                    c.fields_drawn_in && reader == Reader::poppler, reader);
                Comparison r = compare(shown, filed, s.pages[static_cast<std::size_t>(i)]);
                EXPECT_LE(r.page_mismatch, 0.01) << "the page differs from what a reader shows";
                EXPECT_LE(r.outside_mismatch, 0.002)
                    << "something shows on the sheet around the page";
                EXPECT_GE(r.stamp_pixels, 5) << "no stamp at the page's top right";
                const std::string source_text = test_support::page_text(shown_pdf, i + 1, reader);
                const std::string bundle_text =
                    test_support::page_text(bundle, bundle_page_1based, reader);
                for (const std::string& word : c.hides_text) {
                    if (!c.source_extracts_hidden_text) {
                        EXPECT_EQ(source_text.find(word), std::string::npos)
                            << "the fixture shows " << word << ": " << source_text;
                    }
                    EXPECT_EQ(bundle_text.find(word), std::string::npos) << bundle_text;
                }
                if (!c.shows_text.empty() && &s == &sources[0] && i == 0) {
                    EXPECT_NE(bundle_text.find(c.shows_text), std::string::npos) << bundle_text;
                }
            }
        }
        first_page_0based += 1 + static_cast<int>(s.pages.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RenderedAsShown, ::testing::ValuesIn(render_cases()),
                         [](const auto& info) { return info.param.name; });

// A link moves with its page: on the turned 400 x 300 page, [200 200 350 250] is shown at
// [200 50 250 200] of the upright 300 x 400 page, which sits centred on A4 at scale 1.
TEST(RenderedAsShownLinks, LinkRectangleMovesWithThePage) {
    TempFolder tmp;
    const fs::path folder = tmp.path() / "Links";
    fs::create_directories(folder);
    test_support::write_file(folder / "links.pdf", annotations_and_links());
    common::AUTHOR = "A. Clerk";
    platform::PdfDocument doc = platform::open_pdf(run::build_bundle_for_folder(folder));
    auto links = platform::read_links(doc, 2);
    ASSERT_EQ(links.size(), 1u);
    assemble::A4Placement place = assemble::a4_placement(300, 400, false);
    EXPECT_NEAR(links[0].rect.llx, place.tx + 200, 0.01);
    EXPECT_NEAR(links[0].rect.lly, place.ty + 50, 0.01);
    EXPECT_NEAR(links[0].rect.urx, place.tx + 250, 0.01);
    EXPECT_NEAR(links[0].rect.ury, place.ty + 200, 0.01);
    EXPECT_EQ(links[0].target_page_0based, 2);
}

// Links stay within the page as shown and keep working: the one round the cropped page is cut to
// it, and the one four pages share sits on each where its page put it.
TEST(RenderedAsShownLinks, LinksStayOnTheirPagesAsShown) {
    struct Expected {
        double llx, lly, urx, ury;  // on the page as shown
        ShownSize page;
    };
    struct LinkCase {
        std::string name;
        std::function<std::string()> bytes;
        std::vector<Expected> links;  // one per page
        int target_page_0based;
    };
    const std::vector<LinkCase> cases = {
        {"beyond", annotations_beyond_crop_box, {{0, 0, 300, 300, {300, 300}}}, 2},
        {"shared",
         annotations_shared_by_four_pages,
         {{200, 500, 600, 560, {842, 1191}},
          {200, 500, 600, 560, {842, 1191}},
          {100, 400, 500, 460, {642, 991}},
          {100, 400, 500, 460, {642, 991}}},
         2},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        const fs::path folder = tmp.path() / "Links";
        fs::create_directories(folder);
        test_support::write_file(folder / "links.pdf", c.bytes());
        common::AUTHOR = "A. Clerk";
        platform::PdfDocument doc = platform::open_pdf(run::build_bundle_for_folder(folder));
        for (std::size_t i = 0; i < c.links.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            const Expected& e = c.links[i];
            auto links = platform::read_links(doc, 2 + static_cast<int>(i));
            ASSERT_EQ(links.size(), 1u);
            assemble::A4Placement place =
                assemble::a4_placement(e.page.width, e.page.height, false);
            EXPECT_NEAR(links[0].rect.llx, place.tx + place.scale * e.llx, 0.01);
            EXPECT_NEAR(links[0].rect.lly, place.ty + place.scale * e.lly, 0.01);
            EXPECT_NEAR(links[0].rect.urx, place.tx + place.scale * e.urx, 0.01);
            EXPECT_NEAR(links[0].rect.ury, place.ty + place.scale * e.ury, 0.01);
            EXPECT_EQ(links[0].target_page_0based, c.target_page_0based);
        }
    }
}

// A field's characters are drawn, never as "?": those its font's encoding lacks (the font names
// none, so only its standard characters) in the same font asked for WinAnsi, and those WinAnsi
// lacks as an empty box that copies as the character.
TEST(RenderedAsShownFields, CharactersBeyondTheFieldFontAreNeverQuestionMarks) {
    Doc d;
    int helv = d.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // UTF-16: "Zoë Œuvre Ωmega".
    int field = d.add(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V "
        "<FEFF005A006F00EB00200152007500760072"
        "0065002003A9006D006500670061> /Rect [20 100 380 140] /F 4 /DA (/Helv 16 Tf 0 g) >>");
    d.catalog_entries = "/AcroForm << /Fields [" + ref(field) +
                        "] /NeedAppearances true /DR << "
                        "/Font << /Helv " +
                        ref(helv) + " >> >> >>";
    d.page("/MediaBox [0 0 400 300] /Annots [" + ref(field) + "]", FORM_PAGE);
    TempFolder tmp;
    const fs::path folder = tmp.path() / "Characters";
    fs::create_directories(folder);
    test_support::write_file(folder / "form.pdf", d.bytes());
    common::AUTHOR = "A. Clerk";
    const fs::path bundle = run::build_bundle_for_folder(folder);
    for (Reader reader : {Reader::poppler, Reader::mupdf}) {
        SCOPED_TRACE(test_support::reader_name(reader));
        const std::string text = test_support::page_text(bundle, 3, reader);
        EXPECT_EQ(text.find('?'), std::string::npos) << text;
        EXPECT_NE(text.find("Zo\xc3\xab \xc5\x92uvre"), std::string::npos) << text;
        EXPECT_NE(text.find("mega"), std::string::npos) << text;
    }
}

// A drawing's measurement viewport moves and shrinks with its page: on an A0 page fitted onto A4,
// its box is placed as the page is, and its scale's conversion factors grow by the shrink, so that
// a reader's measuring tool still reports the drawing's own lengths and areas.
TEST(RenderedAsShownMeasure, ViewportsFollowTheShrink) {
    Doc d;
    // 1 point is 0.352778 mm: a drawing at 1:100 measured in metres.
    const std::string measure =
        "<< /Type /Measure /Subtype /RL /R (1:100) /X [<< /U (m) /C 0.0352778 /D 100 >>] "
        "/D [<< /U (m) /C 1 /D 100 >>] /A [<< /U (sq m) /C 0.00124452 /D 100 >>] >>";
    d.page(
        "/MediaBox [0 0 2384 3370] /VP [<< /Type /Viewport /BBox [100 200 2284 3170] "
        "/Measure " +
            measure + " >>]",
        scene(0, 0, 2384, 3370));
    TempFolder tmp;
    const fs::path folder = tmp.path() / "Drawing";
    fs::create_directories(folder);
    test_support::write_file(folder / "plan.pdf", d.bytes());
    common::AUTHOR = "A. Clerk";
    const fs::path bundle = run::build_bundle_for_folder(folder);
    const std::string dictionary = page_dictionary(bundle, 3);
    auto numbers_after = [&](const std::string& key, std::size_t from, int count) {
        std::size_t at = dictionary.find(key, from);
        std::vector<double> out;
        if (at == std::string::npos) return out;
        std::istringstream in(dictionary.substr(at + key.size()));
        in.imbue(std::locale::classic());
        double v = 0;
        for (int i = 0; i < count && in >> v; ++i) out.push_back(v);
        return out;
    };
    assemble::A4Placement place = assemble::a4_placement(2384, 3370, false);
    std::vector<double> box = numbers_after("/BBox [", 0, 4);
    ASSERT_EQ(box.size(), 4u) << dictionary;
    EXPECT_NEAR(box[0], place.tx + place.scale * 100, 0.01);
    EXPECT_NEAR(box[1], place.ty + place.scale * 200, 0.01);
    EXPECT_NEAR(box[2], place.tx + place.scale * 2284, 0.01);
    EXPECT_NEAR(box[3], place.ty + place.scale * 3170, 0.01);
    struct Factor {
        std::string key;
        double factor;
    };
    for (const Factor& f :
         {Factor{"/X [", 0.0352778 / place.scale}, Factor{"/D [", 1 / place.scale},
          Factor{"/A [", 0.00124452 / (place.scale * place.scale)}}) {
        SCOPED_TRACE(f.key);
        std::size_t at = dictionary.find(f.key);
        ASSERT_NE(at, std::string::npos) << dictionary;
        std::vector<double> c = numbers_after("/C ", at, 1);
        ASSERT_EQ(c.size(), 1u) << dictionary;
        EXPECT_NEAR(c[0] / f.factor, 1, 1e-5);
    }
}

}  // namespace
