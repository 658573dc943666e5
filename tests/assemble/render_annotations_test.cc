// What a reader keeps off the page stays off the bundle page, and fields and annotations show as
// readers draw them: layers switched off, form fields of every kind, annotations beyond the crop
// box or shared by pages, links' borders, looks that use the page's resources, measurement
// viewports (tests/support/render_check.h says how pages are compared).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "assemble/fit_to_a4.h"
#include "common/author.h"
#include "platform/draw/canvas.h"
#include "platform/pdf/pdf.h"
#include "platform/text/text.h"
#include "run/bundle_run.h"
#include "tests/support/raw_pdf.h"
#include "tests/support/render_check.h"

namespace {

namespace fs = std::filesystem;
using test_support::Doc;
using test_support::FORM_PAGE;
using test_support::n;
using test_support::one_page;
using test_support::Reader;
using test_support::ref;
using test_support::RenderCase;
using test_support::scene;
using test_support::ShownSize;
using test_support::TempFolder;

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

// Check boxes and a radio group whose states (/AS) say otherwise than their fields' values, each
// button with a look of its own for each state, as a form filler that sets only the widgets leaves
// them: a box ticked without a value, a box unticked whose value is on, and a group whose value is
// its second button with the first one chosen. Readers show the states. A last check box has no
// looks: a reader draws its tick.
std::string buttons_set_by_their_widgets() {
    Doc d;
    int on = d.stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", "0 0 0 rg 5 5 30 30 re f");
    int off =
        d.stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", "0 0 0 RG 2 w 2 2 36 36 re S");
    const std::string looks = " /AP << /N << /Yes " + ref(on) + " /Off " + ref(off) + " >> >> >>";
    int ticked = d.add(
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (ticked) /AS /Yes /F 4 "
        "/Rect [40 200 80 240]" +
        looks);
    int unticked = d.add(
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS /Off /F 4 "
        "/Rect [40 140 80 180]" +
        looks);
    int group = d.add("");
    int first = d.add("<< /Type /Annot /Subtype /Widget /Parent " + ref(group) +
                      " /F 4 /Rect [140 200 180 240] /AS /A /AP << /N << /A " + ref(on) + " /Off " +
                      ref(off) + " >> >> >>");
    int second = d.add("<< /Type /Annot /Subtype /Widget /Parent " + ref(group) +
                       " /F 4 /Rect [240 200 280 240] /AS /Off /AP << /N << /B " + ref(on) +
                       " /Off " + ref(off) + " >> >> >>");
    d.pdf.set(group, "<< /FT /Btn /Ff 49152 /T (choice) /V /B /Kids [" + ref(first) + " " +
                         ref(second) + "] >>");
    int zapf = d.add("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
    int bare = d.add(
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (bare) /V /Yes /AS /Yes /F 4 "
        "/Rect [40 60 90 110] /DA (/ZaDb 0 Tf 0 g) /MK << /BG [1 1 0.7] /BC [0 0 1] >> "
        "/BS << /W 2 /S /S >> >>");
    d.catalog_entries = "/AcroForm << /Fields [" + ref(ticked) + " " + ref(unticked) + " " +
                        ref(group) + " " + ref(bare) + "] /DR << /Font << /ZaDb " + ref(zapf) +
                        " >> >> >>";
    d.page("/MediaBox [0 0 400 300] /Annots [" + ref(ticked) + " " + ref(unticked) + " " +
               ref(first) + " " + ref(second) + " " + ref(bare) + "]",
           FORM_PAGE);
    return d.bytes();
}

// Large check boxes in a form that asks readers for new looks, their states (/AS) otherwise than
// their values: one ticked without a value, one unticked whose value is on. PDFium and poppler
// draw a tick of their own where the state is on, and nothing but the border where it is off.
std::string buttons_asking_for_looks() {
    Doc d;
    int on =
        d.stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 1 rg 0 0 100 100 re f");
    int off =
        d.stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "1 0 0 rg 0 0 100 100 re f");
    const std::string rest =
        " /F 4 /DA (/ZaDb 0 Tf 0 g) /MK << /BC [0 0 0] >> "
        "/BS << /W 1 /S /S >> /AP << /N << /Yes " +
        ref(on) + " /Off " + ref(off) + " >> >> >>";
    int ticked = d.add(
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (ticked) /AS /Yes /Rect [40 120 140 220]" +
        rest);
    int unticked = d.add(
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS /Off "
        "/Rect [240 120 340 220]" +
        rest);
    int zapf = d.add("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
    d.catalog_entries = "/AcroForm << /Fields [" + ref(ticked) + " " + ref(unticked) +
                        "] /NeedAppearances true /DR << /Font << /ZaDb " + ref(zapf) + " >> >> >>";
    d.page("/MediaBox [0 0 400 300] /Annots [" + ref(ticked) + " " + ref(unticked) + "]",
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

// A widget over the first of a chain of squares, each overlapping the next, listed in another
// order than the chain runs (the last link first), beside a square the chain does not reach:
// drawn into the page below the widget, the chain keeps the order the page lists it in.
std::string widget_over_a_chain() {
    Doc d;
    int helv =
        d.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    auto square = [&](const std::string& colour, double x, double y) {
        int look = d.stream("/Type /XObject /Subtype /Form /BBox [0 0 80 80]",
                            colour + " rg 0 0 80 80 re f");
        return d.add("<< /Type /Annot /Subtype /Square /Rect [" + n(x) + " " + n(y) + " " +
                     n(x + 80) + " " + n(y + 80) + "] /F 4 /AP << /N " + ref(look) + " >> >>");
    };
    int third = square("0 0 1", 140, 140);   // overlaps the second, listed first
    int first = square("1 0 0", 60, 60);     // under the widget
    int second = square("0 0.7 0", 120, 110);  // overlaps the first and the third
    int apart = square("1 0.5 0", 300, 20);  // overlaps nothing
    int look = d.stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 100 40] /Resources << /Font << /Helv " +
            ref(helv) + " >> >>",
        "1 1 0 rg 0 0 100 40 re f 0 g BT /Helv 16 Tf 5 12 Td (Top) Tj ET");
    int field = d.add(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /V (Top) /F 4 /Rect [20 40 120 80] "
        "/DA (/Helv 16 Tf 0 g) /AP << /N " +
        ref(look) + " >> >>");
    d.catalog_entries = "/AcroForm << /Fields [" + ref(field) + "] >>";
    d.page("/MediaBox [0 0 400 300] /Annots [" + ref(third) + " " + ref(first) + " " +
               ref(second) + " " + ref(apart) + " " + ref(field) + "]",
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

// Four A3 pages sharing a square drawn by its look and a link to the first page, the first two
// in one /Annots array. The last two are cropped, so their pages are moved and scaled otherwise.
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
                        // The first two share one array; the others list the same annotations.
                        " /Annots " +
                        (i < 2 ? ref(annots) : "[" + ref(square) + " " + ref(link) + "]"),
                    i == 0 ? first : 0);
    }
    return d.bytes();
}

// Three Letter pages sharing a square at the top right, in the stamp's way: each page shows it
// beneath its own stamp.
std::string annotation_shared_under_the_stamp() {
    Doc d;
    int look = d.stream("/Type /XObject /Subtype /Form /BBox [0 0 200 150]",
                        "0 0.6 0 rg 0 0 200 150 re f 0 0 1 rg 0 0 60 150 re f");
    int square = d.add("<< /Type /Annot /Subtype /Square /Rect [402 642 602 792] /F 4 /AP << /N " +
                       ref(look) + " >> >>");
    int content = d.stream("", scene(0, 0, 612, 792));
    for (int i = 0; i < 3; ++i) {
        d.page_with("/MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                    ref(content) + " /Annots [" + ref(square) + "]");
    }
    return d.bytes();
}

// A page of width x height with links to itself, each with rect and border entries (a wide
// border, blue, stroked by poppler centred on the rectangle).
std::string bordered_links(double width, double height,
                           const std::vector<std::pair<std::string, std::string>>& links) {
    Doc d;
    int page = d.add("");
    std::string annots;
    for (const auto& [rect, border] : links) {
        annots += ref(d.add("<< /Type /Annot /Subtype /Link /Rect [" + rect + "] " + border +
                            " /C [0 0 1] /Dest [" + ref(page) + " /Fit] >>")) +
                  " ";
    }
    int content = d.stream("", scene(0, 0, width, height));
    d.page_with("/MediaBox [0 0 " + n(width) + " " + n(height) +
                    "] /Resources << /Font << /F1 3 0 R >> >> /Contents " + ref(content) +
                    " /Annots [" + annots + "]",
                page);
    return d.bytes();
}

// Links within a small page whose borders reach beyond it, by /Border and by /BS (which /Border
// does not override). With borders, as readers show them; without, as the bundle must.
std::string links_bordered_beyond_the_page(bool borders) {
    return bordered_links(
        300, 200,
        {{"4 4 150 120", borders ? "/Border [0 0 24]" : "/Border [0 0 0]"},
         {"160 4 296 120", borders ? "/Border [0 0 1] /BS << /W 24 >>" : "/BS << /W 0 >>"}});
}

// A square annotation whose look names no resources, or resources without the font it uses: it
// takes the page's font, as readers draw it. It crosses the crop box's edge, so its look is cut
// there too.
std::string look_with_the_page_font(bool own_resources) {
    Doc d;
    int state = d.add("<< /Type /ExtGState /ca 1 >>");
    int look = d.stream("/Type /XObject /Subtype /Form /BBox [0 0 300 60]" +
                            (own_resources ? " /Resources << /ExtGState << /GS0 " + ref(state) +
                                                 " >> /ProcSet [/PDF /Text] >>"
                                           : std::string()),
                        std::string(own_resources ? "/GS0 gs " : "") +
                            "1 1 0.6 rg 0 0 300 60 re f 0 0 0.6 rg BT /F1 28 Tf 10 18 Td "
                            "(PAGEFONT) Tj ET");
    int square = d.add("<< /Type /Annot /Subtype /Square /Rect [50 150 350 210] /F 4 /AP << /N " +
                       ref(look) + " >> >>");
    d.page("/MediaBox [0 0 400 300] /CropBox [0 0 330 300] /Annots [" + ref(square) + "]",
           FORM_PAGE);
    return d.bytes();
}

// A PDF text string of UTF-8 text, in UTF-16 as hexadecimal digits.
std::string utf16_string(const std::string& text) {
    std::string out = "<FEFF";
    char buffer[8];
    for (char32_t c : platform::utf32_from_utf8(text)) {
        if (c >= 0x10000) {
            std::snprintf(buffer, sizeof buffer, "%04X", 0xD800 + ((c - 0x10000) >> 10));
            out += buffer;
            c = 0xDC00 + ((c - 0x10000) & 0x3FF);
        }
        std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(c));
        out += buffer;
    }
    return out + ">";
}

// Names in scripts beyond WinAnsi, one to a text field, from the top down. The field's font is
// Helvetica, which cannot show them.
const std::vector<std::string> NAMES_BEYOND_WIN_ANSI = {
    "\u0141ukasz Kowalski",
    "Dvo\u0159\u00E1k Anton\u00EDn",
    "\u03A3\u03CD\u03BC\u03B2\u03B1\u03C3\u03B7 \u03BC\u03AF\u03C3\u03B8\u03C9\u03C3\u03B7\u03C2",
    "\u0414\u043E\u0433\u043E\u0432\u043E\u0440 \u043F\u043E\u0441\u0442\u0430\u0432\u043A\u0438",
    "\u79DF\u8D41\u5408\u540C \u00A7 4",
};
constexpr double NAME_FIELD_HEIGHT = 40;
constexpr double NAME_FIELD_SIZE = 20;
double name_field_bottom(std::size_t i) { return 245 - 55 * static_cast<double>(i); }

// A form that asks readers to draw its fields, each holding one of NAMES_BEYOND_WIN_ANSI.
std::string fields_beyond_win_ansi() {
    Doc d;
    int helv =
        d.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::string refs;
    for (std::size_t i = 0; i < NAMES_BEYOND_WIN_ANSI.size(); ++i) {
        const double y = name_field_bottom(i);
        refs += ref(d.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (n" + std::to_string(i) +
                          ") /V " + utf16_string(NAMES_BEYOND_WIN_ANSI[i]) + " /Rect [20 " + n(y) +
                          " 380 " + n(y + NAME_FIELD_HEIGHT) + "] /F 4 /DA (/Helv 20 Tf 0 g) >>")) +
                " ";
    }
    d.catalog_entries = "/AcroForm << /Fields [" + refs +
                        "] /NeedAppearances true /DR << /Font << /Helv " + ref(helv) + " >> >> >>";
    d.page("/MediaBox [0 0 400 300] /Annots [" + refs + "]", "");
    return d.bytes();
}

// The same names drawn where a field look sets them (2 points in, the baseline 22 % of the size
// above the text's box centred in the field), in the fonts the program draws such names with.
std::string names_beyond_win_ansi_drawn() {
    platform::Canvas canvas;
    canvas.begin_page(400, 300);
    canvas.set_font(platform::Font::helvetica, NAME_FIELD_SIZE);
    for (std::size_t i = 0; i < NAMES_BEYOND_WIN_ANSI.size(); ++i) {
        const std::string& name = NAMES_BEYOND_WIN_ANSI[i];
        canvas.draw_text(22,
                         name_field_bottom(i) + (NAME_FIELD_HEIGHT - NAME_FIELD_SIZE) / 2 +
                             NAME_FIELD_SIZE * 0.22,
                         name, platform::Align::left, platform::text_fonts_for(name));
    }
    return canvas.finish_to_memory();
}

std::vector<RenderCase> render_cases() {
    return {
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
        {.name = "ButtonsShowTheirStates",
         .bytes = buttons_set_by_their_widgets,
         .pages = {{400, 300}},
         .fields_drawn_in = true},
        // MuPDF draws the stored looks of a form that asks for new ones.
        {.name = "ButtonsAskingForLooksShowTheirStates",
         .bytes = buttons_asking_for_looks,
         .pages = {{400, 300}},
         .fields_drawn_in = true,
         .readers = {Reader::poppler}},
        {.name = "FieldsWithoutLooks",
         .bytes = [] { return fields_without_looks(false); },
         .pages = {{400, 300}},
         .fields_drawn_in = true,
         .shows_text = "Caf\xc3\xa9 Zo\xc3\xab"},
        // MuPDF shows a password's characters; readers that follow the format show stars.
        // Readers draw these fields with fonts that lack the characters; the bundle shows them.
        {.name = "FieldValuesBeyondWinAnsi",
         .bytes = fields_beyond_win_ansi,
         .pages = {{400, 300}},
         .fields_drawn_in = true,
         .shows_text = NAMES_BEYOND_WIN_ANSI[0],
         .reference = names_beyond_win_ansi_drawn},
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
        {.name = "WidgetOverAChain",
         .bytes = widget_over_a_chain,
         .pages = {{400, 300}},
         .readers = {Reader::poppler}},
        {.name = "FieldsReadersHide",
         .bytes = fields_readers_hide,
         .pages = {{400, 300}},
         .fields_drawn_in = true,
         .shows_text = "Shown value",
         .hides_text = {"HIDDENFIELD", "NOVIEWNOTE", "OFFLAYERFIELD"}},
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
        {.name = "AnnotationSharedUnderTheStamp",
         .bytes = annotation_shared_under_the_stamp,
         .pages = {{612, 792}, {612, 792}, {612, 792}}},
        // poppler clips a link's border to the page; MuPDF draws none. A border that would reach
        // onto the sheet is left out.
        {.name = "LinkBordersBeyondTheSmallPage",
         .bytes = [] { return links_bordered_beyond_the_page(true); },
         .pages = {{300, 200}},
         .reference = [] { return links_bordered_beyond_the_page(false); }},
        // On a page shrunk onto A4 a border within the page shrinks with it and stays within.
        {.name = "LinkBorderShrinksWithThePage",
         .bytes =
             [] {
                 return bordered_links(842, 1191, {{"24 24 818 1100", "/Border [0 0 44]"}});
             },
         .pages = {{842, 1191}}},
        {.name = "AppearanceUsesThePageFont",
         .bytes = [] { return look_with_the_page_font(false); },
         .pages = {{330, 300}},
         .shows_text = "PAGEFONT"},
        // MuPDF shows the text in a font of its own, in the source as in the bundle.
        {.name = "AppearanceResourcesLackThePageFont",
         .bytes = [] { return look_with_the_page_font(true); },
         .pages = {{330, 300}},
         .shows_text = "PAGEFONT"},
    };
}

class ShownAsReadersShowIt : public ::testing::TestWithParam<RenderCase> {};

TEST_P(ShownAsReadersShowIt, BundlePageShowsWhatAReaderShows) {
    test_support::check_bundle_shows_what_readers_show(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ShownAsReadersShowIt, ::testing::ValuesIn(render_cases()),
                         [](const auto& info) { return info.param.name; });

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

// Names beyond WinAnsi in fields extract as written in both readers, drawn as glyphs of the
// built-in fonts: one font object per face for the whole form, however many fields use it.
TEST(RenderedAsShownFields, ValuesBeyondWinAnsiExtractAsWritten) {
    TempFolder tmp;
    const fs::path folder = tmp.path() / "Names";
    fs::create_directories(folder);
    test_support::write_file(folder / "form.pdf", fields_beyond_win_ansi());
    common::AUTHOR = "A. Clerk";
    const fs::path bundle = run::build_bundle_for_folder(folder);
    for (Reader reader : {Reader::poppler, Reader::mupdf}) {
        SCOPED_TRACE(test_support::reader_name(reader));
        const std::string text = test_support::page_text(bundle, 3, reader);
        for (const std::string& name : NAMES_BEYOND_WIN_ANSI) {
            EXPECT_NE(text.find(name), std::string::npos) << name << " in " << text;
        }
    }
    // The index and cover sheet have no names beyond WinAnsi: every composite font of the
    // built-in faces is the fields'.
    const std::string objects =
        test_support::run_shell("qpdf --qdf --object-streams=disable '" + bundle.string() + "' -")
            .out;
    static const std::regex font_re(
        R"(/BaseFont /[A-Z]{6}\+(DejaVuSans[\w-]*|DroidSansFallback|Lohit[\w-]*)\s*/DescendantFonts)");
    std::vector<std::string> faces;
    for (auto it = std::sregex_iterator(objects.begin(), objects.end(), font_re);
         it != std::sregex_iterator(); ++it) {
        faces.push_back((*it)[1]);
    }
    std::sort(faces.begin(), faces.end());
    EXPECT_EQ(faces, (std::vector<std::string>{"DejaVuSans", "DroidSansFallback"}));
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
    const std::string dictionary = test_support::page_dictionary(bundle, 3);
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
